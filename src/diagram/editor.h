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
// change of the graph ends with _redraw and, when it can be undone, one
// _hist_after_change.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diagram/editor_host.h"
#include "diagram/history.h"
#include "diagram/model.h"
#include "tk/guard.h"
#include "tk/tk.h"

namespace diagram {

inline constexpr const char* kEditorTitle = "Filter Diagram Editor";
inline constexpr int kEditorWidth = 1240, kEditorHeight = 780;
inline constexpr int kPaletteWidth = 155, kPropsWidth = 215;
// Delays of the opening (after the window is built), of the first fit (after
// the diagram is loaded) and of the fit after Auto Arrange, in milliseconds.
inline constexpr int kPostRenderDelay = 80, kOpeningFitDelay = 40, kArrangeFitDelay = 50;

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
  // Changes the selection, shows it in the properties column and redraws.
  void _select(const std::optional<std::string>& nid, bool append = false);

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

  // ---- expression bar
  void _update_expr();
  void _load_from_expr(const std::string& text);
  void _expr_enter();

  // ---- commands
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
  void _build_palette(const std::string& frame);
  void _build_props_panel();
  void _bind_events();
  void _refresh_zoom_displays();
  void _update_scrollregion();
  // After an undo or redo key: the drawing and the properties column follow
  // a step that was taken; the key goes on to the focused widget when the
  // history left it alone.
  tk::Flow _after_history_key(DiagramHistory::Key key);
  void _show_selection();
  // A callback that runs `fn` on this editor while it lives and its window is
  // open.
  template <class Fn>
  std::function<void()> guarded(Fn fn);

  tk::Interp* in_;
  EditorHost* host_;
  std::string exprbar_, toolbar_, main_, canvasbox_;
  bool destroyed_ = false;
  bool opened_ = false;
  bool fitted_ = false;

  // What the last _redraw put on the canvas, for _move_drawn_nodes.
  struct DrawnWire {
    size_t conn;
    long long items[3];
  };
  struct DrawnNode {
    double x, y;  // world position when drawn
    std::vector<long long> items;
  };
  std::unordered_map<std::string, DrawnNode> drawn_at_;  // node id -> how it was drawn
  std::unordered_map<std::string, std::vector<size_t>> wires_at_;         // node id -> drawn wires
  std::vector<DrawnWire> drawn_wires_;
  tk::Lifetime life_;  // last: ends first
};

}  // namespace diagram
