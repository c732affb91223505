// The item panel: building it, drag and drop, the rows, the add and clear
// commands, the empty-state overlay and the file-system sync.

#include "items/item_panel.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "items/drop_data.h"
#include "items/item_record.h"
#include "platform/log.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/icon.h"
#include "ui/scroll.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace items {
namespace {

using tk::Obj;

using ui::str;

constexpr int kSyncMs = 1000;
// What one slice of work between two events may take.
constexpr double kSliceMs = 8;
// The same for the last slices of moves shown, once every move is in.
constexpr double kLastSliceMs = 12;

// Fixed colours of the drop zone and the tree: the same in every theme.
constexpr std::string_view kZoneRest = "#1a3a2a";
constexpr std::string_view kZoneHover = "#0f4a30";
constexpr std::string_view kZoneText = "#4ec9b0";
constexpr std::string_view kZoneOffRest = "#232323";
constexpr std::string_view kZoneOffText = "#444";
constexpr std::string_view kMissing = "#f14c4c";

constexpr std::string_view kZoneOn = "\u2B07  Drop files or folders here  (folders = rename folder itself)";
constexpr std::string_view kZoneOff = "\u2B07  Drop zone \u2014 install the tkdnd package to enable";

// The action tkdnd needs back from <<DropEnter>>, <<DropPosition>> and <<Drop>>.
const char* const kAction = "copy";

struct Column {
  const char* id;
  const char* heading;
  int width;
  const char* anchor;
};
constexpr Column kColumns[] = {
    {"#0", "Name", 140, "w"},     {"Type", "Type", 65, "center"}, {"Mode", "Mode", 85, "center"},
    {"Path", "Path", 250, "w"},   {"del", "\u2715", 38, "center"},
};
constexpr int kColumnMinWidth = 30;

bool names_something(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}


}  // namespace

// The paths of the latest text/uri-list our decoder handed to tkdnd, exactly as
// decoded, beside the Tcl list text it handed over. A drop whose data is that
// text takes the exact paths: Tcl cannot carry every byte a name may hold.
struct ItemPanel::DropCache {
  std::string list_text;
  std::vector<std::string> paths;
};

// An add under way: the listing of one folder still to show, and the items
// added after it, which wait for it (items are added one after the other).
struct ItemPanel::Adding {
  struct Job {
    uint64_t id = 0;
    ItemTree::ListingDue due;
    std::shared_ptr<std::vector<Row>> rows;  // null while the folder is read
    size_t at = 0;
  };
  std::optional<Job> job;
  // Listings of items that are in the list already (replace_items), in order.
  std::deque<ItemTree::ListingDue> dues;
  std::deque<SelectedItem> waiting;
  PathSet waiting_paths;
  size_t budget = 512;  // rows per slice, fitted to the time a slice takes
  // The folders read since the add began, for the counters at its end.
  std::shared_ptr<platform::RunListings> run;
  bool counting = false;
  bool announce = false;
};

// ------------------------------------------------------------------- building

ItemPanel::ItemPanel(tk::Interp& in, const std::string& parent, ItemTree& model, ItemPanelHost& host)
    : in_(in), model_(model), host_(host) {
  build(parent);
  arm_fs_sync();
}

ItemPanel::~ItemPanel() {
  life_.end();
  sync_worker_.reset();  // waits for a scan that runs; its result is dropped
  if (sync_timer_) in_.cancel(sync_timer_);
  if (slice_timer_) in_.cancel(slice_timer_);
  if (add_timer_) in_.cancel(add_timer_);
  if (tidy_timer_) in_.cancel(tidy_timer_);
  if (frame && frame.exists()) in_.try_call({"destroy", frame.path()});
}

void ItemPanel::build(const std::string& parent) {
  tk::Interp& in = in_;
  const tk::Guard g = life_.guard();
  const ui::ColourTable& c = ui::C();
  const std::string f10 = in.font("Segoe UI", 10);
  const std::string f8 = in.font("Segoe UI", 8);
  const std::string f9b = in.font("Segoe UI", 9, "bold");

  // Top to bottom: counters, two command rows, the drop zone, the tree area.
  const std::string panel = parent + ".items";
  frame = tk::Widget(in, panel);
  in.call({"frame", panel, "-bg", str(c.bg)});
  in.call({"pack", panel, "-fill", "both", "-expand", 1});

  const std::string counts = panel + ".counts";
  in.call({"frame", counts, "-bg", str(c.bg)});
  in.call({"pack", counts, "-fill", "x", "-pady", Obj::list({0, 4})});
  file_lbl = ui::mk_lbl(in, counts, "Files: 0", {}, {}, {{"font", f10}});
  file_lbl.pack({"-side", "left", "-padx", Obj::list({5, 20})});
  folder_lbl = ui::mk_lbl(in, counts, "Folders: 0", {}, {}, {{"font", f10}});
  folder_lbl.pack({"-side", "left"});

  // First command row; Clear alone at the right edge.
  const std::string row1 = panel + ".row1";
  in.call({"frame", row1, "-bg", str(c.bg)});
  in.call({"pack", row1, "-fill", "x", "-pady", 2});
  struct Btn {
    const char* text;
    void (ItemPanel::*cmd)();
    std::optional<std::string> bg, fg;
    const char* side;
  };
  const Btn buttons[] = {
      {"Add Files", &ItemPanel::add_files, {}, {}, "left"},
      {"Add Folder", &ItemPanel::add_folder, {}, {}, "left"},
      {"\U0001F4C2 Browse Directory", &ItemPanel::_browse_contents_shallow, "#5f3dc4", "#fff", "left"},
      {"\U0001F4C2 Browse Tree", &ItemPanel::_browse_contents_deep, "#B56DED", "#fff", "left"},
      {"\U0001F5D1 Clear", &ItemPanel::_clear_all, str(c.error), "#fff", "right"},
  };
  for (const Btn& b : buttons) {
    auto cmd = b.cmd;
    tk::Widget w = ui::mk_btn(in, row1, b.text, [g, this, cmd] { if (g) (this->*cmd)(); }, b.bg, b.fg, {},
                              {{"padx", 8}, {"pady", 4}});
    w.pack({"-side", b.side, "-padx", 2});
    // The Clear button wears the active theme's error colour.
    if (b.cmd == &ItemPanel::_clear_all)
      ui::set_state_looks(in, w.path(), {ui::Paint::key("error"), ui::Paint::fixed("#fff")},
                          {ui::Paint::key("error"), ui::Paint::fixed("#fff")});
  }

  // Second command row: Paste Path and the hint on the add modes.
  const std::string row2 = panel + ".row2";
  in.call({"frame", row2, "-bg", str(c.bg)});
  in.call({"pack", row2, "-fill", "x", "-pady", 2});
  tk::Widget paste = ui::mk_btn(in, row2, "\U0001F4CB Paste Path", [g, this] { if (g) _paste_path(); }, str(c.entry_bg),
                                str(c.fg), {}, {{"padx", 8}, {"pady", 4}});
  ui::set_state_looks(in, paste.path(), {ui::Paint::key("entry_bg"), ui::Paint::key("fg")},
                      {ui::Paint::key("entry_bg"), ui::Paint::key("fg")});
  paste.pack({"-side", "left", "-padx", 2});
  tk::Widget hint = ui::mk_lbl(in, row2, "Add Folder = rename folder \u00B7 Browse/Paste = rename contents", {},
                               str(kZoneOffText), {{"font", f8}});
  hint.pack({"-side", "left", "-padx", 6});
  // Dark grey where it reads on the theme's background, else a readable grey.
  ui::set_label_fg(in, hint.path(), ui::muted_on(c.bg, kZoneOffText));
  host_.add_theme_refresher(hint.path(), [g, ip = &in, h = hint.path()] {
    if (g) ui::set_label_fg(*ip, h, ui::muted_on(ui::C().bg, kZoneOffText));
  });

  // The drop zone: its text and colours say whether drops are possible.
  const bool dnd = _check_dnd();
  drop_border_ = tk::Widget(in, panel + ".dzborder");
  in.call({"frame", drop_border_.path(), "-bg", str(c.border), "-bd", 1});
  drop_border_.pack({"-fill", "x", "-pady", Obj::list({2, 4})});
  dz_bg_ = str(dnd ? kZoneRest : kZoneOffRest);
  drop_zone = ui::mk_lbl(in, drop_border_.path(), dnd ? kZoneOn : kZoneOff, dz_bg_,
                         dnd ? str(kZoneText) : ui::muted_on(kZoneOffRest, kZoneOffText),
                         {{"font", f9b}, {"pady", 10}, {"anchor", "center"}});
  drop_zone.pack({"-fill", "x", "-padx", 1, "-pady", 1});

  // The tree area, last and expanding: the tree, its scrollbars, and the
  // overlay in the tree's own cell, made after the tree so that it lies above.
  const std::string area = panel + ".treearea";
  in.call({"frame", area, "-bg", str(c.bg)});
  in.call({"pack", area, "-fill", "both", "-expand", 1});
  tree = tk::Widget(in, area + ".tree");
  in.call({"ttk::treeview", tree.path(), "-columns", Obj::list({"Type", "Mode", "Path", "del"}), "-show",
           Obj::list({"tree", "headings"}), "-height", 20});
  for (const Column& col : kColumns) {
    tree.call({"heading", col.id, "-text", tk::shown(col.heading)});
    // Only Path stretches: the delete column keeps its width at the right edge.
    // Mode is at least as wide as its longest text in the tree's font.
    const int width = std::string_view(col.id) == "Mode" ? std::max(col.width, mode_column_width()) : col.width;
    tree.call({"column", col.id, "-width", width, "-minwidth", kColumnMinWidth, "-anchor", col.anchor,
               "-stretch", std::string_view(col.id) == "Path" ? 1 : 0});
  }
  ui::grid_with_scrollbars(in, area, tree.path());
  // The tree takes the room the panel has instead of asking for the width of
  // all its columns, and Path gives or takes the difference: the delete column
  // stays in view without scrolling sideways.
  in.call({"grid", "propagate", area, 0});
  in.bind(tree.path(), "<Configure>", [g, this] {
    if (g) fit_tree_columns();
  });
  // Added to the widget's own tag: the class bindings (selection) still run.
  in.bind_fields(tree.path(), "<Button-1>", "%x %y", [g, this](std::span<const Obj> a) -> Obj {
    if (g && a.size() >= 2) _tree_click(a[0].to_int_or(-1), a[1].to_int_or(-1));
    return {};
  });
  tree.call({"tag", "configure", "missing", "-foreground", str(kMissing)});
  tree_rows_ = std::make_unique<TreeRows>(in, tree.path());

  empty_canvas = tk::Widget(in, area + ".empty");
  in.call({"canvas", empty_canvas.path(), "-bg", str(c.tree_bg), "-highlightbackground", str(c.tree_bg),
           "-highlightthickness", 0, "-bd", 0});
  in.call({"grid", empty_canvas.path(), "-row", 0, "-column", 0, "-sticky", "nsew"});
  in.bind(empty_canvas.path(), "<Configure>", [g, this] {
    if (g) _draw_empty_state();
  });

  // Drop targets: the zone (with its hover colours), the tree, the overlay;
  // registered later if tkdnd is still to be loaded.
  if (dnd && !in.call({"info", "commands", "::tkdnd::drop_target"}).empty()) register_drop_targets();

  host_.add_theme_refresher(panel, [g, this] {
    if (g) refresh_theme();
  });

  // Counters and overlay as they are at start.
  _upd_counts();
}

int ItemPanel::mode_column_width() const {
  tk::Interp& in = in_;
  std::string font = in.call({"ttk::style", "lookup", "Treeview", "-font"}).str();
  if (font.empty()) font = "TkDefaultFont";
  int widest = 0;
  for (const std::string_view mode : {kModeRename, kModeShallow, kModeDeep})
    widest = std::max(widest, in.call({"font", "measure", font, tk::shown(mode_column_text(mode))}).to_int());
  widest = std::max(widest, in.call({"font", "measure", font, tk::shown("(inside)")}).to_int());
  // The cell's padding on both sides, and a little air.
  return widest + 16;
}

void ItemPanel::fit_tree_columns() {
  if (!tree || !tree.exists()) return;
  tk::Interp& in = in_;
  // The room for the columns: the tree's width less its border, which is what
  // the tree asks for beyond its columns.
  int all = 0, others = 0;
  for (const Column& col : kColumns) {
    const int w = tree.call({"column", col.id, "-width"}).to_int();
    all += w;
    if (std::string_view(col.id) != "Path") others += w;
  }
  const int border = std::clamp(in.call({"winfo", "reqwidth", tree.path()}).to_int() - all, 0, 32);
  const int width = in.call({"winfo", "width", tree.path()}).to_int();
  tree.call({"column", "Path", "-width", std::max(kColumnMinWidth, width - border - others)});
}

void ItemPanel::refresh_theme() {
  const ui::ColourTable& c = ui::C();
  // The walk gives frames and canvases the plain background.
  if (drop_border_.exists()) drop_border_.configure({"-bg", str(c.border)});
  if (empty_canvas.exists()) {
    empty_canvas.configure({"-bg", str(c.tree_bg), "-highlightbackground", str(c.tree_bg)});
    // Hidden or not: the picture it shows next is in the new colours.
    _draw_empty_state();
  }
}

// -------------------------------------------------------------- drag and drop

bool ItemPanel::_check_dnd() const { return host_.dnd_available(); }

void ItemPanel::_setup_dnd(const std::string& widget) {
  tk::Interp& in = in_;
  const tk::Guard g = life_.guard();
  in.call({"tkdnd::drop_target", "register", widget, "DND_Files"});
  // tkdnd refuses the drop unless the enter and position handlers name an action.
  auto accept = [](std::span<const Obj>) -> Obj { return Obj(kAction); };
  if (widget != drop_zone.path()) in.bind_fields(widget, "<<DropEnter>>", {}, accept);
  in.bind_fields(widget, "<<DropPosition>>", {}, accept);
  in.bind_fields(widget, "<<Drop>>", "%D", [g, this](std::span<const Obj> a) -> Obj {
    if (g) _on_drop(a.empty() ? Obj("") : a[0]);
    return Obj(kAction);
  });
}

void ItemPanel::drops_ready(bool loaded) {
  if (loaded) {
    if (!dnd_registered_) register_drop_targets();
    return;
  }
  dz_bg_ = str(kZoneOffRest);
  drop_zone.configure(
      {"-text", tk::shown(kZoneOff), "-bg", dz_bg_, "-fg", ui::muted_on(kZoneOffRest, kZoneOffText)});
}

void ItemPanel::register_drop_targets() {
  tk::Interp& in = in_;
  const tk::Guard g = life_.guard();
  // Registering a target maps its toplevel at once: while "." is withdrawn,
  // or not mapped yet because the window is still being built, the targets
  // wait until it is first shown.
  if (!in.call({"winfo", "ismapped", "."}).to_bool()) {
    in.bind_fields(".", "<Map>", "%W", [g, this](std::span<const Obj> a) -> Obj {
      if (g && !dnd_registered_ && !a.empty() && a[0].view() == ".") {
        try {
          register_drop_targets();
        } catch (const std::exception& e) {
          platform::log_error(std::string("drag and drop: ") + e.what());
        }
      }
      return {};
    }, /*add=*/true);
    return;
  }

  // tkdnd's own text/uri-list decoder splits at spaces and reads %XX as
  // Latin-1; ours takes one URI per line and %XX as bytes of UTF-8.
  if (!drop_cache_) drop_cache_ = std::make_unique<DropCache>();
  const std::string ns = "::tkdnd::xdnd::";
  if (in.call({"info", "commands", ns + "_normalise_data"}).strings().size() == 1) {
    const std::string theirs = ns + "_normalise_data_tkdnd";
    if (in.call({"info", "commands", theirs}).empty())
      in.call({"rename", ns + "_normalise_data", theirs});
    tk::Interp* ip = &in;
    // The alias outlives the panel: without it, the paths are not kept.
    DropCache* cache = drop_cache_.get();
    const std::string ours = in.command([ip, g, cache, theirs](std::span<const Obj> a) -> Obj {
      if (a.size() != 2) throw tk::Error("wrong # args: should be \"_normalise_data type data\"");
      if (!a[0].view().starts_with("text/uri-list")) return ip->call({theirs, a[0], a[1]});
      std::vector<std::string> paths = decode_uri_list(a[1].view());
      std::vector<std::string> shown;
      shown.reserve(paths.size());
      for (const auto& p : paths) shown.push_back(tk::display_text(p));
      Obj list = Obj::list(shown);
      if (g) {
        cache->list_text = list.str();
        cache->paths = std::move(paths);
      }
      return list;
    });
    // An alias, not a copy: the replaced name resolves to our command.
    in.call({"interp", "alias", "", ns + "_normalise_data", "", ours});
  }

  // tkdnd names as the target the window it finds under the pointer, which
  // is no deeper than a child of the toplevel here (".main"; "." itself with a
  // native menu bar), so no registered widget would ever see a drag. The
  // target is made the innermost registered widget under the pointer instead.
  if (in.call({"info", "commands", ns + "_HandleXdndPosition"}).strings().size() == 1) {
    const std::string theirs = ns + "_HandleXdndPosition_tkdnd";
    if (in.call({"info", "commands", theirs}).empty())
      in.call({"rename", ns + "_HandleXdndPosition", theirs});
    tk::Interp* ip = &in;
    const std::string ours = in.command([ip, theirs](std::span<const Obj> a) -> Obj {
      std::vector<Obj> words(a.begin(), a.end());
      words.insert(words.begin(), Obj(theirs));
      if (a.size() >= 3) {
        Obj under;
        if (ip->try_call({"winfo", "containing", "-displayof", a[0], a[1], a[2]}, &under)) {
          for (std::string w = under.str(); !w.empty();) {
            if (!ip->call({"bind", w, "<<DropTargetTypes>>"}).empty()) {
              words[1] = Obj(w);
              break;
            }
            if (w == ".") break;
            w = ip->call({"winfo", "parent", w}).str();
          }
        }
      }
      return ip->call(std::span<const Obj>(words));
    });
    in.call({"interp", "alias", "", ns + "_HandleXdndPosition", "", ours});
  }

  _setup_dnd(drop_zone.path());
  const std::string zone = drop_zone.path();
  in.bind_fields(zone, "<<DropEnter>>", {}, [g, this](std::span<const Obj>) -> Obj {
    if (g) drop_zone.configure({"-bg", str(kZoneHover)});
    return Obj(kAction);
  });
  in.bind_fields(zone, "<<DropLeave>>", {}, [g, this](std::span<const Obj>) -> Obj {
    if (g) drop_zone.configure({"-bg", dz_bg_});
    return {};
  });
  _setup_dnd(tree.path());
  _setup_dnd(empty_canvas.path());
  dnd_registered_ = true;
}

void ItemPanel::_on_drop(const tk::Obj& data) {
  // The data is a Tcl list, split by Tcl's own parser; a malformed one adds nothing.
  std::vector<std::string> paths;
  if (drop_cache_ && !drop_cache_->list_text.empty() && data.view() == drop_cache_->list_text)
    paths = drop_cache_->paths;
  else
    paths = data.strings();
  if (drop_cache_) {
    drop_cache_->list_text.clear();
    drop_cache_->paths.clear();
  }

  std::vector<SelectedItem> found;
  for (const auto& p : paths)
    if (auto item = item_for_dropped_path(p)) found.push_back(std::move(*item));
  const size_t added = add_items(found);
  if (added > 0) _upd_counts();
  // The drag is over whatever it brought: the zone goes back to rest.
  if (drop_zone.exists()) drop_zone.configure({"-bg", dz_bg_});
  host_.set_status("Added " + std::to_string(added) + " via DnD");
}

// ---------------------------------------------------------------- the rows

void ItemPanel::mirror(const TreeChange& change) {
  if (applying_ || renaming_) {
    // What the tick found, or the renames still to show, were for the items
    // before this change: the sync looks again.
    applying_.reset();
    renaming_.reset();
    if (slice_timer_) in_.cancel(slice_timer_);
    slice_timer_ = 0;
    again_ = true;
    end_tick();
  }
  ++list_version_;
  if (!change.empty()) show_rows(change);
  if (!adding_) return;
  // Items whose listing was to come that have gone meanwhile.
  std::erase_if(adding_->dues, [this](const ItemTree::ListingDue& d) { return !model_.list().contains(d.folder); });
  if (adding_->job && !model_.list().contains(adding_->job->due.folder)) {
    adding_->job.reset();
    next_add_slice();
  }
}

void ItemPanel::show_rows(const TreeChange& change) {
  tree_rows_->apply(change);
  if (deleting_rows() && !tidy_timer_) {
    // Budgets fitted to an earlier removal start over.
    tidy_budget_ = 1024;
    free_budget_ = paths_budget_ = 4096;
    next_tidy_slice();
  }
}

void ItemPanel::next_tidy_slice() { next_slice(tidy_timer_, &ItemPanel::tidy_slice); }

void ItemPanel::tidy_slice() {
  tidy_timer_ = 0;
  const auto t0 = std::chrono::steady_clock::now();
  // A slice does one of: free the model's gone rows, free the paths the
  // mirror dropped, delete rows from the widget; each has its own budget,
  // fitted only to slices that used all of it, and growing at most twofold.
  // While rows arrive too (replaced items, an add or a tick behind a
  // removal), their slice and this one often run between the same two
  // events: this one takes half the time then.
  const double slice_ms = adding_ || applying_ || renaming_ ? kSliceMs / 2 : kSliceMs;
  const auto fit = [&](size_t& budget, size_t most) {
    budget = std::min(2 * budget, platform::next_slice_units(budget, ms_since(t0), slice_ms, 64, most));
  };
  // Frees cost more each the more of them go in one slice (at 300,000 rows,
  // slices of 47,000-50,000 took 21-25 ms): their budgets stay smaller.
  constexpr size_t kMostFreed = 16384;
  // Rows a tick takes out are spares for the rows it puts in: they go once
  // it is done.
  if (!applying_ && tree_rows_->spares() > 0) tree_rows_->let_spares_go();
  size_t freed = model_.tidying() ? model_.tidy(free_budget_) : 0;
  if (freed > 0) {
    if (freed == free_budget_) fit(free_budget_, kMostFreed);
  } else if ((freed = tree_rows_->free_some(paths_budget_)) > 0) {
    if (freed == paths_budget_) fit(paths_budget_, kMostFreed);
  } else if (tree_rows_->detached()) {
    try {
      tree_rows_->delete_some(tidy_budget_);
    } catch (const std::exception& e) {
      platform::log_error(std::string("item tree: rows not deleted: ") + e.what());
    }
    if (tree_rows_->detached()) fit(tidy_budget_, 20000);
  }
  if (!deleting_rows()) return;
  // Only spares kept for a tick: a look now and then is enough.
  const bool spares_only = !model_.tidying() && !tree_rows_->freeing() && !tree_rows_->detached();
  next_slice(tidy_timer_, &ItemPanel::tidy_slice, spares_only ? 50 : 1);
}

void ItemPanel::_add_item(const std::string& path, bool is_dir, const std::string& mode) {
  add_items({SelectedItem{path, is_dir, mode}});
}

size_t ItemPanel::add_items(const std::vector<SelectedItem>& list) {
  size_t added = 0;
  size_t next = 0;
  for (; next < list.size() && !adding_; ++next) {
    if (add_one(list[next])) ++added;
  }
  // Behind a listing still to come, the items wait their turn.
  for (; next < list.size(); ++next) {
    const SelectedItem& item = list[next];
    if (model_.list().contains(item.path) || !adding_->waiting_paths.insert(item.path).second) continue;
    adding_->waiting.push_back(item);
    adding_->announce = true;
    ++added;
  }
  if (added > 0 && !adding_) items_changed.emit();
  return added;
}

bool ItemPanel::add_one(const SelectedItem& item) {
  TreeChange change;
  std::optional<ItemTree::ListingDue> due;
  const bool added = model_.add_item(item, change, ItemTree::OnDisk::check, rows_at_once_, due);
  mirror(change);
  if (due) {
    if (!adding_) adding_ = std::make_unique<Adding>();
    adding_->announce = true;
    start_listing(std::move(*due));
  }
  return added;
}

void ItemPanel::replace_items(const std::vector<SelectedItem>& list, ItemTree::OnDisk on_disk) {
  forget_waiting();
  TreeChange change;
  model_.replace_items({}, change, on_disk);
  mirror(change);
  // Every item is in the list at once; the listings of large folders follow
  // in order, as an add's do. A listing made later leaves out the paths of
  // the items after it, as those items would have taken them over.
  std::vector<ItemTree::ListingDue> dues;
  for (const SelectedItem& item : list) {
    change = {};
    std::optional<ItemTree::ListingDue> due;
    model_.add_item(item, change, on_disk, rows_at_once_, due);
    mirror(change);
    if (due) dues.push_back(std::move(*due));
  }
  if (!dues.empty()) {
    if (!adding_) adding_ = std::make_unique<Adding>();
    for (auto& d : dues) adding_->dues.push_back(std::move(d));
    if (!adding_->job) next_add_slice();
  }
  _upd_counts();
  items_changed.emit();
}

void ItemPanel::_tree_click(int x, int y) {
  const std::string id = tree.call({"identify", "row", x, y}).str();
  if (id.empty() || tree.call({"identify", "column", x, y}).view() != "#4") return;
  const std::string* path = tree_rows_->path_of(id);
  if (!path) return;
  TreeChange change;
  const std::string p = *path;  // the mirror forgets it while applying
  model_.remove_row(p, change);
  mirror(change);
  _upd_counts();
  items_changed.emit();
}

void ItemPanel::_upd_counts() {
  if (adding_) {
    _update_empty_state_visibility();
    return;
  }
  const Counts n = model_.counts([cache = listings_](const std::string& p) { return cache->get(p); });
  file_lbl.configure({"-text", "Files: " + std::to_string(n.files)});
  folder_lbl.configure({"-text", "Folders: " + std::to_string(n.folders)});
  _update_empty_state_visibility();
}

// ------------------------------------------------------------- add and clear

void ItemPanel::add_files() {
  std::vector<SelectedItem> list;
  for (auto& p : ui::dialogs().open_files({})) list.push_back({std::move(p), false, std::string(kModeRename)});
  add_items(list);
  _upd_counts();
}

void ItemPanel::add_folder() { add_chosen_folder({}, kModeRename); }

void ItemPanel::_browse_contents_shallow() {
  add_chosen_folder("Choose directory \u2014 contents (1 level) will be renamed", kModeShallow);
}

void ItemPanel::_browse_contents_deep() {
  add_chosen_folder("Choose directory \u2014 deep contents will be renamed", kModeDeep);
}

void ItemPanel::add_chosen_folder(std::string_view title, std::string_view mode) {
  ui::FileRequest r;
  r.title = title;
  const std::string dir = ui::dialogs().choose_directory(r);
  if (dir.empty()) return;
  _add_item(dir, true, std::string(mode));
  _upd_counts();
}

ItemPanel::PathDialog ItemPanel::_paste_path() {
  tk::Interp& in = in_;
  const ui::ColourTable& c = ui::C();
  PathDialog d;
  d.win = in.new_path(".", "addpath");
  in.call({"toplevel", d.win, "-bg", str(c.bg)});
  in.call({"wm", "title", d.win, "Add by Path"});
  ui::set_window_icon(in, d.win);
  in.call({"wm", "geometry", d.win, "500x150"});
  in.call({"wm", "resizable", d.win, 0, 0});

  ui::mk_lbl(in, d.win, "Paste or type a path:", {}, {}, {{"font", in.font("Segoe UI", 10)}})
      .pack({"-pady", Obj::list({16, 4})});

  d.text = in.var(Obj(""), d.win);
  d.mode = in.var(Obj(kModeShallow), d.win);
  d.entry = d.win + ".entry";
  in.call({"entry", d.entry, "-width", 640, "-textvariable", d.text.name(), "-bg", str(c.entry_bg), "-fg",
           str(c.fg), "-insertbackground", str(c.fg)});
  in.call({"pack", d.entry, "-padx", 20, "-ipady", 5});
  in.call({"focus", d.entry});

  // Prefill from the clipboard when it names something; any failure leaves it empty.
  try {
    Obj clip;
    if (in.try_call({"clipboard", "get"}, &clip)) {
      const std::string text(platform::trim_blanks(clip.view()));
      if (names_something(text)) d.text.set(Obj(text));
    }
  } catch (const std::exception&) {
  }

  const std::string modes = d.win + ".modes";
  in.call({"frame", modes, "-bg", str(c.bg)});
  in.call({"pack", modes, "-pady", 4});
  ui::mk_lbl(in, modes, "For folders:", {}, "#aaa", {{"font", in.font("Segoe UI", 9)}})
      .pack({"-side", "left", "-padx", 4});
  const std::pair<const char*, std::string_view> choices[] = {
      {"Folder itself", kModeRename},
      {"Contents (Shallow)", kModeShallow},
      {"Contents (Deep)", kModeDeep},
  };
  // The recolouring walk knows no radio buttons: they take the theme's
  // colours here and again at every theme switch.
  std::vector<std::string> radios;
  const auto colour_radio = [ip = &in](const std::string& rb) {
    const ui::ColourTable& now = ui::C();
    ip->call({rb, "configure", "-bg", str(now.bg), "-fg", str(now.fg), "-selectcolor", str(now.entry_bg),
              "-activebackground", str(now.bg), "-activeforeground", str(now.fg)});
  };
  int i = 0;
  for (const auto& [label, value] : choices) {
    const std::string rb = modes + ".m" + std::to_string(i++);
    in.call({"radiobutton", rb, "-text", tk::shown(label), "-variable", d.mode.name(), "-value", str(value),
             "-highlightthickness", 0});
    colour_radio(rb);
    in.call({"pack", rb, "-side", "left", "-padx", 2});
    radios.push_back(rb);
  }

  tk::Widget err = ui::mk_lbl(in, d.win, "", {}, str(c.error), {{"font", in.font("Segoe UI", 9)}});
  err.pack();
  d.error_lbl = err.path();

  // A folder picked with Browse is remembered by its exact bytes: the entry
  // only shows it.
  struct Picked {
    std::string shown, exact;
  };
  auto picked = std::make_shared<Picked>();
  const std::string win = d.win, entry = d.entry, error_lbl = d.error_lbl;
  tk::Var text = d.text, mode = d.mode;
  tk::Interp* ip = &in;
  const tk::Guard g = life_.guard();
  auto add = [g, this, ip, win, error_lbl, text, mode, picked] {
    if (!g) return;
    std::string typed = text.str();
    if (!picked->shown.empty() && typed == picked->shown) typed = picked->exact;
    const auto item = item_for_typed_path(typed, mode.str());
    if (!item) {
      ip->call({error_lbl, "configure", "-text", tk::shown("\u26A0 Path not found")});
      return;
    }
    _add_item(item->path, item->is_dir, item->mode);
    _upd_counts();
    ip->call({"destroy", win});
  };
  auto browse = [text, picked] {
    ui::FileRequest r;
    r.title = "Choose folder or cancel";
    const std::string dir = ui::dialogs().choose_directory(r);
    if (dir.empty()) return;
    picked->exact = dir;
    picked->shown = tk::display_text(dir);
    text.set(Obj(picked->shown));
  };

  const std::string buttons = d.win + ".buttons";
  in.call({"frame", buttons, "-bg", str(c.bg)});
  in.call({"pack", buttons, "-pady", 8});
  tk::Widget add_btn = ui::mk_btn(in, buttons, "Add", add, str(c.success), ui::readable_on(c.success, "#fff"), {},
                                  {{"pady", 4}});
  add_btn.pack({"-side", "left", "-padx", 6});
  tk::Widget browse_btn =
      ui::mk_btn(in, buttons, "\U0001F4C2 Browse\u2026", browse, str(c.entry_bg), str(c.fg), {}, {{"padx", 12}, {"pady", 4}});
  browse_btn.pack({"-side", "left", "-padx", 2});
  tk::Widget cancel_btn = ui::mk_btn(in, buttons, "Cancel", [ip, win] { ip->call({"destroy", win}); }, str(c.entry_bg),
                                     str(c.fg), {}, {{"pady", 4}});
  cancel_btn.pack({"-side", "left", "-padx", 2});
  d.add_btn = add_btn.path();
  d.browse_btn = browse_btn.path();
  d.cancel_btn = cancel_btn.path();
  // The buttons' colours are theme colours, so that the walk keeps them in step.
  // "Add" is white on the success colour, or black where white would not stand out.
  const auto add_look = [ip, add_btn = d.add_btn] {
    const ui::Look look{ui::Paint::key("success"), ui::Paint::fixed(ui::readable_on(ui::C().success, "#fff"))};
    ui::set_state_looks(*ip, add_btn, look, look);
    const auto [bg, fg] = ui::button_rest_colours(*ip, add_btn);
    ip->call({add_btn, "configure", "-bg", bg, "-fg", fg});
  };
  add_look();
  const ui::Look field_look{ui::Paint::key("entry_bg"), ui::Paint::key("fg")};
  for (const std::string& b : {d.browse_btn, d.cancel_btn}) ui::set_state_looks(in, b, field_look, field_look);
  host_.add_theme_refresher(win, [ip, win, error_lbl, radios, colour_radio, add_look] {
    ip->call({win, "configure", "-bg", str(ui::C().bg)});
    ip->call({error_lbl, "configure", "-fg", str(ui::C().error)});
    for (const std::string& rb : radios) colour_radio(rb);
    add_look();
  });

  in.bind(d.entry, "<Return>", [add] { add(); });

  // 500x150 unless the fonts here need more: nothing may be cut off.
  in.update_idletasks();
  // The entry asks for far more than the window's width on purpose; the rows
  // of radio buttons and buttons say how wide the window must be.
  const int w = std::max({500, in.call({"winfo", "reqwidth", modes}).to_int() + 8,
                          in.call({"winfo", "reqwidth", buttons}).to_int() + 8});
  const int h = std::max(150, in.call({"winfo", "reqheight", d.win}).to_int());
  in.call({"wm", "geometry", d.win, std::to_string(w) + "x" + std::to_string(h)});
  return d;
}

void ItemPanel::_clear_all() {
  if (!ui::dialogs().ask_yes_no("Clear All", "Remove all items?")) return;
  forget_waiting();
  TreeChange change;
  model_.clear(change);
  mirror(change);
  _upd_counts();
  items_changed.emit();
}

// --------------------------------------------------------------- empty state

void ItemPanel::_update_empty_state_visibility() {
  if (!empty_canvas || !empty_canvas.exists()) return;
  tk::Interp& in = in_;
  if (!model_.list().empty()) {
    in.call({"grid", "remove", empty_canvas.path()});
    return;
  }
  in.call({"grid", empty_canvas.path(), "-row", 0, "-column", 0, "-sticky", "nsew"});
  _draw_empty_state();
}

void ItemPanel::_draw_empty_state() {
  if (!empty_canvas || !empty_canvas.exists()) return;
  tk::Interp& in = in_;
  const std::string& cv = empty_canvas.path();
  in.call({cv, "delete", "all"});
  const double w = in.call({"winfo", "width", cv}).to_int();
  const double h = in.call({"winfo", "height", cv}).to_int();
  if (w < 10 || h < 10) return;

  const ui::ColourTable& c = ui::C();
  auto colour = [&c](std::string_view key, std::string_view fallback) {
    const auto v = c.get(key);
    return str(v && !v->empty() ? *v : fallback);
  };
  const std::string accent = colour("accent", "#0078d4");
  const std::string frame = colour("border", "#3e3e42");
  const std::string caption = colour("fg", "#ffffff");
  const std::string back = colour("bg", "#1e1e1e");
  const std::string front = colour("entry_bg", "#2d2d30");
  const std::string badge_outline = colour("tree_bg", "#252526");
  const std::string badge = colour("success", "#4ec9b0");
  const std::string muted = ui::ACTIVE_THEME() == "Dracula" ? "#6272a4" : "#888888";

  in.call({cv, "create", "rectangle", 15, 15, w - 15, h - 15, "-outline", frame, "-width", 1, "-dash",
           Obj::list({5, 5})});
  const double cx = w / 2, cy = h / 2 - 25;
  in.call({cv, "create", "rectangle", cx - 22, cy - 32, cx + 14, cy + 18, "-fill", back, "-outline", muted,
           "-width", 1.5});
  const double x1 = cx - 12, y1 = cy - 18, x2 = cx + 24, y2 = cy + 32;
  in.call({cv, "create", "rectangle", x1, y1, x2, y2, "-fill", front, "-outline", accent, "-width", 2});
  in.call({cv, "create", "polygon", x2 - 8, y1, x2, y1 + 8, x2 - 8, y1 + 8, "-fill", accent, "-outline", accent});
  for (const int off : {6, 12, 18})
    in.call({cv, "create", "line", x1 + 6, y1 + off, off == 6 ? x2 - 8 : x2 - 6, y1 + off, "-fill", muted,
             "-width", 1.5});
  in.call({cv, "create", "oval", x2 - 8, y2 - 8, x2 + 8, y2 + 8, "-fill", badge, "-outline", badge_outline,
           "-width", 1});
  in.call({cv, "create", "text", x2, y2, "-text", "+", "-fill", "#ffffff", "-font",
           in.font("Segoe UI", 9, "bold")});
  in.call({cv, "create", "text", cx, cy + 58, "-text", "No files loaded", "-fill", caption, "-font",
           in.font("Segoe UI", 12, "bold"), "-justify", "center"});
  in.call({cv, "create", "text", cx, cy + 82, "-text",
           "Drag & drop files or folders here\nor use the buttons above to add items", "-fill", muted, "-font",
           in.font("Segoe UI", 9), "-justify", "center"});
}

// ------------------------------------------------------------ file-system sync

struct ItemPanel::Applying {
  std::shared_ptr<ItemTree::SyncFound> found;
  ItemTree::SyncCursor at;
  // Rows per slice, fitted to the time a slice takes: deletions and
  // insertions apart, as one costs far less than the other.
  size_t delete_budget = 256;
  size_t add_budget = 256;
};

void ItemPanel::arm_fs_sync() {
  tk::Interp& in = in_;
  if (sync_timer_) in.cancel(sync_timer_);
  sync_timer_ = 0;
  // The window is gone (the object may outlive it until the program ends):
  // no further ticks.
  if (!in.exists(".")) return;
  const tk::Guard g = life_.guard();
  try {
    sync_timer_ = in.after(kSyncMs, [g, this] {
      if (!g) return;
      sync_timer_ = 0;
      _sync_tree_with_fs();
    }, ".");
  } catch (const std::exception& e) {
    // The root is going away: no further ticks.
    platform::log_error(std::string("file-system sync: cannot arm the next tick: ") + e.what());
  }
}

bool ItemPanel::fs_sync_pending() const { return sync_timer_ != 0 && in_.pending(sync_timer_); }

void ItemPanel::hold_sync(bool held) {
  held_ = held;
  if (!held_ && again_ && !fs_sync_running()) end_tick();
}

void ItemPanel::_sync_tree_with_fs() {
  // While the rows follow moves, a scan would hold them up while it compares,
  // and what it found would be stale: the tick comes after the last move.
  if (held_ || fs_sync_running() || renaming_) {
    again_ = true;
    return;
  }
  if (sync_timer_) in_.cancel(sync_timer_);
  sync_timer_ = 0;
  again_ = false;
  scanning_ = true;
  const uint64_t tick = ++tick_;
  const tk::Guard g = life_.guard();
  sync_worker_->post([g, tick, this, model = &model_, cache = listings_, poster = in_.poster()] {
    // On the background thread: only the model's scan, the cache and the poster.
    std::shared_ptr<ItemTree::SyncFound> found;
    std::string error;
    try {
      found = std::make_shared<ItemTree::SyncFound>(model->scan_sync(cache.get()));
      cache->trim(std::chrono::seconds(30));
    } catch (const std::exception& e) {
      error = e.what();
    }
    poster.post([g, tick, this, found = std::move(found), error = std::move(error)] {
      // The panel's window may have gone meanwhile (the object outlives it
      // until the program ends): nothing is left to show the rows in.
      if (!g || !in_.exists(frame.path())) return;
      if (!found) {
        platform::log_error("file-system sync: tick failed: " + error);
        scanning_ = false;
        end_tick();
        return;
      }
      scan_found(tick, found);
    });
  });
}

void ItemPanel::scan_found(uint64_t tick, std::shared_ptr<ItemTree::SyncFound> found) {
  if (tick != tick_) return;
  scanning_ = false;
  if (found->generation != model_.generation() || renaming_) {
    // The items changed while the disk was read, or moves are being shown
    // (the disk may have been read halfway through them): what was found is
    // stale.
    again_ = true;
    end_tick();
    return;
  }
  if (found->change.empty()) {
    end_tick();
    return;
  }
  applying_ = std::make_unique<Applying>();
  applying_->found = std::move(found);
  apply_slice();
}

void ItemPanel::release_later(std::shared_ptr<const void> garbage) {
  sync_worker_->post([garbage = std::move(garbage)]() mutable {
    garbage.reset();
    platform::release_free_memory();
  });
}

void ItemPanel::next_slice(tk::TimerId& timer, void (ItemPanel::*step)(), int ms) {
  const tk::Guard g = life_.guard();
  timer = in_.after(ms, [g, this, &timer, step] {
    if (!g) return;
    timer = 0;
    (this->*step)();
  }, ".");
}

double ItemPanel::ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void ItemPanel::apply_slice() {
  if (!applying_) return;
  Applying& a = *applying_;
  const auto t0 = std::chrono::steady_clock::now();
  bool finished = false;
  // A slice either deletes or inserts.
  const size_t deletions_left = a.found->change.deleted.size() - a.at.deleted;
  size_t& budget = deletions_left > 0 ? a.delete_budget : a.add_budget;
  try {
    TreeChange applied;
    finished = model_.apply_sync(a.found->change, a.at, deletions_left > 0 ? std::min(budget, deletions_left) : budget,
                                 applied);
    if (!applied.empty()) show_rows(applied);
  } catch (const std::exception& e) {
    platform::log_error(std::string("file-system sync: tick failed: ") + e.what());
    applying_.reset();
    end_tick();
    return;
  }
  budget = platform::next_slice_units(budget, ms_since(t0), kSliceMs, 64, 20000);
  if (!finished) return next_slice(slice_timer_, &ItemPanel::apply_slice);
  const Counts n = a.found->counts;
  release_later(std::shared_ptr<Applying>(std::move(applying_)));
  file_lbl.configure({"-text", "Files: " + std::to_string(n.files)});
  folder_lbl.configure({"-text", "Folders: " + std::to_string(n.folders)});
  _update_empty_state_visibility();
  items_changed.emit();
  end_tick();
}

// ------------------------------------------------------ adding large folders

void ItemPanel::forget_waiting() {
  if (!adding_) return;
  adding_->dues.clear();
  adding_->waiting.clear();
  adding_->waiting_paths.clear();
}

void ItemPanel::start_listing(ItemTree::ListingDue due) {
  const uint64_t id = ++add_jobs_;
  adding_->job = Adding::Job{id, due, nullptr, 0};
  const tk::Guard g = life_.guard();
  // The counters at the end read the folders this listing read.
  auto run = std::make_shared<platform::RunListings>([cache = listings_](const std::string& p) { return cache->get(p); });
  adding_->run = run;
  sync_worker_->post([g, id, this, due = std::move(due), model = &model_, run, poster = in_.poster()] {
    // On the background thread: only the model's listing, the run's listings and the poster.
    std::shared_ptr<std::vector<Row>> rows;
    try {
      rows = std::make_shared<std::vector<Row>>(model->list_rows(due, run->reader()));
    } catch (const std::exception& e) {
      platform::log_error(std::string("adding a folder: cannot list it: ") + e.what());
      rows = std::make_shared<std::vector<Row>>();
    }
    poster.post([g, id, this, rows = std::move(rows)] {
      if (g && in_.exists(frame.path())) listed(id, rows);
    });
  });
}

void ItemPanel::listed(uint64_t job, std::shared_ptr<std::vector<Row>> rows) {
  if (!adding_ || !adding_->job || adding_->job->id != job) return;
  adding_->job->rows = std::move(rows);
  next_add_slice();
}

void ItemPanel::next_add_slice() {
  if (!add_timer_) next_slice(add_timer_, &ItemPanel::add_slice);
}

void ItemPanel::add_slice() {
  add_timer_ = 0;
  if (!adding_) return;
  Adding& a = *adding_;
  const auto t0 = std::chrono::steady_clock::now();
  if (a.job) {
    Adding::Job& job = *a.job;
    if (!job.rows) return;  // still being read: listed() goes on
    bool finished = true;
    try {
      if (job.at == 0) tree_rows_->reserve(job.rows->size());
      TreeChange applied;
      finished = model_.apply_rows(*job.rows, job.at, a.budget, applied);
      if (!applied.empty()) show_rows(applied);
    } catch (const std::exception& e) {
      platform::log_error(std::string("adding a folder: rows not shown: ") + e.what());
    }
    a.budget = platform::next_slice_units(a.budget, ms_since(t0), kSliceMs, 64, 20000);
    if (finished) a.job.reset();
    return next_add_slice();
  }
  if (!a.dues.empty()) {
    ItemTree::ListingDue due = std::move(a.dues.front());
    a.dues.pop_front();
    return start_listing(std::move(due));
  }
  // The items that waited, in order, until one has a listing to come.
  while (!a.waiting.empty() && !a.job && ms_since(t0) < kSliceMs) {
    const SelectedItem item = std::move(a.waiting.front());
    a.waiting.pop_front();
    a.waiting_paths.erase(item.path);
    add_one(item);
  }
  if (a.job || !a.dues.empty() || !a.waiting.empty()) return next_add_slice();
  if (!a.counting) count_added();
}

// The counters once every row is there: read on the background thread, from
// the listings just read; a change of the items meanwhile reads them again.
void ItemPanel::count_added() {
  adding_->counting = true;
  const uint64_t version = list_version_;
  const tk::Guard g = life_.guard();
  sync_worker_->post([g, version, this, list = model_.list(), run = adding_->run, poster = in_.poster()] {
    Counts n;
    try {
      n = count_items(list, run->reader());
    } catch (const std::exception& e) {
      platform::log_error(std::string("adding a folder: cannot count: ") + e.what());
    }
    poster.post([g, version, this, n] {
      if (!g || !adding_ || !in_.exists(frame.path())) return;
      adding_->counting = false;
      if (version != list_version_ || adding_->job || !adding_->dues.empty() || !adding_->waiting.empty())
        return next_add_slice();
      file_lbl.configure({"-text", "Files: " + std::to_string(n.files)});
      folder_lbl.configure({"-text", "Folders: " + std::to_string(n.folders)});
      end_add();
    });
  });
}

void ItemPanel::end_add() {
  const bool announce = adding_->announce;
  release_later(std::shared_ptr<Adding>(std::move(adding_)));
  _update_empty_state_visibility();
  if (announce) items_changed.emit();
  // A tick that came while the rows arrived runs now.
  if (again_ && !scanning_ && !applying_ && !renaming_) end_tick();
}

struct ItemPanel::Renaming {
  // The feeds whose moves are still to show, oldest first.
  std::deque<std::shared_ptr<MoveFeed>> feeds;
  // Taken from the front feed; shown up to `at`.
  MoveFeed::Batch renames;
  size_t at = 0;
  // The rows moved by the last look, kept for their room.
  ItemTree::RowMoves moved;
  // The front feed had nothing more: it wakes the panel when moves come.
  bool waiting = false;
};

void ItemPanel::show_renames(std::vector<std::pair<std::string, std::string>> renames) {
  if (renames.empty()) return;
  follow_moves(std::make_shared<MoveFeed>(std::move(renames)));
}

void ItemPanel::follow_moves(std::shared_ptr<MoveFeed> feed) {
  const tk::Guard g = life_.guard();
  // On a moving thread: the panel takes the moves on its own thread.
  feed->set_waker([g, this, poster = in_.poster()] {
    poster.post([g, this] {
      if (g) moves_came();
    });
  });
  if (applying_) {
    // What the tick found is stale now.
    applying_.reset();
    if (slice_timer_) in_.cancel(slice_timer_);
    slice_timer_ = 0;
  }
  if (renaming_) {
    // Moves after moves: the older ones first.
    renaming_->feeds.push_back(std::move(feed));
    return;
  }
  renaming_ = std::make_unique<Renaming>();
  renaming_->feeds.push_back(std::move(feed));
  rename_slice();
}

void ItemPanel::moves_came() {
  if (!renaming_ || !renaming_->waiting) return;
  renaming_->waiting = false;
  rename_slice();
}

void ItemPanel::rename_slice() {
  if (!renaming_) return;
  Renaming& r = *renaming_;
  const auto t0 = std::chrono::steady_clock::now();
  // Rows changed between two looks at the clock.
  constexpr size_t kRowsPerLook = 128;
  bool finished = false;
  // A scan comparing the tree with the disk holds it: the rows wait for it
  // without holding the window.
  int pause_ms = 0;
  // The feed closing means the moves are done and their result is on its way
  // to this thread: the slice gives way to it at once.
  const bool open_at_start = !r.feeds.front()->closed();
  try {
    ItemTree::RowMoves& moved = r.moved;
    TreeChange removed;
    for (;;) {
      if (r.at == r.renames.size()) {
        r.at = 0;
        MoveFeed& feed = *r.feeds.front();
        if (!feed.take(r.renames)) {
          if (!feed.done()) {
            // Moves are still being made: the feed says when more are in.
            r.waiting = true;
            return;
          }
          // The run's pairs are many strings: freed elsewhere.
          if (auto pairs = feed.take_pairs()) release_later(std::move(pairs));
          r.feeds.pop_front();
          if (r.feeds.empty()) {
            finished = true;
            break;
          }
          continue;
        }
      }
      if (model_.comparing()) {
        pause_ms = 1;
        break;
      }
      moved.clear();
      removed.deleted.clear();
      model_.apply_renames(r.renames.moves(), r.at, kRowsPerLook, moved, removed);
      if (!removed.empty()) show_rows(removed);
      if (!moved.empty()) tree_rows_->move_rows(moved.rows);
      // A slice lasts a little longer once every move is in: the fewer
      // slices, the sooner the tree is complete.
      const bool closed = r.feeds.front()->closed();
      if ((closed && open_at_start) || ms_since(t0) >= (closed ? kLastSliceMs : kSliceMs)) break;
    }
  } catch (const std::exception& e) {
    platform::log_error(std::string("file-system sync: renames not shown: ") + e.what());
    finished = true;
  }
  if (!finished) return next_slice(slice_timer_, &ItemPanel::rename_slice, pause_ms);
  release_later(std::shared_ptr<Renaming>(std::move(renaming_)));
  items_changed.emit();
  // The sync looks again soon: a rename the rows could not show is its to find.
  again_ = true;
  if (!scanning_) end_tick();
}

void ItemPanel::end_tick() {
  if (again_) {
    again_ = false;
    const tk::Guard g = life_.guard();
    if (sync_timer_) in_.cancel(sync_timer_);
    sync_timer_ = in_.after(0, [g, this] {
      if (!g) return;
      sync_timer_ = 0;
      _sync_tree_with_fs();
    }, ".");
    return;
  }
  arm_fs_sync();
}

}  // namespace items
