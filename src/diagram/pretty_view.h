#pragma once
// The pretty view: a read-only window that shows a diagram laid out
// automatically, with zoom, fit to the window, panning and, when the caller
// wants the layout back, "Apply to editor". One is open at a time; opening
// another closes it. While it is open the editor pushes fresh copies of its
// diagram into it (_trigger_realtime_pretty_view) and the theme switch
// recolours it (update_colors).

#include <functional>
#include <memory>
#include <string>

#include "diagram/model.h"
#include "tk/guard.h"
#include "tk/tk.h"

namespace diagram {

inline constexpr const char* kPrettyViewTitle = "Filter diagram \u2014 Pretty view";

class PrettyViewWindow {
 public:
  // Takes the laid-out diagram ({"nodes": [...], "conns": [...]}); may throw.
  using ApplyFn = std::function<void(const Json& pretty_state)>;

  ~PrettyViewWindow();
  PrettyViewWindow(const PrettyViewWindow&) = delete;
  PrettyViewWindow& operator=(const PrettyViewWindow&) = delete;

  // The diagram as laid out at opening: Fit measures it and Apply hands over
  // `pretty_state`; neither changes while the window is open.
  NodeMap nodes;
  ConnList conns;
  Json pretty_state;
  // What do_paint paints: the opening layout at first, the editor's latest
  // diagram after a live refresh.
  NodeMap _nodes;
  ConnList _conns;
  double zv = 1.0;
  ApplyFn on_apply_layout;
  tk::Widget win, top, cf, pcv, sbv, sbh, zf, btm, zlbl, zent, apply_btn, close_btn;

  // Whether the window still exists. Every operation below does nothing once
  // it is gone; none of them then touches Tk, not even after the interpreter
  // itself has gone.
  bool is_open() const;
  // Paints _nodes and _conns at zv, shows the zoom and centres the drawing.
  void do_paint();
  void zmul(double f);
  void z_reset_100();
  // Applies the zoom entry's percentage; a text that is not a whole number
  // changes nothing.
  void z_apply_entry();
  void fit_view();
  // Ctrl+wheel zooms (stop), the plain wheel scrolls (go on).
  tk::Flow _pwheel(const tk::Wheel& w);
  void _apply_pretty_to_editor();
  void refresh_theme();
  // The window manager's close: forgets the window, then destroys it.
  void _on_close();

 private:
  friend void show_diagram_preview_dialog(tk::Interp&, const std::string&, const DiagramState&, const std::string&,
                                          ApplyFn);
  explicit PrettyViewWindow(tk::Interp& in) : in_(&in) {}
  void build(const std::string& parent, const std::string& title);
  // The header's zoom controls and the bottom bar's buttons, made (again) in
  // the colours of the theme.
  void build_bars();

  tk::Interp* in_;
  bool destroyed_ = false;  // set when the window goes, or the interpreter with it
  tk::Lifetime life_;       // last: ends first
};

// The pretty view opened last, or nothing. "Close" and Apply destroy the
// window but leave this set; ask is_open() before use.
std::shared_ptr<PrettyViewWindow>& _preview_win();

// Closes an open pretty view, then shows `state` laid out in a new one owned
// by `parent` (it closes with it). A state without nodes shows the message
// "No diagram to show." instead. `state` is not changed; a damaged record is
// repaired for the view as a restore would. With `on_apply_layout`, "Apply to
// editor" hands it the laid-out diagram and closes the view; when it throws,
// the error is shown ("Apply failed") and the view stays open.
void show_diagram_preview_dialog(tk::Interp& in, const std::string& parent, const DiagramState& state,
                                 const std::string& title = kPrettyViewTitle,
                                 PrettyViewWindow::ApplyFn on_apply_layout = {});

// The editor's live refresh: an open pretty view shows `dump` (a diagram
// record), laid out, at its current zoom. Its Fit and Apply keep the opening
// layout. Nothing happens without an open view or without nodes.
void _trigger_realtime_pretty_view(const DiagramState& dump);

// The theme switch: derives the diagram colours from the new colour table,
// then recolours an open editor and an open pretty view. Never throws.
void update_colors();

}  // namespace diagram
