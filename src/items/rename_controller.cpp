#include "items/rename_controller.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <utility>

#include "platform/log.h"
#include "ui/dialogs.h"

namespace items {
namespace {

constexpr const char* kNoItems = "No items selected!";

}  // namespace

// One apply run, shared between the GUI thread and the apply thread. The
// apply thread writes the plan and the outcome and, under `m`, the stage; the
// GUI thread reads them once the stage says they are written.
struct RenameController::ApplyRun {
  enum class Stage { planning, asking, moving, moved, cancelled };

  bool preview = false;         // the preview window's Apply
  PreviewHost::PreviewApplied done;  // preview: what the window does after

  // Apply All: the plan made ahead that the press took, and what the
  // planning task wrote.
  std::shared_ptr<Ahead> ahead;
  RenamePlan plan;
  std::vector<UnreadFolder> unread;
  std::shared_ptr<const MoveOrder> order;  // of the plan's pairs, when worked out ahead
  std::string failure;  // the planning itself failed

  // Each move as it is made, for the item tree; closed once the moves are
  // done, or once the run ends without them.
  std::shared_ptr<MoveFeed> feed = std::make_shared<MoveFeed>();
  // Called on the apply thread once the moves are done: hands the run to the
  // GUI thread (RenameController::moved). Set by start_run.
  std::function<void()> post_moved;

  // Written by the moves, read on the GUI thread once `moved`.
  ApplyResult result;
  std::optional<history::HistoryEntry> entry;
  bool recorded = false;  // GUI thread: history and tree done

  std::mutex m;
  std::condition_variable cv;
  Stage stage = Stage::planning;

  // From planning (or asking) to moving, unless the run was called off.
  bool begin_moves() {
    std::lock_guard lock(m);
    if (stage == Stage::cancelled) return false;
    stage = Stage::moving;
    return true;
  }
  // The moves, on the apply thread: carries out `pairs`, counts the folders
  // that could not be listed as errors and prepares what the GUI thread
  // records, then says so; posts `moved` to the GUI thread and closes the
  // feed. The post comes first: the tree, seeing the feed close, gives way
  // to it, and the box is not kept waiting for a slice of rows.
  void move(std::vector<RenamePair> pairs, const std::vector<UnreadFolder>& folders, ApplyOptions options) {
    // The tree follows the moves as they are made.
    options.feed = feed.get();
    try {
      result = apply_pairs(std::move(pairs), options);
      // A folder that could not be listed is an error of the run: nothing in it was renamed.
      add_unread_folders(result, folders, options.out);
      entry = result.take_history_entry();
    } catch (const std::exception& e) {
      // Out of memory after the moves, at worst: the moves made are in `result.ops`.
      platform::log_error(std::string("apply: ") + e.what());
      if (!result.ops.empty() && !entry) entry = result.take_history_entry();
    } catch (...) {
      platform::log_error("apply: unknown error");
      if (!result.ops.empty() && !entry) entry = result.take_history_entry();
    }
    {
      std::lock_guard lock(m);
      stage = Stage::moved;
    }
    cv.notify_all();
    try {
      post_moved();
    } catch (...) {
      // The window is going: nothing waits for the result.
    }
    feed->close();
  }
};

// A plan made ahead of a press, on the ahead thread: what it was made from,
// the watch over every folder it read, and, once done, the plan.
struct RenameController::Ahead {
  ItemList list;
  Scope scope = Scope::files_and_folders;
  uint64_t filter_revision = 0;
  std::vector<changes::ChangeRule> rules;
  bool reads_metadata = false;  // the watch also checked the entries' own data
  std::shared_ptr<platform::FolderWatch> watch;
  std::atomic<bool> cancelled{false};

  // Written on the ahead thread before `done`.
  std::optional<RenamePlan> plan;  // nothing: cancelled, spoiled or failed
  std::vector<UnreadFolder> unread;
  // The order of the plan's moves, when the plan is for these rules.
  std::shared_ptr<const MoveOrder> order;

  std::mutex m;
  std::condition_variable cv;
  bool done = false;

  // Made from exactly these items, filters and rules.
  bool made_from(const ItemList& l, Scope s, uint64_t revision, const std::vector<changes::ChangeRule>& r) const {
    return rules == r && targets_from(l, s, revision);
  }
  // Made for these items and filters: the same targets, accepted the same way.
  bool targets_from(const ItemList& l, Scope s, uint64_t revision) const {
    return scope == s && filter_revision == revision && list.items() == l.items() &&
           list.exclusions().paths() == l.exclusions().paths();
  }
  void finish() {
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
  }
  bool finished() {
    std::lock_guard lock(m);
    return done;
  }
  void wait() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }
};

RenameController::RenameController(tk::Interp& in, RenameHost& host, const ItemTree& items,
                                   const changes::RuleList& rules, const filters::FilterTab& filters,
                                   history::UndoManager& um, tk::Signal<>& history_changed)
    : in_(in), host_(host), items_(items), rules_(rules), filters_(filters), um_(um), history_changed_(history_changed) {}

// A press on its way: what the background thread works out for it, and the
// tree it started from.
struct RenameController::Press {
  PreviewData data;
  std::shared_ptr<const PreviewLines> lines;  // the panes' lines of `data`
  filters::CountResult counted;
  bool no_targets = false;
  uint64_t generation = 0;
};

RenameController::~RenameController() {
  // The program ends with a run going: its moves end and go into the history
  // (the window's close records and saves them before this).
  if (const std::shared_ptr<ApplyRun> run = run_) {
    std::unique_lock lock(run->m);
    if (run->stage == ApplyRun::Stage::planning || run->stage == ApplyRun::Stage::asking) {
      run->stage = ApplyRun::Stage::cancelled;
      if (run->ahead) run->ahead->cancelled = true;
      run->feed->close();
    } else {
      run->cv.wait(lock, [&] { return run->stage == ApplyRun::Stage::moved; });
      if (!run->recorded && run->entry) um_.push(std::move(*run->entry));
      run->recorded = true;
    }
  }
  life_.end();
  if (ahead_) ahead_->cancelled = true;
  apply_worker_.reset();
  ahead_worker_.reset();
  live_worker_.reset();
  if (live_timer_) in_.cancel(live_timer_);
  if (ahead_timer_) in_.cancel(ahead_timer_);
  if (holds_ > 0) {
    holds_ = 1;
    hold_main_window(false);
  }
  PreviewWindow::forget(this);
}

std::vector<RenameTarget> RenameController::_build_targets(std::vector<UnreadFolder>* unread) const {
  return build_targets(items_.list(), filters_.target_scope(), unread);
}

NameFn RenameController::rename_function() const {
  return [rules = rules_.rules()](std::string_view stem, std::string_view ext, const std::string& path) {
    return changes::apply_all(rules, stem, ext, path);
  };
}

PredicateFn RenameController::filter_function() const { return filters_.get_filter_func(); }

namespace {

// What a preview shows for these items, scope, filter and rules: the folders
// listed once for the targets and the scope test together. Reads nothing else,
// so it may run on any thread.
// `accept` reads the folders of `listings` (made for this run).
PreviewData preview_of(const ItemList& list, Scope scope, const PredicateFn& accept,
                       std::shared_ptr<platform::RunListings> listings, const NameFn& rename,
                       std::vector<RenameTarget>* targets_out = nullptr) {
  PlanOptions run;
  run.listings = std::move(listings);
  std::vector<UnreadFolder> unread;
  // The folders are read on all threads first; the walk then finds them read.
  read_item_folders(list, *run.listings, platform::worker_threads());
  std::vector<RenameTarget> targets = build_targets(list, scope, &unread, run.listings->reader());
  PreviewData data = preview_data(targets, accept, rename, run);
  data.unread = std::move(unread);
  if (targets_out) *targets_out = std::move(targets);
  return data;
}

}  // namespace

PreviewData RenameController::current_preview() const {
  ++previews_computed_;
  auto listings = run_listings();
  return preview_of(items_.list(), filters_.target_scope(), filters_.get_filter_func(listings), listings, rename_function());
}

void RenameController::preview_changes() {
  if (press_) return;  // the press on its way opens the window
  if (items_.items().empty()) {
    ui::dialogs().show_warning("Warning", kNoItems);
    return;
  }
  press_ = std::make_shared<Press>();
  press_->generation = items_.generation();
  refresh_after_press_ = false;
  // A live refresh on its way is not shown: the press brings fresher data.
  if (live_timer_) in_.cancel(live_timer_);
  live_timer_ = 0;
  ++live_serial_;
  hold_main_window(true);
  // An open window empties meanwhile, a slice at a time: a window of many
  // lines costs far more to destroy at once than a frame allows.
  if (const auto w = PreviewWindow::_instance(); w && w->is_open()) w->clear_for_refresh();

  ++previews_computed_;
  const tk::Guard g = life_.guard();
  auto listings = run_listings();
  live_worker_->post([g, this, press = press_, list = items_.list(), scope = filters_.target_scope(),
                      accept = filters_.get_filter_func(listings), listings, rename = rename_function(),
                      poster = in_.poster()] {
    try {
      std::vector<RenameTarget> targets;
      press->data = preview_of(list, scope, accept, listings, rename, &targets);
      if (press->data.ok()) {
        // The filters tab counts every target, with the predicate the data used.
        press->no_targets = targets.empty();
        if (!press->no_targets) press->counted = filters::count_targets_checked(targets, accept);
        if (!press->data.pairs.empty()) press->lines = preview_lines(press->data);
      }
    } catch (const std::exception& e) {
      press->data.pairs.clear();
      press->data.error = e.what();
    }
    poster.post([g, this, press] {
      // The main window may have gone meanwhile: nothing to show then.
      if (g && in_.exists(".")) press_done(press);
    });
  });
}

void RenameController::press_done(std::shared_ptr<Press> press) {
  if (press != press_) return;
  if (const auto w = PreviewWindow::_instance(); w && w->is_open() && w->clearing()) {
    const tk::Guard g = life_.guard();
    in_.after(2, [g, this, press] {
      if (g) press_done(press);
    }, ".");
    return;
  }
  press_.reset();
  hold_main_window(false);
  // Edits, items or renames that came while the data were worked out: the
  // window shows them at the live refresh that follows.
  if (press->generation != items_.generation()) refresh_after_press_ = true;
  show_press(*press);
}

void RenameController::show_press(Press& press) {
  const tk::Guard g = life_.guard();
  const auto old = PreviewWindow::_instance();
  const bool old_open = old && old->is_open();
  if (!press.data.ok()) {
    if (old_open) old->refill();  // emptied for data that do not come
    ui::dialogs().show_error("Filter Error", press.data.error);
  } else {
    {
      // The filters tab shows the counts and asks for a live refresh: this
      // press shows fresh data anyway.
      previewing_ = true;
      struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
      } reset{previewing_};
      host_.targets_counted(press.counted, press.no_targets);
    }
    if (!press.data.pairs.empty()) {
      if (old) free_later(std::move(old->data));
      PreviewWindow::open(in_, ".", std::move(press.data), *this, std::move(press.lines));
    } else {
      // An open window stays, showing that nothing matches.
      if (old_open && old->is_open()) old->refresh(std::move(press.data));
      ui::dialogs().show_info("Preview", "No items match the filters.");
    }
  }
  if (!g) return;
  if (refresh_after_press_) {
    refresh_after_press_ = false;
    schedule_live_refresh();
  }
}

void RenameController::free_later(PreviewData&& data) {
  // The lines of a large preview take a while to free: not on the GUI thread.
  live_worker_->post([gone = std::make_shared<PreviewData>(std::move(data))] {});
}

void RenameController::fill_ended(std::shared_ptr<const PreviewLines> lines) {
  live_worker_->post([lines = std::move(lines)]() mutable {
    lines.reset();
    platform::release_free_memory();
  });
}

std::shared_ptr<platform::RunListings> RenameController::watched_listings(
    std::shared_ptr<platform::FolderWatch> watch) const {
  // Every folder is watched before it is read; through the item tree's
  // listings where they are current, so that a folder is not read twice.
  return std::make_shared<platform::RunListings>(watching_reader(std::move(watch), listing_cache_));
}

std::shared_ptr<platform::RunListings> RenameController::run_listings() const {
  if (!listing_cache_) return std::make_shared<platform::RunListings>();
  return std::make_shared<platform::RunListings>(
      [cache = listing_cache_](const std::string& path) { return cache->get(path); });
}

void RenameController::hold_main_window(bool busy) {
  // A press and an apply run may overlap: the window takes clicks again
  // only when both have let go.
  if (busy) {
    if (holds_++ == 0) in_.try_call({"tk", "busy", "hold", "."});
  } else if (holds_ > 0 && --holds_ == 0) {
    in_.try_call({"tk", "busy", "forget", "."});
  }
}

void RenameController::_trigger_realtime_preview() { schedule_live_refresh(); }

void RenameController::schedule_live_refresh() {
  if (previewing_) return;
  if (press_) {
    refresh_after_press_ = true;
    return;
  }
  const auto w = PreviewWindow::_instance();
  if (!w || !w->is_open()) return;
  ++live_serial_;
  if (live_timer_) in_.cancel(live_timer_);
  const tk::Guard g = life_.guard();
  live_timer_ = in_.after(kLiveDelayMs, [g, this] {
    if (!g) return;
    live_timer_ = 0;
    const auto w = PreviewWindow::_instance();
    if (!w || !w->is_open()) return;
    // The panes empty while the new data is worked out.
    w->clear_for_refresh();
    // Copies of what the refresh reads; the run itself is on the background thread.
    const uint64_t serial = ++live_serial_;
    ++previews_computed_;
    ++live_running_;
    auto listings = run_listings();
    live_worker_->post([g, this, serial, list = items_.list(), scope = filters_.target_scope(),
                        accept = filters_.get_filter_func(listings), listings, rename = rename_function(),
                        poster = in_.poster()] {
      auto data = std::make_shared<PreviewData>();
      std::shared_ptr<const PreviewLines> lines;
      try {
        *data = preview_of(list, scope, accept, listings, rename);
        if (data->ok()) lines = preview_lines(*data);
      } catch (const std::exception& e) {
        data->error = e.what();
      }
      poster.post([g, this, serial, data, lines] {
        if (!g) return;
        --live_running_;
        if (serial != live_serial_) return;
        const auto w = PreviewWindow::_instance();
        if (!w || !w->is_open()) return;
        if (!data->ok()) {
          // After every edit: a box each time would be worse than the stale view.
          platform::log_error("preview not refreshed: " + data->error);
          w->refill();  // the panes were emptied for the new data
          return;
        }
        free_later(std::move(w->data));
        w->refresh(std::move(*data), lines);
      });
    });
  }, ".");
}

void RenameController::plan_ahead_later() {
  // Whatever is on its way was made for the state before this edit.
  if (ahead_ && !ahead_->finished()) ahead_->cancelled = true;
  if (ahead_timer_) in_.cancel(ahead_timer_);
  ahead_timer_ = 0;
  // Only the rules changed since the plan there: remaking it costs a fraction
  // of making one, so it starts at once, and a press soon after the edit
  // finds it ready or on its way.
  if (!run_ && !host_.renames_going() && ahead_ && may_remake_from(*ahead_, reads_metadata())) {
    start_ahead();
    return;
  }
  const tk::Guard g = life_.guard();
  ahead_timer_ = in_.after(kAheadDelayMs, [g, this] {
    if (!g) return;
    ahead_timer_ = 0;
    // A run moves entries: the plan waits until it is over (end_run asks again).
    if (run_) return;
    if (host_.renames_going()) {
      plan_ahead_later();
      return;
    }
    start_ahead();
  }, ".");
}

bool RenameController::reads_metadata() const {
  const std::vector<changes::ChangeRule>& rules = rules_.rules();
  return filters_.has_editor_filter() ||
         std::any_of(rules.begin(), rules.end(), [](const changes::ChangeRule& r) { return r.type == "Add Metadata"; });
}

void RenameController::start_ahead() {
  if (ahead_ && !ahead_->cancelled &&
      ahead_->made_from(items_.list(), filters_.target_scope(), filters_.revision(), rules_.rules()) &&
      (!ahead_->finished() || (ahead_->plan && ahead_->watch->unchanged(false))))
    return;  // the plan there (or on its way) is for the state now and the disk as it is
  const bool metadata = reads_metadata();
  // Only the rules changed since the plan there: the new one is remade from it.
  std::shared_ptr<Ahead> basis = take_basis(std::move(ahead_), metadata);
  if (items_.items().empty()) {
    drop_ahead(std::move(basis));
    return;
  }
  auto ahead = std::make_shared<Ahead>();
  ahead->list = items_.list();
  ahead->scope = filters_.target_scope();
  ahead->filter_revision = filters_.revision();
  ahead->rules = rules_.rules();
  ahead->reads_metadata = metadata || (basis && basis->reads_metadata);
  // The same folders as the earlier plan, watched since it read them.
  ahead->watch = basis ? basis->watch
                       : std::make_shared<platform::FolderWatch>(watch_limit_ ? watch_limit_
                                                                             : platform::FolderWatch::default_max_watches());
  auto listings = watched_listings(ahead->watch);
  ahead_ = ahead;
  ++plans_made_;
  ahead_worker_->post([this, ahead, basis = std::move(basis), listings, accept = filters_.get_filter_func(listings),
                       rename = rename_function()]() mutable {
    // Work ahead of need: the GUI thread and a press go first.
    platform::lower_thread_priority();
    try {
      PlanOptions options;
      options.listings = listings;
      options.threads = apply_thread_count();
      if (basis) {
        // A change since the earlier plan leaves none made ahead: the press
        // plans for itself. The watch's events say so here; the press looks
        // at every folder's path again before it takes the plan.
        if (basis->watch->unchanged(false)) {
          if (ahead->cancelled) {
            // A newer edit came meanwhile: the earlier plan waits here for it,
            // with its order. A cancelled plan is never used for its own rules.
            ahead->plan = std::move(basis->plan);
            ahead->order = basis->order;
          } else {
            ahead->plan = remake_plan(std::move(*basis->plan), rename, probe_entry, options);
            ++plans_remade_;
          }
          ahead->unread = std::move(basis->unread);
          if (ahead->watch->spoiled() != platform::FolderWatch::Spoiled::no) ahead->plan.reset();
        }
      } else {
        ahead->plan = plan_items_watched(ahead->list, ahead->scope, accept, rename, options, *ahead->watch,
                                         ahead->reads_metadata, &ahead->unread, &ahead->cancelled);
      }
      // The order of the moves too: the press finds it worked out. A plan
      // remade for other rules that change the same pairs keeps the order of
      // the earlier one.
      if (ahead->plan && ahead->plan->ok() && !ahead->cancelled) {
        if (basis && basis->order && basis->order->fits(ahead->plan->pairs)) {
          ahead->order = basis->order;
        } else {
          auto order = std::make_shared<MoveOrder>();
          order_moves(ahead->plan->pairs, apply_thread_count(), *order);
          ahead->order = std::move(order);
        }
      }
    } catch (const std::exception& e) {
      // The press plans for itself and meets the failure there.
      ahead->plan.reset();
      ahead->order.reset();
    } catch (...) {
      ahead->plan.reset();
      ahead->order.reset();
    }
    basis.reset();
    ahead->finish();
  });
}

bool RenameController::may_remake_from(Ahead& ahead, bool reads_metadata) const {
  // A plan cancelled for a newer edit still plans its targets: whatever its
  // rules, it may be remade for others.
  return ahead.finished() && ahead.plan && ahead.plan->ok() && (ahead.reads_metadata || !reads_metadata) &&
         ahead.targets_from(items_.list(), filters_.target_scope(), filters_.revision()) &&
         ahead.watch->unchanged(false);
}

std::shared_ptr<RenameController::Ahead> RenameController::take_basis(std::shared_ptr<Ahead> ahead, bool reads_metadata) {
  if (ahead && may_remake_from(*ahead, reads_metadata)) return ahead;
  drop_ahead(std::move(ahead));
  return nullptr;
}

std::shared_ptr<RenameController::Ahead> RenameController::take_ahead(std::shared_ptr<Ahead>& basis) {
  if (ahead_timer_) in_.cancel(ahead_timer_);
  ahead_timer_ = 0;
  std::shared_ptr<Ahead> ahead = std::move(ahead_);
  if (ahead && !ahead->cancelled &&
      ahead->made_from(items_.list(), filters_.target_scope(), filters_.revision(), rules_.rules()))
    return ahead;
  basis = take_basis(std::move(ahead), reads_metadata());
  return nullptr;
}

void RenameController::drop_ahead(std::shared_ptr<Ahead> ahead) {
  if (!ahead) return;
  ahead->cancelled = true;
  // A plan of many pairs takes a while to free: not on the GUI thread.
  ahead_worker_->post([gone = std::move(ahead)] {});
}

bool RenameController::plan_ahead_ready() const {
  return ahead_ && !ahead_->cancelled && ahead_->finished() && ahead_->plan &&
         ahead_->made_from(items_.list(), filters_.target_scope(), filters_.revision(), rules_.rules()) &&
         ahead_->watch->unchanged(false);
}

void RenameController::start_run(std::shared_ptr<ApplyRun> run, std::function<void()> work) {
  run_ = std::move(run);
  // The run does not own itself: the apply thread holds it while it calls this.
  run_->post_moved = [g = life_.guard(), this, weak = std::weak_ptr<ApplyRun>(run_), poster = in_.poster()] {
    poster.post([g, this, run = weak.lock()] {
      if (g && run) moved(run, true);
    });
  };
  // The tree shows the moves as they come: the feed is handed over before the
  // moving thread starts.
  host_.follow_moves(run_->feed);
  // The work starts next: what it hands back comes after the lines below.
  apply_worker_->post(std::move(work));
  host_.apply_run_going(true);
  // The pointer shows the run goes; the main window takes no clicks (the
  // history's buttons, the item list) and a press meanwhile does nothing.
  hold_main_window(true);
  in_.try_call({".", "configure", "-cursor", "watch"});
  if (const auto w = PreviewWindow::_instance(); w && w->is_open()) in_.try_call({w->win.path(), "configure", "-cursor", "watch"});
}

void RenameController::end_run() {
  // A run that ends without its moves makes none.
  if (run_) run_->feed->close();
  run_.reset();
  // The run may have moved entries: the next press gets a plan made after it.
  plan_ahead_later();
  host_.apply_run_going(false);
  hold_main_window(false);
  in_.try_call({".", "configure", "-cursor", ""});
  if (const auto w = PreviewWindow::_instance(); w && w->is_open()) in_.try_call({w->win.path(), "configure", "-cursor", ""});
}

void RenameController::apply_changes() {
  if (run_ || host_.renames_going()) return;
  if (items_.items().empty()) {
    ui::dialogs().show_warning("Warning", kNoItems);
    return;
  }
  auto run = std::make_shared<ApplyRun>();
  // A plan made ahead for the state now; else, one made ahead for other rules
  // that a plan for these may be remade from.
  std::shared_ptr<Ahead> basis;
  run->ahead = take_ahead(basis);
  // One record of the folders for the whole run: the targets, the scope test
  // and the plan's checks of new names each read a folder's listing once.
  // The run works from copies of the items, the filters and the rules.
  auto listings = std::make_shared<platform::RunListings>();
  // A plan remade from the one made ahead reads its folders through its watch.
  auto basis_listings = basis ? watched_listings(basis->watch) : nullptr;
  const tk::Guard g = life_.guard();
  start_run(run, [g, this, run, list = items_.list(), scope = filters_.target_scope(),
                  accept = filters_.get_filter_func(listings), listings, rename = rename_function(),
                  basis_listings, basis,
                  poster = in_.poster()]() mutable {
    // On the apply thread: only the run, the copies and the poster.
    try {
      bool reused = false;
      // The plan made ahead goes, its folder watch with it, before the moves:
      // a watch left open gets an event for every move.
      if (const std::shared_ptr<Ahead> ahead = std::move(run->ahead)) {
        // A plan on its way is nearer its end than a new one would be.
        ahead->wait();
        // Nothing changed in a folder it read: a plan made now would be this one.
        if (ahead->plan && ahead->watch->unchanged()) {
          run->plan = std::move(*ahead->plan);
          run->unread = std::move(ahead->unread);
          run->order = std::move(ahead->order);
          reused = true;
          ++plans_reused_;
        }
      }
      if (basis && !reused && basis->watch->unchanged()) {
        // The targets and the folders of the earlier plan are those of now.
        ++plans_made_;
        ++plans_remade_;
        PlanOptions options;
        options.listings = basis_listings;
        options.threads = apply_thread_count();
        run->plan = remake_plan(std::move(*basis->plan), rename, probe_entry, options);
        run->unread = std::move(basis->unread);
        if (basis->order && basis->order->fits(run->plan.pairs)) run->order = basis->order;
        reused = true;
      }
      if (!reused) {
        ++plans_made_;
        PlanOptions options;
        options.listings = std::move(listings);
        options.threads = apply_thread_count();
        run->plan = plan_items(list, scope, accept, rename, options, &run->unread);
      }
    } catch (const std::exception& e) {
      run->failure = e.what();
    } catch (...) {
      run->failure = "unknown error";
    }
    if (run->failure.empty() && run->plan.ok() && run->plan.conflicts.empty()) {
      // Nothing to ask: the moves follow at once.
      if (!run->begin_moves()) return;
      ApplyOptions moving;
      moving.out = &std::cout;
      moving.order = run->order.get();
      run->move(std::move(run->plan.pairs), run->unread, moving);
      return;
    }
    {
      std::lock_guard lock(run->m);
      if (run->stage == ApplyRun::Stage::cancelled) return;
      run->stage = ApplyRun::Stage::asking;
    }
    poster.post([g, this, run] {
      if (g) planned(run);
    });
  });
}

void RenameController::planned(const std::shared_ptr<ApplyRun>& run) {
  if (run_ != run) return;
  if (!run->failure.empty()) {
    end_run();
    ui::dialogs().show_error("Error", run->failure + "\n\nNothing was renamed.");
    return;
  }
  if (!run->plan.ok()) {
    // Nothing has moved: the filter failed while the run was being planned.
    end_run();
    ui::dialogs().show_error("Filter Error", run->plan.error + "\n\nNothing was renamed.");
    return;
  }
  const tk::Guard g = life_.guard();
  const bool go = ui::dialogs().ask_yes_no(std::string(kConflictTitle), conflict_question(run->plan.conflicts));
  // The question ran the event loop: the window may have closed meanwhile.
  if (!g || run_ != run) return;
  if (!go || !run->begin_moves()) {
    end_run();
    return;
  }
  apply_worker_->post([run] {
    ApplyOptions moving;
    moving.out = &std::cout;
    run->move(std::move(run->plan.pairs), run->unread, moving);
  });
}

bool RenameController::apply_preview(const PreviewData& data, PreviewApplied done) {
  if (run_ || host_.renames_going()) return false;
  auto run = std::make_shared<ApplyRun>();
  run->preview = true;
  run->done = std::move(done);
  run->stage = ApplyRun::Stage::moving;
  start_run(run, [run, pairs = data.pairs, unread = data.unread]() mutable {
    ApplyOptions options;
    options.log = true;
    // A missing source or a taken target is counted and listed in the box, not
    // written to the output log.
    options.quiet_refusals = true;
    options.out = &std::cout;
    run->move(std::move(pairs), unread, options);
  });
  return true;
}

void RenameController::moved(const std::shared_ptr<ApplyRun>& run, bool report) {
  if (run_ != run || run->recorded) return;
  run->recorded = true;
  // The rows have followed the moves meanwhile (the feed is closed); the
  // sync looks again once they have shown them all.
  end_run();
  if (run->entry) {
    um_.push(std::move(*run->entry));
    run->entry.reset();
    history_changed_.emit();
  }
  if (run->preview) {
    if (run->done) run->done(run->result, report);
    return;
  }
  host_.set_status(status_text(run->result));
  if (report) show_run_done(summary_text(run->result), run->result);
}

void RenameController::finish_apply() {
  const std::shared_ptr<ApplyRun> run = run_;
  if (!run) return;
  {
    std::unique_lock lock(run->m);
    if (run->stage == ApplyRun::Stage::planning || run->stage == ApplyRun::Stage::asking) {
      // No move has started: none will.
      run->stage = ApplyRun::Stage::cancelled;
      if (run->ahead) run->ahead->cancelled = true;
      lock.unlock();
      end_run();
      return;
    }
    run->cv.wait(lock, [&] { return run->stage == ApplyRun::Stage::moved; });
  }
  moved(run, false);
}

}  // namespace items
