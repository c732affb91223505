#pragma once
// The node-graph filter editor window, FilterDiagramEditor: a canvas on which
// filter nodes, AND, OR and NOT gates and one RESULT node are wired into a
// filter, with its toolbar, palette, properties column and expression bar.
//
// One editor is open at a time (_instance); opening another closes it. The
// editor window is a child of the host's window. Everything the editor arms
// (timers, callback commands, the expression variable, bindings) belongs to
// its window and goes with it: once the window is destroyed nothing fires
// into the editor, and _instance no longer names it.
//
// The model (nodes, wires, selection, counters) is a DiagramModel; the undo
// history a DiagramHistory; drawing goes through editor_display_list. Every
// change of the graph ends with _redraw (a drag moves the drawn items, a
// selection change restyles their outlines) and, when it can be undone, one
// _hist_after_change. The mouse and its decisions are interaction.h's, the
// settings the properties panel writes settings.h's, the commands on the
// filters tab commands.h's.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diagram/editor_host.h"
#include "diagram/expr_text.h"
#include "diagram/history.h"
#include "diagram/model.h"
#include "diagram/rate_limit.h"
#include "tk/guard.h"
#include "tk/tk.h"

namespace diagram {

inline constexpr const char* kEditorTitle = "Filter Diagram Editor";
inline constexpr int kEditorWidth = 1240, kEditorHeight = 780;
inline constexpr int kPaletteWidth = 155, kPropsWidth = 215;
// Delays of the opening (after the window is built), of the first fit (after
// the diagram is loaded) and of the fit after Auto Arrange, in milliseconds.
inline constexpr int kPostRenderDelay = 80, kOpeningFitDelay = 40, kArrangeFitDelay = 50;
// An open pretty view follows the diagram at most once in this many ms.
inline constexpr int kPrettyRefreshInterval = 100;

class FilterDiagramEditor {
 public:
  // Closes an open editor, then builds a new one for `host` and arms its
  // opening (_post_render_init, 80 ms later). `host` must outlive the window.
  static std::shared_ptr<FilterDiagramEditor> open(tk::Interp& in, EditorHost& host);
  // The open editor, or null.
  static std::shared_ptr<FilterDiagramEditor>& _instance();
  // Closes the open editor when it was opened for `host`; a host that goes
  // before its window calls this first.
  static void close_for(const EditorHost& host);

  ~FilterDiagramEditor();
  FilterDiagramEditor(const FilterDiagramEditor&) = delete;
  FilterDiagramEditor& operator=(const FilterDiagramEditor&) = delete;

  DiagramModel model;
  DiagramHistory history;
  double _zoom = 1.0;

  tk::Widget win, cv, expr_entry, expr_status, _zoom_entry, _zoom_lbl, _prop_frame, _props_inner, palette,
      scope_box;
  tk::Var expr_var;
  // The node context menu, made once and filled for each node.
  tk::Widget ctx_menu;
  // The properties panel's note on the shown filter's name (a repeated or
  // invalid name); empty when the name is sound.
  tk::Widget name_note;

  // Whether the window still exists. Every operation does nothing once it
  // is gone.
  bool is_open() const { return win && !destroyed_; }
  // Whether the opening has loaded the diagram, and whether the view has
  // been fitted since.
  bool opened() const { return opened_; }
  bool fitted() const { return fitted_; }

  // ---- the model
  // The world point under a pixel of the canvas widget (scroll and zoom).
  std::pair<double, double> _c2w(double cx, double cy);
  // Adds a node near the centre of the view, selects it, redraws, records.
  void _palette_add(const std::string& type, const Json& data);
  // Deletes one node and its wires; RESULT is refused with a message.
  void _delete_node(const std::string& nid);
  // Deletes the selection but RESULT.
  void _delete_selected_nodes();
  // Changes the selection and shows it in the properties column and on the
  // canvas.
  void _select(const std::optional<std::string>& nid, bool append = false);

  // ---- mouse on the canvas (bound in _bind_events)
  // The left button: a wire from a port, a drag of nodes, a rubber band.
  void _on_ldown(const tk::Event& e);
  void _on_lmove(const tk::Event& e);
  void _on_lup(const tk::Event& e);
  // The right button pans; a click deletes the wire under the pointer and
  // opens the menu of the node there.
  void _on_rdown(const tk::Event& e);
  void _on_rmove(const tk::Event& e);
  void _on_rup(const tk::Event& e);
  // The middle button pans.
  void _on_mdown(const tk::Event& e);
  void _on_mmove(const tk::Event& e);
  void _on_mup(const tk::Event& e);
  // The context menu of node `nid` at a screen position.
  void _show_context(int rx, int ry, const std::string& nid);
  void _add_input_port(const std::string& nid);
  void _remove_input_port(const std::string& nid);
  void _delete_conn_by_id(const std::string& cid);

  // ---- window
  void _on_editor_close();
  // The properties column for a node, or its empty state.
  void _show_props(const std::optional<std::string>& nid);
  // Recolours the window in the colours now in force and redraws.
  void refresh_theme();

  // ---- opening
  void _post_render_init();

  // ---- zoom, scrolling and fit
  tk::Flow _on_cv_wheel(const tk::Wheel& w);
  void _zoom_set_pct(double pct);
  void _zoom_mul(double f);
  void _zoom_reset_100();
  // Applies the zoom entry's number; any other text puts the zoom back into it.
  void _zoom_apply_entry();
  void _fit_view();

  // ---- history
  void _hist_after_change();
  void _hist_reset();
  void _hist_apply(const DiagramSnapshot& snap);
  tk::Flow _on_win_undo();
  tk::Flow _on_win_redo();
  tk::Flow _on_delete_key();

  // ---- drawing
  // Draws the whole diagram again, then the expression, the scroll region
  // and an open pretty view.
  void _redraw();
  // Follows moved nodes on the canvas without drawing again: their items
  // move by the change of their x and y since they were drawn, and the wires
  // at them take their new curves. For pointer motion; a full _redraw ends
  // the gesture.
  void _move_drawn_nodes(const std::vector<std::string>& ids);
  // Draws node `nid` again where it stands in the drawing (its texts follow
  // its name and settings), without drawing the rest; the expression and an
  // open pretty view follow.
  void _redraw_node(const std::string& nid);

  // ---- expression bar
  void _update_expr();
  void _load_from_expr(const std::string& text);
  void _expr_enter();

  // ---- commands
  // Apply: the compiled diagram goes to the filters tab and the editor
  // closes; a diagram with nothing wired into RESULT, or one that does not
  // compile, is reported and the editor stays.
  void _apply();
  // X Clear Filter: the tab drops its diagram filter and the editor closes.
  void _clear();
  // Clear All: after a yes, only the RESULT nodes stay.
  void _clear_all();
  // A new help window.
  void _help();
  void _auto_arrange();
  void _preview_popup();
  void _apply_pretty_layout_from_view(const Json& state);

 private:
  FilterDiagramEditor(tk::Interp& in, EditorHost& host);
  void _build(const std::string& parent);
  void _colour_frames();
  void _build_bars();
  void _build_expr_bar(const std::string& bar);
  void _build_toolbar(const std::string& bar);
  // Puts the toolbar's title, scope and hint on a second row while the window
  // is too narrow for all of it in one, and back when it is wide enough.
  void _fit_toolbar();
  // Wraps the hint to the width it was given.
  void _wrap_hint();
  void _build_palette(const std::string& frame);
  void _build_props_panel();
  void _bind_events();
  void _refresh_zoom_displays();
  // Fits the view `ms` milliseconds from now, unless the user has taken the
  // view in hand by then (a press on the canvas, a zoom): a fit never lands
  // under a click.
  void _fit_later(int ms);
  // The drawing's box with a margin, as the scroll region; with `grow_only`
  // (after a drag) the region is left while it still holds the drawing.
  void _update_scrollregion(bool grow_only = false);
  // After an undo or redo key: the drawing and the properties column follow
  // a step that was taken; the key goes on to the focused widget when the
  // history left it alone.
  tk::Flow _after_history_key(DiagramHistory::Key key);
  void _show_selection();
  // The selection changed: the properties column shows it and the drawn
  // nodes take their selected or plain outlines.
  void _selection_shown();
  // Gives the drawn nodes the outline the display list gives them now, where
  // their selection changed since they were drawn.
  void _restyle_selection();
  // The properties panel's faces, into the frame `face`.
  void _build_filter_face(const std::string& face, const std::string& nid);
  void _build_gate_face(const std::string& face, const std::string& nid);
  // The settings editor of the type in `type_var`, into `details`.
  void _render_det(const std::string& nid, const tk::Var& type_var, const std::string& details);
  void _show_name_problem(const std::string& nid);
  // Runs `fn` on the settings record of node `nid` (false when the node is
  // gone); when it changed them, the node is drawn again.
  bool _edit_data(const std::string& nid, const std::function<void(Json&)>& fn);
  // Nodes moved by a drag: the canvas follows them; at the release the
  // scroll region and an open pretty view follow too.
  void _drag_begin_drawn(const std::vector<std::string>& ids);
  void _drag_end_drawn();
  // An open pretty view is shown the diagram now, at most once per
  // kPrettyRefreshInterval (a timer brings the latest state).
  void _refresh_pretty_view();
  // The status of the typed expression, after every edit of the entry.
  void _typed_expr_changed();
  // Shows a status of the expression in its colour.
  void show_expr_status(const ExprStatus& status);
  // A callback that runs `fn` on this editor while it lives and its window is
  // open.
  template <class Fn>
  std::function<void()> guarded(Fn fn) {
    return [g = life_.guard(), this, fn] {
      if (g && is_open()) fn(*this);
    };
  }

  tk::Interp* in_;
  EditorHost* host_;
  std::string exprbar_, toolbar_, main_, canvasbox_;
  std::string toolbar_row2_, title_lbl_, scope_group_, hint_lbl_;
  bool toolbar_two_rows_ = false;
  int hint_width_ = 0, hint_text_width_ = 0;  // the hint unwrapped: the label, its text
  bool destroyed_ = false;
  bool opened_ = false;
  bool fitted_ = false;
  bool writing_expr_ = false;  // _update_expr is writing the entry
  unsigned view_taken_ = 0;     // presses on the canvas and zooms by the user so far
  std::array<long long, 4> band_lines_{};  // the rubber band's edges: top, right, bottom, left
  std::string menu_nid_;       // the node the context menu was opened for
  std::array<std::string, 3> ctx_commands_;  // its delete, add input, remove input
  RateLimit pretty_rate_{kPrettyRefreshInterval};

  // What the last _redraw put on the canvas, for _move_drawn_nodes.
  struct DrawnWire {
    size_t conn;
    long long items[3];
  };
  struct DrawnNode {
    double x, y;  // world position when drawn
    bool selected;
    std::vector<long long> items;
  };
  std::unordered_map<std::string, DrawnNode> drawn_at_;  // node id -> how it was drawn
  std::unordered_map<std::string, std::vector<size_t>> wires_at_;         // node id -> drawn wires
  std::vector<DrawnWire> drawn_wires_;
  // A drag: the dragged nodes' items and the wires between them carry the
  // tag "dragging" and move with one call; the wires at one of them only are
  // drawn again.
  std::unordered_map<std::string, bool> drag_group_;  // node id -> in the group
  std::vector<size_t> drag_edge_wires_;
  tk::Lifetime life_;  // last: ends first
};

}  // namespace diagram
