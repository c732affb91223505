/*
 * Carries out the diagram editor's Apply and Clear All on the model and supplies the help text.
 * Apply compiles first and touches the tab only with a finished predicate, turning failures into a
 * title and message for the caller to show.
 */
#include "diagram/commands.h"

#include <exception>

#include "diagram/compile.h"

namespace diagram {

ApplyOutcome apply_to_tab(const DiagramModel& m, EditorTab& tab) {
  try {
    CompiledFilter compiled = _build_graph_func(m);
    if (!compiled.predicate) return {false, std::string(kEmptyTitle), std::string(kEmptyMessage)};
    // The predicate is moved out while the text is passed from the same result, so `compiled`
    // should not be used after this call.
    tab.set_editor_filter(std::move(compiled.predicate), compiled.text, m._diagram_dump());
    return {true, {}, {}};
  } catch (const std::exception& e) {
    // Covers errors from the compilation, the dump and the tab alike; only types derived from
    // std::exception are caught.
    return {false, std::string(kErrorTitle), e.what()};
  }
}

bool clear_all(DiagramModel& m) {
  // Recorded before the wires are cleared, because the return value needs it. Dropping a selection
  // alone does not count as a change.
  bool changed = !m.conns.empty();
  std::vector<std::string> gone;
  for (const auto& [id, n] : m.nodes) {
    const Json* t = member(n, "type");
    // A node with no "type" member is removed too. Ids are collected first, because erasing inside
    // the loop would invalidate its iterator.
    if (!(t && *t == "result")) gone.push_back(id);
  }
  for (const std::string& id : gone) m.nodes.erase(id);
  m.conns.clear();
  m._sel.reset();
  m._sel_set.clear();
  return changed || !gone.empty();
}

const std::vector<HelpPart>& help_content() {
  // Built on the first call and kept, so the returned reference stays valid between calls.
  static const std::vector<HelpPart> content = {
      {"NODE TYPES\n", std::string(kHelpHeadingTag)},
      {"\u2022 FILTER: Define conditions (Size, Date, Type, Regex). Click 'Toggle NOT' to invert.\n"
       "\u2022 AND / OR: Combine multiple filters. AND requires all inputs to match; OR requires any.\n"
       "\u2022 NOT: Inverts a single input signal.\n"
       "\u2022 RESULT: The final output. Connect your logic here.\n\n",
       ""},
      {"INTERACTIONS\n", std::string(kHelpHeadingTag)},
      {"\u2022 Add Node: Click buttons on the left palette.\n"
       "\u2022 Move: Drag the colored header of any node.\n"
       "\u2022 Connect: Drag from an orange port (right) to a blue port (left).\n"
       "\u2022 Delete: Select node and press 'Delete' key, or use right-click menu.\n"
       "\u2022 Pan: Right-click and drag on the background canvas.\n"
       "\u2022 Zoom: Ctrl + Mouse Wheel, or use the toolbar buttons.\n\n",
       ""},
      {"REGEX EXAMPLES\n", std::string(kHelpHeadingTag)},
      {"\u2022 ^IMG : Starts with 'IMG'\n"
       "\u2022 copy$ : Ends with 'copy'\n"
       "\u2022 \\d : Contains any number\n"
       "\u2022 (trip|tour) : Contains 'trip' OR 'tour'\n\n",
       ""},
      {"TIPS\n", std::string(kHelpHeadingTag)},
      {"\u2022 Use 'Auto Arrange' to clean up messy diagrams.\n"
       "\u2022 'Pretty View' (\U0001F3A8) provides an optimized, read-only layout.\n"
       "\u2022 Changes are saved automatically to your workspace.",
       ""},
  };
  return content;
}

}  // namespace diagram
