#pragma once
// The item panel of the main window: counters, add and clear commands, the
// drop zone, the item tree with its delete column and empty-state overlay,
// drag and drop, and the once-a-second sync of listed folders with the disk.
//
// The model (an ItemTree owned by the main window) holds every path; the tree
// widget shows display texts only and its rows carry generated ids
// (TreeRows). Every change of the items goes through this panel: it changes
// the model, mirrors the change in the widget, recounts, and emits
// items_changed. Others read the model, never the widget.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "items/item_tree.h"
#include "items/move_feed.h"
#include "items/tree_rows.h"
#include "platform/listing.h"
#include "platform/parallel.h"
#include "tk/guard.h"
#include "tk/signal.h"
#include "tk/tk.h"
#include "ui/panel_host.h"

namespace items {

// What the item panel asks of the program around it.
class ItemPanelHost : public virtual ui::PanelHost {
 public:
  // Whether drops are possible: tkdnd was loaded into the interpreter, or is
  // loaded once the window has shown (drops_ready() then follows).
  virtual bool dnd_available() const = 0;
};

class ItemPanel {
 public:
  // Builds the panel inside `parent`, packs it there, shows the counters and
  // the overlay for `model` as it is, and arms the file-system sync. Any
  // failure reaches the caller.
  ItemPanel(tk::Interp& in, const std::string& parent, ItemTree& model, ItemPanelHost& host);
  // Stops the sync and destroys the panel's widgets.
  ~ItemPanel();

  const ItemTree& model() const { return model_; }
  // The tree widget's row ids and the paths they stand for.
  const TreeRows& tree_rows() const { return *tree_rows_; }

  // After every change of the items (added, removed, excluded, cleared,
  // replaced, or changed on disk as the sync found).
  tk::Signal<> items_changed;

  // The widgets, for the looks and the tests.
  tk::Widget frame;                 // the panel, inside its parent
  tk::Widget file_lbl, folder_lbl;  // "Files: N", "Folders: N"
  tk::Widget drop_zone;             // the label that shows where to drop
  tk::Widget tree;                  // ttk::treeview: #0 Name, Type, Mode, Path, del
  tk::Widget empty_canvas;          // covers the tree while there are no items

  // ---- drag and drop
  // Whether tkdnd was loaded into the root.
  bool _check_dnd() const;
  // Makes `widget` a drop target for files whose drops go to _on_drop.
  void _setup_dnd(const std::string& widget);
  // A drop: `data` is the dropped paths as a Tcl list. Adds every existing
  // folder or regular file in mode "rename" and says how many were added.
  void _on_drop(const tk::Obj& data);
  // Whether all drop targets are registered with tkdnd (false without tkdnd,
  // and until the main window is first shown).
  bool dnd_targets_registered() const { return dnd_registered_; }
  // tkdnd, loaded after the panel was built, is ready: the drop targets are
  // registered. If it did not load, the drop zone says so.
  void drops_ready(bool loaded);

  // ---- the items
  // Adds one item with its rows; does not recount.
  void _add_item(const std::string& path, bool is_dir, const std::string& mode);
  // Adds items in order (paths already in the list are skipped) with one
  // update of the widget; does not recount. Returns how many were added.
  // The items and their own rows are there at once, and so is the listing of
  // a folder that gives few rows; a larger folder is read on a background
  // thread and its rows arrive in slices that each take about a frame, then
  // the counters are read again (see adding()).
  size_t add_items(const std::vector<SelectedItem>& list);
  // Whether rows of added folders are still arriving or their counters being read.
  bool adding() const { return adding_ != nullptr; }
  // Folders whose listing gives at most this many rows are listed at once.
  void set_rows_listed_at_once(size_t rows) { rows_at_once_ = rows; }
  // Workspace loading and restoring a change state: every item goes, the
  // exclusions stay, and `list` is added in order; then recounts. With
  // OnDisk::found the items were just looked up and are not looked up again.
  // The items are all in the list at once; the rows of large folders arrive
  // as an add's do (see adding()), and the rows that went leave the widget in
  // slices (see deleting_rows()).
  void replace_items(const std::vector<SelectedItem>& list, ItemTree::OnDisk on_disk = ItemTree::OnDisk::check);
  // Whether rows already gone from the items (a removed item, Clear All,
  // replaced items) are still being deleted from the widget, out of sight,
  // or their memory given back.
  bool deleting_rows() const { return tree_rows_->deleting() || model_.tidying(); }
  // The click at (x, y) on the tree: the delete column removes the item of a
  // top-level row or excludes a listed entry.
  void _tree_click(int x, int y);
  // Recounts from the disk into the two labels, then shows or hides the
  // overlay; while an add is under way its end recounts instead.
  void _upd_counts();

  // ---- commands
  void add_files();
  void add_folder();
  void _browse_contents_shallow();
  void _browse_contents_deep();
  // The "Add by Path" window; several may be open at once.
  struct PathDialog {
    std::string win, entry, error_lbl, add_btn, browse_btn, cancel_btn;
    tk::Var text, mode;
  };
  PathDialog _paste_path();
  void _clear_all();

  // ---- looks
  void _draw_empty_state();
  void _update_empty_state_visibility();
  // After a theme switch: what the recolouring walk cannot know about the panel.
  void refresh_theme();
  // Gives the Path column of the item tree what the other columns leave of
  // the tree's width (at least its minimum width).
  void fit_tree_columns();
  int mode_column_width() const;

  // ---- the file-system sync
  // One tick: the disk is read and compared with the rows on a background
  // thread; what it found is applied to the rows in slices that each take
  // about a frame, between which the window goes on handling events; then the
  // next tick is armed 1000 ms later, also when this one failed. A change of
  // the items while a tick runs makes the tick look again. Calling it
  // directly starts a tick now (or, while one runs, another right after it).
  void _sync_tree_with_fs();
  void arm_fs_sync();
  // Whether the next tick is armed.
  bool fs_sync_pending() const;
  // Whether a tick is reading, comparing or applying, renames are shown, or
  // an add is under way (the sync waits for it).
  bool fs_sync_running() const {
    return scanning_ || applying_ != nullptr || renaming_ != nullptr || adding_ != nullptr;
  }
  // Renames this program made on disk (before, after; in the order made):
  // the rows show them in place, in slices, without waiting for the sync to
  // delete and add them; the sync then looks again.
  void show_renames(std::vector<std::pair<std::string, std::string>> renames);
  // The same for moves still being made: the rows show each move the feed
  // gives, in slices, as they come, until the feed is closed and empty.
  // Moves of an earlier feed or show_renames are shown first.
  void follow_moves(std::shared_ptr<MoveFeed> feed);
  // Whether moves are still to be shown (from show_renames or a feed).
  bool showing_moves() const { return renaming_ != nullptr; }
  // Whether a tick reads, compares or applies what it found.
  bool sync_ticking() const { return scanning_ || applying_ != nullptr; }
  // While held (this program is moving entries, to show them through
  // show_renames), no tick starts; one that runs goes on. A tick that came due
  // meanwhile starts when the hold ends.
  void hold_sync(bool held);
  // The listings the sync and the counters keep from one read to the next.
  platform::ListingCache& listing_cache() { return *listings_; }
  // The same, for work that may outlive a call (a background preview).
  std::shared_ptr<platform::ListingCache> shared_listing_cache() const { return listings_; }

 private:
  struct DropCache;
  void build(const std::string& parent);
  // The folder the user picks, with `title` over the chooser, as an item in
  // `mode`; nothing when the chooser is cancelled.
  void add_chosen_folder(std::string_view title, std::string_view mode);
  // Mirrors one change of the model the user made in the widget (nothing for
  // an empty one). A sync tick applying its slices looks again.
  void mirror(const TreeChange& change);
  // Brings the widget's rows in line with `change`; many deleted rows leave
  // the widget in slices that each take about a frame.
  void show_rows(const TreeChange& change);
  void next_tidy_slice();
  void tidy_slice();
  void scan_found(uint64_t tick, std::shared_ptr<ItemTree::SyncFound> found);
  // Adds one item now (at once, or with its listing to come); returns
  // whether it was added.
  bool add_one(const SelectedItem& item);
  void forget_waiting();
  void start_listing(ItemTree::ListingDue due);
  void listed(uint64_t job, std::shared_ptr<std::vector<Row>> rows);
  void add_slice();
  void next_add_slice();
  void count_added();
  void end_add();
  void apply_slice();
  void rename_slice();
  // Runs `step` again from the event loop, after what waits there (at least
  // `ms` later); `timer` holds the pending slice.
  void next_slice(tk::TimerId& timer, void (ItemPanel::*step)(), int ms = 1);
  // A feed being followed has moves again.
  void moves_came();
  static double ms_since(std::chrono::steady_clock::time_point t0);
  void end_tick();
  // What a large change left behind is freed, and the memory given back to
  // the system, on the background thread: at 300,000 rows that takes tens of
  // milliseconds.
  void release_later(std::shared_ptr<const void> garbage);
  void register_drop_targets();

  tk::Interp& in_;
  ItemTree& model_;
  ItemPanelHost& host_;
  std::unique_ptr<TreeRows> tree_rows_;
  tk::Widget drop_border_;  // the frame whose border colours the drop zone
  std::string dz_bg_;       // the drop zone's resting colour
  bool dnd_registered_ = false;
  std::unique_ptr<DropCache> drop_cache_;
  tk::TimerId sync_timer_ = 0;
  std::shared_ptr<platform::ListingCache> listings_ = std::make_shared<platform::ListingCache>();
  struct Applying;
  std::unique_ptr<Applying> applying_;  // the found change being applied
  struct Renaming;
  std::unique_ptr<Renaming> renaming_;  // renames being shown
  struct Adding;
  std::unique_ptr<Adding> adding_;  // listings of added folders still to show
  tk::TimerId add_timer_ = 0;
  size_t rows_at_once_ = 2000;
  uint64_t add_jobs_ = 0;      // number of the latest listing started
  uint64_t list_version_ = 0;  // moves on with every change of the items
  tk::TimerId slice_timer_ = 0;
  tk::TimerId tidy_timer_ = 0;
  size_t tidy_budget_ = 1024;  // widget rows deleted per slice
  size_t free_budget_ = 4096;  // gone model rows freed per slice
  size_t paths_budget_ = 4096;  // dropped mirror paths freed per slice
  uint64_t tick_ = 0;      // number of the latest tick started
  bool scanning_ = false;  // the background thread reads and compares
  bool again_ = false;     // another tick right after this one
  bool held_ = false;      // hold_sync
  // Last but the lifetime: stopped (waiting for a scan that runs) before the
  // rest goes.
  std::unique_ptr<platform::Worker> sync_worker_ = std::make_unique<platform::Worker>();
  tk::Lifetime life_;  // last: ends first
};

}  // namespace items
