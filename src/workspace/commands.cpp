/*
 * Carries out the workspace, history, export and session commands. The interactive ones ask
 * through ui::Dialogs, do the work, show a box if it failed, and return a CommandResult that tells
 * the caller what to refresh. A cancelled file dialog gives an empty path, and the command then
 * returns its result untouched. The recent list, the workspace path and the undo manager are
 * passed by reference and changed in place. ws_read fetches a workspace, and ws_loaded reports on
 * it and records its path.
 */
#include "workspace/commands.h"

#include <exception>

#include "platform/paths.h"
#include "workspace/history_file.h"

namespace workspace {
namespace {

std::string str(std::string_view v) { return std::string(v); }

ui::FileType type(std::string_view label, std::string_view pattern) { return {str(label), {str(pattern)}}; }

std::vector<ui::FileType> types_with_all(std::string_view label, std::string_view pattern) {
  return {type(label, pattern), type(kAllFilesLabel, kAllFilesPattern)};
}

}  // namespace

std::string opened_in_new_window_status(std::string_view path) {
  return "Opened workspace in new window: " + platform::base_name(path);
}

ui::FileRequest workspace_save_request() {
  ui::FileRequest r;
  r.kind = ui::FileRequest::Kind::save;
  r.title = str(kSaveWorkspaceTitle);
  r.default_extension = str(kWorkspaceExtension);
  r.types = types_with_all(kWorkspaceTypeLabel, kWorkspacePattern);
  return r;
}

ui::FileRequest workspace_open_request() {
  ui::FileRequest r;
  r.kind = ui::FileRequest::Kind::open;
  r.title = str(kOpenWorkspaceTitle);
  r.types = types_with_all(kWorkspaceTypeLabel, kWorkspacePattern);
  return r;
}

ui::FileRequest export_request(const ExportSpec& spec) {
  ui::FileRequest r;
  r.kind = ui::FileRequest::Kind::save;
  r.default_extension = str(spec.extension);
  r.types = types_with_all(spec.type_label, spec.pattern);
  return r;
}

ui::FileRequest history_open_request() {
  ui::FileRequest r;
  r.kind = ui::FileRequest::Kind::open;
  r.title = str(kLoadHistoryDialogTitle);
  r.types = types_with_all(kHistoryExport.type_label, kHistoryExport.pattern);
  return r;
}

CommandResult ws_new(ui::Dialogs& dialogs, const StartWindow& start) {
  CommandResult out;
  if (!dialogs.ask_yes_no(str(kNewWorkspaceTitle), str(kNewWorkspaceQuestion))) return out;
  // `start` returns an error text or nothing; std::nullopt asks for a window without a workspace
  // path.
  if (auto error = start(std::nullopt)) {
    dialogs.show_error(str(kNewWorkspaceTitle), *error);
    return out;
  }
  out.status = str(kNewWindowStatus);
  return out;
}

CommandResult ws_open(ui::Dialogs& dialogs, RecentList& recent, const StartWindow& start) {
  CommandResult out;
  const std::string path = dialogs.open_file(workspace_open_request());
  if (path.empty()) return out;
  if (auto error = start(path)) {
    dialogs.show_error(str(kOpenWorkspaceTitle), *error);
    return out;
  }
  // Added only once the window has started, so a file that could not be opened does not enter the
  // list.
  recent.add(path);
  out.recent_changed = true;
  out.status = opened_in_new_window_status(path);
  return out;
}

// On success the recent list is left as it is, unlike in ws_open. A path that is missing or does
// not open is taken out.
CommandResult ws_open_recent(ui::Dialogs& dialogs, RecentList& recent, const std::string& path,
                             const StartWindow& start) {
  CommandResult out;
  if (!path_exists(path)) {
    dialogs.show_error(str(kOpenRecentTitle), file_not_found_text(path));
    recent.remove(path);
    out.recent_changed = true;
    return out;
  }
  if (auto error = start(path)) {
    dialogs.show_error(str(kOpenWorkspaceTitle), *error);
    out.recent_changed = recent.remove(path);
    return out;
  }
  out.status = opened_in_new_window_status(path);
  return out;
}

CommandResult ws_save(ui::Dialogs& dialogs, RecentList& recent, std::optional<std::string>& workspace_path,
                      const WorkspaceContent& content) {
  CommandResult out;
  // No path and an empty path count the same: both lead to the save dialog. A known path is
  // written without asking.
  std::string path = workspace_path.value_or(std::string());
  if (path.empty()) path = dialogs.save_file(workspace_save_request());
  if (path.empty()) return out;
  if (auto error = save_workspace(path, content)) {
    dialogs.show_error(str(kSaveWorkspaceTitle), *error);
    return out;
  }
  // Set after a successful write only. Had it been set before, a failed first save would leave a
  // path that the next save uses without asking.
  workspace_path = path;
  recent.add(path);
  out.recent_changed = true;
  out.title = window_title(path);
  out.status = saved_status(path);
  return out;
}

// Fills `result` for failures only. On success it stays in its default state, and ws_loaded makes
// a result of its own.
std::optional<LoadedWorkspace> ws_read(ui::Dialogs& dialogs, RecentList& recent, const std::string& path,
                                       CommandResult& result) {
  result = {};
  WorkspaceLoad load = load_workspace(path);
  switch (load.status) {
    case WorkspaceLoad::Status::loaded:
      return std::move(load.workspace);
    case WorkspaceLoad::Status::not_found:
      dialogs.show_error(str(kOpenRecentTitle), load.error);
      recent.remove(path);
      result.recent_changed = true;
      return std::nullopt;
    case WorkspaceLoad::Status::failed:
      break;
  }
  dialogs.show_error(str(kOpenWorkspaceTitle), load.error);
  result.recent_changed = recent.remove(path);
  return std::nullopt;
}

CommandResult ws_loaded(ui::Dialogs& dialogs, const LoadedWorkspace& loaded, const std::string& path,
                        std::optional<std::string>& workspace_path) {
  CommandResult out;
  // Missing files and unknown modes are warnings: the workspace still counts as loaded, and both
  // boxes can appear, one after the other.
  if (!loaded.missing.empty()) dialogs.show_warning(str(kMissingFilesTitle), missing_files_message(loaded.missing));
  if (!loaded.unknown_modes.empty())
    dialogs.show_warning(str(kUnknownModesTitle), unknown_modes_message(loaded.unknown_modes));
  workspace_path = path;
  // Says only that the document brought a history; none is applied here.
  out.history_changed = loaded.document.history.has_value();
  out.title = window_title(path);
  out.status = loaded_status(path);
  return out;
}

// `content` is called after a path is chosen, so a cancelled dialog costs no work. It runs inside
// the try, so a std::exception from it is shown like an error from write_document.
CommandResult export_document(ui::Dialogs& dialogs, const ExportSpec& spec,
                              const std::function<std::string()>& content) {
  CommandResult out;
  const std::string path = dialogs.save_file(export_request(spec));
  if (path.empty()) return out;
  std::optional<std::string> error;
  try {
    error = write_document(path, content());
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error) {
    dialogs.show_error(str(kExportErrorTitle), *error);
    return out;
  }
  out.status = str(spec.done_status);
  return out;
}

// The file is read before the question is asked, so nobody is asked to give up a history for a
// file that cannot be read. Until replace, `um` is unchanged. Declining sets a status; cancelling
// the file dialog does not.
CommandResult load_history_file(ui::Dialogs& dialogs, history::UndoManager& um) {
  CommandResult out;
  const std::string path = dialogs.open_file(history_open_request());
  if (path.empty()) return out;
  LoadedHistory read = read_history_file(path);
  if (!read.ok()) {
    dialogs.show_error(str(kLoadHistoryErrorTitle), read.error);
    out.status = str(kHistoryNotLoadedStatus);
    return out;
  }
  if (import_replaces_history(um) && !dialogs.ask_yes_no(str(kLoadHistoryErrorTitle), replace_history_question(um))) {
    out.status = str(kHistoryNotLoadedStatus);
    return out;
  }
  um.replace(std::move(*read.history));
  out.history_changed = true;
  out.status = str(kHistoryLoadedStatus);
  return out;
}

CommandResult load_session(SessionFile& session, history::UndoManager& um, const LogLine& log) {
  CommandResult out;
  SessionLoad read = session.load();
  switch (read.status) {
    case SessionLoad::Status::absent:
      return out;
    case SessionLoad::Status::failed:
      // No dialog here: a session that cannot be read is logged, and `um` keeps the history it
      // has.
      log(read.log_line());
      return out;
    case SessionLoad::Status::loaded:
      break;
  }
  um.replace(std::move(read.history));
  out.history_changed = true;
  out.status = str(kSessionRestoredStatus);
  return out;
}

// Returns whether the close may go on: true when saving is off or worked, otherwise the user's
// answer.
bool save_session_at_close(ui::Dialogs& dialogs, SessionFile& session, const history::UndoManager& um,
                           bool auto_save, const LogLine& log) {
  if (!auto_save) return true;
  const SessionSave saved = session.save(um);
  // Logged before the result is looked at, so lines from a successful save are kept too.
  for (const std::string& line : saved.log_lines) log(line);
  if (saved.ok()) return true;
  ui::MessageRequest ask;
  ask.icon = ui::Icon::error;
  ask.buttons = ui::Buttons::yesno;
  ask.title = str(kSessionSaveErrorTitle);
  ask.message = close_anyway_question(*saved.error);
  return dialogs.message(ask) == "yes";
}

}  // namespace workspace
