#include "history/history_tab.h"

#include <chrono>
#include <string>
#include <vector>

#include "platform/log.h"
#include "ui/dialogs.h"
#include "ui/scroll.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace history {
namespace {

using tk::Obj;
using ui::str;

struct Column {
  const char* id;
  const char* heading;
  int width;
};
constexpr Column kColumns[] = {
    {"#0", "File / Event", 180}, {"from", "From", 200}, {"to", "To", 200}, {"time", "Time", 130}, {"status", "Status", 80}};
constexpr int kColumnMinWidth = 50;
// Room beside a cell's text, in pixels.
constexpr int kCellPadding = 12;

// The colour of the redo rows until the first theme switch; from then on the
// theme's error colour. The other tags keep fixed colours.
constexpr const char* kUndoFirstColour = "#f14c4c";

// The labels' own colours, where the tab's background of the theme lets them
// be read; else the nearest that can be.
std::string title_colour() { return ui::readable_on(ui::C().history_bg, "#fff"); }
std::string hint_colour() { return ui::muted_on(ui::C().history_bg, "#666"); }
std::string count_colour() { return ui::muted_on(ui::C().history_bg, "#aaa"); }

// Renames in `um`, counted up to `limit` + 1.
size_t renames_in(const UndoManager& um, size_t limit) {
  size_t n = 0;
  for (const auto* side : {&um.undo_stack(), &um.redo_stack()})
    for (const HistoryEntry& entry : *side) {
      const auto* batch = std::get_if<RenameBatchOperation>(&entry);
      n += batch ? std::max<size_t>(batch->ops.size(), 1) : 1;
      if (n > limit) return n;
    }
  return n;
}

// The font of the tree's rows that set none of their own.
std::string tree_font(tk::Interp& in) {
  std::string font = in.call({"ttk::style", "lookup", "Treeview", "-font"}).str();
  return font.empty() ? "TkDefaultFont" : font;
}

}  // namespace

HistoryTab::HistoryTab(tk::Interp& in, const std::string& parent, UndoManager& um, tk::Signal<>& history_changed,
                       HistoryTabHost& host)
    : in_(in),
      um_(um),
      history_changed_(history_changed),
      host_(host),
      parent_(parent),
      build_at_once_(kBuildAtOnce) {
  const tk::Guard g = life_.guard();
  runs_ = std::make_unique<HistoryRuns>(in, parent_, um, host, [g, this](const ActionReport& report) {
    if (g) carry_out(report);
  });
  host.add_theme_refresher(parent_, [g, this] {
    if (g) refresh_theme();
  });
}

void HistoryTab::ensure_built() {
  if (built()) return;
  build(parent_);
  if (buttons_) set_buttons(*buttons_);
}

HistoryTab::~HistoryTab() {
  life_.end();
  runs_.reset();  // records the moves of a run under way
  newest_->store(0);
  if (copy_timer_) in_.cancel(copy_timer_);
  if (select_timer_) in_.cancel(select_timer_);
  worker_.reset();  // waits for a build that runs
  mirror_.reset();
  if (frame && in_.exists(frame.path())) in_.try_call({"destroy", frame.path()});
}

void HistoryTab::build(const std::string& parent) {
  tk::Interp& in = in_;
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();
  const std::string bg = str(c.history_bg);
  auto run = [g, this](void (HistoryTab::*fn)()) {
    return [g, this, fn] {
      if (g) (this->*fn)();
    };
  };
  auto label = [&](const std::string& in_frame, std::string_view text, std::optional<std::string> fg,
                   std::initializer_list<ui::Option> kw) {
    tk::Widget l = ui::mk_lbl(in, in_frame, text, bg, std::move(fg), kw);
    labels_.push_back(l);
    return l;
  };
  // A button with one look whatever its state: Tk greys its text when disabled.
  auto button = [&](const std::string& in_frame, std::string_view text, void (HistoryTab::*fn)(), ui::Paint back,
                    ui::Paint fore, const std::string& font) {
    tk::Widget b = ui::mk_btn(in, in_frame, text, run(fn), back.resolve(), fore.resolve(), font);
    ui::set_state_looks(in, b.path(), {back, fore}, {back, fore});
    return b;
  };

  // The frame's path carries "history": the recolouring walk gives every
  // frame inside it the tab's background.
  frame = tk::Widget(in, in.new_path(parent, "history"));
  in.call({"frame", frame.path(), "-bg", bg});
  frame.pack({"-fill", "both", "-expand", 1});
  const std::string f = frame.path();
  const std::string font10 = in.font("Segoe UI", 10);

  title_lbl = label(f, "Rename History", title_colour(), {{"font", in.font("Segoe UI", 12, "bold")}});
  title_lbl.pack({"-pady", Obj::list({8, 2})});
  hint_lbl_ = label(f, "Select item/batch \u2192 Restore \u00b7 Undo/Redo Batch to change last batch", hint_colour(),
                    {{"font", in.font("Segoe UI", 9)}});
  hint_lbl_.pack();

  const std::string bar = f + ".bar";
  in.call({"frame", bar, "-bg", bg});
  in.call({"pack", bar, "-fill", "x", "-padx", 10, "-pady", 6});
  const ui::Paint white = ui::Paint::fixed("#fff"), batch = ui::Paint::fixed("#5a3d8f");
  undo2 = button(bar, "\u27F2 Undo Last", &HistoryTab::_undo, ui::Paint::key("accent"), white, font10);
  redo2 = button(bar, "\u27F3 Redo Last", &HistoryTab::_redo, ui::Paint::key("accent"), white, font10);
  undo_batch_btn = button(bar, "\u2B05 Undo Last Batch", &HistoryTab::_undo_batch, batch, white, font10);
  redo_batch_btn = button(bar, "\u27A1 Redo Last Batch", &HistoryTab::_redo_batch, batch, white, font10);
  restore_undo_btn =
      button(bar, "\u23EE Restore Selected", &HistoryTab::_restore_undo, ui::Paint::key("success"), white, font10);
  for (const tk::Widget& b : {undo2, redo2, undo_batch_btn, redo_batch_btn, restore_undo_btn})
    b.pack({"-side", "left", "-padx", Obj::list({0, 6})});
  stk_lbl = label(bar, "", count_colour(), {});
  stk_lbl.pack({"-side", "right"});

  // The search row. The entry takes the width the row leaves, so that the
  // clear button and the match count stay in view at any window width.
  const std::string row = f + ".search";
  in.call({"frame", row, "-bg", bg});
  in.call({"pack", row, "-fill", "x", "-padx", 10, "-pady", Obj::list({2, 0})});
  // In the theme's foreground, whichever theme is on.
  label(row, "\U0001F50D", std::nullopt, {}).pack({"-side", "left"});
  search_var = in.var(Obj(""), f);
  match_lbl = label(row, "", count_colour(), {{"font", in.font("Segoe UI", 9)}});
  clear_btn = ui::mk_btn(in, row, "\u2715", [g, this] {
    if (g) search_var.set(Obj(""));
  },
                         str(c.entry_bg), "#888");
  ui::set_state_looks(in, clear_btn.path(), {ui::Paint::key("entry_bg"), ui::Paint::fixed("#888")},
                      {ui::Paint::key("entry_bg"), ui::Paint::fixed("#888")});
  search_entry = tk::Widget(in, row + ".entry");
  in.call({"entry", search_entry.path(), "-textvariable", search_var.name(), "-width", 1, "-bg", str(c.entry_bg),
           "-fg", str(c.fg), "-insertbackground", str(c.fg), "-font", font10});
  search_entry.pack({"-side", "left", "-fill", "x", "-expand", 1, "-padx", 6, "-ipady", 4});
  // Packed from the right edge: the match count last, the clear button before it.
  match_lbl.pack({"-side", "right", "-padx", 8});
  clear_btn.pack({"-side", "right"});
  // Each change of the text searches at once, the clear button's included.
  search_var.on_write([g, this] {
    if (g) search(search_query(search_var.str()));
  });

  // The bottom bar before the tree, so that it keeps its place when the window is low.
  const std::string bottom = f + ".bottom";
  in.call({"frame", bottom, "-bg", bg});
  in.call({"pack", bottom, "-side", "bottom", "-fill", "x", "-padx", 8, "-pady", Obj::list({4, 12})});
  load_btn = button(bottom, "\U0001F4C2 Load History File", &HistoryTab::_load_history_from_btn,
                    ui::Paint::key("button_bg"), white, font10);
  load_btn.pack({"-side", "right"});

  const std::string area = f + ".treeframe";
  in.call({"frame", area, "-bg", bg});
  in.call({"pack", area, "-fill", "both", "-expand", 1, "-padx", 8, "-pady", 4});
  tree = tk::Widget(in, area + ".tree");
  in.call({"ttk::treeview", tree.path(), "-columns", Obj::list({"from", "to", "time", "status"}), "-show",
           Obj::list({"tree", "headings"}), "-height", 10});
  // The first column takes the width the others leave: it shows both names.
  // The time column is at least as wide as a time.
  const int time_width = in.call({"font", "measure", tree_font(in), "8888-88-88 88:88:88"}).to_int() + kCellPadding;
  for (const Column& col : kColumns) {
    const std::string_view id = col.id;
    tree.call({"heading", col.id, "-text", tk::shown(col.heading)});
    tree.call({"column", col.id, "-width", id == "time" ? std::max(col.width, time_width) : col.width, "-minwidth",
               kColumnMinWidth, "-stretch", id == "#0" ? 1 : 0});
  }
  ui::grid_with_scrollbars(in, area, tree.path());
  configure_tags(themed_ ? str(c.error) : kUndoFirstColour);
  mirror_ = std::make_unique<TreeMirror>(in, tree.path());
}

void HistoryTab::configure_tags(const std::string& undo_colour) {
  const std::string bold = in_.font("Segoe UI", 10, "bold");
  tree.call({"tag", "configure", "done", "-foreground", "#4ec9b0"});
  tree.call({"tag", "configure", "group", "-foreground", "#ccc", "-font", bold});
  tree.call({"tag", "configure", "batch", "-foreground", "#e8b4f1", "-font", bold, "-background", "#3a2849"});
  tree.call({"tag", "configure", "batch_item", "-foreground", "#b8a8c8"});
  tree.call({"tag", "configure", "undo", "-foreground", undo_colour});
}

// ------------------------------------------------------------------ the rows

void HistoryTab::refresh(std::string_view query) {
  ensure_built();
  stale_ = false;
  query_ = std::string(query);
  if (renames_in(um_, build_at_once_) > build_at_once_) return start_build();
  drop_build();
  rows_.refresh(um_, query);
  show_rows();
}

void HistoryTab::search(std::string_view query) {
  query_ = std::string(query);
  if (building_) {
    // The rows on their way are selected by it when they land; rows landed
    // already are selected again.
    if (landed_) start_select();
    return;
  }
  if (!rows_.current(um_)) return refresh(query);
  if (rows_.all_size() > select_at_once_) return start_select();
  drop_select();
  rows_.search(um_, query);
  show_rows();
}

void HistoryTab::start_select() {
  const HistoryTree& target = landed_ ? *landed_ : rows_;
  selecting_ = target.start_select(query_);
  if (select_timer_) in_.cancel(select_timer_);
  select_timer_ = 0;
  select_slice();
}

void HistoryTab::drop_select() {
  selecting_.reset();
  if (select_timer_) in_.cancel(select_timer_);
  select_timer_ = 0;
}

void HistoryTab::select_slice() {
  if (!selecting_) return;
  const HistoryTree& target = landed_ ? *landed_ : rows_;
  if (!selecting_->complete()) {
    constexpr size_t kRowsPerLook = 4096;
    const auto t0 = std::chrono::steady_clock::now();
    const auto spent = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    bool done = false;
    if (select_per_slice_ > 0) {
      done = target.select_some(*selecting_, select_per_slice_);
    } else {
      while (!done && spent() < TreeMirror::kSliceMs) done = target.select_some(*selecting_, kRowsPerLook);
    }
    // The rows are shown in an event of their own after a slice's work.
    if (!done || spent() >= TreeMirror::kSliceMs / 2.0) return rearm(select_timer_, 0, &HistoryTab::select_slice);
  }
  HistoryTree::Selection selected = std::move(*selecting_);
  selecting_.reset();
  if (landed_) {
    landed_->take(std::move(selected));
    return adopt_landed();
  }
  rows_.take(std::move(selected));
  show_rows();
}

void HistoryTab::show_rows() {
  if (rows_.generation() != fitted_generation_) fit_first_column();
  mirror_->show(rows_);
  stk_lbl.configure({"-text", tk::shown(rows_.stack_text())});
  match_lbl.configure({"-text", tk::shown(rows_.match_text())});
}

// The first column takes the width the others leave, and at least what its
// longest text needs: in a narrow window the tree then scrolls sideways
// rather than cutting names.
void HistoryTab::fit_first_column() {
  fitted_generation_ = rows_.generation();
  const std::string plain = tree_font(in_), bold = in_.font("Segoe UI", 10, "bold");
  const std::string indent_text = in_.call({"ttk::style", "lookup", "Treeview", "-indent"}).str();
  const int indent = indent_text.empty() ? 20 : in_.call({"winfo", "pixels", tree.path(), indent_text}).to_int();
  int need = 0;
  for (const std::uint32_t r : rows_.longest()) {
    const HistoryRow& row = rows_.all_row(r);
    const std::string_view tag = row.tag();
    const bool bold_row = tag == "batch" || tag == "group";
    const int depth = row.kind == RowKind::member || row.kind == RowKind::redo_batch ||
                              row.kind == RowKind::redo_single
                          ? 1
                          : 0;
    const int text = in_.call({"font", "measure", bold_row ? bold : plain, tk::shown(row.text)}).to_int();
    need = std::max(need, text + (depth + 1) * indent + kCellPadding);
  }
  tree.call({"column", "#0", "-minwidth", std::max(kColumnMinWidth, need), "-width", std::max(kColumns[0].width, need)});
}

void HistoryTab::rearm(tk::TimerId& timer, int ms, void (HistoryTab::*step)()) {
  const tk::Guard g = life_.guard();
  timer = in_.after(ms, [g, this, &timer, step] {
    if (!g) return;
    timer = 0;
    (this->*step)();
  }, frame.path());
}

bool HistoryTab::filling() const { return building_ || selecting_ || (mirror_ && mirror_->filling()); }

void HistoryTab::drop_build() {
  drop_select();
  if (landed_ && worker_) worker_->post([old = std::move(landed_)] {});
  landed_.reset();
  if (!building_) return;
  building_ = copying_ = false;
  newest_->store(++serial_);  // what the worker still has is of no use now
  if (copy_timer_) in_.cancel(copy_timer_);
  copy_timer_ = 0;
  copy_.take();
}

void HistoryTab::start_build() {
  drop_build();
  building_ = copying_ = true;
  newest_->store(++serial_);
  copy_.start(um_);
  if (copy_timer_) in_.cancel(copy_timer_);
  copy_timer_ = 0;
  copy_slice();
}

void HistoryTab::copy_slice() {
  if (!copying_) return;
  // A change of the history since the copy began: it starts over (the change
  // brings its own refresh as well, when the tab is shown).
  const bool done = copy_.step_slice(um_, TreeMirror::kSliceMs);
  if (!done) return rearm(copy_timer_, 1, &HistoryTab::copy_slice);
  const tk::Guard g = life_.guard();
  copying_ = false;
  auto stacks = std::make_shared<HistoryStacks>(copy_.take());
  if (!worker_) worker_ = std::make_unique<platform::Worker>();
  worker_->post([g, this, stacks, serial = serial_, revision = copy_.revision(), newest = newest_, query = query_,
                 poster = in_.poster()]() mutable {
    // On the worker: only the copy, the new rows and the poster.
    if (newest->load() != serial) return;  // a newer refresh took its place
    auto built = std::make_shared<HistoryTree>();
    built->build(*stacks);
    stacks.reset();
    // Selected by the query of the moment; one typed meanwhile selects again.
    built->select(query);
    if (newest->load() != serial) return;
    poster.post([g, this, serial, revision, built]() mutable {
      // The tab's window may have gone meanwhile: no rows to show then.
      if (g && in_.exists(frame.path())) land(serial, revision, std::move(built));
    });
  });
}

void HistoryTab::land(std::uint64_t serial, std::uint64_t revision, std::shared_ptr<HistoryTree> built) {
  if (!building_ || serial != serial_ || landed_) return;
  landed_ = std::move(built);
  landed_revision_ = revision;
  if (landed_->query() != query_) return start_select();
  adopt_landed();
}

void HistoryTab::adopt_landed() {
  drop_select();
  building_ = false;
  std::shared_ptr<HistoryTree> built = std::move(landed_);
  landed_.reset();
  rows_.adopt(*built, um_, landed_revision_);
  show_rows();
  // The rows shown before are freed on the worker: many small texts.
  worker_->post([old = std::move(built)] {});
}

void HistoryTab::set_buttons(const HistoryButtons& b) {
  buttons_ = b;
  if (!built()) return;
  const std::pair<const tk::Widget*, bool> states[] = {{&undo2, b.undo_last},
                                                       {&redo2, b.redo_last},
                                                       {&undo_batch_btn, b.undo_batch},
                                                       {&redo_batch_btn, b.redo_batch},
                                                       {&restore_undo_btn, b.restore}};
  for (const auto& [button, on] : states) ui::set_button_enabled(in_, button->path(), on);
}

void HistoryTab::refresh_theme() {
  themed_ = true;
  if (!built()) return;  // made in the colours of the theme then
  const std::string bg = str(ui::C().history_bg);
  frame.configure({"-bg", bg});
  // The labels were made on the tab's background of the theme then.
  for (const tk::Widget& l : labels_)
    if (l.exists()) l.configure({"-bg", bg});
  ui::set_label_fg(in_, title_lbl.path(), title_colour());
  ui::set_label_fg(in_, hint_lbl_.path(), hint_colour());
  for (const tk::Widget* l : {&stk_lbl, &match_lbl}) ui::set_label_fg(in_, l->path(), count_colour());
  // The rows take their colours from the tags: they need not be made again
  // to show the new ones. Shown, the tab refreshes as after any change; hidden,
  // it does so when it is shown.
  configure_tags(str(ui::C().error));
  if (in_.call({"winfo", "viewable", frame.path()}).str() == "1")
    refresh();
  else
    mark_stale();
}

// ------------------------------------------------------------------ actions

void HistoryTab::carry_out(const ActionReport& report) {
  const tk::Guard g = life_.guard();
  for (const std::string& line : report.details) platform::log_error(line);
  if (report.history_changed) history_changed_.emit();
  if (!g) return;
  if (!report.status.empty()) host_.set_status(report.status);
  if (!report.notice) return;
  const Notice& n = *report.notice;
  if (n.kind == Notice::Kind::error)
    ui::dialogs().show_error(n.title, n.text);
  else
    ui::dialogs().show_info(n.title, n.text);
}

void HistoryTab::_undo() {
  if (!host_.renames_going()) carry_out(undo_last(um_));
}
void HistoryTab::_redo() {
  if (!host_.renames_going()) carry_out(redo_last(um_));
}
void HistoryTab::_undo_batch() {
  if (host_.renames_going()) return;
  if (auto refused = batch_step_refused(um_, true)) return carry_out(*refused);
  runs_->step_batch(true);
}
void HistoryTab::_redo_batch() {
  if (host_.renames_going()) return;
  if (auto refused = batch_step_refused(um_, false)) return carry_out(*refused);
  runs_->step_batch(false);
}

void HistoryTab::_restore_undo() {
  if (host_.renames_going()) return;
  const std::vector<std::string> selected = built() ? tree.call({"selection"}).strings() : std::vector<std::string>{};
  // Rows of an older history are a stale selection: nothing happens, as for a
  // row that maps to nothing.
  if (!selected.empty() && !rows_.current(um_)) {
    if (!building_) refresh();
    return;
  }
  if (selected.empty()) return carry_out(restore_selection(um_, 0, std::nullopt));
  if (const std::optional<RowTarget> target = mirror_->target_of(selected.front())) runs_->restore(*target);
}

void HistoryTab::_load_history_from_btn() { host_._load_history_file(); }

}  // namespace history
