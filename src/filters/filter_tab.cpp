/*
 * Keeps the scope, the filter predicate, its expression text and its diagram together, and tells
 * the view, the host and the listeners of `changed` about edits. Typed text is parsed as a check,
 * converted into a diagram and compiled; laid-out diagrams and loaded records go through the same
 * compiler. New state is stored before the view or host is called, so whoever is told reads the
 * new values. Counting needs only targets and a predicate, so it can run apart from the tab and
 * hand its result to show_counted.
 */
#include "filters/filter_tab.h"

#include <exception>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "filters/conditions.h"
#include "filters/filter_document.h"
#include "filters/logic.h"
#include "filters/scope.h"
#include "platform/crashlog.h"
#include "platform/text.h"

namespace filters {

namespace {

// Inside a catch block: what the exception says, or its kind when it says
// nothing.
std::string current_error() {
  platform::ExceptionInfo e = platform::describe_current_exception();
  return e.message.empty() ? e.kind : e.message;
}

// The first `n` characters of `s`.
std::string first_chars(std::string_view s, size_t n) {
  // `n` counts characters while substr wants bytes, so the offsets translate between them. The min
  // keeps a text shorter than `n` whole.
  const platform::CharOffsets offsets(s);
  return std::string(s.substr(0, offsets.offset(std::min(n, offsets.size()))));
}

// Whether a diagram is worth keeping: not null and not empty.
bool has_diagram(const Json& diagram) { return truthy(diagram); }

// An object whose "nodes" is missing or empty counts as having nothing to draw or compile.
bool has_nodes(const Json& diagram) {
  if (!diagram.is_object()) return false;
  const auto nodes = diagram.find("nodes");
  return nodes != diagram.end() && truthy(*nodes);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const LogicStatus& s) {
  return out << s.text << " (" << colour_key(s.colour) << ")";
}

std::string_view colour_key(StatusColour c) {
  switch (c) {
    case StatusColour::warning:
      return "warning";
    case StatusColour::error:
      return "error";
    case StatusColour::success:
      return "success";
  }
  // Reached only by a value outside the enumeration.
  return "error";
}

LogicLabel logic_label(bool active, std::string_view expr) {
  if (active) return {"Active: diagram filter \u2014 " + std::string(expr), "#c4b5e0"};
  return {"No diagram filter \u2014 all paths match (scope above still applies)", "#6a9a8a"};
}

CountLabels count_labels(const FilterCounts& c) {
  return {"Included: " + std::to_string(c.inc_f) + " files, " + std::to_string(c.inc_d) + " dirs",
          "Ignored: " + std::to_string(c.ign_f) + " files, " + std::to_string(c.ign_d) + " dirs",
          "Total: " + std::to_string(c.tot)};
}

FilterCounts count_targets(const std::vector<RenameTarget>& targets, const FilterPredicate& accept) {
  FilterCounts c;
  for (const RenameTarget& t : targets) {
    // `tot` stays the sum of the other four, since a target adds one here and one to exactly one
    // of them: an accepted file and a rejected folder give tot 2, inc_f 1, ign_d 1.
    ++c.tot;
    const bool in = !accept || accept(t.path);
    (in ? (t.is_dir ? c.inc_d : c.inc_f) : (t.is_dir ? c.ign_d : c.ign_f)) += 1;
  }
  return c;
}

// ------------------------------------------------------------------ FilterTab

FilterTab::FilterTab(DiagramServices diagrams, FilterTabView* view, FilterTabHost* host)
    : diagrams_(std::move(diagrams)), view_(view), host_(host) {}

void FilterTab::set_scope(std::string scope) {
  // A view that writes the shown scope straight back ends here, because scope_ already holds the
  // new text by then.
  if (scope == scope_) return;
  scope_ = std::move(scope);
  ++revision_;
  if (view_) view_->show_scope(scope_);
  changed.emit();
}

FilterPredicate FilterTab::get_filter_func(RunListings listings) const {
  return compose_filter(scope_, editor_func_, std::move(listings));
}

void FilterTab::_update_logic_label() {
  if (view_) view_->show_logic_label(current_logic_label());
}

// The common end of installing and clearing a filter. Call it only once the members are stored:
// the label is built from them, and the host's snapshot records to_dict.
void FilterTab::after_change() {
  _update_logic_label();
  if (view_) view_->schedule_preview();
  if (host_) {
    host_->snapshot_filter();
    host_->trigger_realtime_preview();
  }
  changed.emit();
}

// The arguments are taken by value, so a caller may pass diagram_state_ itself, as
// _apply_pretty_layout_from_tab does, without it being overwritten while still needed.
void FilterTab::set_editor_filter(FilterPredicate func, std::string expr, Json diagram) {
  editor_func_ = std::move(func);
  // Moves even when the same filter is installed again, since two predicates cannot be compared
  // for equality.
  ++revision_;
  editor_expr_ = std::move(expr);
  diagram_state_ = std::move(diagram);
  if (view_) {
    view_->fill_logic_text(editor_expr_);
    view_->show_status("", std::nullopt);
  }
  after_change();
}

void FilterTab::clear_editor_filter() {
  editor_func_ = nullptr;
  ++revision_;
  editor_expr_.clear();
  diagram_state_ = nullptr;
  if (view_) {
    view_->fill_logic_text("");
    view_->show_status("", std::nullopt);
  }
  after_change();
}

FilterTabRecord FilterTab::to_dict() const {
  FilterTabRecord r = Json::object();
  r["scope"] = scope_;
  r["editor_expr"] = editor_expr_;
  // An empty diagram is left out like a null one. from_dict reads the missing member as null, so
  // an empty diagram comes back from a record as null.
  if (has_diagram(diagram_state_)) r["diagram"] = diagram_state_;
  return r;
}

void FilterTab::from_dict(const FilterTabRecord& d) {
  if (!d.is_object()) throw std::invalid_argument("A filter record must be an object");
  // A member that is missing or null takes its default.
  const auto member = [&](const char* key) {
    const auto it = d.find(key);
    return it == d.end() || it->is_null() ? nullptr : &*it;
  };
  const Json* scope = member("scope");
  const Json* expr = member("editor_expr");
  const Json* diagram = member("diagram");
  scope_ = scope ? text_of(*scope) : std::string(kScopeDefault);
  // The old predicate goes before the new diagram is compiled. If compiling fails, it must not
  // stay in force beside the scope and expression of another record.
  editor_func_ = nullptr;
  ++revision_;
  editor_expr_ = expr ? text_of(*expr) : std::string();
  diagram_state_ = diagram ? *diagram : Json();
  if (has_diagram(diagram_state_) && diagrams_.compile) {
    try {
      CompiledFilter compiled = diagrams_.compile(diagram_state_);
      // A diagram that compiles to an empty predicate ends like one that throws: no filter, and
      // the expression text stays the one from the record.
      if (compiled.predicate) {
        editor_func_ = std::move(compiled.predicate);
        editor_expr_ = std::move(compiled.text);
      }
    } catch (...) {
      // A stored diagram that does not compile leaves the tab without a filter.
    }
  }
  if (view_) view_->show_scope(scope_);
  _update_logic_label();
  if (view_) {
    // Without a predicate the box is emptied, although editor_expr_ keeps the text of the record
    // and to_dict still writes it.
    if (editor_func_) {
      view_->fill_logic_text(editor_expr_);
    } else {
      view_->fill_logic_text("");
      view_->show_status("", std::nullopt);
    }
    view_->schedule_preview();
  }
  changed.emit();
}

std::optional<std::string> FilterTab::save_json(const std::string& path) const {
  try {
    // The record is built and dumped inside the try too, so a failure there is reported just like
    // a failed write.
    save_filter_document(path, to_dict());
    return std::nullopt;
  } catch (...) {
    return current_error();
  }
}

std::optional<std::string> FilterTab::load_file(const std::string& path) {
  LoadedFilterDocument doc = read_filter_document(path);
  if (!doc.record) return doc.error;
  // The reader has already refused whatever is not an object, so the invalid_argument of from_dict
  // does not arise here.
  from_dict(*doc.record);
  return std::nullopt;
}

CountResult count_targets_checked(const std::vector<RenameTarget>& targets, const FilterPredicate& accept) {
  CountResult out;
  const std::string* current = nullptr;
  try {
    // The path in hand is known when the filter throws.
    out.counts = count_targets(targets, [&](const std::string& path) {
      // Points into `targets`, which outlives the count, so the handler can still read the path
      // that was being tested.
      current = &path;
      return !accept || accept(path);
    });
  } catch (...) {
    out.error = "The filter failed for \"" + (current ? *current : std::string()) +
                "\": " + current_error();
    out.counts = {};
  }
  return out;
}

CountResult FilterTab::update_counts_display(const std::vector<RenameTarget>& targets) {
  if (targets.empty()) return show_counted({}, true);
  return show_counted(count_targets_checked(targets, get_filter_func()), false);
}

CountResult FilterTab::show_counted(CountResult counted, bool no_targets) {
  if (no_targets) {
    if (view_) view_->show_counts(count_labels({}));
    return counted;
  }
  if (!counted.ok()) return counted;
  if (view_) view_->show_counts(count_labels(counted.counts));
  _update_logic_label();
  if (host_) host_->trigger_realtime_preview();
  return counted;
}

void FilterTab::show_status(const LogicStatus& s) {
  if (view_) view_->show_status(s.text, s.colour);
}

std::optional<Json> FilterTab::typed_diagram(std::string_view typed) const {
  const std::string_view text = trim_blanks(typed);
  // Uses the same limit as _apply_logic_expression, so a text too long to apply is not drawn
  // either. Exactly kMaxExpressionText characters still pass.
  if (text.empty() || platform::char_count(text) > kMaxExpressionText || !diagrams_.from_expression)
    return std::nullopt;
  return diagrams_.from_expression(text, diagram_state_);
}

LogicStatus FilterTab::_apply_logic_expression(std::string_view typed) {
  // The refusals below leave through this helper before set_editor_filter is reached, which is why
  // the filter installed earlier stays in force.
  const auto fail = [&](LogicStatus s) {
    show_status(s);
    return s;
  };
  const std::string_view text = trim_blanks(typed);
  if (text.empty()) return fail({std::string(kTypeFirst), StatusColour::warning});
  if (platform::char_count(text) > kMaxExpressionText)
    return fail({too_long_message(), StatusColour::error});
  // A text that does not read is refused here; of the parser's reasons only
  // "Expression too deep" is shown, the others are all an invalid expression.
  const LogicStatus invalid{std::string(kInvalidExpression), StatusColour::error};
  try {
    const LogicTokens tokens = _tokenize(text);
    // The tree is only a check and is dropped. The token list can be empty for a text that is not,
    // because the tokenizer skips what it does not know: "123" gives no tokens.
    if (tokens.empty() || !_parse(tokens)) return fail(invalid);
  } catch (const LogicSyntaxError& e) {
    return fail(std::string_view(e.what()) == kTooDeep ? LogicStatus{std::string(kTooDeep), StatusColour::error}
                                                        : invalid);
  }
  std::optional<Json> diagram;
  try {
    if (diagrams_.from_expression) diagram = diagrams_.from_expression(text, diagram_state_);
  } catch (...) {
    // A converter that throws, one that returns nothing and one that is not there all end in the
    // same invalid status.
    diagram.reset();
  }
  if (!diagram) return fail(invalid);

  CompiledFilter compiled;
  try {
    // Thrown inside the try so that a missing compiler takes the same way to the status line as a
    // failed compilation, with a message of its own instead of that of an empty std::function.
    if (!diagrams_.compile) throw std::logic_error("No diagram compiler");
    compiled = diagrams_.compile(*diagram);
  } catch (...) {
    return fail({first_chars(current_error(), kStatusErrorChars), StatusColour::error});
  }
  if (!compiled.predicate) return fail({std::string(kEmptyGraph), StatusColour::error});

  // The box is refilled with the compiler's text, which may differ from what was typed.
  set_editor_filter(std::move(compiled.predicate), std::move(compiled.text), std::move(*diagram));
  const LogicStatus done{std::string(kAppliedFromText), StatusColour::success};
  // Has to follow set_editor_filter, which empties the status line.
  show_status(done);
  return done;
}

std::optional<LogicStatus> FilterTab::_apply_pretty_layout_from_tab(const Json& state) {
  if (!has_nodes(state)) return std::nullopt;
  // Stored before compiling, so the layout is kept whatever the compiler says. Unless a new filter
  // is installed below, the predicate, the expression and the revision stay as they were.
  diagram_state_ = state;
  std::optional<LogicStatus> status;
  CompiledFilter compiled;
  bool compiled_ok = false;
  try {
    if (!diagrams_.compile) throw std::logic_error("No diagram compiler");
    compiled = diagrams_.compile(diagram_state_);
    compiled_ok = true;
  } catch (...) {
    status = LogicStatus{std::string(kLayoutSavedUnchecked), StatusColour::warning};
  }
  // Three outcomes: a predicate is installed with the success status, an empty predicate leaves
  // the layout stored without a status, and an exception leaves it stored with the warning.
  const bool installs = compiled_ok && compiled.predicate;
  if (installs) {
    set_editor_filter(std::move(compiled.predicate), std::move(compiled.text), diagram_state_);
    status = LogicStatus{std::string(kLayoutSaved), StatusColour::success};
  }
  if (status) show_status(*status);
  if (view_) view_->schedule_preview();
  // An installed filter has announced itself; a stored layout alone has not.
  if (!installs) changed.emit();
  return status;
}

std::optional<Json> FilterTab::diagram_to_show(std::string_view typed) const {
  std::optional<Json> st;
  if (!diagram_state_.is_null())
    st = diagram_state_;
  else
    st = typed_diagram(typed);
  if (!st || !has_nodes(*st)) return std::nullopt;
  return st;
}

// The tab keeps no history itself, so without a host the click does nothing.
void FilterTab::_ui_undo_click() {
  if (host_) host_->filter_undo();
}

void FilterTab::_ui_redo_click() {
  if (host_) host_->filter_redo();
}

}  // namespace filters
