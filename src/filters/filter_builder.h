#pragma once
// The filters tab (FilterBuilder): the scope choice, the two filter-state
// buttons, saving and loading filter documents, the buttons that open the
// node-graph editor, the logic expression box with its label and status line,
// the included and ignored counts, and the quick diagram preview.
//
// The filter itself is the FilterTab model (filters/filter_tab.h), owned by
// the main window: the tab is the model's FilterTabView and writes every
// choice through to it; the pipeline, snapshots and documents read the model,
// never these widgets. The diagram drawings and windows come from the diagram
// code through DiagramViews, as the model's diagram operations come through
// DiagramServices.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filters/condition_widgets.h"
#include "filters/filter_tab.h"
#include "tk/guard.h"
#include "tk/tk.h"

namespace filters {

// The node-graph editor as the tab sees it: it opens for the tab's filter, and
// an editor window open for the tab closes when the link goes.
class EditorLink {
 public:
  virtual ~EditorLink() = default;
  virtual void open() = 0;
};

// What the tab needs of the diagram drawings and windows.
struct DiagramViews {
  // The background of diagram canvases in the colours in force.
  std::function<std::string()> canvas_background;
  // Makes `canvas` pan with a drag of buttons 1 to 3 and scroll with the
  // wheel (Shift: sideways).
  std::function<void(tk::Interp&, const std::string& canvas)> bind_preview;
  // Paints `diagram` on `canvas`, laid out automatically and fitted to the
  // canvas; false when the diagram has nothing to draw.
  std::function<bool(tk::Interp&, const std::string& canvas, const Json& diagram)> paint_preview;
  // Opens the pretty view of `diagram` over the window `parent`; its "Apply to
  // editor" hands `on_apply` the laid-out diagram.
  std::function<void(tk::Interp&, const std::string& parent, const Json& diagram, const std::string& title,
                     std::function<void(const Json&)> on_apply)>
      show_pretty_view;
  // The editor's link to a tab: `model` is its filter, `scope` its scope
  // variable and `tab` its frame.
  std::function<std::unique_ptr<EditorLink>(tk::Interp&, FilterTab& model, tk::Var scope, const std::string& tab)>
      editor_link;
};

// The repaint of the quick preview waits this long after the last request.
inline constexpr int kPreviewDebounceMs = 220;
// The first paint, after the tab is built.
inline constexpr int kFirstPreviewMs = 300;
inline constexpr std::string_view kPreviewTitle = "Filter diagram (quick preview)";
inline constexpr std::string_view kLogicHint =
    "Logic expression (names like f1, AND, OR, NOT, parentheses). Enter = apply filter.";

class FilterBuilder : public FilterTabView, public ConditionOwner {
 public:
  // Builds the tab inside `parent` (a frame of the main window), packs it
  // there, shows `model` and becomes its view, registers its theme refresh
  // with `host`, and arms the first paint of the quick preview.
  FilterBuilder(tk::Interp& in, const std::string& parent, FilterTab& model, FilterTabHost& host,
                DiagramViews views);
  // Closes an editor open for the tab, stops being the model's view and
  // destroys the tab's widgets.
  ~FilterBuilder() override;
  FilterBuilder(const FilterBuilder&) = delete;
  FilterBuilder& operator=(const FilterBuilder&) = delete;

  tk::Widget frame;  // the labelled frame "Filters"
  tk::Var scope;     // "only files", "only folders", "files and folders" (shared with the editor)
  tk::Widget scope_box, ui_undo_btn, ui_redo_btn, save_btn, load_btn, editor_btn;
  tk::Widget logic_lbl, logic_text, apply_btn, edit_btn, logic_status;
  tk::Widget inc_lbl, ign_lbl, tot_lbl;
  tk::Widget preview_box, _tab_preview_cv;

  FilterTab& model() { return model_; }

  // ---- the filter (the model's, under the names the documents use)
  FilterPredicate get_filter_func() const { return model_.get_filter_func(); }
  CountResult update_counts_display(const std::vector<RenameTarget>& targets) {
    return model_.update_counts_display(targets);
  }
  FilterTabRecord to_dict() const { return model_.to_dict(); }
  void from_dict(const FilterTabRecord& record) { model_.from_dict(record); }

  // ---- commands
  // "Save JSON": a failure shows "Save Error" with its text.
  void save_json();
  // "Load JSON": a document that cannot be loaded leaves the filter as it was,
  // logs the reason and shows "Load Error" with it.
  void load_file();
  // "⚡ Filter Editor" and "✏ Edit diagram".
  void _open_editor();
  // "Apply logic", Enter and Ctrl+Enter in the box.
  void _apply_logic_expression();
  void _ui_undo_click() { model_._ui_undo_click(); }
  void _ui_redo_click() { model_._ui_redo_click(); }
  // The state buttons enabled or disabled as the filter-state history can
  // step back and forward.
  void set_state_buttons(bool can_undo, bool can_redo);
  // Removes the diagram filter after a question; nothing without one.
  void _clear_editor_from_tab();
  // The pretty view of the stored diagram, or of the typed expression when
  // none is stored; an information box when there is nothing to show.
  void _open_pretty_logic_view();
  void _apply_pretty_layout_from_tab(const Json& state) { model_._apply_pretty_layout_from_tab(state); }

  // ---- the quick preview
  // A repaint 220 ms from now; a pending one is dropped.
  void _schedule_tab_preview() override;
  void _run_tab_preview();
  // Repaints at once: the stored diagram, else the typed expression's, else
  // the placeholder.
  void refresh_tab_diagram_preview();
  bool preview_pending() const { return _tab_preview_after_id.has_value(); }
  // Repaints so far (tests and benchmarks).
  unsigned preview_paints() const { return paints_; }

  void _update_logic_label() { model_._update_logic_label(); }
  // Recolours the tab and repaints the quick preview in the colours in force.
  void refresh_theme();
  // The text of the logic box, without the line end the box keeps at its end.
  std::string typed_text() const;

  // ---- FilterTabView
  void show_scope(const std::string& scope) override;
  void fill_logic_text(const std::string& text) override;
  void show_status(const std::string& text, std::optional<StatusColour> colour) override;
  void show_logic_label(const LogicLabel& label) override;
  void schedule_preview() override { _schedule_tab_preview(); }
  void show_counts(const CountLabels& labels) override;

 private:
  void build_top_bar();
  // The top bar's controls on one line, or on two where the tab is narrow.
  void fit_top_bar();
  // The label, the hint and the status line wrap at the width they have.
  void fit_texts();
  void build_logic_box();
  void build_counts();
  // The counts on one line, or the total below the other two where the tab
  // is narrow.
  void fit_counts();
  void build_preview();
  void bind_logic_keys();
  void draw_placeholder();
  // The tab's own colours, which the recolouring walk does not know.
  void colour_own_widgets();

  tk::Interp* in_;
  FilterTab& model_;
  FilterTabHost& host_;
  DiagramViews views_;
  std::unique_ptr<EditorLink> editor_;
  std::optional<tk::TimerId> _tab_preview_after_id;
  std::optional<StatusColour> status_colour_;  // that of the status line's text, when a colour key
  tk::Widget top_bar_, hint_lbl_, preview_title_, counts_row_;
  bool top_one_line_ = true;
  unsigned paints_ = 0;
  bool placeholder_shown_ = false;  // the canvas shows the placeholder text
  tk::Lifetime life_;  // last: ends first
};

}  // namespace filters
