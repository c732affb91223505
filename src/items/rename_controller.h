#pragma once
// The rename pipeline of the main window: the targets of the items, "Preview"
// with its window and the window's live refresh, and "Apply All".
//
// The work itself is in the core (targets, plan, apply_pairs). This object
// reads the models (the items, the rules, the filter model), asks and reports,
// and owns the one apply path that Apply All and the preview window's Apply
// share: the moves, the unreadable folders counted as errors, the history
// entry and the history_changed signal.
//
// An apply run works on a background thread from copies taken at the press
// (planning, then the moves on up to apply_thread_count() threads); the
// window stays live meanwhile. Only the conflict question, the history entry,
// the status line, the tree and the report happen on the GUI thread. One run
// at a time: a press while one goes does nothing.
//
// The plan is made ahead as well: once the window has been idle for a moment
// after an edit of the items, the filters or the rules, a background thread
// plans with every folder it reads watched (platform::FolderWatch). A press
// uses that plan when it was made from the items, the filters and the rules
// as they are at the press and nothing in a watched folder changed since
// (then a plan made at the press would be the same); otherwise it plans as
// before.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "changes/rule_list.h"
#include "filters/filter_tab.h"
#include "history/undo_manager.h"
#include "items/item_tree.h"
#include "items/move_feed.h"
#include "items/plan.h"
#include "items/preview_window.h"
#include "items/targets.h"
#include "platform/parallel.h"
#include "tk/guard.h"
#include "tk/signal.h"
#include "tk/tk.h"
#include "ui/panel_host.h"

namespace items {

// What the rename pipeline asks of the program around it.
class RenameHost : public virtual ui::PanelHost {
 public:
  // The program's icon image, which new windows take as theirs; nothing when
  // the logo did not load.
  virtual std::optional<std::string> window_photo() const = 0;
  // A Preview counted its rename targets (all of them, the ones the filters
  // refuse included; `no_targets` when there were none) with the filter
  // predicate it used: the filters tab shows the counts.
  virtual void targets_counted(const filters::CountResult& counted, bool no_targets) = 0;
  // An apply run starts: the item tree shows each move the feed gives as it
  // is made. The feed is closed when the moves are done or the run ends
  // without them.
  virtual void follow_moves(std::shared_ptr<MoveFeed> feed) = 0;
  // An apply run starts (true) or ends (false): while it goes the item tree's
  // disk sync waits, since the feed shows what the run moved.
  virtual void apply_run_going(bool /*going*/) {}
  // True while renames of another kind are moving files (an undo, a redo or a
  // restore of the history): Apply All and the preview window's Apply then do
  // nothing (the host says why on the status line).
  virtual bool renames_going() { return false; }
};

class RenameController : private PreviewHost {
 public:
  RenameController(tk::Interp& in, RenameHost& host, const ItemTree& items, const changes::RuleList& rules,
                   const filters::FilterTab& filters, history::UndoManager& um, tk::Signal<>& history_changed);
  // The preview window it opened forgets it.
  ~RenameController() override;
  RenameController(const RenameController&) = delete;
  RenameController& operator=(const RenameController&) = delete;

  // The rename targets of the items under the filter model's scope, in item
  // order (not yet sorted, filtered or de-duplicated). Reads the disk.
  // Folders that could not be listed are added to `unread` when given.
  std::vector<RenameTarget> _build_targets(std::vector<UnreadFolder>* unread = nullptr) const;
  // The change rules as they stand now, as one name function (a copy of the
  // rules: later edits do not reach it).
  NameFn rename_function() const;
  // The filter predicate as the filter model stands now.
  PredicateFn filter_function() const;
  // What a preview window shows for the items, filters and rules now.
  PreviewData current_preview() const;

  // "Preview": opens the preview window on the current items, filters and
  // rules. The data are worked out on a background thread from copies taken
  // at the press, while the main window shows the busy cursor and takes no
  // clicks; an open window empties meanwhile. Then, on the event loop: the
  // "Filter Error" box, or the filters tab's counts followed by the window
  // (or the "No items match the filters." box). A press while one is on its
  // way does nothing more.
  void preview_changes();
  // Whether a press is still on its way to its window or box.
  bool preview_pending() const { return press_ != nullptr; }
  // Nothing on its way: no press and no live refresh.
  bool idle() const { return !preview_pending() && !live_refresh_pending(); }
  // "Apply All": plans the renames, asks before numbering colliding names,
  // moves, records one history entry and reports. Starts the run and returns;
  // the report comes once the moves are done (apply_running()).
  void apply_changes();
  // Whether an apply run (Apply All or the preview window's Apply) goes: from
  // the press until it is recorded and reported, or ends without a move.
  bool apply_running() const { return run_ != nullptr; }
  // Ends a run that goes now, for the window's close: moves under way are
  // waited for and recorded (history, history_changed, tree, status; the
  // preview window writes its rename log) without the report; a run that has
  // not started its moves makes none. Nothing when no run goes.
  void finish_apply();
  // After an edit of the filters or the rules: the live refresh
  // (schedule_live_refresh).
  void _trigger_realtime_preview();
  // The live refresh after an edit: one run per burst of edits (kLiveDelayMs
  // after the last), worked out on a background thread from copies of the
  // items, the filters and the rules, then shown; a newer refresh drops an
  // older one that has not been shown yet. Nothing when no window is open.
  // While a press is on its way, its window is refreshed once it opens.
  void schedule_live_refresh();
  // Whether a live refresh waits, runs or has not been shown yet.
  bool live_refresh_pending() const { return live_timer_ != 0 || live_running_ > 0; }
  static constexpr int kLiveDelayMs = 150;
  // How many times preview data were worked out so far (for tests and benchmarks).
  uint64_t previews_computed() const { return previews_computed_; }
  // The folder listings kept between runs (the item tree's, which the sync
  // keeps fresh): a preview lists again only the folders that changed. Each
  // folder's stamp is still checked at every run.
  void use_listing_cache(std::shared_ptr<platform::ListingCache> cache) { listing_cache_ = std::move(cache); }

  // After an edit of the items, the filters or the rules: a plan is made
  // ahead once kAheadDelayMs passed without another edit (and no run goes);
  // after an edit of the rules alone, remade at once from the plan there.
  // A plan on its way for an earlier state is dropped.
  void plan_ahead_later();
  static constexpr int kAheadDelayMs = 250;
  // Whether a plan made ahead for the items, filters and rules as they are
  // now is ready, and no change in the folders it read was seen so far.
  bool plan_ahead_ready() const;
  // Plans made so far, ahead or at a press, and how many of those made ahead
  // a press used (for tests and benchmarks).
  uint64_t plans_made() const { return plans_made_.load(); }
  uint64_t plans_reused() const { return plans_reused_.load(); }
  // Of the plans made, those remade for new rules from a plan made ahead for
  // the same items and filters (the folders not read again).
  uint64_t plans_remade() const { return plans_remade_.load(); }
  // At most `n` folders watched for a plan made ahead from now on (0: the
  // watch's own default); a plan that needs more is not made ahead.
  void limit_watches(size_t n) { watch_limit_ = n; }

  // The main window's busy cursor, taking no clicks, while a press computes
  // or a run of renames goes (counted: each true is matched by one false).
  void hold_main_window(bool busy);

  struct ApplyRun;
  struct Ahead;

 private:
  // PreviewHost
  bool apply_preview(const PreviewData& data, PreviewApplied done) override;

  // Starts a run: the busy cursor, and `work` on the apply thread.
  void start_run(std::shared_ptr<ApplyRun> run, std::function<void()> work);
  // The plan is back on the GUI thread: the error, the conflict question, the moves.
  void planned(const std::shared_ptr<ApplyRun>& run);
  // The moves are done (worked out on the apply thread): the history entry,
  // history_changed, the tree, the status and, with `report`, the box.
  void moved(const std::shared_ptr<ApplyRun>& run, bool report);
  // The run is over: no more busy cursor.
  void end_run();
  std::optional<std::string> window_photo() const override { return host_.window_photo(); }
  void add_theme_refresher(std::string owner, std::function<void()> fn) override {
    host_.add_theme_refresher(std::move(owner), std::move(fn));
  }
  void fill_ended(std::shared_ptr<const PreviewLines> lines) override;

  struct Press;
  // The press's data are back: shown once an emptying window is empty.
  void press_done(std::shared_ptr<Press> press);
  void show_press(Press& press);
  // Lets go of `data` on the background thread.
  void free_later(PreviewData&& data);
  // Starts a plan ahead for the state now, unless one is there for it.
  void start_ahead();
  // The plan made (or on its way) ahead for the state now, taken out; null
  // when there is none. A plan made for another state goes to `basis` when
  // a plan for the rules now may be remade from it, and is dropped otherwise.
  std::shared_ptr<Ahead> take_ahead(std::shared_ptr<Ahead>& basis);
  // `ahead` when a plan for the rules now may be remade from it: done, made
  // for the items and filters as they are now, with every check the rules now
  // need (`reads_metadata`), and no change seen in its folders so far.
  // Dropped otherwise.
  std::shared_ptr<Ahead> take_basis(std::shared_ptr<Ahead> ahead, bool reads_metadata);
  bool may_remake_from(Ahead& ahead, bool reads_metadata) const;
  // Whether the rules or the filter read the entries' own data (sizes, dates,
  // photo data), not only their names.
  bool reads_metadata() const;
  // Lets go of a plan made ahead on its own thread.
  void drop_ahead(std::shared_ptr<Ahead> ahead);
  // The listings of one preview: through the kept ones when there are some.
  std::shared_ptr<platform::RunListings> run_listings() const;
  // The listings of a plan made ahead, each folder watched through `watch`.
  std::shared_ptr<platform::RunListings> watched_listings(std::shared_ptr<platform::FolderWatch> watch) const;

  tk::Interp& in_;
  RenameHost& host_;
  const ItemTree& items_;
  const changes::RuleList& rules_;
  const filters::FilterTab& filters_;
  history::UndoManager& um_;
  tk::Signal<>& history_changed_;
  mutable uint64_t previews_computed_ = 0;
  std::shared_ptr<platform::ListingCache> listing_cache_;
  bool previewing_ = false;  // Preview shows its counts: no live refresh
  std::shared_ptr<Press> press_;  // the press on its way
  int holds_ = 0;                 // hold_main_window(true) calls not yet let go
  bool refresh_after_press_ = false;  // edits came while the press computed
  std::shared_ptr<ApplyRun> run_;  // the apply run that goes
  tk::TimerId live_timer_ = 0;
  tk::TimerId ahead_timer_ = 0;
  std::shared_ptr<Ahead> ahead_;  // the plan made ahead, or on its way
  size_t watch_limit_ = 0;
  std::atomic<uint64_t> plans_made_{0};
  std::atomic<uint64_t> plans_reused_{0};
  std::atomic<uint64_t> plans_remade_{0};
  uint64_t live_serial_ = 0;
  int live_running_ = 0;  // refreshes handed to the background thread and not back yet
  // Last: stopped (waiting for a refresh that runs) before the rest goes.
  std::unique_ptr<platform::Worker> live_worker_ = std::make_unique<platform::Worker>();
  // Stopped after the apply thread: a press may wait for the plan on its way here.
  std::unique_ptr<platform::Worker> ahead_worker_ = std::make_unique<platform::Worker>();
  std::unique_ptr<platform::Worker> apply_worker_ = std::make_unique<platform::Worker>();
  tk::Lifetime life_;
};

}  // namespace items
