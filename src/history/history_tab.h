#pragma once
// The history tab: the notebook page "History" of the main window. It shows
// the rename history as a tree of batches and single renames (newest first,
// then the redo queue), with the counts of both stacks; steps the history back
// and forward by one rename or one batch; restores a selected rename, batch
// member or batch to its earlier name; searches the rows; and offers the
// import of a history file.
//
// The history (an UndoManager owned by the main window) is the model: the tab
// changes it only through the history actions (history_actions.h) and then
// emits the program's history-changed signal, on which the main window sets
// the five buttons (set_buttons) and refreshes the tab (refresh). The tree is
// a mirror of the rows (HistoryTree), filled a slice at a time (TreeMirror).
//
// The widgets are made when the tab is first shown, or when something first
// needs them (ensure_built): until then the tab keeps only what it is told
// (the button states, a theme switch), and its rows are stale.
//
// A short history is refreshed at once. A long one would hold the window while
// its rows are made and its renames looked for on disk, so it is copied a
// slice at a time, its rows are made on a background thread, and the tree
// shows the earlier rows until the new ones are in; a newer refresh replaces
// an older one whole, and a search typed meanwhile selects from the new rows.
// The rows are selected by the query of the moment on the background thread;
// a search of a long history, or one typed after the rows were asked for,
// selects them a slice at a time, the tree showing the rows before until it
// is complete, and a newer search or refresh replaces it whole.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history_actions.h"
#include "history/history_rows.h"
#include "history/history_runs.h"
#include "history/tree_mirror.h"
#include "history/undo_manager.h"
#include "platform/parallel.h"
#include "tk/guard.h"
#include "tk/signal.h"
#include "tk/tk.h"
#include "ui/panel_host.h"

namespace history {

// What the history tab asks of the program around it.
class HistoryTabHost : public virtual ui::PanelHost {
 public:
  // "📂 Load History File": the file dialog, the loading, the refreshes and
  // the reporting.
  virtual void _load_history_file() = 0;
  // True while renames of another kind are moving files: the tab's undo,
  // redo and restore then do nothing (the host says why on the status line).
  virtual bool renames_going() { return false; }
  // A batch step or a restore starts (true) or ends (false) its moves: while
  // it goes, every other way of renaming or of changing the history does
  // nothing, the main window takes no clicks and the item tree's disk sync
  // waits (the moves come through renamed_on_disk).
  virtual void history_run_going(bool /*going*/) {}
  // A run moved these entries (before, after; in the order moved): the item
  // tree shows them.
  virtual void renamed_on_disk(std::vector<std::pair<std::string, std::string>> /*moves*/) {}
};

class HistoryTab {
 public:
  // Histories of up to this many renames are refreshed at once: their rows
  // are made in a few milliseconds.
  static constexpr size_t kBuildAtOnce = 2000;

  // The tab inside `parent` (the notebook page's frame), showing `um`; its
  // widgets are made later (ensure_built). `history_changed` is emitted after
  // every change the tab makes to `um`.
  HistoryTab(tk::Interp& in, const std::string& parent, UndoManager& um, tk::Signal<>& history_changed,
             HistoryTabHost& host);
  // Destroys the tab's widgets.
  ~HistoryTab();
  HistoryTab(const HistoryTab&) = delete;
  HistoryTab& operator=(const HistoryTab&) = delete;

  // Makes the widgets, once: the button states last set, the colours of the
  // theme now; the rows stay stale until the next refresh.
  void ensure_built();
  bool built() const { return static_cast<bool>(frame); }

  // The widgets, for the looks and the tests (empty until ensure_built).
  tk::Widget frame;
  tk::Widget title_lbl;         // "Rename History"
  tk::Widget undo2;             // "⟲ Undo Last"
  tk::Widget redo2;             // "⟳ Redo Last"
  tk::Widget undo_batch_btn;    // "⬅ Undo Last Batch"
  tk::Widget redo_batch_btn;    // "➡ Redo Last Batch"
  tk::Widget restore_undo_btn;  // "⏮ Restore Selected"
  tk::Widget stk_lbl;           // "Undo: n  Redo: m"
  tk::Var search_var;
  tk::Widget search_entry;
  tk::Widget clear_btn;  // "✕"
  tk::Widget match_lbl;  // "k match(es) for "q"" while searching
  tk::Widget load_btn;   // "📂 Load History File"
  tk::Widget tree;       // ttk::treeview: #0, from, to, time, status

  // Rebuilds the rows from the history (checking the disk again) and shows
  // what `query` (a search_query) selects; the match label shows the matches
  // for a query, nothing without one. A long history is shown when its rows
  // are made (see above); a short one before this returns.
  void refresh(std::string_view query = {});
  // A search keystroke: the rows of the last refresh selected by `query`.
  void search(std::string_view query);
  // The rows no longer show the history (it changed, or the theme did, while
  // the tab was hidden): the next time the tab is shown it refreshes.
  void mark_stale() { stale_ = true; }
  bool stale() const { return stale_; }
  // Whether a refresh is still on its way: the history being copied or its
  // rows made, or the tree being filled.
  bool filling() const;
  // Histories of at most this many renames are refreshed at once (tests use a
  // smaller figure to see the long way taken).
  void set_build_at_once(size_t renames) { build_at_once_ = renames; }
  // Rows selected at once by a search: more are selected a slice at a time.
  static constexpr size_t kSelectAtOnce = 20000;
  // Tests: at most this many rows, and this many per slice.
  void set_select_at_once(size_t rows, size_t per_slice = 0) {
    select_at_once_ = rows;
    select_per_slice_ = per_slice;
  }
  // The enabled state of the five history buttons.
  void set_buttons(const HistoryButtons& buttons);
  // After a theme switch: the colours of the tab's own choosing, the row
  // tags, then the rows again.
  void refresh_theme();

  // Whether a batch step or a restore goes (see HistoryRuns).
  bool run_going() const { return runs_ && runs_->going(); }
  // For the window's close: waits for the moves of a run and records them.
  void finish_run() {
    if (runs_) runs_->finish();
  }

  // The button commands. The batch steps and the restore start a run and
  // return; the run reports when its moves are done.
  void _undo();
  void _redo();
  void _undo_batch();
  void _redo_batch();
  void _restore_undo();
  void _load_history_from_btn();

  // The rows the tree mirrors, and the mirror (whether it is still filling
  // the tree, the row ids).
  const HistoryTree& rows() const { return rows_; }
  TreeMirror& mirror() {
    ensure_built();
    return *mirror_;
  }

 private:
  void build(const std::string& parent);
  void show_rows();
  void fit_first_column();
  // The long way: copy the history in slices, make its rows on the worker,
  // then land() them.
  void start_build();
  void copy_slice();
  void land(std::uint64_t serial, std::uint64_t revision, std::shared_ptr<HistoryTree> built);
  void adopt_landed();
  void drop_build();
  // The long way for a search: the rows (rows_, or the rows landed) selected
  // a slice at a time; the tree shows the rows before until all are selected.
  void start_select();
  void select_slice();
  void drop_select();
  // `step` runs again after `ms` milliseconds, on `timer`.
  void rearm(tk::TimerId& timer, int ms, void (HistoryTab::*step)());
  void configure_tags(const std::string& undo_colour);
  // Shows what an action did: a changed history first (buttons, rows), then
  // the status line, then the box; refused or failed renames go to the log.
  void carry_out(const ActionReport& report);

  tk::Interp& in_;
  UndoManager& um_;
  tk::Signal<>& history_changed_;
  HistoryTabHost& host_;
  std::string parent_;
  std::optional<HistoryButtons> buttons_;  // as last set
  bool themed_ = false;       // a theme switch happened: the redo rows take the theme's colour
  HistoryTree rows_;
  std::unique_ptr<TreeMirror> mirror_;
  std::vector<tk::Widget> labels_;  // labels on the tab's background
  tk::Widget hint_lbl_;
  std::uint64_t fitted_generation_ = 0;  // of the rows the first column was fitted to
  bool stale_ = true;  // the rows were never made

  // The refresh on its way.
  size_t build_at_once_;
  std::string query_;                // what the rows are to show when they land
  std::uint64_t serial_ = 0;         // of the newest refresh taking the long way
  bool building_ = false;            // its copy or its rows are not in yet
  bool copying_ = false;
  HistoryCopy copy_;
  tk::TimerId copy_timer_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> newest_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::unique_ptr<platform::Worker> worker_;
  // Rows built and landed, waiting to be selected by a query typed after
  // they were asked for (then adopted), and their revision.
  std::shared_ptr<HistoryTree> landed_;
  std::uint64_t landed_revision_ = 0;

  // The search on its way (the long way).
  size_t select_at_once_ = kSelectAtOnce;
  size_t select_per_slice_ = 0;  // 0: as many as a slice's time allows
  std::optional<HistoryTree::Selection> selecting_;
  tk::TimerId select_timer_ = 0;
  std::unique_ptr<HistoryRuns> runs_;
  tk::Lifetime life_;               // last: ends first
};

}  // namespace history
