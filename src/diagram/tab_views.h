#pragma once
// What the filters tab gets of the diagram drawings and windows
// (filters::DiagramViews): its quick preview laid out, painted and fitted,
// the pretty view, and the node-graph editor opened for the tab.
//
// TabEditorHost is the filters tab's side of the node-graph editor: the one
// place where the tab answers what the editor asks of it (EditorHost).

#include <optional>
#include <string>

#include "diagram/editor_host.h"
#include "diagram/model.h"
#include "filters/filter_builder.h"
#include "filters/filter_tab.h"
#include "tk/tk.h"

namespace diagram {

filters::DiagramViews filter_tab_views();

// Paints `state` on the quick preview canvas `cv`: copies of its records
// (view_records) laid out automatically, at the zoom that fits them into the
// canvas as it is shown, counted as at least 400 x 120 pixels
// (kQuickPreviewFit), the scroll region framing the
// drawing (quick_preview_region) and the view at its top-left corner. False,
// with nothing drawn, when the record has no node to draw.
bool paint_quick_preview(tk::Interp& in, const std::string& cv, const Json& state);

// The node-graph editor's host for the filters tab: the editor shows the
// tab's diagram (or its expression), shares its scope variable, and installs
// or drops the tab's filter through the filter model.
class TabEditorHost final : public EditorHost, public filters::EditorLink {
 public:
  // `tab` is the tab's frame; the editor window belongs to its top-level window.
  TabEditorHost(tk::Interp& in, filters::FilterTab& model, tk::Var scope, std::string tab);
  // Closes an editor open for the tab.
  ~TabEditorHost() override;
  TabEditorHost(const TabEditorHost&) = delete;
  TabEditorHost& operator=(const TabEditorHost&) = delete;

  // Opens the editor for the tab; an editor open before closes.
  void open() override;

  // ---- EditorHost
  std::string parent_window() override;
  tk::Var scope_variable() override { return scope_; }
  // nullopt when the tab holds no diagram.
  std::optional<DiagramState> diagram_state() override;
  std::string editor_expr() override { return model_.editor_expr(); }
  void set_editor_filter(filters::FilterPredicate predicate, const std::string& expr,
                         const DiagramState& state) override;
  void clear_editor_filter() override;

 private:
  tk::Interp* in_;
  filters::FilterTab& model_;
  tk::Var scope_;
  std::string tab_;
};

}  // namespace diagram
