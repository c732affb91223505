#pragma once
// What the node-graph editor needs of the window that opens it (the filters
// tab), and nothing more: the editor reaches the rest of the program only
// through this interface.

#include <optional>
#include <string>

#include "diagram/commands.h"
#include "diagram/model.h"
#include "tk/tk.h"

namespace diagram {

// The commands' side (set_editor_filter, clear_editor_filter) is EditorTab,
// commands.h.
class EditorHost : public EditorTab {
 public:
  // The top-level window the editor window belongs to; it closes with it.
  virtual std::string parent_window() = 0;

  // The tab's scope variable itself ("only files", "only folders", "files
  // and folders"): the editor's Scope box shows it and a choice there sets it.
  virtual tk::Var scope_variable() = 0;

  // The diagram last applied to the tab or restored from a document; nullopt,
  // null or an empty record when there is none. Read once, when the editor
  // opens.
  virtual std::optional<DiagramState> diagram_state() = 0;

  // The tab's editor expression text, "" when there is none. Read when the
  // editor opens without a saved diagram.
  virtual std::string editor_expr() = 0;
};

}  // namespace diagram
