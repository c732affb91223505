/*
 * Shows a repaired, automatically laid-out copy of a diagram in its own window and keeps the view
 * current while the editor changes. Each window holds the layout twice: one set stays as it was at
 * opening, the other is what gets painted and is replaced by live refreshes. The zoom controls
 * change the zoom factor and then go through one paint method, which also updates the zoom texts
 * and centres the drawing. A single shared slot owns the current view, and callbacks given to Tk
 * check a lifetime guard before they touch the object.
 */
#include "diagram/pretty_view.h"

#include <exception>
#include <utility>

#include "diagram/colours.h"
#include "diagram/editor.h"
#include "diagram/layout.h"
#include "diagram/paint_tk.h"
#include "diagram/view_math.h"
#include "ui/dialogs.h"
#include "ui/icon.h"
#include "ui/recolour.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace diagram {
namespace {

using tk::Obj;

using ui::str;

}  // namespace

// Returns the slot itself by reference, so callers can assign or reset it. This pointer is what
// keeps a view alive between events.
std::shared_ptr<PrettyViewWindow>& _preview_win() {
  static std::shared_ptr<PrettyViewWindow> win;
  return win;
}

PrettyViewWindow::~PrettyViewWindow() = default;

// Answers from two fields without asking Tk: win is unset until build names the window, and
// destroyed_ is set by the destroy handler that build registers.
bool PrettyViewWindow::is_open() const { return win && !destroyed_; }

void show_diagram_preview_dialog(tk::Interp& in, const std::string& parent, const DiagramState& state,
                                 const std::string& title, PrettyViewWindow::ApplyFn on_apply_layout) {
  // This comes before the record is checked, so a state without nodes still closes the earlier
  // view before the message appears.
  if (const auto& old = _preview_win()) {
    try {
      if (old->is_open()) old->win.destroy();
    } catch (const std::exception&) {
      // The old view goes either way.
    }
  }
  NodeMap nodes;
  ConnList conns;
  if (!view_records(state, nodes, conns)) {
    ui::dialogs().show_info("Pretty view", "No diagram to show.", parent);
    return;
  }
  _prettify_layout(nodes, conns);
  // Built while nodes and conns still hold the layout, since both are moved into the window
  // further down. The array is filled before "conns" is added, so nothing relies on the reference
  // ns surviving that insertion.
  Json pretty_state = Json::object();
  Json& ns = pretty_state["nodes"] = Json::array();
  for (const auto& [id, n] : nodes) ns.push_back(n);
  pretty_state["conns"] = conns;

  // Uses new directly because the constructor is private and std::make_shared could not reach it.
  std::shared_ptr<PrettyViewWindow> w(new PrettyViewWindow(in));
  w->nodes = std::move(nodes);
  w->conns = std::move(conns);
  w->pretty_state = std::move(pretty_state);
  // Real copies, so that a refresh can replace the painted set without disturbing the opening one.
  w->_nodes = w->nodes;
  w->_conns = w->conns;
  w->on_apply_layout = std::move(on_apply_layout);
  // Assigning lets go of the previous view's object. The local w keeps the new one alive through
  // build, even if the slot changes meanwhile.
  _preview_win() = w;
  try {
    w->build(parent, title);
  } catch (...) {
    // No half-built window stays behind as the open one.
    _preview_win().reset();
    // win may already carry a path whose toplevel was not created yet; Tk's destroy accepts a
    // window that does not exist.
    if (w->win) in.try_call({"destroy", w->win.path()});
    throw;
  }
}

// Creates the frames, then the canvas with its scrollbars, then the bars, because the window's
// final width depends on what the header asks for. Nothing is painted here: the drawing first
// appears when the timer at the end runs fit_view.
void PrettyViewWindow::build(const std::string& parent, const std::string& title) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const std::string BG = editor_colours().BG;
  const tk::Guard g = life_.guard();
  // Wraps a function for use as a Tk callback. Tk may still hold the callback when this object is
  // gone, so the guard is tested before the captured pointer is used.
  const auto guarded = [g, this](auto fn) {
    return [g, this, fn] {
      if (g) fn(*this);
    };
  };

  // A name never used before: a handle on an earlier view never mistakes
  // this one for its own window.
  static unsigned serial = 0;
  win = tk::Widget(in, in.new_path(parent, "prettyview" + std::to_string(++serial)));
  in.call({"toplevel", win.path(), "-bg", str(c.bg)});
  // Runs whichever way the window goes, including with its parent, so no closing path has to set
  // the flag itself.
  in.on_destroy(win.path(), [g, this] {
    if (g) destroyed_ = true;
  });
  in.call({"wm", "protocol", win.path(), "WM_DELETE_WINDOW",
           in.command(guarded([](PrettyViewWindow& w) { w._on_close(); }), win.path())});
  in.call({"wm", "title", win.path(), tk::shown(title)});
  ui::set_window_icon(in, win.path());
  in.call({"wm", "geometry", win.path(), "920x680"});

  top = tk::Widget(in, win.path() + ".header");
  in.call({"frame", top.path(), "-bg", str(c.header_bg), "-pady", 4});
  top.pack({"-side", "top", "-fill", "x"});
  cf = tk::Widget(in, win.path() + ".canvasbox");
  in.call({"frame", cf.path(), "-bg", BG});
  // Expanding does not starve the bottom bar packed next: the packer shares out only the space
  // left after the requested sizes.
  cf.pack({"-fill", "both", "-expand", 1});
  btm = tk::Widget(in, win.path() + ".bottom");
  in.call({"frame", btm.path(), "-bg", str(c.bg)});
  btm.pack({"-fill", "x", "-pady", 8});

  sbv = tk::Widget(in, cf.path() + ".sbv");
  sbh = tk::Widget(in, cf.path() + ".sbh");
  pcv = tk::Widget(in, cf.path() + ".canvas");
  // Tk appends the scroll arguments to this list when the bar is used, so the canvas may be named
  // here before it is created.
  in.call({"ttk::scrollbar", sbv.path(), "-orient", "vertical", "-command", Obj::list({pcv.path(), "yview"})});
  in.call({"ttk::scrollbar", sbh.path(), "-orient", "horizontal", "-command", Obj::list({pcv.path(), "xview"})});
  // The scroll region given here only serves until the first paint, whose centring step sets it
  // from the drawing's box.
  in.call({"canvas", pcv.path(), "-bg", BG, "-bd", 0, "-highlightthickness", 0, "-highlightbackground", str(c.bg),
           "-scrollregion",
           Obj::list({0, 0, 400, 300}), "-xscrollcommand", Obj::list({sbh.path(), "set"}), "-yscrollcommand",
           Obj::list({sbv.path(), "set"})});
  // The scrollbars are packed before the canvas, so in a small window the canvas gives up space
  // and the bars stay whole.
  sbv.pack({"-side", "right", "-fill", "y"});
  sbh.pack({"-side", "bottom", "-fill", "x"});
  pcv.pack({"-side", "left", "-fill", "both", "-expand", 1});

  // Wheel (with Ctrl+wheel zoom) through the shared adapter; middle and
  // right drags pan. The left button does nothing.
  in.bind_wheel(pcv.path(), [g, this](const tk::Wheel& wh) { return g ? _pwheel(wh) : tk::Flow::go_on; });
  bind_canvas_pan(in, pcv.path(), {"2", "3"});

  build_bars();
  // DejaVu Sans, which stands in for Segoe UI, runs wider: the window grows
  // to the header's width rather than cut its texts.
  in.update_idletasks();
  // reqwidth is the width the header asks for, not the one it was given. A header asking for 1000
  // makes the window 1000x680; one asking for 900 leaves it at 920x680.
  const int header_width = in.call({"winfo", "reqwidth", top.path()}).to_int();
  if (header_width > 920) in.call({"wm", "geometry", win.path(), std::to_string(header_width) + "x680"});

  // The first paint: fitted to the window once it has its size.
  in.after(150, guarded([](PrettyViewWindow& w) { w.fit_view(); }), win.path());
}

// Used at opening and again on a theme change. The new zoom label and entry start at 100 whatever
// zv is, so a paint has to follow to show the real zoom: refresh_theme calls do_paint, and at
// opening the delayed fit_view does.
void PrettyViewWindow::build_bars() {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();
  const auto on = [g, this](auto fn) {
    return [g, this, fn] {
      if (g) fn(*this);
    };
  };
  // Only the children go; the two frames keep their place in the window. Fixed names such as
  // ".zoombox" must be free before the widgets are made again.
  for (const tk::Widget& bar : {top, btm})
    for (const std::string& child : in.call({"winfo", "children", bar.path()}).strings()) in.call({"destroy", child});
  const std::string hbg = str(c.header_bg), bbg = str(c.button_bg), bfg = str(c.button_fg);
  const auto button = [&](const std::string& parent, const char* text, std::function<void()> cmd, int padx,
                          int pady) {
    return ui::mk_btn(in, parent, text, std::move(cmd), bbg, ui::readable_on(bbg, bfg), {}, {{"padx", padx}, {"pady", pady}});
  };

  ui::mk_lbl(in, top.path(), "Pretty view (auto layout, read-only)", hbg, str(c.accent),
             {{"font", in.font("Segoe UI", 12, "bold")}})
      .pack({"-side", "left", "-padx", 12});
  // Widgets packed to the right stack inwards from the edge, so the code order is the reverse of
  // the screen: from left to right the header reads hint, entry box, 100%, Fit, +, zoom label,
  // minus. The factor is the reciprocal of the one "+" uses.
  button(top.path(), "\u2212", on([](PrettyViewWindow& w) { w.zmul(1 / kZoomButtonStep); }), 8, 2)
      .pack({"-side", "right", "-padx", 2});
  zlbl = ui::mk_lbl(in, top.path(), "100%", hbg, str(c.tree_fg), {{"font", in.font("Segoe UI", 9)}});
  zlbl.pack({"-side", "right", "-padx", 4});
  button(top.path(), "+", on([](PrettyViewWindow& w) { w.zmul(kZoomButtonStep); }), 8, 2)
      .pack({"-side", "right", "-padx", 2});
  button(top.path(), "Fit", on([](PrettyViewWindow& w) { w.fit_view(); }), 10, 2).pack({"-side", "right", "-padx", 4});
  button(top.path(), "100%", on([](PrettyViewWindow& w) { w.z_reset_100(); }), 8, 2)
      .pack({"-side", "right", "-padx", 2});

  zf = tk::Widget(in, top.path() + ".zoombox");
  in.call({"frame", zf.path(), "-bg", hbg});
  zf.pack({"-side", "right", "-padx", 4});
  ui::mk_lbl(in, zf.path(), "%", hbg, str(c.tree_fg), {{"font", in.font("Segoe UI", 8)}})
      .pack({"-side", "right", "-padx", 2});
  zent = tk::Widget(in, zf.path() + ".entry");
  // Five characters: room for "400" without crowding the title and the hint
  // out of the header.
  in.call({"entry", zent.path(), "-width", 5, "-bg", str(c.entry_bg), "-fg", str(c.fg), "-insertbackground",
           str(c.fg), "-font", in.font("Consolas", 9)});
  zent.call({"insert", 0, "100"});
  zent.pack({"-side", "right", "-padx", 2});
  in.bind(zent.path(), "<Return>", [g, this](const tk::Event&) {
    if (g) z_apply_entry();
    return tk::Flow::stop;
  });
  button(zf.path(), "Set", on([](PrettyViewWindow& w) { w.z_apply_entry(); }), 6, 1).pack({"-side", "right"});

  ui::mk_lbl(in, top.path(), "Ctrl+wheel zoom \u00b7 middle/right drag = pan", hbg, str(c.tree_fg),
             {{"font", in.font("Segoe UI", 8)}})
      .pack({"-side", "right", "-padx", 12});

  // Without a callback there is nothing to hand the layout to, so the button is left out and
  // apply_btn stays unset.
  if (on_apply_layout) {
    apply_btn = ui::mk_btn(in, btm.path(), "Apply to editor", on([](PrettyViewWindow& w) { w._apply_pretty_to_editor(); }),
                           str(c.success), ui::readable_on(c.success, bfg), {}, {{"padx", 14}, {"pady", 6}});
    apply_btn.pack({"-side", "left", "-padx", 10});
  }
  close_btn = ui::mk_btn(in, btm.path(), "Close",
                         on([](PrettyViewWindow& w) {
                           if (w.is_open()) w.win.destroy();
                         }),
                         bbg, ui::readable_on(bbg, bfg), {}, {{"pady", 6}});
  close_btn.pack({"-side", "right", "-padx", 10});
}

// The common last step of every zoom change, theme change and live refresh. It redraws from
// nothing and recentres, so a position reached by panning or scrolling is not kept, and text being
// typed in the zoom entry is replaced.
void PrettyViewWindow::do_paint() {
  if (!is_open()) return;
  tk::Interp& in = *in_;
  paint_diagram_static(in, pcv.path(), _nodes, _conns, zv);
  const std::string percent = zoom_percent(zv);
  if (zlbl) zlbl.configure({"-text", percent + "%"});
  if (zent) {
    // Insert adds to what is there: without the delete, putting "80" in front of "100" would show
    // "80100".
    zent.call({"delete", 0, "end"});
    zent.call({"insert", 0, percent});
  }
  // Has to follow the painting, because the box is measured from the items on the canvas. With a
  // pad of 64, a drawing from 100 to 500 gets a scroll region from 36 to 564.
  center_canvas_on_bbox(in, pcv.path(), 64);
}

void PrettyViewWindow::zmul(double f) {
  zv = zoom_times(zv, f);
  do_paint();
}

void PrettyViewWindow::z_reset_100() {
  zv = 1.0;
  do_paint();
}

// A rejected text leaves zv, the drawing and the typed text as they are. An accepted one is
// rewritten by do_paint as the percentage now in force.
void PrettyViewWindow::z_apply_entry() {
  if (!is_open()) return;
  const auto z = zoom_from_entry(zent.call({"get"}).str());
  if (!z) return;
  zv = *z;
  do_paint();
}

void PrettyViewWindow::fit_view() {
  if (!is_open() || nodes.empty()) return;
  tk::Interp& in = *in_;
  // Lets pending geometry work finish first; Tk reports a width and height of 1 for a window that
  // has not been laid out.
  in.update_idletasks();
  const auto z = fit_zoom(nodes, in.call({"winfo", "width", pcv.path()}).to_double(),
                          in.call({"winfo", "height", pcv.path()}).to_double());
  if (!z) return;
  zv = *z;
  do_paint();
}

// Only the sign of the delta matters for zooming: 120 and 240 both zoom in by one step. For
// scrolling its size is turned into units, and zero units make no call.
tk::Flow PrettyViewWindow::_pwheel(const tk::Wheel& w) {
  if (!is_open()) return tk::Flow::go_on;
  if (w.control) {
    zmul(w.delta > 0 ? kZoomWheelStep : 1 / kZoomWheelStep);
    return tk::Flow::stop;
  }
  if (const int units = scroll_units(w.delta)) pcv.call({"yview", "scroll", units, "units"});
  return tk::Flow::go_on;
}

void PrettyViewWindow::_apply_pretty_to_editor() {
  // The callback may let this view go (another one opened in its place):
  // nothing of it is touched after the callback unless its guard holds.
  const tk::Guard g = life_.guard();
  try {
    // Passes a temporary copy, so the callback's argument stays valid even if the callback lets
    // this view go.
    if (on_apply_layout) on_apply_layout(Json(pretty_state));
  } catch (const std::exception& e) {
    // The guard is tested before is_open, which reads members. With the view or its window gone,
    // the message gets no parent.
    ui::dialogs().show_error("Apply failed", e.what(), g && is_open() ? win.path() : std::string());
    return;
  }
  if (!g) return;
  try {
    // The layout has been handed over by now; an error here concerns only the closing of the
    // window.
    if (is_open()) win.destroy();
  } catch (const std::exception& e) {
    ui::dialogs().show_error("Apply failed", e.what());
  }
}

// Expects the diagram colours to be recomputed already, as update_colors does. zv is not touched,
// so the view keeps its zoom.
void PrettyViewWindow::refresh_theme() {
  if (!is_open()) return;
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const std::string BG = editor_colours().BG;
  win.configure({"-bg", str(c.bg)});
  top.configure({"-bg", str(c.header_bg)});
  cf.configure({"-bg", BG});
  pcv.configure({"-bg", BG});
  ui::update_theme_recursive(in, win.path());
  // Labels and buttons keep the colours they were made with: the bars are
  // made again in the new ones.
  build_bars();
  do_paint();
}

// Destroys the window first, then empties the slot, but only if the slot still holds this view, so
// a newer one is not dropped.
void PrettyViewWindow::_on_close() {
  if (is_open()) win.destroy();
  // Letting go of the view may destroy this object: nothing after.
  if (_preview_win().get() == this) _preview_win().reset();
}

void _trigger_realtime_pretty_view(const DiagramState& dump) {
  // A copy of the pointer, so the view outlives this call even if the slot is changed during the
  // paint.
  const std::shared_ptr<PrettyViewWindow> w = _preview_win();
  if (!w || !w->is_open()) return;
  NodeMap nodes;
  ConnList conns;
  // A record without nodes leaves the last drawing on screen.
  if (!view_records(dump, nodes, conns)) return;
  _prettify_layout(nodes, conns);
  w->_nodes = std::move(nodes);
  w->_conns = std::move(conns);
  w->do_paint();
}

void update_colors() {
  // Must come first: both refreshes below read the editor colours.
  recompute_editor_colours();
  if (const std::shared_ptr<FilterDiagramEditor> ed = FilterDiagramEditor::_instance()) {
    try {
      ed->refresh_theme();
    } catch (...) {
      // An editor that is being destroyed keeps its colours; the switch goes on.
    }
  }
  if (const std::shared_ptr<PrettyViewWindow> w = _preview_win()) {
    try {
      w->refresh_theme();
    } catch (...) {
      // A view that is being destroyed keeps its colours; the switch goes on.
    }
  }
}

}  // namespace diagram
