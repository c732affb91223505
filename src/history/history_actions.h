#pragma once
// What the history tab's buttons do to the rename history, and what the user
// is told: the enabled state of the five buttons, one rename or one batch
// undone or redone, and restoring an entry of the applied history to its
// earlier name. Nothing here shows a window: each action returns a report that
// the tab carries out (status line, message box, refreshes).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history_rows.h"
#include "history/undo_manager.h"

namespace history {

// A message box to show.
struct Notice {
  enum class Kind { info, error };
  Kind kind = Kind::info;
  std::string title;
  std::string text;
  bool operator==(const Notice&) const = default;
};

// What an action did and what to show.
struct ActionReport {
  // The history or the files it names changed: set the buttons again
  // (history_buttons), then refresh the tree without a query.
  bool history_changed = false;
  // The status line's new text; empty leaves the line as it is.
  std::string status;
  // A message box to show, after the refreshes.
  std::optional<Notice> notice;
  // One line per rename refused or failed, in the order tried, for the log.
  std::vector<std::string> details;
};

// Which of the five history buttons are enabled. Constant time: the batch
// tests read the history's batch counters.
struct HistoryButtons {
  bool undo_last = false;   // "⟲ Undo Last": the undo stack is not empty
  bool redo_last = false;   // "⟳ Redo Last": the redo stack is not empty
  bool undo_batch = false;  // "⬅ Undo Last Batch": a batch anywhere on the undo stack
  bool redo_batch = false;  // "➡ Redo Last Batch": a batch anywhere on the redo stack
  bool restore = false;     // "⏮ Restore Selected": as undo_last
  bool operator==(const HistoryButtons&) const = default;
};
HistoryButtons history_buttons(const UndoManager& um);

// "⟲ Undo Last" / "⟳ Redo Last": one rename back or forward. Done: "Undone"
// or "Redone". An empty side: the box "Undo" / "Nothing to undo" (or "Redo" /
// "Nothing to redo"). A rename that is refused (nothing at its source,
// something at its destination) or whose move fails stays where it was in the
// history, and the status line says why.
ActionReport undo_last(UndoManager& um);
ActionReport redo_last(UndoManager& um);

// "⬅ Undo Last Batch" / "➡ Redo Last Batch": the newest entry, when it is a
// batch, as a whole. "Batch undone" when every rename was made, "Batch undone:
// k of n renames; m refused" when some were refused (the batch still goes to
// the other side); a failed move stops the batch where it is and says so. No
// batch on that side: the box "Undo Batch" / "No batch to undo" (or "Redo
// Batch" / "No batch to redo"). A batch below a newer single rename is left
// alone, and a box says to step the single rename first.
ActionReport undo_last_batch(UndoManager& um);
ActionReport redo_last_batch(UndoManager& um);

// The same in three parts, so that the moves can be made away from the
// window: what stands in the way (the boxes above, or nothing when the step
// can go), the moves, and the history changed with the report.
std::optional<ActionReport> batch_step_refused(const UndoManager& um, bool undo);
// What moving a batch's members did: counted and told as the batch's own
// undo() / redo() tells them (failures last), and each move made.
struct BatchMoves {
  RenameTally tally;
  std::vector<std::pair<std::string, std::string>> moved;  // (from, to), in the order of the step
};
// Undoes (the last member first) or redoes the members of `batch` as its
// undo() / redo() does, on up to `threads` threads where their order allows
// (see make_moves). `batch` is read only.
BatchMoves move_batch(const RenameBatchOperation& batch, bool undo, unsigned threads);
// The step of the newest batch of that side whose moves `made` counts: the
// batch goes to the other side (unless a move failed) and the report says
// what happened, as undo_last_batch / redo_last_batch.
ActionReport record_batch_step(UndoManager& um, bool undo, RenameTally made);

// Restore from history, the title of its boxes and its answer to an empty
// selection.
inline constexpr std::string_view kRestoreTitle = "Restore Undo";
inline constexpr std::string_view kSelectFirst = "Select an item first.";

// The moves that bring an entry of the applied history back to its earlier
// name, checked against the disk, or why there are none.
struct RestorePlan {
  // Why nothing is to move: "Already at that version.", "Already at that
  // batch version.", "File not found:\n<present path>", "Target exists:\n
  // <earlier path>". None, with no moves, for a target that no longer exists.
  std::optional<Notice> notice;
  // From the present path to the earlier path, in the order they are to be
  // made: for a whole batch, its members from the last to the first (the way
  // an undo goes, so a folder gets its old name before what was renamed inside
  // it), each entry once.
  std::vector<RenameOperation> moves;
  bool whole_batch = false;
  bool ready() const { return !notice && !moves.empty(); }
};
RestorePlan plan_restore(const UndoManager& um, const RowTarget& target);
// The same from the applied history alone (a copy of um.undo_stack()).
RestorePlan plan_restore(const std::vector<HistoryEntry>& applied, const RowTarget& target);

// Makes the moves of a ready plan with platform::rename_entry and records them
// as one new entry (a batch for a whole batch, else a single rename), which
// empties the redo side: "Restored Batch" / "→ n rename(s) restored", or
// "Restored" / "→ <earlier name>". A move that fails stops there: the moves
// made so far are recorded as a batch and the box "Error" gives the reason.
// A plan that is not ready gives its notice and changes nothing. The status
// line says what happened in each case: "Restored → <earlier name>", "Batch
// restored: n rename(s)", "Restore stopped after k of n rename(s): <reason>"
// or "Nothing restored: <notice>".
ActionReport carry_out_restore(UndoManager& um, const RestorePlan& plan);

// carry_out_restore in two parts: the moves of a ready plan (made anywhere,
// on up to `threads` threads where their order allows), then, on the
// history's own thread, the record and the report.
struct RestoreMoves {
  std::vector<RenameOperation> made;  // the moves made, in the plan's order
  std::string failure;                // why the restore stopped; empty when it did not
};
RestoreMoves make_restore_moves(const RestorePlan& plan, unsigned threads);
ActionReport record_restore(UndoManager& um, const RestorePlan& plan, RestoreMoves moves);

// Moves made in a given order, with the outcome of making them one after
// another, on up to `threads` threads where that cannot change it: only when
// every move keeps its entry in its folder and every path is absolute and
// plain (no "." or ".." or doubled "/"), moves of one path depth in different
// folders go at once, a depth ending before the next begins, and the moves in
// one folder keep their order. `move(i)` makes move i and returns whether the
// others may go on; after one returns false no further move starts.
void make_moves(const std::vector<std::pair<std::string_view, std::string_view>>& moves, unsigned threads,
                const std::function<bool(size_t)>& move);

// "⏮ Restore Selected": `selected` rows in the tree, the first of them
// mapping to `target` (none for the redo queue's rows). Nothing selected: the
// box kRestoreTitle / kSelectFirst; a row that maps to nothing: no report.
ActionReport restore_selection(UndoManager& um, size_t selected, const std::optional<RowTarget>& target);

}  // namespace history
