#include "history/history_runs.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "history/history_tab.h"
#include "history/tree_mirror.h"
#include "platform/log.h"

namespace history {

// One run, shared between the GUI thread and the background thread. The
// background thread writes the outcome and then, under `m`, the stage; the
// GUI thread reads the outcome once the stage says it is written.
struct HistoryRuns::Run {
  enum class Kind { undo_batch, redo_batch, restore };
  enum class Stage { copying, moving, moved, called_off };

  Kind kind = Kind::undo_batch;
  RowTarget target;  // restore
  HistoryCopy copy;  // GUI thread

  // Written by the background thread.
  BatchMoves batch;
  RestorePlan plan;
  RestoreMoves restored;
  std::vector<std::pair<std::string, std::string>> tree_moves;  // (from, to) made, in order

  std::mutex m;
  std::condition_variable cv;
  Stage stage = Stage::copying;
  bool recorded = false;  // GUI thread

  // The history changed as the moves made it, and what to tell.
  ActionReport record(UndoManager& um) {
    if (kind == Kind::restore) return record_restore(um, plan, std::move(restored));
    return record_batch_step(um, kind == Kind::undo_batch, std::move(batch.tally));
  }
  // Waits for the moves under way; false when none were started (the run is
  // called off then).
  bool wait_for_moves() {
    std::unique_lock lock(m);
    if (stage == Stage::copying || stage == Stage::called_off) {
      stage = Stage::called_off;
      return false;
    }
    cv.wait(lock, [&] { return stage == Stage::moved; });
    return true;
  }
};

namespace {

// The moves of a run, on the background thread, from the copy of the history.
void make_run_moves(HistoryRuns::Run& run, const HistoryStacks& stacks) {
  using Kind = HistoryRuns::Run::Kind;
  const unsigned threads = platform::worker_threads();
  if (run.kind == Kind::restore) {
    run.plan = plan_restore(stacks.undo, run.target);
    run.restored = make_restore_moves(run.plan, threads);
    run.tree_moves.reserve(run.restored.made.size());
    for (const RenameOperation& op : run.restored.made) run.tree_moves.emplace_back(op.old_path, op.new_path);
    return;
  }
  const bool undo = run.kind == Kind::undo_batch;
  const auto& side = undo ? stacks.undo : stacks.redo;
  // The press checked the history, which cannot change during the run.
  const auto* batch = side.empty() ? nullptr : std::get_if<RenameBatchOperation>(&side.back());
  if (!batch) return;
  run.batch = move_batch(*batch, undo, threads);
  run.tree_moves = std::move(run.batch.moved);
}

}  // namespace

HistoryRuns::HistoryRuns(tk::Interp& in, std::string owner, UndoManager& um, HistoryTabHost& host, Report report)
    : in_(in), owner_(std::move(owner)), um_(um), host_(host), report_(std::move(report)) {}

HistoryRuns::~HistoryRuns() {
  life_.end();
  if (copy_timer_) in_.cancel(copy_timer_);
  // The program ends with a run going: its moves end and go into the history
  // (the window's close records and saves them before this).
  if (const std::shared_ptr<Run> run = run_; run && run->wait_for_moves() && !run->recorded) {
    run->recorded = true;
    for (const std::string& line : run->record(um_).details) platform::log_error(line);
  }
  worker_.reset();
}

void HistoryRuns::step_batch(bool undo) {
  if (run_) return;
  auto run = std::make_shared<Run>();
  run->kind = undo ? Run::Kind::undo_batch : Run::Kind::redo_batch;
  start(std::move(run));
}

void HistoryRuns::restore(const RowTarget& target) {
  if (run_) return;
  auto run = std::make_shared<Run>();
  run->kind = Run::Kind::restore;
  run->target = target;
  start(std::move(run));
}

void HistoryRuns::start(std::shared_ptr<Run> run) {
  run_ = std::move(run);
  host_.history_run_going(true);
  run_->copy.start(um_);
  copy_slice();
}

void HistoryRuns::copy_slice() {
  const std::shared_ptr<Run> run = run_;
  if (!run || run->stage != Run::Stage::copying) return;
  // Nothing else changes the history while the run goes; should anything
  // have, the copy starts over from the history as it is.
  const bool done = run->copy.step_slice(um_, TreeMirror::kSliceMs);
  const tk::Guard g = life_.guard();
  if (!done) {
    copy_timer_ = in_.after(1, [g, this] {
      if (!g) return;
      copy_timer_ = 0;
      copy_slice();
    }, owner_);
    return;
  }
  {
    std::lock_guard lock(run->m);
    run->stage = Run::Stage::moving;
  }
  worker_->post([g, this, run, stacks = std::make_shared<HistoryStacks>(run->copy.take()), poster = in_.poster()]() mutable {
    // On the background thread: only the run, the copy and the poster.
    try {
      make_run_moves(*run, *stacks);
    } catch (const std::exception& e) {
      platform::log_error(std::string("history: ") + e.what());
    } catch (...) {
      platform::log_error("history: unknown error");
    }
    stacks.reset();  // a long history: freed here, not on the GUI thread
    {
      std::lock_guard lock(run->m);
      run->stage = Run::Stage::moved;
    }
    run->cv.notify_all();
    poster.post([g, this, run] {
      if (g) moved(run, true);
    });
  });
}

void HistoryRuns::moved(const std::shared_ptr<Run>& run, bool report) {
  if (run_ != run || run->recorded) return;
  run->recorded = true;
  // The rows show the moves before the disk sync may look again.
  if (!run->tree_moves.empty()) host_.renamed_on_disk(std::move(run->tree_moves));
  ActionReport r = run->record(um_);
  // What the run worked from is freed on the background thread: a long plan
  // is many small texts.
  worker_->post([gone = std::make_shared<RestorePlan>(std::move(run->plan))] {});
  end();
  if (!report) r.notice.reset();
  report_(r);
}

void HistoryRuns::end() {
  run_.reset();
  if (copy_timer_) in_.cancel(copy_timer_);
  copy_timer_ = 0;
  host_.history_run_going(false);
}

void HistoryRuns::finish() {
  const std::shared_ptr<Run> run = run_;
  if (!run) return;
  if (!run->wait_for_moves()) {
    end();  // no move has started: none will
    return;
  }
  moved(run, false);
}

}  // namespace history
