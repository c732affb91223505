/*
 * Moves renamed entries back and forth on disk and turns the records of those renames into JSON
 * and back. A single undo or redo hands its two paths, swapped for an undo, to one helper that
 * translates the result of the platform's move into a step. A batch runs its members one by one
 * and sums their steps in a tally, which also decides whether it goes on. Undo and redo leave the
 * operation itself unchanged, so the same object can be run in either direction again.
 */
#include "history/rename_ops.h"

#include <stdexcept>

#include "platform/fs.h"
#include "platform/text.h"

namespace history {
namespace {

// Moves `from` to `to` for an undo or a redo of the rename `op`; `verb` is
// "undo" or "redo" and only names the action in messages. The program's one
// rename (platform::rename_entry) makes the whole test: nothing at `from` or
// anything at `to` other than the entry itself under another spelling refuses
// it, and on such a refusal nothing has moved.
RenameStep move_entry(const char* verb, const RenameOperation& op, const std::string& from,
                      const std::string& to) {
  const platform::MoveOutcome moved = platform::rename_entry(from, to);
  if (moved.ok()) return {};
  // The message names the rename in its recorded direction even for an undo; only the ending uses
  // `from` and `to`. Undoing /a to /b while /a is taken reports that renaming /a to /b cannot be
  // undone because something is at /a.
  const std::string what =
      std::string("cannot ") + verb + " renaming " + platform::quoted(op.old_path) + " to " + platform::quoted(op.new_path) + ": ";
  switch (moved.result) {
    case platform::MoveResult::exists:
      return {RenameOutcome::refused, what + "something is already at " + platform::quoted(to)};
    case platform::MoveResult::not_found:
      return {RenameOutcome::refused, what + "nothing is at " + platform::quoted(from) + " any more"};
    // With no default label, a compiler that warns about unhandled enumerators points here when
    // MoveResult gains a value.
    case platform::MoveResult::ok:
    case platform::MoveResult::error:
      break;
  }
  // The difference from a refusal matters to batches: they pass over a refused member but stop at
  // a failed one.
  return {RenameOutcome::failed, what + moved.message};
}

// Only an absent key gives the empty text; a key that is present with null is not text and throws.
std::string path_field(const nlohmann::ordered_json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end()) return {};
  if (!it->is_string()) throw std::invalid_argument(std::string("rename record: \"") + key + "\" is not text");
  return it->get<std::string>();
}

// An unreadable time stamp falls back to the clock instead of throwing, so reading the same record
// twice can give operations that compare unequal.
LocalTimestamp timestamp_field(const nlohmann::ordered_json& record) {
  const auto it = record.find("timestamp");
  if (it != record.end() && it->is_string())
    if (auto t = LocalTimestamp::parse(it->get_ref<const std::string&>())) return *t;
  return LocalTimestamp::now();
}

}  // namespace

// A done step returns before the push, which keeps the number of messages equal to refused plus
// failed.
void RenameTally::add(const RenameStep& step) {
  switch (step.outcome) {
    case RenameOutcome::done:
      ++done;
      return;
    case RenameOutcome::refused:
      ++refused;
      break;
    case RenameOutcome::failed:
      ++failed;
      break;
  }
  messages.push_back(step.message);
}

void RenameTally::add(const RenameTally& other) {
  done += other.done;
  refused += other.refused;
  failed += other.failed;
  messages.insert(messages.end(), other.messages.begin(), other.messages.end());
}

RenameOperation::RenameOperation(std::string old_path_, std::string new_path_)
    : RenameOperation(std::move(old_path_), std::move(new_path_), LocalTimestamp::now()) {}

RenameOperation::RenameOperation(std::string old_path_, std::string new_path_, LocalTimestamp timestamp_)
    : old_path(std::move(old_path_)), new_path(std::move(new_path_)), timestamp(timestamp_) {}

RenameStep RenameOperation::undo() const { return move_entry("undo", *this, new_path, old_path); }

RenameStep RenameOperation::redo() const { return move_entry("redo", *this, old_path, new_path); }

nlohmann::ordered_json RenameOperation::to_dict() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Appending to the underlying vector skips the search for an existing key that operator[] makes,
  // so the keys written here must be distinct.
  auto& members = j.get_ref<nlohmann::ordered_json::object_t&>();
  members.reserve(4);
  members.emplace_back("type", "rename");
  members.emplace_back("old_path", old_path);
  members.emplace_back("new_path", new_path);
  members.emplace_back("timestamp", timestamp.to_text());
  return j;
}

RenameOperation RenameOperation::from_record(const nlohmann::ordered_json& record) {
  if (!record.is_object()) throw std::invalid_argument("rename record: not an object");
  std::string old_p = path_field(record, "old_path");
  std::string new_p = path_field(record, "new_path");
  return RenameOperation(std::move(old_p), std::move(new_p), timestamp_field(record));
}

// The assignment runs only after the whole record has been read, so a throw leaves this operation
// as it was.
void RenameOperation::from_dict(const nlohmann::ordered_json& record) { *this = from_record(record); }

RenameBatchOperation::RenameBatchOperation(std::vector<RenameOperation> ops_)
    : ops(std::move(ops_)), timestamp(LocalTimestamp::now()) {}

RenameTally RenameBatchOperation::undo() const {
  RenameTally tally;
  // Later members may start where earlier ones ended. For /a to /b and then /b to /c, the entry is
  // at /c: going backwards moves it to /b and then to /a, while going forwards would find nothing
  // at /b first and leave the entry at /b.
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    tally.add(it->undo());
    if (tally.failed) break;
  }
  return tally;
}

RenameTally RenameBatchOperation::redo() const {
  RenameTally tally;
  for (const RenameOperation& op : ops) {
    tally.add(op.redo());
    if (tally.failed) break;
  }
  return tally;
}

nlohmann::ordered_json RenameBatchOperation::to_dict() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["type"] = "batch";
  j["timestamp"] = timestamp.to_text();
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  members.get_ref<nlohmann::ordered_json::array_t&>().reserve(ops.size());
  for (const RenameOperation& op : ops) members.push_back(op.to_dict());
  j["ops"] = std::move(members);
  return j;
}

void RenameBatchOperation::from_dict(const nlohmann::ordered_json& record) {
  if (!record.is_object()) throw std::invalid_argument("batch record: not an object");
  // Members are collected in a local list, because a malformed element can throw after several
  // good ones were read. The fields are replaced only at the end, once nothing is left to parse.
  std::vector<RenameOperation> members;
  if (const auto it = record.find("ops"); it != record.end()) {
    if (!it->is_array()) throw std::invalid_argument("batch record: \"ops\" is not a list");
    members.reserve(it->size());
    for (const auto& element : *it) members.push_back(RenameOperation::from_record(element));
  }
  const LocalTimestamp t = timestamp_field(record);
  ops = std::move(members);
  timestamp = t;
}

}  // namespace history
