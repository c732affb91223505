#pragma once
// The rename history: every applied rename entry on an undo and a redo stack,
// stepped a whole entry or one rename at a time, and saved and loaded as one
// JSON record.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <variant>
#include <vector>

#include "history/rename_ops.h"
#include "platform/json.h"

namespace history {

// One applied rename, or the renames of one apply action. Batches never nest.
using HistoryEntry = std::variant<RenameOperation, RenameBatchOperation>;

nlohmann::ordered_json entry_to_dict(const HistoryEntry& entry);
// An entry whose "type" is exactly "batch" is a batch; any other, with or
// without a "type", is a single rename. Throws std::invalid_argument on a
// malformed record.
HistoryEntry entry_from_dict(const nlohmann::ordered_json& record);

// Both sides of a history as a record holds them, oldest entries first.
struct HistoryStacks {
  std::vector<HistoryEntry> undo;
  std::vector<HistoryEntry> redo;
  bool operator==(const HistoryStacks&) const = default;
};

// The entries of a history record ({"undo_stack": [...], "redo_stack": [...]};
// a missing stack is empty, other members are ignored). Throws
// std::invalid_argument when the record is not an object, a stack is not a
// list, or an entry is malformed.
HistoryStacks stacks_from_dict(const nlohmann::ordered_json& record);

// What one step of the history did, for the caller to show.
struct HistoryStep : RenameTally {
  // False when the stack was empty: nothing else happened.
  bool had_entry = false;
  // The entry (or, for a single step, the rename) went to the other stack.
  bool moved_to_other_stack = false;
};

class UndoManager {
 public:
  // Oldest first; the last element is the next to be undone / redone.
  const std::vector<HistoryEntry>& undo_stack() const { return undo_.entries; }
  const std::vector<HistoryEntry>& redo_stack() const { return redo_.entries; }

  // Adds `entry` as the newest applied entry and empties the redo side.
  void push(HistoryEntry entry);

  // Undoes the newest entry as a whole (a batch from its last member to its
  // first). The entry goes to the redo side even when some or all of its renames
  // were refused. When a move failed (as opposed to being refused) the entry
  // stays where it was on the undo side, so it can be tried again; the renames
  // made meanwhile are then counted in `done`.
  HistoryStep undo();
  // The same from the redo side to the undo side.
  HistoryStep redo();
  // The history side of undo() / redo() when the moves were made elsewhere
  // (`made` counts them, as the entry's own undo / redo would): the newest
  // entry goes to the other side unless a move failed.
  HistoryStep record_undo(RenameTally made);
  HistoryStep record_redo(RenameTally made);

  // Undoes one rename: the newest single entry, or the last member of the
  // newest batch (empty batches on top are discarded first). An undone member
  // joins the front of the newest batch on the redo side, or a new batch there
  // when the redo side is empty or ends in a single rename; a single entry stays
  // single. A rename that is refused (nothing at its source, something at its
  // destination) or whose move fails stays exactly where it was, so nothing
  // leaves the history; the step's message says why. done == 1 when a rename
  // was undone.
  HistoryStep undo_single();
  // Redoes one rename: the newest single entry on the redo side, or the first
  // member of its newest batch; a redone member joins the end of the newest
  // batch on the undo side, or a new batch. Otherwise as undo_single.
  HistoryStep redo_single();

  bool can_undo() const { return !undo_.entries.empty(); }
  bool can_redo() const { return !redo_.entries.empty(); }
  // How many entries of each side are batches (empty ones included), kept up
  // to date by every change, so asking costs nothing.
  size_t undo_batch_count() const { return undo_.batches; }
  size_t redo_batch_count() const { return redo_.batches; }
  // Changes whenever the stacks change (a push, a step that moved a rename or
  // an entry, discarded empty batches, a load), and never comes back to an
  // earlier value.
  std::uint64_t revision() const { return revision_; }

  // {"undo_stack": [...], "redo_stack": [...]}, oldest entries first.
  nlohmann::ordered_json to_dict() const;
  // The same record written entry by entry, so a long history never stands
  // in memory twice: the text is the document text of to_dict().
  void write(platform::JsonWriter& out) const;
  // Replaces both stacks with the entries of a record; a missing stack is
  // empty. The whole record is read before anything changes: on a malformed one
  // std::invalid_argument is thrown and the history stays as it was.
  void from_dict(const nlohmann::ordered_json& record);
  // Replaces both stacks with entries read beforehand (stacks_from_dict), so a
  // whole document can be checked before the history changes.
  void replace(HistoryStacks stacks);

  // One side of the history: its entries and how many of them are batches.
  struct Side {
    std::vector<HistoryEntry> entries;
    size_t batches = 0;
    void push_back(HistoryEntry entry);
    void pop_back();
    void assign(std::vector<HistoryEntry> all);
  };

 private:
  Side undo_;
  Side redo_;
  std::uint64_t revision_ = 0;
};

}  // namespace history
