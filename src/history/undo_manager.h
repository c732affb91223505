#pragma once
// The rename history: every applied rename entry on an undo and a redo stack,
// stepped a whole entry or one rename at a time, and saved and loaded as one
// JSON record.

#include <nlohmann/json.hpp>

#include <variant>
#include <vector>

#include "history/rename_ops.h"

namespace history {

// One applied rename, or the renames of one apply action. Batches never nest.
using HistoryEntry = std::variant<RenameOperation, RenameBatchOperation>;

nlohmann::ordered_json entry_to_dict(const HistoryEntry& entry);
// An entry whose "type" is exactly "batch" is a batch; any other, with or
// without a "type", is a single rename. Throws std::invalid_argument on a
// malformed record.
HistoryEntry entry_from_dict(const nlohmann::ordered_json& record);

// What one step of the history did, for the caller to show.
struct HistoryStep : RenameTally {
  // False when the stack was empty: nothing else happened.
  bool had_entry = false;
  // The entry (or, for a single step, the rename) went to the other stack.
  bool moved_to_other_stack = false;
  // Single steps only: the rename was refused and has left the history.
  bool dropped = false;
};

class UndoManager {
 public:
  // Oldest first; the last element is the next to be undone / redone.
  const std::vector<HistoryEntry>& undo_stack() const { return undo_; }
  const std::vector<HistoryEntry>& redo_stack() const { return redo_; }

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

  // Undoes one rename: the newest single entry, or the last member of the
  // newest batch (empty batches on top are discarded first). An undone member
  // joins the front of the newest batch on the redo side, or a new batch there
  // when the redo side is empty or ends in a single rename; a single entry stays
  // single. A refused rename leaves the history (`dropped`); a rename whose move
  // failed goes back exactly where it was. done == 1 when a rename was undone.
  HistoryStep undo_single();
  // Redoes one rename: the newest single entry on the redo side, or the first
  // member of its newest batch; a redone member joins the end of the newest
  // batch on the undo side, or a new batch. Otherwise as undo_single.
  HistoryStep redo_single();

  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }

  // {"undo_stack": [...], "redo_stack": [...]}, oldest entries first.
  nlohmann::ordered_json to_dict() const;
  // Replaces both stacks with the entries of a record; a missing stack is
  // empty. The whole record is read before anything changes: on a malformed one
  // std::invalid_argument is thrown and the history stays as it was.
  void from_dict(const nlohmann::ordered_json& record);

 private:
  std::vector<HistoryEntry> undo_;
  std::vector<HistoryEntry> redo_;
};

}  // namespace history
