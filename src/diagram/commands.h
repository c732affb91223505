#pragma once
// The editor's commands on the filters tab and on the whole diagram, without
// a window: Apply, X Clear Filter, Clear All, and the help window's content.

#include <string>
#include <string_view>
#include <vector>

#include "diagram/model.h"
#include "filters/filter_tab.h"

namespace diagram {

// What the editor's commands need of the filters tab.
class EditorTab {
 public:
  virtual ~EditorTab() = default;

  // Installs a compiled diagram as the tab's diagram filter: the predicate,
  // its expression text and the diagram record, in this order; the tab then
  // shows the text, refreshes its label and counts and the live preview.
  // When it throws, the tab is as it was before the call; the editor reports
  // the error's text.
  virtual void set_editor_filter(filters::FilterPredicate predicate, const std::string& expr,
                                 const DiagramState& state) = 0;

  // Drops the tab's diagram filter, expression and diagram (no question).
  virtual void clear_editor_filter() = 0;
};

// What Apply did: installed the filter (the editor then closes), or a box to
// show and the editor stays open with the tab unchanged.
struct ApplyOutcome {
  bool applied = false;
  std::string title;    // "Empty" or "Error"
  std::string message;  // "Nothing connected to RESULT." or the error's text
};
inline constexpr std::string_view kEmptyTitle = "Empty";
inline constexpr std::string_view kEmptyMessage = "Nothing connected to RESULT.";
inline constexpr std::string_view kErrorTitle = "Error";

// Compiles the diagram and hands the tab the predicate, the text and the
// diagram record (_diagram_dump). Nothing wired into RESULT, a compilation
// that fails, or a tab that refuses leaves the tab unchanged.
ApplyOutcome apply_to_tab(const DiagramModel& m, EditorTab& tab);

// X Clear Filter's box.
inline constexpr std::string_view kClearedTitle = "Cleared";
inline constexpr std::string_view kClearedMessage = "Editor filter cleared.";

// Clear All's question.
inline constexpr std::string_view kClearAllTitle = "Clear Diagram";
inline constexpr std::string_view kClearAllQuestion = "Remove all nodes and connections?";
// Removes every node but the RESULT nodes (kept as they are, all of them)
// and every wire, and empties the selection. False when there was nothing to
// remove.
bool clear_all(DiagramModel& m);

// The help window.
inline constexpr std::string_view kHelpTitle = "Filter Diagram Editor - Help";
inline constexpr std::string_view kHelpHeader = "Filter Diagram Editor Guide";
inline constexpr std::string_view kHelpClose = "Got it!";
inline constexpr std::string_view kHelpHeadingTag = "bold";
// Headings (with their text tag, "bold") and bodies, in order; a heading's
// text ends with its line break.
struct HelpPart {
  std::string text;
  std::string tag;  // "" for a body
};
const std::vector<HelpPart>& help_content();

}  // namespace diagram
