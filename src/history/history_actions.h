#pragma once
// What the history tab's buttons do to the rename history, and what the user
// is told: the enabled state of the five buttons, one rename or one batch
// undone or redone, and restoring an entry of the applied history to its
// earlier name. Nothing here shows a window: each action returns a report that
// the tab carries out (status line, message box, refreshes).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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

// "⏮ Restore Selected": `selected` rows in the tree, the first of them
// mapping to `target` (none for the redo queue's rows). Nothing selected: the
// box kRestoreTitle / kSelectFirst; a row that maps to nothing: no report.
ActionReport restore_selection(UndoManager& um, size_t selected, const std::optional<RowTarget>& target);

}  // namespace history
