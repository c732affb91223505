/*
 * Runs the single open diagram editor: its window and bars, the canvas drawing, zooming, undo and
 * the expression entry. Edits change the model, then the drawing is renewed from it and the
 * history is told. A full redraw notes which canvas items stand for which node and wire and where
 * they were drawn; selection, dragging and panel edits use these notes to touch a few items,
 * falling back to a full redraw or to moving node by node when the notes do not match. Callbacks
 * from Tk may outlive the editor, so they go through a life guard and a check that the window is
 * open.
 */
#include "diagram/editor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "diagram/colours.h"
#include "diagram/expr_text.h"
#include "diagram/layout.h"
#include "diagram/paint.h"
#include "diagram/paint_tk.h"
#include "diagram/palette.h"
#include "diagram/pretty_view.h"
#include "diagram/view_math.h"
#include "filters/logic.h"
#include "filters/predicate.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/icon.h"
#include "ui/recolour.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace diagram {
namespace {

using tk::Obj;

using ui::str;

// Whether a saved diagram is there to restore: not null, not an empty record.
bool holds_diagram(const std::optional<DiagramState>& state) {
  // Any other value, even one that is no record, counts as present and is left to _restore_diagram
  // to accept or refuse.
  return state && !state->is_null() && !(state->is_object() && state->empty());
}

}  // namespace

// ------------------------------------------------------------------ life

std::shared_ptr<FilterDiagramEditor>& FilterDiagramEditor::_instance() {
  // Holds the shared reference that keeps the editor alive between events. The window's destroy
  // handler drops it, so code that closes the window needs a reference of its own if it goes on
  // using the editor.
  static std::shared_ptr<FilterDiagramEditor> instance;
  return instance;
}

FilterDiagramEditor::FilterDiagramEditor(tk::Interp& in, EditorHost& host)
    : history([ip = &in]() -> std::optional<std::string> {
        // The history asks this which kind of widget has the keyboard focus. No focus, or a focus
        // path whose window is already gone, gives no answer. The callback holds the interpreter
        // rather than the editor.
        const std::string focus = ip->call({"focus"}).str();
        if (focus.empty() || !ip->exists(focus)) return std::nullopt;
        return ip->call({"winfo", "class", focus}).str();
      }),
      in_(&in),
      host_(&host) {}

FilterDiagramEditor::~FilterDiagramEditor() = default;

void FilterDiagramEditor::close_for(const EditorHost& host) {
  // An editor opened by another host is left alone. The local copy of the shared pointer keeps the
  // object alive while closing drops the instance.
  if (const auto ed = _instance(); ed && ed->host_ == &host) ed->_on_editor_close();
}

std::shared_ptr<FilterDiagramEditor> FilterDiagramEditor::open(tk::Interp& in, EditorHost& host) {
  // One editor at a time: the open one goes, without its close handler.
  if (const auto old = _instance()) {
    // A window that fails to go must not prevent the new editor from opening, so errors end here.
    // `old` keeps the object alive while its destroy handler lets go of the instance.
    try {
      if (old->is_open()) old->win.destroy();
    } catch (const std::exception&) {
    }
  }
  std::shared_ptr<FilterDiagramEditor> ed(new FilterDiagramEditor(in, host));
  // Set before the window is built, because the destroy handler and the failure path below both
  // compare the instance with this editor.
  _instance() = ed;
  try {
    ed->_build(host.parent_window());
  } catch (...) {
    // No half-built window stays behind as the open editor.
    if (_instance() == ed) _instance().reset();
    if (ed->win) in.try_call({"destroy", ed->win.path()});
    throw;
  }
  return ed;
}

// ------------------------------------------------------------------ window

void FilterDiagramEditor::_build(const std::string& parent) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  win = tk::Widget(in, in.new_path(parent, "diagrameditor"));
  in.call({"toplevel", win.path(), "-bg", str(c.bg)});
  in.on_destroy(win.path(), [g = life_.guard(), this] {
    if (!g) return;
    // Set before the instance is released, since no member may be touched after that.
    destroyed_ = true;
    // Letting go of the editor may destroy this object: nothing after.
    if (_instance().get() == this) _instance().reset();
  });
  in.call({"wm", "title", win.path(), kEditorTitle});
  ui::set_window_icon(in, win.path());
  in.call({"wm", "geometry", win.path(), std::to_string(kEditorWidth) + "x" + std::to_string(kEditorHeight)});
  in.call({"wm", "protocol", win.path(), "WM_DELETE_WINDOW",
           in.command(guarded([](FilterDiagramEditor& ed) { ed._on_editor_close(); }), win.path())});

  // The bars' names hold "header": the recolouring walk of a theme switch,
  // which runs after this window's own recolouring, gives them the header
  // colour they are made with.
  exprbar_ = win.path() + ".exprheader";
  in.call({"frame", exprbar_});
  // The packer serves widgets in the order they are packed. With both bars ahead of the main area,
  // a shrinking window takes its space from the canvas and the bars keep their height.
  in.call({"pack", exprbar_, "-side", "bottom", "-fill", "x"});
  toolbar_ = win.path() + ".header";
  in.call({"frame", toolbar_, "-pady", 4});
  in.call({"pack", toolbar_, "-side", "top", "-fill", "x"});
  main_ = win.path() + ".main";
  in.call({"frame", main_});
  in.call({"pack", main_, "-side", "top", "-fill", "both", "-expand", 1});
  palette = tk::Widget(in, main_ + ".palette");
  in.call({"frame", palette.path(), "-width", kPaletteWidth});
  palette.pack({"-side", "left", "-fill", "y"});
  // Without this the frame would shrink or grow to fit its buttons and its set width would have no
  // effect. The properties column gets the same treatment below, so that changing its contents
  // does not shift the canvas.
  in.call({"pack", "propagate", palette.path(), 0});
  _prop_frame = tk::Widget(in, main_ + ".props");
  in.call({"frame", _prop_frame.path(), "-width", kPropsWidth});
  _prop_frame.pack({"-side", "right", "-fill", "y"});
  in.call({"pack", "propagate", _prop_frame.path(), 0});
  canvasbox_ = main_ + ".canvasbox";
  in.call({"frame", canvasbox_});
  in.call({"pack", canvasbox_, "-side", "left", "-fill", "both", "-expand", 1});
  cv = tk::Widget(in, canvasbox_ + ".canvas");
  const std::string sbh = canvasbox_ + ".sbh", sbv = canvasbox_ + ".sbv";
  in.call({"ttk::scrollbar", sbh, "-orient", "horizontal", "-command", Obj::list({cv.path(), "xview"})});
  in.call({"ttk::scrollbar", sbv, "-orient", "vertical", "-command", Obj::list({cv.path(), "yview"})});
  in.call({"canvas", cv.path(), "-bd", 0, "-highlightthickness", 0, "-highlightbackground", str(ui::C().bg), "-scrollregion",
           Obj::list({-SCROLL, -SCROLL, SCROLL, SCROLL}), "-xscrollcommand", Obj::list({sbh, "set"}),
           "-yscrollcommand", Obj::list({sbv, "set"})});
  // Both scrollbars are packed ahead of the canvas, which then expands into what they leave.
  in.call({"pack", sbh, "-side", "bottom", "-fill", "x"});
  in.call({"pack", sbv, "-side", "right", "-fill", "y"});
  cv.pack({"-side", "left", "-fill", "both", "-expand", 1});

  // Must exist before _build_bars, whose entry is tied to it. It belongs to the window rather than
  // to the entry, so the text survives when the bars are made again.
  expr_var = in.var("", win.path());
  _colour_frames();
  _build_bars();
  _build_props_panel();
  // DejaVu Sans, which stands in for Segoe UI, runs wider: the window grows
  // towards the toolbar's width, as far as the screen allows, rather than
  // squeeze the Scope box.
  in.update_idletasks();
  const int need = in.call({"winfo", "reqwidth", toolbar_}).to_int();
  const int screen = in.call({"winfo", "screenwidth", win.path()}).to_int();
  // A toolbar asking for 1500 on a screen 1366 wide gives 1366. The window is resized when that
  // exceeds kEditorWidth and otherwise keeps its default size.
  if (const int width = std::min(need, screen); width > kEditorWidth)
    in.call({"wm", "geometry", win.path(), std::to_string(width) + "x" + std::to_string(kEditorHeight)});

  _bind_events();
  in.bind(toolbar_, "<Configure>", guarded([](FilterDiagramEditor& ed) { ed._fit_toolbar(); }));
  // The first view depends on the canvas's real size, which is not known until the window has been
  // laid out; loading the diagram therefore waits.
  in.after(kPostRenderDelay, guarded([](FilterDiagramEditor& ed) { ed._post_render_init(); }), win.path());
}

// Colours the frames that last as long as the window. Their contents are replaced by _build_bars
// and _build_props_panel, so a theme switch needs all three.
void FilterDiagramEditor::_colour_frames() {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const std::string& BG = editor_colours().BG;
  win.configure({"-bg", str(c.bg)});
  for (const std::string& f : {exprbar_, toolbar_}) in.call({f, "configure", "-bg", str(c.header_bg)});
  for (const std::string& f : {main_, palette.path(), _prop_frame.path()}) in.call({f, "configure", "-bg", str(c.bg)});
  in.call({canvasbox_, "configure", "-bg", BG});
  cv.configure({"-bg", BG});
}

// Serves both the first build and a theme switch. Old children go first because the new widgets
// reuse fixed path names such as ".expr" and ".zoom". Each builder then points the widget members
// at the new widgets, so paths kept from before a rebuild are stale.
void FilterDiagramEditor::_build_bars() {
  tk::Interp& in = *in_;
  for (const std::string& bar : {exprbar_, toolbar_, palette.path()})
    for (const std::string& child : in.call({"winfo", "children", bar}).strings()) in.call({"destroy", child});
  _build_expr_bar(exprbar_);
  _build_toolbar(toolbar_);
  _build_palette(palette.path());
}

void FilterDiagramEditor::_build_expr_bar(const std::string& bar) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  ui::mk_lbl(in, bar, "Expression:", str(c.header_bg), str(c.accent), {{"font", in.font("Segoe UI", 9, "bold")}})
      .pack({"-side", "left", "-padx", 8, "-pady", 6});
  expr_entry = tk::Widget(in, bar + ".expr");
  // As wide as the bar allows, with room left for the status after it.
  in.call({"entry", expr_entry.path(), "-textvariable", expr_var.name(), "-width", 40, "-bg", str(c.entry_bg), "-fg",
           str(c.fg), "-insertbackground", str(c.fg), "-font", in.font("Consolas", 11)});
  expr_entry.pack({"-side", "left", "-fill", "x", "-expand", 1, "-padx", 4, "-ipady", 4});
  // Return adds nodes for the names typed; mere typing changes the status alone.
  in.bind(expr_entry.path(), "<Return>", guarded([](FilterDiagramEditor& ed) { ed._expr_enter(); }));
  expr_status = ui::mk_lbl(in, bar, "", str(c.header_bg), str(c.success), {{"font", in.font("Consolas", 9)}});
  expr_status.pack({"-side", "left", "-padx", 8});
}

// Widgets packed to the right line up from the outer edge inwards, so the code order is the
// reverse of the screen order: Apply is packed first and stands rightmost, with X Clear Filter to
// its left. Title, scope and hint are packed from the left and are the ones _fit_toolbar may move
// to a second row.
void FilterDiagramEditor::_build_toolbar(const std::string& bar) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const std::string hbg = str(c.header_bg), bbg = str(c.button_bg), bfg = str(c.button_fg);
  const auto on = [this](auto fn) { return guarded(fn); };
  // The text colour is worked out from the button's own background, so that coloured buttons such
  // as Apply stay readable in each theme.
  const auto button = [&](const std::string& parent, std::string_view text, std::function<void()> cmd,
                          const std::string& bg, std::optional<std::string> font, int padx, int pady) {
    return ui::mk_btn(in, parent, text, std::move(cmd), bg, ui::readable_on(bg, bfg), std::move(font),
                      {{"padx", padx}, {"pady", pady}});
  };
  const std::string small = in.font("Segoe UI", 8);

  title_lbl_ = ui::mk_lbl(in, bar, kEditorTitle, hbg, str(c.accent), {{"font", in.font("Segoe UI", 12, "bold")}}).path();
  in.call({"pack", title_lbl_, "-side", "left", "-padx", 12});
  button(bar, "Apply", on([](FilterDiagramEditor& ed) { ed._apply(); }), str(c.success),
         in.font("Segoe UI", 10, "bold"), 14, 4)
      .pack({"-side", "right", "-padx", 8});
  button(bar, "X Clear Filter", on([](FilterDiagramEditor& ed) { ed._clear(); }), str(c.error), {}, 10, 4)
      .pack({"-side", "right", "-padx", 4});
  button(bar, "Clear All", on([](FilterDiagramEditor& ed) { ed._clear_all(); }), bbg, {}, 10, 4)
      .pack({"-side", "right", "-padx", 4});
  button(bar, "Auto Arrange", on([](FilterDiagramEditor& ed) { ed._auto_arrange(); }), bbg, {}, 10, 4)
      .pack({"-side", "right", "-padx", 4});

  const std::string zoom = bar + ".zoom";
  in.call({"frame", zoom, "-bg", hbg});
  in.call({"pack", zoom, "-side", "right", "-padx", 6});
  ui::mk_lbl(in, zoom, "Zoom", hbg, str(c.tree_fg), {{"font", small}}).pack({"-side", "left", "-padx", Obj::list({0, 2})});
  _zoom_entry = tk::Widget(in, zoom + ".entry");
  in.call({"entry", _zoom_entry.path(), "-width", 5, "-bg", str(c.entry_bg), "-fg", str(c.fg), "-insertbackground",
           str(c.fg), "-font", in.font("Consolas", 9)});
  _zoom_entry.call({"insert", 0, zoom_entry_percent(_zoom)});
  _zoom_entry.pack({"-side", "left", "-padx", 1});
  // Stops the event even when nothing is applied, so Return in this entry never reaches bindings
  // further out.
  in.bind(_zoom_entry.path(), "<Return>", [g = life_.guard(), this](const tk::Event&) {
    if (g && is_open()) _zoom_apply_entry();
    return tk::Flow::stop;
  });
  button(zoom, "Set", on([](FilterDiagramEditor& ed) { ed._zoom_apply_entry(); }), bbg, small, 5, 2)
      .pack({"-side", "left", "-padx", 2});
  button(zoom, "100%", on([](FilterDiagramEditor& ed) { ed._zoom_reset_100(); }), bbg, small, 6, 2)
      .pack({"-side", "left", "-padx", 2});
  ui::mk_lbl(in, zoom, "%", hbg, str(c.tree_fg), {{"font", small}}).pack({"-side", "left", "-padx", 1});

  // The inverse of the "+" factor, so one press of each returns to the earlier zoom as long as
  // neither meets the zoom limits.
  button(bar, "\u2212", on([](FilterDiagramEditor& ed) { ed._zoom_mul(1 / kZoomButtonStep); }), bbg, {}, 6, 4)
      .pack({"-side", "right", "-padx", 1});
  _zoom_lbl = ui::mk_lbl(in, bar, zoom_percent(_zoom) + "%", hbg, str(c.tree_fg), {{"font", small}});
  _zoom_lbl.pack({"-side", "right", "-padx", 2});
  button(bar, "+", on([](FilterDiagramEditor& ed) { ed._zoom_mul(kZoomButtonStep); }), bbg, {}, 6, 4)
      .pack({"-side", "right", "-padx", 1});
  button(bar, "Fit", on([](FilterDiagramEditor& ed) { ed._fit_view(); }), bbg, {}, 10, 4)
      .pack({"-side", "right", "-padx", 3});
  button(bar, "\U0001F3A8 Pretty View", on([](FilterDiagramEditor& ed) { ed._preview_popup(); }), bbg, {}, 10, 4)
      .pack({"-side", "right", "-padx", 4});
  button(bar, "Help", on([](FilterDiagramEditor& ed) { ed._help(); }), bbg, {}, 10, 4)
      .pack({"-side", "right", "-padx", 4});

  const std::string scope = scope_group_ = bar + ".scope";
  in.call({"frame", scope, "-bg", hbg});
  in.call({"pack", scope, "-side", "left", "-padx", 10});
  ui::mk_lbl(in, scope, "Scope:", hbg, str(c.accent), {{"font", in.font("Segoe UI", 9, "bold")}})
      .pack({"-side", "left", "-padx", Obj::list({0, 4})});
  scope_box = tk::Widget(in, scope + ".box");
  // Tied to the host's own variable: a choice takes effect in the host at once, without Apply, and
  // is no part of the diagram or its undo history.
  in.call({"ttk::combobox", scope_box.path(), "-textvariable", host_->scope_variable().name(), "-state", "readonly",
           "-width", 17, "-values",
           Obj::list({std::string(filters::kScopeFiles), std::string(filters::kScopeFolders), std::string(filters::kScopeBoth)})});
  scope_box.pack({"-side", "left"});
  const std::string hint = "  Pan: right/mid drag \u00b7 Ctrl+wheel zoom \u00b7 Ctrl+Z/Y undo/redo";
  hint_lbl_ =
      ui::mk_lbl(in, bar, hint, hbg, str(c.tree_fg), {{"font", small}, {"anchor", "w"}, {"justify", "left"}}).path();
  // Measured now, while the hint is not wrapped. _fit_toolbar needs this full width and _wrap_hint
  // the difference between the two; measured later, a wrapped hint would report less.
  hint_width_ = in.call({"winfo", "reqwidth", hint_lbl_}).to_int();
  hint_text_width_ = in.call({"font", "measure", small, tk::shown(hint)}).to_int();
  in.call({"pack", hint_lbl_, "-side", "left", "-padx", 8, "-fill", "x", "-expand", 1});
  in.bind(hint_lbl_, "<Configure>", guarded([](FilterDiagramEditor& ed) { ed._wrap_hint(); }));

  // A second row under the buttons for the title, the scope and the hint,
  // used while the window is too narrow for one row.
  toolbar_row2_ = bar + ".row2";
  in.call({"frame", toolbar_row2_, "-bg", hbg});
  // A rebuilt bar starts in one row, with the new second row not yet packed, so the flag must say
  // so before the first fit.
  toolbar_two_rows_ = false;
  _fit_toolbar();
  // Frames know their size once their contents are arranged: once more then.
  in.idle(guarded([](FilterDiagramEditor& ed) { ed._fit_toolbar(); }), win.path());
}

void FilterDiagramEditor::_fit_toolbar() {
  // During a rebuild the stored path can still name the destroyed row, hence the check that it
  // exists.
  if (!is_open() || toolbar_row2_.empty() || !in_->exists(toolbar_row2_)) return;
  tk::Interp& in = *in_;
  // What one row needs: every widget of the bar with its padding, the hint
  // at its unwrapped width. The same sum in either arrangement, so that the
  // choice cannot flip back and forth.
  const auto padding = [&](const std::string& w) {
    // Tk reports -padx as one number for both sides or as a pair. A value of 8 counts 16, while a
    // pair of 0 and 4 counts 4.
    int pad = 0;
    const auto info = in.call({"pack", "info", w}).elements();
    for (size_t i = 0; i + 1 < info.size(); i += 2)
      if (info[i].view() == "-padx") {
        const auto sides = info[i + 1].elements();
        for (const tk::Obj& side : sides) pad += side.to_int();
        if (sides.size() == 1) pad *= 2;
      }
    return pad;
  };
  int need = 0;
  for (const std::string& row : {toolbar_, toolbar_row2_})
    for (const std::string& w : in.call({"pack", "slaves", row}).strings()) {
      // The row's contents are summed on their own pass; counting the row as well would count them
      // twice.
      if (w == toolbar_row2_) continue;
      need += (w == hint_lbl_ ? hint_width_ : in.call({"winfo", "reqwidth", w}).to_int()) + padding(w);
    }
  const int width = in.call({"winfo", "width", toolbar_}).to_int();
  // A width of 1 is what Tk reports before the first layout and says nothing about the room, so
  // the bar stays in one row until then. With a need of 1300, a width of 1299 gives two rows and
  // 1300 gives one.
  const bool two = width > 1 && width < need;
  // Packing again could bring another <Configure> event; leaving when nothing changes ends that
  // chain.
  if (two == toolbar_two_rows_) return;
  toolbar_two_rows_ = two;
  if (two) {
    // First in the packing order, so that the row spans the whole bar.
    const auto slaves = in.call({"pack", "slaves", toolbar_}).strings();
    in.call({"pack", toolbar_row2_, "-in", toolbar_, "-side", "bottom", "-fill", "x", "-before", slaves.front()});
  }
  // Made before the row, they are raised over it to be seen in it.
  for (const std::string& w : {title_lbl_, scope_group_, hint_lbl_}) {
    in.call({"pack", "configure", w, "-in", two ? toolbar_row2_ : toolbar_, "-side", "left"});
    in.call({"raise", w});
  }
  // Taken away after its three widgets have moved back to the main row.
  if (!two) in.call({"pack", "forget", toolbar_row2_});
}

void FilterDiagramEditor::_wrap_hint() {
  if (!is_open() || hint_lbl_.empty() || !in_->exists(hint_lbl_)) return;
  // The hint takes the room left to it and wraps its text to that width.
  const int width = in_->call({"winfo", "width", hint_lbl_}).to_int();
  if (width <= 1) return;
  // The part of the label's width that is not text. With a full width of 420 and a text of 412 it
  // is 8: a label 300 wide wraps at 292, one of 420 or more does not wrap (0), and one of 30 wraps
  // at the floor of 40.
  const int chrome = hint_width_ - hint_text_width_;
  const int wrap = width >= hint_width_ ? 0 : std::max(40, width - chrome);
  // Setting the wrap length can change the label's size and call this handler again, so an equal
  // value is not written.
  if (wrap != in_->call({hint_lbl_, "cget", "-wraplength"}).to_int()) in_->call({hint_lbl_, "configure", "-wraplength", wrap});
}

void FilterDiagramEditor::_build_palette(const std::string& frame) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const std::string bg = str(c.bg), rule_fg = str(c.tree_fg);
  ui::mk_lbl(in, frame, "ADD NODE", bg, str(c.accent), {{"font", in.font("Segoe UI", 9, "bold")}})
      .pack({"-pady", Obj::list({12, 6})});
  ui::mk_lbl(in, frame, box_rule(13), bg, rule_fg).pack();
  // One width and one font for every node button.
  const std::string font = in.font("Segoe UI", 9);
  for (PaletteEntry& e : palette_entries(filters::local_today())) {
    if (e.type == "sep") {
      ui::mk_lbl(in, frame, e.label, bg, rule_fg).pack({"-pady", 4});
      continue;
    }
    // Used without a check below: each palette type other than "sep" needs its colours in
    // editor_colours().
    const NodeColours* nc = editor_colours().node(e.type);
    // Moved out of the temporary palette list; the button's command keeps its own copy, so each
    // press starts from the same settings.
    const Json data = std::move(e.data);
    const std::string type = e.type;
    ui::mk_btn(in, frame, e.label, guarded([type, data](FilterDiagramEditor& ed) { ed._palette_add(type, data); }),
               nc->header, ui::readable_on(nc->header, nc->text), font, {{"width", 15}})
        .pack({"-fill", "x", "-padx", 8, "-pady", 2});
  }
  ui::mk_lbl(in, frame, box_rule(13), bg, rule_fg).pack({"-pady", 4});
  ui::mk_lbl(in, frame, "Drag nodes\nConnect ports\nRight-drag=pan\nDel=delete", bg, rule_fg,
             {{"font", in.font("Segoe UI", 8)}, {"justify", "left"}})
      .pack({"-padx", 10, "-pady", 4});
}

// Rebuilds the whole column and leaves it showing no node. A caller that has a selection must
// follow with _show_selection, as refresh_theme does.
void FilterDiagramEditor::_build_props_panel() {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  for (const std::string& child : in.call({"winfo", "children", _prop_frame.path()}).strings())
    in.call({"destroy", child});
  ui::mk_lbl(in, _prop_frame.path(), "PROPERTIES", str(c.bg), str(c.accent), {{"font", in.font("Segoe UI", 9, "bold")}})
      .pack({"-pady", Obj::list({12, 4})});
  ui::mk_lbl(in, _prop_frame.path(), box_rule(17), str(c.bg), str(c.tree_fg)).pack();
  _props_inner = tk::Widget(in, _prop_frame.path() + ".inner");
  in.call({"frame", _props_inner.path(), "-bg", str(c.bg)});
  _props_inner.pack({"-fill", "both", "-expand", 1, "-padx", 8, "-pady", 4});
  _show_props(std::nullopt);
}

void FilterDiagramEditor::_bind_events() {
  tk::Interp& in = *in_;
  const tk::Guard g = life_.guard();
  // A key or mouse handler on this editor while it lives and its window is open.
  const auto handler = [g, this](tk::Flow (FilterDiagramEditor::*fn)()) {
    // When the editor is gone the key is passed on rather than swallowed.
    return [g, this, fn](const tk::Event&) { return g && is_open() ? (this->*fn)() : tk::Flow::go_on; };
  };
  const std::string& w = win.path();
  // Tk also offers the window's bindings the keys pressed in the widgets inside it, the text
  // entries included. The handlers therefore have to ask whether the focused widget should keep
  // the key.
  for (const char* key : {"<Delete>", "<BackSpace>"}) in.bind(w, key, handler(&FilterDiagramEditor::_on_delete_key));
  // Both letter cases are bound because Caps Lock changes the key's name. Ctrl+Shift+Z also fits
  // the capital form, but Tk prefers the more specific binding, so it reaches redo below.
  for (const char* key : {"<Control-Key-z>", "<Control-Key-Z>"})
    in.bind(w, key, handler(&FilterDiagramEditor::_on_win_undo));
  for (const char* key : {"<Control-Key-y>", "<Control-Key-Y>", "<Control-Shift-Key-Z>"})
    in.bind(w, key, handler(&FilterDiagramEditor::_on_win_redo));

  // The mouse on the canvas. Items have no bindings of their own: each
  // handler finds what is under the pointer, so that one press makes one
  // decision.
  const auto mouse = [g, this](void (FilterDiagramEditor::*fn)(const tk::Event&)) {
    return [g, this, fn](const tk::Event& e) {
      if (g && is_open()) (this->*fn)(e);
      return tk::Flow::go_on;
    };
  };
  const struct {
    const char* sequence;
    void (FilterDiagramEditor::*fn)(const tk::Event&);
  } buttons[] = {
      {"<ButtonPress-1>", &FilterDiagramEditor::_on_ldown}, {"<B1-Motion>", &FilterDiagramEditor::_on_lmove},
      {"<ButtonRelease-1>", &FilterDiagramEditor::_on_lup}, {"<ButtonPress-3>", &FilterDiagramEditor::_on_rdown},
      {"<B3-Motion>", &FilterDiagramEditor::_on_rmove},     {"<ButtonRelease-3>", &FilterDiagramEditor::_on_rup},
      {"<ButtonPress-2>", &FilterDiagramEditor::_on_mdown}, {"<B2-Motion>", &FilterDiagramEditor::_on_mmove},
      {"<ButtonRelease-2>", &FilterDiagramEditor::_on_mup},
  };
  for (const auto& b : buttons) in.bind(cv.path(), b.sequence, mouse(b.fn));

  // Every edit of the expression entry shows whether the typed text parses.
  expr_var.on_write(guarded([](FilterDiagramEditor& ed) { ed._typed_expr_changed(); }));

  // The canvas: the wheel (Ctrl zooms, Shift scrolls sideways), and the
  // keyboard focus when the pointer comes in, so that Delete and Ctrl+Z act
  // on the diagram.
  in.bind_wheel(cv.path(), [g, this](const tk::Wheel& wh) {
    return g && is_open() ? _on_cv_wheel(wh) : tk::Flow::go_on;
  });
  const std::string canvas = cv.path();
  tk::Interp* ip = &in;
  // Needs the interpreter and the canvas path alone, so no life guard is taken.
  in.bind(canvas, "<Enter>", [ip, canvas](const tk::Event&) {
    ip->call({"focus", canvas});
    return tk::Flow::go_on;
  });
  // Items of the drawing: one binding per event for all of them, which finds
  // what the item under the pointer stands for by its tags. The "+" handle of
  // a gate shows the hand.
  const auto hover = [ip, canvas](bool entering) {
    return ip->command(tk::CommandFn([ip, canvas, entering](std::span<const Obj>) -> Obj {
                         // "current" is Tk's tag for the item under the pointer.
                         const ItemTarget t = item_target(ip->call({canvas, "gettags", "current"}).strings());
                         if (t.kind == ItemTarget::Kind::add_input)
                           ip->call({canvas, "configure", "-cursor", entering ? "hand2" : ""});
                         return {};
                       }),
                       canvas);
  };
  // Bound to the tag "all", which covers items drawn later too, so a redraw does not have to bind
  // again.
  in.call({canvas, "bind", "all", "<Enter>", hover(true)});
  in.call({canvas, "bind", "all", "<Leave>", hover(false)});
}

void FilterDiagramEditor::_on_editor_close() {
  // Destroying the window lets go of the editor (its <Destroy> handler), which
  // may destroy this object: nothing after.
  if (is_open()) {
    // Copied to locals, since the members can vanish with the object while the destroy call is
    // still running.
    tk::Interp* in = in_;
    const std::string window = win.path();
    in->call({"destroy", window});
  } else if (_instance().get() == this) {
    // The window is already gone but the instance still points here, so the reference is dropped
    // directly.
    _instance().reset();
  }
}

void FilterDiagramEditor::refresh_theme() {
  if (!is_open()) return;
  // Runs ahead of the rebuilding, so the new widgets, made in the new colours, are not walked over
  // again.
  ui::update_theme_recursive(*in_, win.path());
  // Labels and buttons keep the colours they were made with: the bars, the
  // palette and the properties column are made again in the new ones.
  _colour_frames();
  _build_bars();
  _build_props_panel();
  // The rebuilt column is empty and the rebuilt status label blank. This fills the first, and the
  // redraw fills the second through _update_expr.
  _show_selection();
  _redraw();
}

// ------------------------------------------------------------------ model

std::pair<double, double> FilterDiagramEditor::_c2w(double cx, double cy) {
  // Window position to canvas position, which takes scrolling into account, then to model units: a
  // canvas x of 300 at zoom 1.5 is 200 in the model. A zoom of 0 counts as 1 to avoid dividing by
  // zero.
  const double z = _zoom == 0 ? 1.0 : _zoom;
  return {in_->call({cv.path(), "canvasx", cx}).to_double() / z, in_->call({cv.path(), "canvasy", cy}).to_double() / z};
}

void FilterDiagramEditor::_palette_add(const std::string& type, const Json& data) {
  if (!is_open()) return;
  tk::Interp& in = *in_;
  long long cw = in.call({"winfo", "width", cv.path()}).to_wide();
  long long ch = in.call({"winfo", "height", cv.path()}).to_wide();
  if (cw < 10) cw = 600;
  if (ch < 10) ch = 400;
  const auto [wx, wy] = _c2w(static_cast<double>(cw / 2), static_cast<double>(ch / 2));
  const auto [x, y] = palette_position(wx, wy, model._nid);
  // The model works on the node first, then selection, panel and drawing follow. The history is
  // told last, when the node is in place and selected.
  const std::string nid = model._add_node(type, x, y, &data);
  model._select(nid);
  _show_selection();
  _redraw();
  _hist_after_change();
}

// An unknown id does nothing and the RESULT node is refused with a message; in both cases drawing
// and history stay untouched.
void FilterDiagramEditor::_delete_node(const std::string& nid) {
  if (!is_open()) return;
  switch (model.delete_node(nid)) {
    case DiagramModel::Deleted::no_such_node:
      return;
    case DiagramModel::Deleted::refused_result:
      ui::dialogs().show_info("Info", "Cannot delete the RESULT node.", win.path());
      return;
    case DiagramModel::Deleted::deleted:
      break;
  }
  _redraw();
  _hist_after_change();
  _show_selection();
}

void FilterDiagramEditor::_delete_selected_nodes() {
  if (!is_open() || !model.delete_selected_nodes()) return;
  _redraw();
  _hist_after_change();
  _show_selection();
}

void FilterDiagramEditor::_show_selection() {
  // The remembered selection can name a node that is no longer in the model; the panel then shows
  // no node.
  _show_props(model._sel && model.nodes.contains(*model._sel) ? model._sel : std::nullopt);
}

void FilterDiagramEditor::_select(const std::optional<std::string>& nid, bool append) {
  if (!is_open()) return;
  model._select(nid, append);
  _selection_shown();
}

void FilterDiagramEditor::_selection_shown() {
  _show_selection();
  // Changes outlines on the existing items instead of drawing anew, so the canvas items and their
  // ids stay valid after a click.
  _restyle_selection();
}

tk::Flow FilterDiagramEditor::_on_delete_key() {
  // When the focused widget should keep the key, as a text entry being typed in would, it goes on
  // to its usual binding and no node is deleted.
  if (!history.focus_allows()) return tk::Flow::go_on;
  _delete_selected_nodes();
  return tk::Flow::stop;
}

// ------------------------------------------------------------------ opening

void FilterDiagramEditor::_post_render_init() {
  tk::Interp& in = *in_;
  try {
    in.call({"grab", "set", win.path()});
  } catch (const tk::Error&) {
    // Not viewable yet: the editor opens without the grab.
  }
  // The scroll region runs from -SCROLL to SCROLL, so the fraction 0.499 is -0.002 * SCROLL: the
  // model's origin comes to lie near the top-left corner of the view.
  cv.call({"xview", "moveto", 0.499});
  cv.call({"yview", "moveto", 0.499});
  // The centre of the visible canvas, for a RESULT node of our own.
  const auto add_result = [&] {
    // The minimum stands in for a canvas that has no size yet; its centre is then 200, 150.
    const double cx = std::max(in.call({"winfo", "width", cv.path()}).to_double(), 400.0) / 2;
    const double cy = std::max(in.call({"winfo", "height", cv.path()}).to_double(), 300.0) / 2;
    const auto [wx, wy] = _c2w(cx, cy);
    model._add_node("result", wx, wy);
  };
  const std::optional<DiagramState> saved = host_->diagram_state();
  // A record that cannot be restored takes the same way as none at all.
  if (holds_diagram(saved) && model._restore_diagram(*saved).ok) {
    _redraw();
    // A saved diagram without RESULT gets one: the palette cannot make it.
    if (!model.has_result()) add_result();
    if (!model.nodes.empty()) {
      _prettify_layout(model.nodes, model.conns);
      _redraw();
    }
    _update_expr();
  } else {
    add_result();
    _redraw();
    // Must follow add_result and come before the layout, which then places the added filter nodes
    // together with RESULT.
    if (const std::string expr = host_->editor_expr(); !expr.empty()) _load_from_expr(expr);
    _prettify_layout(model.nodes, model.conns);
    _redraw();
  }
  // Last of the model changes, so that the opened diagram is the starting point of undo and the
  // steps that built it are not edits to take back.
  _hist_reset();
  opened_ = true;
  _fit_later(kOpeningFitDelay);
}

void FilterDiagramEditor::_fit_later(int ms) {
  // Remembers the count of view changes at the time of arming. If it was 3 and the user zooms
  // before the timer fires, it is higher by then, and the delayed fit leaves the chosen view
  // alone. Either way fitted_ becomes true.
  in_->after(ms, guarded([armed = view_taken_](FilterDiagramEditor& ed) {
               if (ed.view_taken_ == armed)
                 ed._fit_view();
               else
                 ed.fitted_ = true;  // the user's view stays as it is
             }),
             win.path());
}

// ------------------------------------------------------------------ zoom

void FilterDiagramEditor::_refresh_zoom_displays() {
  if (_zoom_lbl) _zoom_lbl.configure({"-text", zoom_percent(_zoom) + "%"});
  if (_zoom_entry) {
    // The entry has to be emptied first, because insert adds to the text already there.
    _zoom_entry.call({"delete", 0, "end"});
    _zoom_entry.call({"insert", 0, zoom_entry_percent(_zoom)});
  }
}

tk::Flow FilterDiagramEditor::_on_cv_wheel(const tk::Wheel& w) {
  if (w.horizontal) {
    // A turn that yields 0 units scrolls nothing.
    if (const int units = editor_scroll_units(w.delta)) cv.call({"xview", "scroll", units, "units"});
    return tk::Flow::go_on;
  }
  if (w.control) {
    // _zoom_mul raises the count again, which does no harm: _fit_later asks whether it changed,
    // not by how much.
    ++view_taken_;
    _zoom_mul(w.delta > 0 ? kZoomWheelStep : 1 / kZoomWheelStep);
    // Stopped, so that one turn of the wheel does not zoom and scroll at once.
    return tk::Flow::stop;
  }
  if (const int units = editor_scroll_units(w.delta)) cv.call({"yview", "scroll", units, "units"});
  return tk::Flow::go_on;
}

void FilterDiagramEditor::_zoom_set_pct(double pct) {
  if (!is_open()) return;
  ++view_taken_;
  // A percentage of 150 is the factor 1.5, then held within the editor's limits.
  _zoom = clamp_editor_zoom(pct / 100.0);
  _refresh_zoom_displays();
  _redraw();
}

void FilterDiagramEditor::_zoom_mul(double f) {
  if (!is_open()) return;
  ++view_taken_;
  _zoom = clamp_editor_zoom(_zoom * f);
  _refresh_zoom_displays();
  _redraw();
}

void FilterDiagramEditor::_zoom_reset_100() { _zoom_set_pct(100); }

void FilterDiagramEditor::_zoom_apply_entry() {
  if (!is_open()) return;
  const std::optional<double> z = editor_zoom_from_entry(_zoom_entry.call({"get"}).str());
  if (!z) {
    // A text that gives no zoom is replaced by the zoom in force. It does not count as a view
    // change, so a pending fit still runs.
    _refresh_zoom_displays();
    return;
  }
  ++view_taken_;
  _zoom = *z;
  _refresh_zoom_displays();
  _redraw();
}

// Picks the zoom that shows all nodes, draws at it, and then centres the view on what was drawn.
// It leaves view_taken_ alone, since a fit is not a view the user chose by zooming.
void FilterDiagramEditor::_fit_view() {
  if (!is_open()) return;
  tk::Interp& in = *in_;
  if (model.nodes.empty()) {
    _redraw();
    fitted_ = true;
    return;
  }
  in.update_idletasks();
  const double cw = std::max(in.call({"winfo", "width", cv.path()}).to_double(), kEditorFit.view_w);
  const double ch = std::max(in.call({"winfo", "height", cv.path()}).to_double(), kEditorFit.view_h);
  // Dereferenced without a check, which relies on the empty model having been dealt with above.
  _zoom = *fit_zoom(model.nodes, cw, ch, kEditorFit);
  _refresh_zoom_displays();
  // Must come before the bounding box is read, as the box is measured from items drawn at the new
  // zoom.
  _redraw();
  fitted_ = true;
  // The drawing (no background grid is drawn) with a margin; its centre in
  // the middle of the view where it is wider or taller than the view, its
  // top-left corner at the view's where it fits.
  const std::vector<Obj> box = cv.call({"bbox", "all"}).elements();
  // Tk gives an empty box when nothing is drawn.
  if (box.size() < 4) return;
  const CentredView v = centre_view(box[0].to_double(), box[1].to_double(), box[2].to_double(), box[3].to_double(),
                                    kEditorFitPad, cw, ch);
  // Replaces the region that _redraw has just set. It comes before the two moves because their
  // fractions are taken of the region in force.
  cv.configure({"-scrollregion", Obj::list({v.x1, v.y1, v.x2, v.y2})});
  cv.call({"xview", "moveto", v.frx});
  cv.call({"yview", "moveto", v.fry});
}

// ------------------------------------------------------------------ history

void FilterDiagramEditor::_hist_after_change() { history._hist_after_change(model); }

void FilterDiagramEditor::_hist_reset() { history._hist_reset(model); }

// Puts a snapshot back and shows it. The history is not told of a change here, or going back would
// itself be recorded as an edit.
void FilterDiagramEditor::_hist_apply(const DiagramSnapshot& snap) {
  DiagramHistory::_hist_apply(snap, model);
  _redraw();
  _show_selection();
}

tk::Flow FilterDiagramEditor::_after_history_key(DiagramHistory::Key key) {
  // Three outcomes: an ignored key goes on to the focused widget, an applied one redraws, and a
  // key that was taken without a step to apply is stopped with nothing redrawn.
  if (key == DiagramHistory::Key::ignored) return tk::Flow::go_on;
  if (key == DiagramHistory::Key::applied) {
    _redraw();
    _show_selection();
  }
  return tk::Flow::stop;
}

tk::Flow FilterDiagramEditor::_on_win_undo() { return _after_history_key(history.on_undo_key(model)); }

tk::Flow FilterDiagramEditor::_on_win_redo() { return _after_history_key(history.on_redo_key(model)); }

// ------------------------------------------------------------------ drawing

void FilterDiagramEditor::_redraw() {
  if (!is_open()) return;
  tk::Interp& in = *in_;
  // Each item id noted so far dies here, so all notes are cleared with the items. A drag under way
  // loses its tagged group as well; _move_drawn_nodes then moves node by node.
  cv.call({"delete", "all"});
  drawn_at_.clear();
  wires_at_.clear();
  drawn_wires_.clear();
  drag_group_.clear();
  drag_edge_wires_.clear();
  const EditorPicture picture = editor_display_list(model, _zoom, editor_colours(), ui::C(), ui::ACTIVE_THEME());
  // One id per picture item in the same order, so the item ranges of the picture can be used as
  // ranges of ids.
  const std::vector<long long> ids = emit_canvas_items(in, cv.path(), picture.items);
  for (size_t i = 0; i < picture.nodes.size(); ++i) {
    // The picture lists nodes in the order of the model, which is why one index serves both.
    const auto& [id, n] = model.nodes.at(i);
    const EditorPicture::Node& p = picture.nodes[i];
    // Position and selection as drawn. Later moves and restyling compare the model with these
    // values to find what has to change.
    drawn_at_[id] = {num_field(n, "x"), num_field(n, "y"), model.is_selected(id),
                     std::vector<long long>(ids.begin() + static_cast<std::ptrdiff_t>(p.first_item),
                                            ids.begin() + static_cast<std::ptrdiff_t>(p.first_item + p.count))};
  }
  for (const EditorPicture::Wire& w : picture.wires) {
    Json& c = model.conns[w.conn];
    // A wire is three items in a row; the connection itself keeps the id of the middle one.
    c["item"] = ids[w.first_item + 1];
    for (const char* end : {"src", "dst"})
      if (const auto key = key_field(c, end)) wires_at_[*key].push_back(drawn_wires_.size());
    drawn_wires_.push_back({w.conn, {ids[w.first_item], ids[w.first_item + 1], ids[w.first_item + 2]}});
  }
  // Every full redraw also renews the expression entry, so a text typed there and not yet entered
  // is replaced by the diagram's own.
  _update_expr();
  _update_scrollregion();
  _refresh_pretty_view();
}

void FilterDiagramEditor::_refresh_pretty_view() {
  const auto view = _preview_win();
  if (!view || !view->is_open()) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  // The limiter can answer with an update now, a timer for later, or neither, so a burst of
  // redraws does not give one preview update each.
  const RateLimit::Decision d = pretty_rate_.request(now);
  if (d.run_now) _trigger_realtime_pretty_view(model._diagram_dump());
  if (d.arm_ms)
    in_->after(static_cast<int>(*d.arm_ms), guarded([](FilterDiagramEditor& ed) {
                 ed.pretty_rate_.fired(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
                 // The diagram is dumped when the timer fires, not when it was armed, so the
                 // preview gets the latest state.
                 _trigger_realtime_pretty_view(ed.model._diagram_dump());
               }),
               win.path());
}

void FilterDiagramEditor::_restyle_selection() {
  if (!is_open()) return;
  // Built at the first node whose selection differs, so a click that changes nothing costs no
  // picture.
  std::optional<EditorPicture> picture;
  for (size_t i = 0; i < model.nodes.size(); ++i) {
    const std::string& id = model.nodes.at(i).first;
    const auto at = drawn_at_.find(id);
    // Items 1 and 2 are restyled below, so at least three must be noted.
    if (at == drawn_at_.end() || at->second.items.size() < 3) {
      _redraw();  // not drawn as it is now
      return;
    }
    const bool selected = model.is_selected(id);
    // Nodes whose outline is already right are passed over; going from A to B selected touches two
    // nodes.
    if (at->second.selected == selected) continue;
    if (!picture) {
      picture = editor_display_list(model, _zoom, editor_colours(), ui::C(), ui::ACTIVE_THEME());
      if (picture->nodes.size() != model.nodes.size()) {
        _redraw();
        return;
      }
    }
    // The body and the header carry the outline.
    const EditorPicture::Node& p = picture->nodes[i];
    for (size_t k : {size_t{1}, size_t{2}}) {
      const CanvasItem& item = picture->items[p.first_item + k];
      // In Tk an empty outline colour means no outline.
      cv.call({"itemconfigure", at->second.items[k], "-outline", item.outline.value_or(""), "-width", item.width});
    }
    at->second.selected = selected;
  }
}

// Replaces the items of one node after a change to its contents and leaves wires and other nodes
// as drawn. Falls back to the whole drawing when the notes on this node do not match the model.
void FilterDiagramEditor::_redraw_node(const std::string& nid) {
  if (!is_open()) return;
  const std::optional<size_t> index = model.nodes.index_of(nid);
  const auto at = drawn_at_.find(nid);
  if (!index || at == drawn_at_.end() || at->second.items.empty()) {
    _redraw();
    return;
  }
  const Json& n = model.nodes.at(*index).second;
  const EditorPicture picture = editor_display_list(model, _zoom, editor_colours(), ui::C(), ui::ACTIVE_THEME());
  // Moved since it was drawn (not by a panel edit): the whole drawing.
  if (picture.nodes.size() != model.nodes.size() || num_field(n, "x") != at->second.x ||
      num_field(n, "y") != at->second.y) {
    _redraw();
    return;
  }
  const EditorPicture::Node& p = picture.nodes[*index];
  const auto first = picture.items.begin() + static_cast<std::ptrdiff_t>(p.first_item);
  // New items are created on top of everything, out of place until they are lowered.
  const std::vector<long long> ids =
      emit_canvas_items(*in_, cv.path(), std::vector<CanvasItem>(first, first + static_cast<std::ptrdiff_t>(p.count)));
  // In the old items' place in the stacking order, in their order.
  const long long below = at->second.items.front();
  // Each goes directly under the old front item and so above those lowered before it: a, b, c end
  // as a, b, c, old. The old items must last until this is done, since the first of them marks the
  // place.
  for (long long id : ids) cv.call({"lower", id, below});
  for (long long id : at->second.items) cv.call({"delete", id});
  // Noted at once, or the next move or restyling would address deleted items.
  at->second.items = ids;
  at->second.selected = model.is_selected(nid);
  _update_expr();
  _refresh_pretty_view();
}

// Sets the region to the drawing's box plus a margin, or to the zoomed default when nothing is
// drawn. With grow_only, a region that still holds the drawing is kept: a region of -100 to 900
// stays while the drawing spans 50 to 850, and is set anew once it reaches 910.
void FilterDiagramEditor::_update_scrollregion(bool grow_only) {
  const std::vector<Obj> box = cv.call({"bbox", "all"}).elements();
  std::vector<double> region;
  if (box.size() >= 4) {
    const double m = editor_sizes(_zoom).scroll_margin;
    region = {box[0].to_double() - m, box[1].to_double() - m, box[2].to_double() + m, box[3].to_double() + m};
  } else {
    const double s = SCROLL * _zoom;
    region = {-s, -s, s, s};
  }
  // A new region makes the canvas paint itself whole: only when it changed,
  // and after a drag only when the drawing has left the region.
  std::vector<double> now;
  for (const Obj& v : cv.cget("-scrollregion").elements()) now.push_back(v.to_double());
  if (now == region) return;
  if (grow_only && box.size() >= 4 && now.size() == 4 && now[0] <= box[0].to_double() &&
      now[1] <= box[1].to_double() && now[2] >= box[2].to_double() && now[3] >= box[3].to_double())
    return;
  cv.configure({"-scrollregion", Obj::list({region[0], region[1], region[2], region[3]})});
}

// Prepares a drag by tagging what moves as one piece. With A and B dragged, a wire from A to B is
// tagged along with them, while one from B to C is kept in a list because its shape changes with
// each step. Wires with neither end in the group are left alone.
void FilterDiagramEditor::_drag_begin_drawn(const std::vector<std::string>& ids) {
  drag_group_.clear();
  drag_edge_wires_.clear();
  if (!is_open() || ids.empty()) return;
  // Every node: every item, in one call.
  const bool everything = ids.size() == model.nodes.size() && drawn_at_.size() == model.nodes.size();
  if (everything) cv.call({"addtag", "dragging", "all"});
  for (const std::string& id : ids)
    if (const auto at = drawn_at_.find(id); at != drawn_at_.end()) {
      drag_group_[id] = true;
      if (!everything)
        for (long long item : at->second.items) cv.call({"addtag", "dragging", "withtag", item});
    }
  if (everything) return;
  for (size_t i = 0; i < drawn_wires_.size(); ++i) {
    const DrawnWire& w = drawn_wires_[i];
    // The connections may have become fewer since the drawing; an index past the end is passed
    // over.
    if (w.conn >= model.conns.size()) continue;
    const auto src = key_field(model.conns[w.conn], "src"), dst = key_field(model.conns[w.conn], "dst");
    const bool a = src && drag_group_.contains(*src), b = dst && drag_group_.contains(*dst);
    if (a && b)
      for (long long item : w.items) cv.call({"addtag", "dragging", "withtag", item});
    else if (a || b)
      drag_edge_wires_.push_back(i);
  }
}

void FilterDiagramEditor::_drag_end_drawn() {
  if (!is_open()) return;
  // Takes the tag off the items, or the next drag would move this group too.
  if (!drag_group_.empty()) cv.call({"dtag", "dragging"});
  drag_group_.clear();
  drag_edge_wires_.clear();
  _update_scrollregion(true);
  // Moving does not refresh the preview, so it catches up when the drag ends.
  _refresh_pretty_view();
}

// Brings the canvas up to the positions in the model by moving items by the difference from where
// they were last drawn. The model must already hold the new positions.
void FilterDiagramEditor::_move_drawn_nodes(const std::vector<std::string>& ids) {
  if (!is_open()) return;
  const auto redraw_wires = [&](const std::vector<size_t>& wires) {
    for (size_t i : wires) {
      const DrawnWire& w = drawn_wires_[i];
      if (w.conn >= model.conns.size()) continue;
      const auto pts = editor_wire_coords(model, model.conns[w.conn], _zoom);
      if (!pts) continue;
      const Obj coords = Obj::list(std::vector<Obj>(pts->begin(), pts->end()));
      // The three items of a wire share one path and so take the same coordinates.
      for (long long item : w.items) cv.call({"coords", item, coords});
    }
  };
  // The group of a drag, all moved alike since drawn: one move for all of
  // it, and the wires that leave it.
  if (!drag_group_.empty() && ids.size() == drag_group_.size()) {
    std::optional<std::pair<double, double>> delta;
    bool alike = true;
    for (const std::string& id : ids) {
      const Json* n = model.nodes.find(id);
      const auto at = drawn_at_.find(id);
      if (!n || at == drawn_at_.end() || !drag_group_.contains(id)) {
        alike = false;
        break;
      }
      const std::pair<double, double> d{num_field(*n, "x") - at->second.x, num_field(*n, "y") - at->second.y};
      // An exact comparison. Differences that do not match to the last bit lead to the
      // node-by-node way, which is slower and gives the same picture.
      if (delta && *delta != d) {
        alike = false;
        break;
      }
      delta = d;
    }
    if (alike && delta) {
      if (delta->first == 0 && delta->second == 0) return;
      // Positions are in model units and the canvas in zoomed ones: a step of 10 at zoom 1.5 moves
      // the items by 15.
      cv.call({"move", "dragging", delta->first * _zoom, delta->second * _zoom});
      for (const std::string& id : ids) {
        const Json& n = *model.nodes.find(id);
        DrawnNode& drawn = drawn_at_[id];
        // The new position becomes the base of the next step; without this the same distance would
        // be added again.
        drawn.x = num_field(n, "x");
        drawn.y = num_field(n, "y");
      }
      redraw_wires(drag_edge_wires_);
      return;
    }
  }
  // The general way: each node that moved is shifted by its own distance, and the wires at its
  // ends are gathered to be redrawn once all nodes are in place.
  std::vector<size_t> wires;
  for (const std::string& id : ids) {
    const Json* n = model.nodes.find(id);
    const auto at = drawn_at_.find(id);
    if (!n || at == drawn_at_.end()) continue;
    DrawnNode& drawn = at->second;
    const double x = num_field(*n, "x"), y = num_field(*n, "y");
    if (x == drawn.x && y == drawn.y) continue;
    const Obj dx((x - drawn.x) * _zoom), dy((y - drawn.y) * _zoom);
    for (long long item : drawn.items) cv.call({"move", item, dx, dy});
    drawn.x = x;
    drawn.y = y;
    if (const auto w = wires_at_.find(id); w != wires_at_.end()) wires.insert(wires.end(), w->second.begin(), w->second.end());
  }
  // A wire between two moved nodes was gathered from both ends; sorting brings the equal entries
  // together so that it is redrawn once.
  std::sort(wires.begin(), wires.end());
  wires.erase(std::unique(wires.begin(), wires.end()), wires.end());
  redraw_wires(wires);
}

// ------------------------------------------------------------------ expression bar

void FilterDiagramEditor::_update_expr() {
  if (!is_open()) return;
  const GraphExpr expr = graph_expression(model);
  // Writing the variable fires _typed_expr_changed, which would judge the text by its syntax
  // alone. The flag holds it back, and the status is then set from the diagram itself.
  writing_expr_ = true;
  try {
    expr_var.set(expr.text);
  } catch (...) {
    // Left set after an error, the flag would silence the status for all later typing.
    writing_expr_ = false;
    throw;
  }
  writing_expr_ = false;
  show_expr_status(diagram::expr_status(expr));
}

void FilterDiagramEditor::_typed_expr_changed() {
  if (writing_expr_) return;
  show_expr_status(typed_expr_status(platform::trim_blanks(expr_var.str())));
}

void FilterDiagramEditor::show_expr_status(const ExprStatus& status) {
  expr_status.configure({"-text", status.text});
  // Kept through the recolouring walk of a theme switch.
  ui::set_label_fg(*in_, expr_status.path(), status.colour);
}

void FilterDiagramEditor::_load_from_expr(const std::string& text) {
  if (!is_open() || text.empty()) return;
  // A text that does not parse leaves everything as it is, the entry too.
  try {
    // Parsed just to see whether it throws; the tree is not kept.
    filters::_walk_names(filters::_parse(filters::_tokenize(text)));
  } catch (const std::exception&) {
    return;
  }
  // Adds filter nodes for names the diagram lacks. The redraw that follows writes the diagram's
  // own expression into the entry, so the typed text does not stay there unless the wiring says
  // the same.
  const std::vector<std::string> added = model.add_missing_filters(text);
  _redraw();
  // Names that all exist already change nothing, so no undo step is due.
  if (!added.empty()) _hist_after_change();
}

void FilterDiagramEditor::_expr_enter() {
  _load_from_expr(std::string(platform::trim_blanks(expr_var.str())));
}

// ------------------------------------------------------------------ commands

void FilterDiagramEditor::_auto_arrange() {
  if (!is_open()) return;
  _prettify_layout(model.nodes, model.conns);
  _redraw();
  _hist_after_change();
  // The fit waits for a short delay and gives way if the user zooms in the meantime.
  _fit_later(kArrangeFitDelay);
}

void FilterDiagramEditor::_preview_popup() {
  if (!is_open()) return;
  // The preview works on a dump of the model, not on the model itself. Its layout comes back
  // through the callback, which does nothing once this editor is gone or closed.
  show_diagram_preview_dialog(*in_, win.path(), model._diagram_dump(), kPrettyViewTitle,
                              [g = life_.guard(), this](const Json& state) {
                                if (g && is_open()) _apply_pretty_layout_from_view(state);
                              });
}

void FilterDiagramEditor::_apply_pretty_layout_from_view(const Json& state) {
  const Json* list = member(state, "nodes");
  if (!list || !list->is_array() || list->empty()) return;
  std::unordered_map<std::string, std::pair<long long, long long>> pos;
  const auto whole = [](const Json* v) -> long long {
    if (!v || !v->is_number()) return 0;
    // Rounds toward zero: 12.9 becomes 12 and -3.7 becomes -3. A missing or non-numeric coordinate
    // counts as 0.
    return static_cast<long long>(std::trunc(v->get<double>()));
  };
  for (const Json& n : *list) {
    const auto key = key_field(n, "id");
    // All positions are gathered before the first node is changed, so this error leaves the model
    // as it was.
    if (!key) throw DiagramError("A node of the laid-out diagram has no id");
    pos[*key] = {whole(member(n, "x")), whole(member(n, "y"))};
  }
  // Positions alone are taken over. A node the list does not name keeps its place, and an id the
  // model does not know is passed over.
  for (auto& [id, n] : model.nodes)
    if (const auto it = pos.find(id); it != pos.end()) {
      n["x"] = it->second.first;
      n["y"] = it->second.second;
    }
  _redraw();
  _hist_after_change();
}

}  // namespace diagram
