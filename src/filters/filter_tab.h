#pragma once
// The filters tab as plain data and decisions, without a window: the scope,
// the installed editor filter (predicate, expression text, diagram), the
// filter predicate made of them, the tab's record, the included and ignored
// counts, and applying a typed expression or a laid-out diagram.
//
// FilterTab is the one filter model of the program: the main window owns it,
// the rename pipeline takes its scope and predicate from it, snapshots,
// workspaces and documents hold its record, and the filters tab's widgets
// mirror it. It tells the widgets what to show through FilterTabView, in the
// order the tab shows things, and asks the main window for a state snapshot
// and a live preview refresh through FilterTabHost. Both may be absent (no
// widgets, no main window). After every change of the filter it emits
// `changed`.
//
// The filters do not know how diagrams are made or compiled: the program
// hands the tab those operations (DiagramServices) from the diagram code.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "filters/predicate.h"
#include "filters/scope.h"
#include "tk/signal.h"
#include "ui/panel_host.h"

namespace filters {

using Json = nlohmann::ordered_json;
// The filter predicate: whether a path is renamed at all.
using FilterPredicate = PredicateFn;
// The tab's record: {"scope", "editor_expr"[, "diagram"]}.
using FilterTabRecord = Json;

// A diagram compiled: the predicate (empty when nothing is wired into the
// result) and the expression text it evaluates.
struct CompiledFilter {
  FilterPredicate predicate;
  std::string text;
};

// What the tab needs of the diagram code.
struct DiagramServices {
  // The diagram record compiled; throws when it cannot be (the message is
  // shown to the user).
  std::function<CompiledFilter(const Json& diagram)> compile;
  // The diagram of a typed expression, or nullopt when the text makes none.
  // Filters of `keep` (a diagram record, or null) whose names the expression
  // uses keep their settings; the others get the default condition.
  std::function<std::optional<Json>(std::string_view expr, const Json& keep)> from_expression;
};

// ------------------------------------------------------------------ texts

inline constexpr std::string_view kScopeDefault = kScopeFiles;

// The status line under the logic box: a text in one of three colours of the
// colour table.
enum class StatusColour { warning, error, success };
std::string_view colour_key(StatusColour c);  // "warning", "error", "success"
struct LogicStatus {
  std::string text;
  StatusColour colour = StatusColour::error;
  bool operator==(const LogicStatus&) const = default;
};
std::ostream& operator<<(std::ostream& out, const LogicStatus& s);
inline constexpr std::string_view kTypeFirst = "Type an expression first";
inline constexpr std::string_view kInvalidExpression = "Invalid expression \u2014 use names, AND, OR, NOT, ( )";
inline constexpr std::string_view kEmptyGraph = "Empty graph";
inline constexpr std::string_view kAppliedFromText = "\u2714 Applied from text";
inline constexpr std::string_view kLayoutSaved = "\u2714 Pretty layout saved to diagram";
inline constexpr std::string_view kLayoutSavedUnchecked = "Pretty layout saved (check logic before Apply)";
// A compilation error is shown cut to this many characters.
inline constexpr size_t kStatusErrorChars = 72;

// The active-filter label.
struct LogicLabel {
  std::string text;
  std::string colour;
  bool operator==(const LogicLabel&) const = default;
};
// What the label shows until its first refresh.
inline constexpr std::string_view kFirstLogicLabel = "Logic: (empty)";
inline constexpr std::string_view kFirstLogicLabelColour = "#4ec9b0";
LogicLabel logic_label(bool active, std::string_view expr);

// Clearing the diagram filter from the tab asks first.
inline constexpr std::string_view kClearTitle = "Clear diagram filter";
inline constexpr std::string_view kClearQuestion = "Remove the diagram filter from this tab?";
// The pretty view of the tab's diagram.
inline constexpr std::string_view kPrettyViewTitle = "Filter diagram \u2014 Pretty view";
inline constexpr std::string_view kNoDiagramTitle = "Pretty view";
inline constexpr std::string_view kNoDiagramText =
    "No saved diagram yet. Apply logic from text, open the Filter Editor, or load a JSON that contains a diagram.";
// The quick preview without a diagram.
inline constexpr std::string_view kPreviewPlaceholder =
    "No diagram yet \u2014 type a valid expression and Apply,\nor open \u26a1 Filter Editor.";

// ------------------------------------------------------------------ counts

struct FilterCounts {
  long long tot = 0, inc_f = 0, inc_d = 0, ign_f = 0, ign_d = 0;
  bool operator==(const FilterCounts&) const = default;
};
struct CountLabels {
  std::string included;  // "Included: 2 files, 1 dirs"
  std::string ignored;   // "Ignored: 0 files, 0 dirs"
  std::string total;     // "Total: 3"
  bool operator==(const CountLabels&) const = default;
};
CountLabels count_labels(const FilterCounts& c);
// Each target counted once by its is_dir flag, as included when `accept`
// (empty: everything passes) says so, else as ignored. What `accept` throws
// reaches the caller.
FilterCounts count_targets(const std::vector<RenameTarget>& targets, const FilterPredicate& accept);

// ------------------------------------------------------------------ the tab

// What the tab shows, in the widgets that the GUI makes.
class FilterTabView {
 public:
  virtual ~FilterTabView() = default;
  // The scope box's variable.
  virtual void show_scope(const std::string& scope) = 0;
  // The logic box's content replaced by `text` ("" empties it).
  virtual void fill_logic_text(const std::string& text) = 0;
  // The status line's text; its colour too when one is given.
  virtual void show_status(const std::string& text, std::optional<StatusColour> colour) = 0;
  virtual void show_logic_label(const LogicLabel& label) = 0;
  // A repaint of the quick preview, debounced.
  virtual void schedule_preview() = 0;
  virtual void show_counts(const CountLabels& labels) = 0;
};

// What the tab asks of the main window, beside what every panel asks.
class FilterTabHost : public virtual ui::PanelHost {
 public:
  // Records the tab's state (to_dict) on the filter state history.
  virtual void snapshot_filter() = 0;
  // Refreshes the preview window when one is open.
  virtual void trigger_realtime_preview() = 0;
  // Steps the filter state history back or forward.
  virtual void filter_undo() = 0;
  virtual void filter_redo() = 0;
};

// The result of a count.
struct CountResult {
  FilterCounts counts;
  std::string error;  // the filter failed: "The filter failed for "<path>": <why>"
  bool ok() const { return error.empty(); }
};
// count_targets with what the filter throws caught and said in `error`
// ("The filter failed for "<path>": <why>"). Reads nothing but `accept`, so it
// may run on any thread where `accept` may.
CountResult count_targets_checked(const std::vector<RenameTarget>& targets, const FilterPredicate& accept);

class FilterTab {
 public:
  explicit FilterTab(DiagramServices diagrams, FilterTabView* view = nullptr, FilterTabHost* host = nullptr);

  // The widgets that show the tab from now on (nullptr: none).
  void set_view(FilterTabView* view) { view_ = view; }

  // After every change of the scope, the installed filter or the diagram.
  tk::Signal<> changed;

  // --- state
  // The scope text, exactly as chosen or loaded.
  const std::string& scope() const { return scope_; }
  // The scope a run uses (scope_in_force: a text that is none of the three
  // counts as "files and folders").
  Scope target_scope() const { return scope_in_force(scope_); }
  // The user picked a scope (the box writes through): the widgets show it and
  // `changed` is emitted when it is another; nothing else runs.
  void set_scope(std::string scope);
  bool has_editor_filter() const { return static_cast<bool>(editor_func_); }
  const FilterPredicate& editor_func() const { return editor_func_; }
  const std::string& editor_expr() const { return editor_expr_; }
  // The diagram of the filter, null when there is none.
  const Json& diagram_state() const { return diagram_state_; }
  // Moves on at every change of the scope or the installed filter, never
  // back: a run that took the predicate at one revision may tell whether
  // the predicate now is still that one.
  uint64_t revision() const { return revision_; }

  // The predicate of the scope now and the editor filter now, the scope
  // tested first. Later changes of the tab do not change it. The scope test
  // reads the folders of `listings` when given (compose_filter).
  FilterPredicate get_filter_func(RunListings listings = {}) const;

  // Installs a filter: stores it, then shows the expression in the box,
  // empties the status, refreshes the label, asks for a preview repaint, and
  // (with a main window) records a snapshot and refreshes the live preview.
  void set_editor_filter(FilterPredicate func, std::string expr, Json diagram);
  // Removes the filter, then as set_editor_filter with an empty box.
  void clear_editor_filter();
  LogicLabel current_logic_label() const { return logic_label(has_editor_filter(), editor_expr_); }
  void _update_logic_label();

  // --- record
  FilterTabRecord to_dict() const;
  // Restores the tab from a record: the scope, the expression, the diagram
  // (compiled again; a diagram that does not compile leaves no filter and is
  // not reported), then the label, the box and a preview repaint. No snapshot,
  // no live preview. A null member counts as missing; a scope or expression
  // that is not a text is kept in its JSON form.
  // Throws std::invalid_argument, changing nothing, for a record that is not
  // an object.
  void from_dict(const FilterTabRecord& record);
  // Writes the filter document at `path` atomically. nullopt when done, else
  // the failure's message (for the "Save Error" box); the tab is unchanged
  // either way.
  std::optional<std::string> save_json(const std::string& path) const;
  // Loads the filter document at `path` through from_dict. nullopt when done;
  // else why it could not be loaded, and the tab is exactly as it was.
  std::optional<std::string> load_file(const std::string& path);

  // --- counts
  // Counts `targets` with a predicate taken now and shows the labels, then
  // refreshes the logic label and the live preview. An empty list shows the
  // zero labels and nothing more. When the filter fails for a path the labels
  // keep their texts, nothing else happens, and the result says why.
  CountResult update_counts_display(const std::vector<RenameTarget>& targets);
  // The same for counts worked out already (count_targets_checked with
  // get_filter_func, on another thread say); `no_targets` when there were
  // none. Returns `counted`.
  CountResult show_counted(CountResult counted, bool no_targets);

  // --- the logic box
  // Applies the typed text (the box's content): converts it into a diagram,
  // compiles it and installs it, showing the status. A failure changes the
  // status line only.
  LogicStatus _apply_logic_expression(std::string_view typed);
  // Takes a laid-out diagram from the pretty view. A state without nodes
  // changes nothing. Otherwise it becomes the tab's diagram even when it does
  // not compile ("Pretty layout saved (check logic before Apply)"); when it
  // compiles to a filter, that filter is installed ("✔ Pretty layout saved to
  // diagram"); then a preview repaint is asked for. Returns the status shown,
  // nullopt when none was (no state, or nothing wired into the result).
  std::optional<LogicStatus> _apply_pretty_layout_from_tab(const Json& state);
  // The diagram that the quick preview draws and the pretty view opens: the
  // stored one, or when none is stored the diagram of the typed text (none
  // for a text too long to apply). nullopt when that is missing or has no
  // nodes (a stored diagram without nodes included): the quick preview then
  // shows its placeholder, the pretty view its "Pretty view" box.
  std::optional<Json> diagram_to_show(std::string_view typed) const;
  // The state buttons: the main window steps the filter history.
  void _ui_undo_click();
  void _ui_redo_click();

 private:
  void show_status(const LogicStatus& s);
  void after_change();
  std::optional<Json> typed_diagram(std::string_view typed) const;

  DiagramServices diagrams_;
  FilterTabView* view_;
  FilterTabHost* host_;
  std::string scope_{kScopeDefault};
  FilterPredicate editor_func_;
  std::string editor_expr_;
  Json diagram_state_;  // null: none
  uint64_t revision_ = 0;
};

}  // namespace filters
