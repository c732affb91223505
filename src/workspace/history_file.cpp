/*
 * Turns the two history stacks into JSON text and back, checking paths only on the way in. Reading
 * is a chain: the file's bytes are parsed as JSON, the record becomes stacks, and then the paths
 * in those stacks are checked. The first step that refuses ends the chain and leaves its reason in
 * `error`, so stacks are handed out only when every rename passed. Nothing here changes an
 * UndoManager; putting the stacks in place is left to the caller.
 */
#include "workspace/history_file.h"

#include <exception>
#include <stdexcept>
#include <variant>

#include "platform/fs.h"
#include "platform/json.h"
#include "platform/text.h"

namespace workspace {
namespace {

std::optional<std::string> rename_error(const history::RenameOperation& op) {
  for (const std::string* path : {&op.old_path, &op.new_path}) {
    // Comparing addresses rather than texts tells the two apart even when both paths are equal.
    const char* which = path == &op.old_path ? "old" : "new";
    if (path->empty()) return std::string("a rename has an empty ") + which + " path";
    // No file has such a name, and the system would read the path only up to it.
    if (path->find('\0') != std::string::npos)
      return std::string("a rename has a NUL character in its ") + which + " path";
    // front() is defined only for a non-empty string, so this check has to follow the one for an
    // empty path.
    if (path->front() != '/')
      return std::string("a rename has a relative ") + which + " path (" + platform::quoted(*path) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> stack_error(const std::vector<history::HistoryEntry>& stack, const char* name) {
  for (size_t i = 0; i < stack.size(); ++i) {
    // Positions count from 1 in the message, so index 2 of the undo stack reads "undo stack, entry
    // 3".
    const std::string where = std::string(name) + ", entry " + std::to_string(i + 1);
    if (const auto* op = std::get_if<history::RenameOperation>(&stack[i])) {
      if (auto e = rename_error(*op)) return *e + " (" + where + ")";
      continue;
    }
    // A batch without renames passes, as it holds no path to check.
    const auto& ops = std::get<history::RenameBatchOperation>(stack[i]).ops;
    for (size_t k = 0; k < ops.size(); ++k)
      if (auto e = rename_error(ops[k])) return *e + " (" + where + ", rename " + std::to_string(k + 1) + ")";
  }
  return std::nullopt;
}

}  // namespace

size_t history_text_size(const history::UndoManager& um) {
  // The paths and, per rename, its members, indentation and time stamp.
  const auto rename_size = [](const history::RenameOperation& op) {
    return op.old_path.size() + op.new_path.size() + 200;
  };
  // The result only feeds reserve(), so a figure that is too low costs a reallocation, not correct
  // text. One single rename with two 30-byte paths gives 64 + 30 + 30 + 200 = 324.
  size_t size = 64;
  for (const auto* stack : {&um.undo_stack(), &um.redo_stack()})
    for (const history::HistoryEntry& entry : *stack) {
      if (const auto* op = std::get_if<history::RenameOperation>(&entry)) {
        size += rename_size(*op);
        continue;
      }
      size += 120;
      for (const history::RenameOperation& op : std::get<history::RenameBatchOperation>(entry).ops)
        size += rename_size(op);
    }
  return size;
}

std::string history_document(const history::UndoManager& um) {
  std::string out;
  out.reserve(history_text_size(um));
  platform::JsonWriter writer(out, 2);
  um.write(writer);
  return out;
}

std::optional<std::string> history_path_error(const history::HistoryStacks& stacks) {
  if (auto e = stack_error(stacks.undo, "undo stack")) return e;
  return stack_error(stacks.redo, "redo stack");
}

LoadedHistory history_from_record(const Json& record) {
  LoadedHistory out;
  history::HistoryStacks stacks;
  try {
    // Only std::invalid_argument becomes a refusal here; an exception of another type passes on to
    // the caller.
    stacks = history::stacks_from_dict(record);
  } catch (const std::invalid_argument& e) {
    out.error = e.what();
    return out;
  }
  if (auto e = history_path_error(stacks)) {
    out.error = "history record: " + *e;
    return out;
  }
  // Set only after both checks, because ok() looks at nothing but whether `history` holds a value.
  out.history = std::move(stacks);
  return out;
}

LoadedHistory parse_history_document(std::string_view bytes) {
  std::string error;
  const std::optional<Json> record = platform::parse_json_document(bytes, error);
  if (!record) return {std::nullopt, std::move(error)};
  return history_from_record(*record);
}

LoadedHistory read_history_file(const std::string& path) {
  std::string bytes;
  try {
    bytes = platform::read_file(path);
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
  return parse_history_document(bytes);
}

}  // namespace workspace
