#include "history/undo_manager.h"

#include <algorithm>
#include <stdexcept>

namespace history {
namespace {

constexpr const char* kUndoKey = "undo_stack";
constexpr const char* kRedoKey = "redo_stack";

enum class Direction { undo, redo };

RenameStep step_one(const RenameOperation& op, Direction d) { return d == Direction::undo ? op.undo() : op.redo(); }

RenameTally step_entry(const HistoryEntry& entry, Direction d) {
  RenameTally tally;
  if (const auto* op = std::get_if<RenameOperation>(&entry)) {
    tally.add(step_one(*op, d));
  } else {
    const auto& batch = std::get<RenameBatchOperation>(entry);
    tally = d == Direction::undo ? batch.undo() : batch.redo();
  }
  return tally;
}

using Side = UndoManager::Side;

bool is_batch(const HistoryEntry& entry) { return std::holds_alternative<RenameBatchOperation>(entry); }

// The history side of a whole-entry step from the top of `from` to the top
// of `to`, whose moves `made` counts.
HistoryStep record_whole(Side& from, Side& to, RenameTally made) {
  HistoryStep step;
  if (from.entries.empty()) return step;
  step.had_entry = true;
  static_cast<RenameTally&>(step) = std::move(made);
  // A failed move leaves the entry where it was, so nothing falls out of the
  // history; refusals alone still move it, as the user asked for that entry.
  if (step.failed > 0) return step;
  to.push_back(std::move(from.entries.back()));
  from.pop_back();
  step.moved_to_other_stack = true;
  return step;
}

// Whole-entry step from the top of `from` to the top of `to`.
HistoryStep step_whole(Side& from, Side& to, Direction d) {
  if (from.entries.empty()) return {};
  return record_whole(from, to, step_entry(from.entries.back(), d));
}

// One-rename step. Undo takes a batch's last member and puts it at the front of
// the other side's newest batch; redo takes the first and puts it at the end,
// so members keep their order of application on both sides. A rename that is
// not made (refused or failed) stays where it was.
HistoryStep step_single(Side& from, Side& to, Direction d) {
  HistoryStep step;
  while (!from.entries.empty()) {
    auto* batch = std::get_if<RenameBatchOperation>(&from.entries.back());
    if (batch && batch->ops.empty()) {
      from.pop_back();
      continue;
    }
    step.had_entry = true;
    if (!batch) {
      const RenameStep r = step_one(std::get<RenameOperation>(from.entries.back()), d);
      step.add(r);
      if (!r.ok()) return step;
      to.push_back(std::move(from.entries.back()));
      from.pop_back();
      step.moved_to_other_stack = true;
      return step;
    }

    const auto member_it = d == Direction::undo ? batch->ops.end() - 1 : batch->ops.begin();
    const RenameStep r = step_one(*member_it, d);
    step.add(r);
    if (!r.ok()) return step;
    RenameOperation member = std::move(*member_it);
    batch->ops.erase(member_it);
    auto* target = to.entries.empty() ? nullptr : std::get_if<RenameBatchOperation>(&to.entries.back());
    if (target) {
      if (d == Direction::undo)
        target->ops.insert(target->ops.begin(), std::move(member));
      else
        target->ops.push_back(std::move(member));
    } else {
      to.push_back(RenameBatchOperation({std::move(member)}));
    }
    if (batch->ops.empty()) from.pop_back();
    step.moved_to_other_stack = true;
    return step;
  }
  return step;
}

nlohmann::ordered_json stack_to_dict(const std::vector<HistoryEntry>& stack) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const HistoryEntry& entry : stack) out.push_back(entry_to_dict(entry));
  return out;
}

std::vector<HistoryEntry> stack_from_dict(const nlohmann::ordered_json& record, const char* key) {
  std::vector<HistoryEntry> stack;
  const auto it = record.find(key);
  if (it == record.end()) return stack;
  if (!it->is_array()) throw std::invalid_argument(std::string("history record: \"") + key + "\" is not a list");
  stack.reserve(it->size());
  for (const auto& element : *it) stack.push_back(entry_from_dict(element));
  return stack;
}

}  // namespace

nlohmann::ordered_json entry_to_dict(const HistoryEntry& entry) {
  return std::visit([](const auto& e) { return e.to_dict(); }, entry);
}

HistoryEntry entry_from_dict(const nlohmann::ordered_json& record) {
  if (!record.is_object()) throw std::invalid_argument("history record: an entry is not an object");
  const auto type = record.find("type");
  if (type != record.end() && type->is_string() && type->get_ref<const std::string&>() == "batch") {
    RenameBatchOperation batch;
    batch.from_dict(record);
    return batch;
  }
  return RenameOperation::from_record(record);
}

void UndoManager::Side::push_back(HistoryEntry entry) {
  batches += is_batch(entry);
  entries.push_back(std::move(entry));
}

void UndoManager::Side::pop_back() {
  batches -= is_batch(entries.back());
  entries.pop_back();
}

void UndoManager::Side::assign(std::vector<HistoryEntry> all) {
  entries = std::move(all);
  batches = static_cast<size_t>(std::count_if(entries.begin(), entries.end(), is_batch));
}

void UndoManager::push(HistoryEntry entry) {
  undo_.push_back(std::move(entry));
  redo_.assign({});
  ++revision_;
}

namespace {

// Runs a step; it changed the history when it moved something to the other
// side or discarded empty batches from the top of its own.
HistoryStep stepped(HistoryStep (*step_fn)(Side&, Side&, Direction), Side& from, Side& to, Direction d,
                    std::uint64_t& revision) {
  const size_t before = from.entries.size();
  HistoryStep step = step_fn(from, to, d);
  if (step.moved_to_other_stack || from.entries.size() != before) ++revision;
  return step;
}

}  // namespace

HistoryStep UndoManager::undo() { return stepped(step_whole, undo_, redo_, Direction::undo, revision_); }
HistoryStep UndoManager::redo() { return stepped(step_whole, redo_, undo_, Direction::redo, revision_); }
HistoryStep UndoManager::record_undo(RenameTally made) {
  HistoryStep step = record_whole(undo_, redo_, std::move(made));
  if (step.moved_to_other_stack) ++revision_;
  return step;
}

HistoryStep UndoManager::record_redo(RenameTally made) {
  HistoryStep step = record_whole(redo_, undo_, std::move(made));
  if (step.moved_to_other_stack) ++revision_;
  return step;
}

HistoryStep UndoManager::undo_single() { return stepped(step_single, undo_, redo_, Direction::undo, revision_); }
HistoryStep UndoManager::redo_single() { return stepped(step_single, redo_, undo_, Direction::redo, revision_); }

nlohmann::ordered_json UndoManager::to_dict() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j[kUndoKey] = stack_to_dict(undo_.entries);
  j[kRedoKey] = stack_to_dict(redo_.entries);
  return j;
}

void UndoManager::write(platform::JsonWriter& out) const {
  out.begin_object();
  for (const Side* side : {&undo_, &redo_}) {
    out.key(side == &undo_ ? kUndoKey : kRedoKey);
    out.begin_array();
    for (const HistoryEntry& entry : side->entries) out.value(entry_to_dict(entry));
    out.end_array();
  }
  out.end_object();
}

HistoryStacks stacks_from_dict(const nlohmann::ordered_json& record) {
  if (!record.is_object()) throw std::invalid_argument("history record: not an object");
  HistoryStacks stacks;
  stacks.undo = stack_from_dict(record, kUndoKey);
  stacks.redo = stack_from_dict(record, kRedoKey);
  return stacks;
}

void UndoManager::from_dict(const nlohmann::ordered_json& record) { replace(stacks_from_dict(record)); }

void UndoManager::replace(HistoryStacks stacks) {
  undo_.assign(std::move(stacks.undo));
  redo_.assign(std::move(stacks.redo));
  ++revision_;
}

}  // namespace history
