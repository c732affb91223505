#pragma once
// The main window's workspace, export, import and session commands as flows
// over plain data. Each asks through the dialogs service, works on the core
// models and says what the window has to bring up to date; the window's own
// commands are thin calls of these (see CommandResult).

#include <functional>
#include <optional>
#include <string>

#include "history/undo_manager.h"
#include "ui/dialogs.h"
#include "workspace/exports.h"
#include "workspace/history_file.h"
#include "workspace/recent.h"
#include "workspace/session.h"
#include "workspace/workspace_document.h"

namespace workspace {

// What the window does after a command, in this order: rebuild the Open
// Recent submenu, bring the history buttons and the history tab up to date
// (_upd_undo_btns, then the tab's refresh), set the title, set the status.
struct CommandResult {
  bool recent_changed = false;
  bool history_changed = false;
  std::optional<std::string> title;
  std::optional<std::string> status;
};

// Where the lines for the error log go (platform::log_error in the program).
using LogLine = std::function<void(const std::string&)>;

inline constexpr std::string_view kNewWorkspaceTitle = "New Workspace";
inline constexpr std::string_view kNewWorkspaceQuestion = "Open a new workspace in a new window?";
inline constexpr std::string_view kNewWindowStatus = "New workspace window opened";
// "Opened workspace in new window: <last component>"
std::string opened_in_new_window_status(std::string_view path);

// The file dialogs' requests.
ui::FileRequest workspace_save_request();  // "Save Workspace", ".vkworks"
ui::FileRequest workspace_open_request();  // "Open Workspace"
ui::FileRequest export_request(const ExportSpec& spec);
ui::FileRequest history_open_request();  // "Load History File"

// New Workspace (Ctrl+N): asks, then starts a window without a workspace.
CommandResult ws_new(ui::Dialogs& dialogs, const StartWindow& start);
// Open Workspace (Ctrl+O): asks for a file, starts a window on it and puts it
// first in the recent list (not when the window could not be started).
CommandResult ws_open(ui::Dialogs& dialogs, RecentList& recent, const StartWindow& start);
// An entry of Open Recent. A file that is gone is reported ("File not
// found:") and leaves the list; so does one whose window could not be
// started, so the list never offers it again. The order of the list stays.
CommandResult ws_open_recent(ui::Dialogs& dialogs, RecentList& recent, const std::string& path,
                             const StartWindow& start);
// Save Workspace (Ctrl+S): to `workspace_path`, or to a file asked for when
// there is none; then the path is remembered, put first in the recent list,
// and shown in the title and the status. A failure shows "Save Workspace"
// with the reason and changes nothing.
CommandResult ws_save(ui::Dialogs& dialogs, RecentList& recent, std::optional<std::string>& workspace_path,
                      const WorkspaceContent& content);

// Opening a workspace into this window (the start-up argument), in two halves
// around the window's own swap:
//   std::optional<LoadedWorkspace> w = ws_read(...);
//   if (w) { swap in every part w->document has; r = ws_loaded(...); }
// ws_read reads and checks the whole file. When nothing is at the path it
// shows "File not found:" titled "Open Recent"; when the file is refused it
// shows the reason titled "Open Workspace". Either way the path leaves the
// recent list, `result` says what to update, and nothing is returned.
std::optional<LoadedWorkspace> ws_read(ui::Dialogs& dialogs, RecentList& recent, const std::string& path,
                                       CommandResult& result);
// After the swap: warns about missing items ("Missing Files") and items whose
// mode was unknown, remembers the path, and gives the title and the status.
CommandResult ws_loaded(ui::Dialogs& dialogs, const LoadedWorkspace& loaded, const std::string& path,
                        std::optional<std::string>& workspace_path);

// One of the four exports: asks for a file, then writes what `content` gives
// at that moment. A failure shows "Export" with the reason.
CommandResult export_document(ui::Dialogs& dialogs, const ExportSpec& spec,
                              const std::function<std::string()>& content);

// "Load History File": asks for a file, reads and checks it whole, asks before
// it replaces a history that has entries, then replaces both stacks of `um`.
// A refused file shows "Load History" with the reason; `um` is unchanged
// unless the result says history_changed.
CommandResult load_history_file(ui::Dialogs& dialogs, history::UndoManager& um);

// At start: reads the session history file and, when it loaded, replaces the
// history of `um` ("Session history restored"). A file that cannot be used
// gives a "Session load error: " line and changes nothing.
CommandResult load_session(SessionFile& session, history::UndoManager& um, const LogLine& log);
// At close: with auto-save on, writes the history (every note goes to the
// log). Returns whether the window may close: when the save failed the user
// is asked whether to close anyway.
bool save_session_at_close(ui::Dialogs& dialogs, SessionFile& session, const history::UndoManager& um,
                           bool auto_save, const LogLine& log);

}  // namespace workspace
