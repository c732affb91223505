#include "filters/filter_builder.h"

#include <algorithm>
#include <utility>

#include "filters/filter_document.h"
#include "filters/logic.h"
#include "platform/log.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/recolour.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace filters {
namespace {

using tk::Obj;
using ui::str;

// Colours of the tab's own choosing, whatever the theme.
constexpr const char* kLogicLabelColour = "#4ec9b0";
constexpr const char* kHintColour = "#888";
constexpr const char* kTotalColour = "#aaa";
constexpr const char* kEditorButtonBg = "#5f3dc4";
constexpr const char* kPreviewBoxBg = "#152028";
constexpr const char* kPreviewBoxBorder = "#2a3d52";
constexpr const char* kPreviewTitleColour = "#6ca8e8";
constexpr const char* kPlaceholderColour = "#8a9aaa";
constexpr int kPreviewWidth = 720, kPreviewHeight = 210;
// The active-filter label wraps at this width, or at the tab's when narrower.
constexpr int kLogicWrap = 520;
// What the logic box and the preview canvas ask for across: they fill the
// tab's width anyway.
constexpr int kRequestedChars = 20, kRequestedWidth = 160;

ui::FileType filter_json() { return {std::string(kFilterFileType), {std::string(kFilterPattern)}}; }

}  // namespace

FilterBuilder::FilterBuilder(tk::Interp& in, const std::string& parent, FilterTab& model, FilterTabHost& host,
                             DiagramViews views)
    : in_(&in), model_(model), host_(host), views_(std::move(views)) {
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();
  frame = tk::Widget(in, in.new_path(parent, "builder"));
  in.call({"labelframe", frame.path(), "-text", tk::shown("Filters"), "-bg", str(c.builder_bg), "-fg", str(c.fg),
           "-font", in.font("Segoe UI", 9, "bold")});
  frame.pack({"-fill", "both", "-expand", 1, "-padx", 5, "-pady", 5});

  build_top_bar();
  build_logic_box();
  build_counts();
  _tab_preview_after_id.reset();
  build_preview();

  model_.set_view(this);
  if (model_.has_editor_filter()) {
    model_._update_logic_label();
    fill_logic_text(model_.editor_expr());
  }
  if (views_.editor_link) editor_ = views_.editor_link(in, model_, scope, frame.path());
  host_.add_theme_refresher(frame.path(), [g, this] {
    if (g) refresh_theme();
  });
  in.after(
      kFirstPreviewMs,
      [g, this] {
        if (g) refresh_tab_diagram_preview();
      },
      frame.path());
}

FilterBuilder::~FilterBuilder() {
  life_.end();
  editor_.reset();  // an editor open for the tab closes first
  model_.set_view(nullptr);
  if (frame && in_->exists(frame.path())) in_->try_call({"destroy", frame.path()});
}

// ------------------------------------------------------------------ building

void FilterBuilder::build_top_bar() {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();
  const auto run = [g, this](void (FilterBuilder::*fn)()) {
    return [g, this, fn] {
      if (g) (this->*fn)();
    };
  };
  // The bar asks for no width of its own: its controls go on one line where
  // the tab is wide enough, else the file and editor buttons on a second line
  // (fit_top_bar).
  top_bar_ = tk::Widget(in, frame.path() + ".top");
  in.call({"frame", top_bar_.path(), "-bg", str(c.builder_bg), "-width", 1, "-height", 1});
  top_bar_.pack({"-fill", "x", "-padx", 5, "-pady", 2});
  in.call({"pack", "propagate", top_bar_.path(), 0});
  const std::string bar = top_bar_.path() + ".state";
  const std::string files = top_bar_.path() + ".files";
  for (const std::string& f : {bar, files}) in.call({"frame", f, "-bg", str(c.builder_bg)});
  in.bind(top_bar_.path(), "<Configure>", [g, this] {
    if (g) fit_top_bar();
  });

  // The choice goes into the model as it is made; the model shows its own
  // changes here (show_scope).
  scope = in.var(Obj(model_.scope()), frame.path());
  scope.on_write([g, this] {
    if (g) model_.set_scope(scope.str());
  });
  scope_box = tk::Widget(in, bar + ".scope");
  in.call({"ttk::combobox", scope_box.path(), "-textvariable", scope.name(), "-state", "readonly", "-width", 18,
           "-values",
           Obj::list({std::string(kScopeFiles), std::string(kScopeFolders), std::string(kScopeBoth)})});
  scope_box.pack({"-side", "left", "-padx", Obj::list({0, 8})});

  const std::string font = in.font("Segoe UI", 9);
  const ui::Look state_look{ui::Paint::key("entry_bg"), ui::Paint::key("fg")};
  ui_undo_btn = ui::mk_btn(in, bar, "\u27F2 State", run(&FilterBuilder::_ui_undo_click), str(c.entry_bg), str(c.fg),
                           font, {{"state", "disabled"}, {"padx", 8}, {"pady", 3}});
  ui_redo_btn = ui::mk_btn(in, bar, "\u27F3 State", run(&FilterBuilder::_ui_redo_click), str(c.entry_bg), str(c.fg),
                           font, {{"state", "disabled"}, {"padx", 8}, {"pady", 3}});
  for (const tk::Widget& b : {ui_undo_btn, ui_redo_btn}) {
    ui::set_state_looks(in, b.path(), state_look, state_look);
    b.pack({"-side", "left", "-padx", 2});
  }
  save_btn = ui::mk_btn(in, files, "Save JSON", run(&FilterBuilder::save_json));
  save_btn.pack({"-side", "left", "-padx", 2});
  load_btn = ui::mk_btn(in, files, "Load JSON", run(&FilterBuilder::load_file));
  load_btn.pack({"-side", "left", "-padx", 2});
  editor_btn = ui::mk_btn(in, files, "\u26A1 Filter Editor", run(&FilterBuilder::_open_editor), kEditorButtonBg, "#fff");
  editor_btn.pack({"-side", "left", "-padx", 8});
  fit_top_bar();
}

void FilterBuilder::fit_top_bar() {
  tk::Interp& in = *in_;
  const std::string bar = top_bar_.path() + ".state";
  const std::string files = top_bar_.path() + ".files";
  const auto req = [&](const std::string& w, const char* what) { return in.call({"winfo", what, w}).to_int(); };
  const int width = req(top_bar_.path(), "width");
  const bool one_line = width <= 1 || width >= req(bar, "reqwidth") + req(files, "reqwidth");
  if (one_line == top_one_line_ && in.call({"winfo", "manager", files}).view() == "pack") return;
  top_one_line_ = one_line;
  in.call({"pack", "forget", bar, files});
  if (one_line) {
    in.call({"pack", bar, files, "-side", "left"});
    top_bar_.configure({"-height", std::max(req(bar, "reqheight"), req(files, "reqheight"))});
  } else {
    in.call({"pack", bar, files, "-side", "top", "-anchor", "w"});
    top_bar_.configure({"-height", req(bar, "reqheight") + req(files, "reqheight")});
  }
}

void FilterBuilder::build_logic_box() {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();
  const std::string bg = str(c.builder_bg);

  logic_lbl = ui::mk_lbl(in, frame.path(), kFirstLogicLabel, bg, kLogicLabelColour,
                         {{"font", in.font("Consolas", 9)}, {"anchor", "w"}, {"justify", "left"},
                          {"wraplength", kLogicWrap}});
  logic_lbl.pack({"-fill", "x", "-padx", 8, "-pady", Obj::list({2, 0})});

  const std::string box = frame.path() + ".logic";
  in.call({"frame", box, "-bg", bg});
  in.call({"pack", box, "-fill", "x", "-padx", 8, "-pady", Obj::list({4, 2})});
  // Shown whole where there is room; it asks for none (see build_counts).
  hint_lbl_ = ui::mk_lbl(in, box, kLogicHint, bg, kHintColour,
                         {{"font", in.font("Segoe UI", 8)}, {"width", 1}, {"anchor", "w"}, {"justify", "left"}});
  hint_lbl_.pack({"-anchor", "w", "-fill", "x"});

  logic_text = tk::Widget(in, box + ".text");
  // The box and the preview fill the tab's width; they ask for little of it,
  // so that the tab does not take room from the item list beside it.
  in.call({"text", logic_text.path(), "-height", 2, "-width", kRequestedChars, "-wrap", "word", "-bg", str(c.entry_bg), "-fg",
           str(c.fg), "-insertbackground", str(c.fg), "-font", in.font("Consolas", 10), "-relief", "flat", "-padx", 6,
           "-pady", 4, "-undo", 1, "-maxundo", -1, "-autoseparators", 1});
  logic_text.pack({"-fill", "x", "-pady", 2});
  bind_logic_keys();

  const std::string row = box + ".actions";
  in.call({"frame", row, "-bg", bg});
  in.call({"pack", row, "-fill", "x"});
  // White where it stands out on the theme's success colour, else black or
  // white; worked out again on a theme switch.
  const ui::Look apply_look{ui::Paint::key("success"), ui::Paint::readable_on("success", "#fff")};
  apply_btn = ui::mk_btn(
      in, row, "Apply logic",
      [g, this] {
        if (g) _apply_logic_expression();
      },
      str(c.success), apply_look.fg.resolve(), in.font("Segoe UI", 9, "bold"), {{"padx", 12}, {"pady", 4}});
  ui::set_state_looks(in, apply_btn.path(), apply_look, apply_look);
  apply_btn.pack({"-side", "left", "-padx", Obj::list({0, 6})});
  edit_btn = ui::mk_btn(
      in, row, "\u270F Edit diagram",
      [g, this] {
        if (g) _open_editor();
      },
      str(c.entry_bg), str(c.fg), in.font("Segoe UI", 9), {{"padx", 10}, {"pady", 4}});
  ui::set_state_looks(in, edit_btn.path(), {ui::Paint::key("entry_bg"), ui::Paint::key("fg")},
                      {ui::Paint::key("entry_bg"), ui::Paint::key("fg")});
  edit_btn.pack({"-side", "left", "-padx", 2});
  logic_status = ui::mk_lbl(in, row, "", bg, kHintColour,
                            {{"font", in.font("Segoe UI", 9)}, {"anchor", "w"}, {"justify", "left"}});
  logic_status.pack({"-side", "left", "-padx", 12});
  // Long texts wrap to the width the tab has rather than lose their ends.
  in.bind(hint_lbl_.path(), "<Configure>", [g, this] {
    if (g) fit_texts();
  });
}

void FilterBuilder::fit_texts() {
  tk::Interp& in = *in_;
  const auto width = [&](const tk::Widget& w) { return in.call({"winfo", "width", w.path()}).to_int(); };
  const auto req = [&](const tk::Widget& w) { return in.call({"winfo", "reqwidth", w.path()}).to_int(); };
  const int box = width(hint_lbl_);
  if (box <= 1) return;
  hint_lbl_.configure({"-wraplength", box});
  logic_lbl.configure({"-wraplength", std::min(kLogicWrap, std::max(box, 100))});
  // Beside the two buttons and the status's own padding.
  const int rest = box - req(apply_btn) - req(edit_btn) - 6 - 4 - 24;
  logic_status.configure({"-wraplength", std::max(rest, 100)});
}

void FilterBuilder::bind_logic_keys() {
  tk::Interp& in = *in_;
  const tk::Guard g = life_.guard();
  const std::string box = logic_text.path();
  const auto apply = [g, this](const tk::Event&) {
    if (g) _apply_logic_expression();
    return tk::Flow::stop;  // Enter never breaks the line
  };
  in.bind(box, "<Return>", apply);
  in.bind(box, "<Control-Return>", apply);
  tk::Interp* ip = &in;
  const auto redo = [ip, box](const tk::Event&) {
    ip->try_call({box, "edit", "redo"});  // nothing to redo: nothing happens
    return tk::Flow::stop;
  };
  in.bind(box, "<Control-y>", redo);
  in.bind(box, "<Control-Y>", redo);
  const auto select_all = [ip, box](const tk::Event&) {
    ip->call({box, "tag", "add", "sel", "1.0", "end - 1c"});
    return tk::Flow::stop;
  };
  in.bind(box, "<Control-a>", select_all);
  in.bind(box, "<Control-A>", select_all);
  const auto paste = [g, this, ip, box](const tk::Event&) {
    ip->call({"event", "generate", box, "<<Paste>>"});
    // The repaint is asked for once the pasted text is in.
    ip->after(
        1,
        [g, this] {
          if (g) _schedule_tab_preview();
        },
        frame.path());
    return tk::Flow::stop;
  };
  in.bind(box, "<Control-v>", paste);
  in.bind(box, "<Control-V>", paste);
  // A paste that would make the text longer than an expression may be never
  // reaches the box: laying out a megabyte on one line holds the window for
  // seconds. The status says why; the text stays as it was.
  const auto refuse_long = [g, this, ip, box](const char* selection) {
    return [g, this, ip, box, selection](const tk::Event&) {
      if (!g) return tk::Flow::stop;
      tk::Obj pasted;
      if (!ip->try_call({"selection", "get", "-displayof", box, "-selection", selection}, &pasted))
        return tk::Flow::go_on;  // nothing to paste: the box's own handling does nothing either
      const size_t have = static_cast<size_t>(ip->call({box, "count", "-chars", "1.0", "end-1c"}).to_int());
      if (have + platform::char_count(pasted.str()) <= kMaxExpressionText) return tk::Flow::go_on;
      show_status("\u26a0 " + too_long_message(), StatusColour::error);
      return tk::Flow::stop;
    };
  };
  in.bind(box, "<<Paste>>", refuse_long("CLIPBOARD"));
  in.bind(box, "<<PasteSelection>>", refuse_long("PRIMARY"));
  in.bind(box, "<Insert>", refuse_long("PRIMARY"));
  in.bind(box, "<KeyRelease>", [g, this](const tk::Event&) {
    if (g) _schedule_tab_preview();
    return tk::Flow::go_on;
  });
}

void FilterBuilder::build_counts() {
  tk::Interp& in = *in_;
  const std::string bg = str(ui::C().builder_bg);
  // The row asks for its height only: the tab's width comes from the pane
  // it lies in, and asking for the width of the counts would take it from the
  // item list beside the tab. The labels are placed by fit_counts.
  const std::string row = frame.path() + ".counts";
  in.call({"frame", row, "-bg", bg, "-width", 1});
  in.call({"pack", row, "-fill", "x", "-pady", 2});
  const CountLabels zero = count_labels({});
  const std::string bold = in.font("Segoe UI", 10, "bold");
  inc_lbl = ui::mk_lbl(in, row, zero.included, bg, {}, {{"font", bold}});
  ign_lbl = ui::mk_lbl(in, row, zero.ignored, bg, {}, {{"font", bold}});
  tot_lbl = ui::mk_lbl(in, row, zero.total, bg, kTotalColour, {{"font", in.font("Segoe UI", 9, "italic")}});
  counts_row_ = tk::Widget(in, row);
  fit_counts();
  in.bind(row, "<Configure>", [g = life_.guard(), this] {
    if (g) fit_counts();
  });
}

void FilterBuilder::fit_counts() {
  tk::Interp& in = *in_;
  const auto req = [&](const tk::Widget& w, const char* what) { return in.call({"winfo", what, w.path()}).to_int(); };
  const int width = req(counts_row_, "width");
  // The labels side by side, 20 apart after a margin of 5; one that would
  // run past the row's edge starts a new line (not before the row has a size
  // of its own).
  int x = 5, y = 0, line = 0;
  for (const tk::Widget* l : {&inc_lbl, &ign_lbl, &tot_lbl}) {
    const int w = req(*l, "reqwidth"), h = req(*l, "reqheight");
    if (x > 5 && width > 1 && x + w > width) {
      x = 5;
      y += line;
      line = 0;
    }
    in.call({"place", l->path(), "-x", x, "-y", y});
    x += w + 20;
    line = std::max(line, h);
  }
  counts_row_.configure({"-height", y + line});
}

void FilterBuilder::build_preview() {
  tk::Interp& in = *in_;
  preview_box = tk::Widget(in, frame.path() + ".preview");
  in.call({"frame", preview_box.path(), "-bg", kPreviewBoxBg, "-highlightbackground", kPreviewBoxBorder,
           "-highlightcolor", kPreviewBoxBorder, "-highlightthickness", 1});
  // Whatever height the tab has left goes to the preview.
  preview_box.pack({"-fill", "both", "-expand", 1, "-padx", 8, "-pady", Obj::list({2, 4})});
  preview_title_ = ui::mk_lbl(in, preview_box.path(), kPreviewTitle, kPreviewBoxBg, kPreviewTitleColour,
                              {{"font", in.font("Segoe UI", 9, "bold")}});
  preview_title_.pack({"-anchor", "w", "-padx", 6, "-pady", Obj::list({4, 0})});
  _tab_preview_cv = tk::Widget(in, preview_box.path() + ".canvas");
  const std::string bg = views_.canvas_background ? views_.canvas_background() : str(ui::C().bg);
  in.call({"canvas", _tab_preview_cv.path(), "-bg", bg, "-height", kPreviewHeight, "-width", kRequestedWidth,
           "-highlightthickness", 0, "-highlightbackground", str(ui::C().bg)});
  _tab_preview_cv.pack({"-fill", "both", "-expand", 1, "-padx", 4, "-pady", Obj::list({0, 6})});
  if (views_.bind_preview) views_.bind_preview(in, _tab_preview_cv.path());
  // The placeholder stays in the middle of the canvas at whatever size the
  // layout gives it, however late that comes.
  in.bind(_tab_preview_cv.path(), "<Configure>", [g = life_.guard(), this] {
    if (g && placeholder_shown_) draw_placeholder();
  });
}

// ------------------------------------------------------------------ commands

void FilterBuilder::save_json() {
  ui::FileRequest request;
  request.default_extension = std::string(kFilterExtension);
  request.types = {filter_json(), {"All", {"*.*"}}};
  const std::string path = ui::dialogs().save_file(request);
  if (path.empty()) return;
  if (const std::optional<std::string> error = model_.save_json(path))
    ui::dialogs().show_error(std::string(kSaveErrorTitle), *error);
}

void FilterBuilder::load_file() {
  ui::FileRequest request;
  request.types = {filter_json()};
  const std::string path = ui::dialogs().open_file(request);
  if (path.empty()) return;
  if (const std::optional<std::string> error = model_.load_file(path)) {
    platform::log_error(load_error_line(path, *error));
    ui::dialogs().show_error(std::string(kLoadErrorTitle), *error);
  }
}

void FilterBuilder::_open_editor() {
  if (editor_) editor_->open();
}

std::string FilterBuilder::typed_text() const { return logic_text.call({"get", "1.0", "end-1c"}).str(); }

void FilterBuilder::_apply_logic_expression() { model_._apply_logic_expression(typed_text()); }

void FilterBuilder::set_state_buttons(bool can_undo, bool can_redo) {
  ui::set_button_enabled(*in_, ui_undo_btn.path(), can_undo);
  ui::set_button_enabled(*in_, ui_redo_btn.path(), can_redo);
}

void FilterBuilder::_clear_editor_from_tab() {
  if (!model_.has_editor_filter()) return;
  const tk::Guard g = life_.guard();
  const bool yes = ui::dialogs().ask_yes_no(std::string(kClearTitle), std::string(kClearQuestion));
  if (g && yes) model_.clear_editor_filter();
}

void FilterBuilder::_open_pretty_logic_view() {
  tk::Interp& in = *in_;
  const std::optional<Json> diagram = model_.diagram_to_show(model_.diagram_state().is_null() ? typed_text() : "");
  const std::string parent = in.call({"winfo", "toplevel", frame.path()}).str();
  if (!diagram || !views_.show_pretty_view) {
    ui::dialogs().show_info(std::string(kNoDiagramTitle), std::string(kNoDiagramText), parent);
    return;
  }
  views_.show_pretty_view(in, parent, *diagram, std::string(kPrettyViewTitle),
                          [g = life_.guard(), this](const Json& state) {
                            if (g) _apply_pretty_layout_from_tab(state);
                          });
}

// ------------------------------------------------------------------ quick preview

void FilterBuilder::_schedule_tab_preview() {
  if (_tab_preview_after_id) in_->cancel(*_tab_preview_after_id);
  _tab_preview_after_id = in_->after(
      kPreviewDebounceMs,
      [g = life_.guard(), this] {
        if (g) _run_tab_preview();
      },
      frame.path());
}

void FilterBuilder::_run_tab_preview() {
  _tab_preview_after_id.reset();
  refresh_tab_diagram_preview();
}

void FilterBuilder::refresh_tab_diagram_preview() {
  tk::Interp& in = *in_;
  ++paints_;
  _tab_preview_cv.call({"delete", "all"});
  placeholder_shown_ = false;
  // The typed text is read only when no diagram is stored: it is not drawn then.
  const std::optional<Json> diagram = model_.diagram_to_show(model_.diagram_state().is_null() ? typed_text() : "");
  if (diagram && views_.paint_preview && views_.paint_preview(in, _tab_preview_cv.path(), *diagram)) return;
  draw_placeholder();
}

void FilterBuilder::draw_placeholder() {
  tk::Interp& in = *in_;
  const tk::Widget& cv = _tab_preview_cv;
  _tab_preview_cv.call({"delete", "all"});
  placeholder_shown_ = true;
  // In the middle of the canvas as it is shown (a drawing before may have
  // moved the view), wrapped to fit it; before it is shown, in the middle of
  // its requested size.
  const int shown_w = in.call({"winfo", "width", cv.path()}).to_int();
  const int shown_h = in.call({"winfo", "height", cv.path()}).to_int();
  const int w = shown_w > 1 ? shown_w : kPreviewWidth;
  const int h = shown_h > 1 ? shown_h : kPreviewHeight;
  cv.configure({"-scrollregion", ""});
  cv.call({"xview", "moveto", 0});
  cv.call({"yview", "moveto", 0});
  cv.call({"create", "text", w / 2, h / 2, "-text", tk::shown(kPreviewPlaceholder), "-fill", kPlaceholderColour,
           "-font", in.font("Segoe UI", 10), "-justify", "center", "-width", std::max(120, std::min(560, w - 24))});
}

// ------------------------------------------------------------------ look

void FilterBuilder::colour_own_widgets() {
  const ui::ColourTable& c = ui::C();
  const std::string bg = str(c.builder_bg);
  frame.configure({"-bg", bg, "-fg", str(c.fg)});
  for (const tk::Widget& l : {logic_lbl, hint_lbl_, logic_status, inc_lbl, ign_lbl, tot_lbl})
    l.configure({"-bg", bg});
  for (const tk::Widget& l : {inc_lbl, ign_lbl}) l.configure({"-fg", str(c.fg)});
  if (status_colour_) logic_status.configure({"-fg", str(c.get_or(colour_key(*status_colour_), c.fg))});
  logic_text.configure({"-bg", str(c.entry_bg), "-fg", str(c.fg), "-insertbackground", str(c.fg)});
  preview_box.configure({"-bg", kPreviewBoxBg});
  preview_title_.configure({"-bg", kPreviewBoxBg});
  _tab_preview_cv.configure(
      {"-bg", views_.canvas_background ? views_.canvas_background() : str(c.bg), "-highlightthickness", 0});
}

void FilterBuilder::refresh_theme() {
  ui::update_theme_recursive(*in_, frame.path());
  colour_own_widgets();
  refresh_tab_diagram_preview();
}

// ------------------------------------------------------------------ FilterTabView

void FilterBuilder::show_scope(const std::string& text) {
  if (scope.str() != text) scope.set(Obj(text));
}

void FilterBuilder::fill_logic_text(const std::string& text) {
  logic_text.call({"delete", "1.0", "end"});
  if (!text.empty()) logic_text.call({"insert", "1.0", text});
}

void FilterBuilder::show_status(const std::string& text, std::optional<StatusColour> colour) {
  logic_status.configure({"-text", tk::shown(text)});
  if (colour) {
    status_colour_ = colour;
    const ui::ColourTable& c = ui::C();
    logic_status.configure({"-fg", str(c.get_or(colour_key(*colour), c.fg))});
  }
}

void FilterBuilder::show_logic_label(const LogicLabel& label) {
  logic_lbl.configure({"-text", tk::shown(label.text), "-fg", label.colour});
}

void FilterBuilder::show_counts(const CountLabels& labels) {
  inc_lbl.configure({"-text", tk::shown(labels.included)});
  ign_lbl.configure({"-text", tk::shown(labels.ignored)});
  tot_lbl.configure({"-text", tk::shown(labels.total)});
  fit_counts();
}

}  // namespace filters
