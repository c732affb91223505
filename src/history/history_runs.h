#pragma once
// The history tab's batch steps ("⬅ Undo Last Batch", "➡ Redo Last Batch")
// and restores ("⏮ Restore Selected"), made without holding the window.
//
// A run copies the history a slice at a time on the GUI thread, then works
// out what to move from the copy (the newest batch of one side, or the
// restore plan) and makes the moves on a background thread, many at a time
// where their order allows (make_moves). When the moves are done the GUI
// thread shows them in the item tree, changes the history exactly as the
// moves made it, and reports. While a run goes the host holds every other
// way of renaming (HistoryTabHost::history_run_going), so the history cannot
// change under it.

#include <functional>
#include <memory>
#include <string>

#include "history/history_actions.h"
#include "history/history_rows.h"
#include "history/undo_manager.h"
#include "platform/parallel.h"
#include "tk/guard.h"
#include "tk/signal.h"
#include "tk/tk.h"

namespace history {

class HistoryTabHost;

class HistoryRuns {
 public:
  // `report` shows what a run did (the history tab's status, refreshes and box).
  using Report = std::function<void(const ActionReport&)>;
  // `owner`: the window whose timers the runs use.
  HistoryRuns(tk::Interp& in, std::string owner, UndoManager& um, HistoryTabHost& host, Report report);
  // A run whose moves are under way is waited for and recorded in the history
  // (no report); one that has not started its moves makes none.
  ~HistoryRuns();
  HistoryRuns(const HistoryRuns&) = delete;
  HistoryRuns& operator=(const HistoryRuns&) = delete;

  // Starts a step of the newest batch of the undo side (`undo`) or the redo
  // side, which batch_step_refused said can go.
  void step_batch(bool undo);
  // Starts restoring `target` of the applied history.
  void restore(const RowTarget& target);
  // From the start of a run until it is recorded and reported.
  bool going() const { return run_ != nullptr; }
  // For the window's close: moves under way are waited for and recorded
  // with the status line but no box; a run still copying is called off.
  void finish();

  struct Run;

 private:
  void start(std::shared_ptr<Run> run);
  void copy_slice();
  void moved(const std::shared_ptr<Run>& run, bool report);
  void end();

  tk::Interp& in_;
  std::string owner_;
  UndoManager& um_;
  HistoryTabHost& host_;
  Report report_;
  std::shared_ptr<Run> run_;
  tk::TimerId copy_timer_ = 0;
  std::unique_ptr<platform::Worker> worker_ = std::make_unique<platform::Worker>();
  tk::Lifetime life_;  // last: ends first
};

}  // namespace history
