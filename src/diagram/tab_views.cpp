/*
 * Connects the filters tab to canvas painting and to the editor through a table of callables. The
 * preview goes from copied records through layout, zoom and painting to the scroll region, each
 * stage using the result of the one before. TabEditorHost passes the editor's requests on to the
 * filter model, which it holds by reference, so the model must outlive the host.
 */
#include "diagram/tab_views.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "diagram/colours.h"
#include "diagram/editor.h"
#include "diagram/layout.h"
#include "diagram/paint_tk.h"
#include "diagram/pretty_view.h"
#include "diagram/view_math.h"

namespace diagram {

bool paint_quick_preview(tk::Interp& in, const std::string& cv, const Json& state) {
  NodeMap nodes;
  ConnList conns;
  if (!view_records(state, nodes, conns)) return false;
  _prettify_layout(nodes, conns);
  // Tk's pending geometry work is done first so that the sizes read next are current; a canvas not
  // laid out yet reports 1 x 1, and the least size of the fit rule takes its place.
  in.update_idletasks();
  const double w = std::max(in.call({"winfo", "width", cv}).to_double(), kQuickPreviewFit.view_w);
  const double h = std::max(in.call({"winfo", "height", cv}).to_double(), kQuickPreviewFit.view_h);
  const double zoom = fit_zoom(nodes, w, h, kQuickPreviewFit).value_or(1.0);
  paint_diagram_static(in, cv, nodes, conns, zoom);
  // Every item carries a tag beginning with "pv".
  const std::vector<tk::Obj> box = in.call({cv, "bbox", "all"}).elements();
  // An empty canvas answers bbox with an empty list, which leaves no box to frame.
  if (box.size() < 4) return true;
  const Region r =
      quick_preview_region(box[0].to_double(), box[1].to_double(), box[2].to_double(), box[3].to_double(), w, h);
  in.call({cv, "configure", "-scrollregion", tk::Obj::list({r.x1, r.y1, r.x2, r.y2})});
  in.update_idletasks();
  // The moveto fractions are taken of the scroll region, so the region has to be set before the
  // view goes to its corner.
  in.call({cv, "xview", "moveto", 0.0});
  in.call({cv, "yview", "moveto", 0.0});
  return true;
}

filters::DiagramViews filter_tab_views() {
  filters::DiagramViews v;
  v.canvas_background = [] { return editor_colours().BG; };
  v.bind_preview = [](tk::Interp& in, const std::string& cv) {
    bind_canvas_pan(in, cv, {"1", "2", "3"});
    // The wheel handler runs long after this call, so it keeps the interpreter's address and its
    // own copy of the canvas path.
    tk::Interp* ip = &in;
    in.bind_wheel(cv, [ip, cv](const tk::Wheel& w) {
      ip->call({cv, w.horizontal ? "xview" : "yview", "scroll", scroll_units(w.delta), "units"});
      return tk::Flow::go_on;
    });
  };
  v.paint_preview = paint_quick_preview;
  v.show_pretty_view = [](tk::Interp& in, const std::string& parent, const Json& diagram, const std::string& title,
                          std::function<void(const Json&)> on_apply) {
    show_diagram_preview_dialog(in, parent, diagram, title, std::move(on_apply));
  };
  v.editor_link = [](tk::Interp& in, filters::FilterTab& model, tk::Var scope,
                     const std::string& tab) -> std::unique_ptr<filters::EditorLink> {
    return std::make_unique<TabEditorHost>(in, model, std::move(scope), tab);
  };
  return v;
}

// ------------------------------------------------------------------ TabEditorHost

TabEditorHost::TabEditorHost(tk::Interp& in, filters::FilterTab& model, tk::Var scope, std::string tab)
    : in_(&in), model_(model), scope_(std::move(scope)), tab_(std::move(tab)) {}

// Runs before the members are destroyed, so the editor closes while the host can still answer it.
TabEditorHost::~TabEditorHost() { FilterDiagramEditor::close_for(*this); }

void TabEditorHost::open() { FilterDiagramEditor::open(*in_, *this); }

std::string TabEditorHost::parent_window() { return in_->call({"winfo", "toplevel", tab_}).str(); }

std::optional<DiagramState> TabEditorHost::diagram_state() {
  const Json& d = model_.diagram_state();
  if (d.is_null()) return std::nullopt;
  return d;
}

void TabEditorHost::set_editor_filter(filters::FilterPredicate predicate, const std::string& expr,
                                      const DiagramState& state) {
  model_.set_editor_filter(std::move(predicate), expr, state);
}

void TabEditorHost::clear_editor_filter() { model_.clear_editor_filter(); }

}  // namespace diagram
