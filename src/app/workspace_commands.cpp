// The session history file, workspaces, the recent list, the exports and the
// history import: the window's side of the flows in workspace/commands.h. Each
// command runs its flow over the dialogs service and the models, then brings
// the window up to date from the flow's result (apply).

#include <optional>
#include <string>
#include <utility>

#include "app/brisquel_app.h"
#include "changes/rule_list.h"
#include "filters/filter_document.h"
#include "platform/log.h"
#include "ui/dialogs.h"
#include "workspace/commands.h"
#include "workspace/exports.h"
#include "workspace/history_file.h"

namespace app {
namespace {

void log_line(const std::string& line) { platform::log_error(line); }

constexpr const char* kWaitForRenames = "Renaming in progress: try again when it has finished.";

}  // namespace

void BrisquelApp::apply(const workspace::CommandResult& r) {
  if (r.recent_changed) _refresh_recent_menu();
  if (r.history_changed) history_changed_.emit();
  if (r.title) interp().call({"wm", "title", ".", tk::shown(*r.title)});
  if (r.status) set_status(*r.status);
}

bool BrisquelApp::renames_going() {
  const bool applying = renamer_ && renamer_->apply_running();
  if (!applying && !(history_tab_ && history_tab_->run_going())) return false;
  set_status(kWaitForRenames);
  return true;
}

void BrisquelApp::run_command(const std::function<workspace::CommandResult()>& flow) {
  if (renames_going()) return;
  const tk::Guard g = life_.guard();
  const workspace::CommandResult r = flow();
  // Its dialogs ran the event loop: the window may be gone by now.
  if (g) apply(r);
}

// ------------------------------------------------------------------ session

void BrisquelApp::_load_session_history() { apply(workspace::load_session(session_, um_, log_line)); }

bool BrisquelApp::_save_session_history() {
  const workspace::SessionSave saved = session_.save(um_);
  for (const std::string& line : saved.log_lines) log_line(line);
  return saved.ok();
}

void BrisquelApp::save_before_exit() {
  // The update's exit asks nothing: the installer is already on its way.
  // Renames under way end first and go into the history that is saved.
  renamer_->finish_apply();
  if (history_tab_) history_tab_->finish_run();
  if (auto_save()) _save_session_history();
}

void BrisquelApp::_on_close() {
  const tk::Guard g = life_.guard();
  // Renames under way end first and go into the history that is saved.
  renamer_->finish_apply();
  if (history_tab_) history_tab_->finish_run();
  const bool close = workspace::save_session_at_close(ui::dialogs(), session_, um_, auto_save(), log_line);
  // The question's event loop may have closed the window already.
  if (!g || !close) return;
  interp().call({"destroy", "."});
}

// ------------------------------------------------------------------ workspaces

void BrisquelApp::_ws_new() {
  run_command([&] { return workspace::ws_new(ui::dialogs(), start_window_); });
}

void BrisquelApp::_ws_open() {
  run_command([&] { return workspace::ws_open(ui::dialogs(), recent_, start_window_); });
}

void BrisquelApp::_ws_open_recent(const std::string& path) {
  run_command([&] { return workspace::ws_open_recent(ui::dialogs(), recent_, path, start_window_); });
}

void BrisquelApp::_ws_save() {
  const filters::FilterTabRecord filters = filter_to_dict();
  const workspace::WorkspaceContent content{filters, rules_.rules(), um_, item_tree_.items()};
  run_command([&] { return workspace::ws_save(ui::dialogs(), recent_, workspace_path_, content); });
}

void BrisquelApp::_ws_open_file(const std::string& path) {
  if (renames_going()) return;
  const tk::Guard g = life_.guard();
  workspace::CommandResult r;
  std::optional<workspace::LoadedWorkspace> w = workspace::ws_read(ui::dialogs(), recent_, path, r);
  if (!g) return;
  if (!w) {
    apply(r);
    return;
  }
  // The whole document was good: every part it has replaces the window's.
  workspace::WorkspaceDocument& doc = w->document;
  if (doc.filters) filter_from_dict(*doc.filters);
  if (doc.changes) rules_.assign(std::move(*doc.changes));
  if (doc.history) um_.replace(std::move(*doc.history));
  if (doc.items) item_panel_->replace_items(*doc.items, items::ItemTree::OnDisk::found);
  r = workspace::ws_loaded(ui::dialogs(), *w, path, workspace_path_);
  if (g) apply(r);
}

// ------------------------------------------------------------------ recent

void BrisquelApp::_refresh_recent_menu() {
  const tk::Widget& menu = shell_.recent_menu;
  menu.call({"delete", 0, "end"});
  recent_menu_paths_.clear();
  for (const workspace::RecentMenuEntry& e : workspace::recent_menu_entries(recent_)) {
    switch (e.kind) {
      case workspace::RecentMenuEntry::Kind::workspace:
        menu.call({"add", "command", "-label", tk::shown(e.label), "-command",
                   tk::Obj::list({tk::Obj(recent_command_), tk::Obj(static_cast<int>(recent_menu_paths_.size()))})});
        recent_menu_paths_.push_back(e.path);
        break;
      case workspace::RecentMenuEntry::Kind::none:
        menu.call({"add", "command", "-label", tk::shown(e.label), "-state", "disabled"});
        break;
      case workspace::RecentMenuEntry::Kind::separator:
        menu.call({"add", "separator"});
        break;
      case workspace::RecentMenuEntry::Kind::clear:
        menu.call({"add", "command", "-label", tk::shown(e.label), "-command", clear_recent_command_});
        break;
    }
  }
}

void BrisquelApp::_clear_recent() {
  recent_.clear();
  _refresh_recent_menu();
}

// ------------------------------------------------------------------ exports and import

// Each export writes what its function gives at the moment the file was chosen.
void BrisquelApp::_export_filters() {
  export_part(workspace::kFiltersExport, [this] { return filters::dump_filter_document(filter_to_dict()); });
}

void BrisquelApp::_export_changes() {
  export_part(workspace::kChangesExport, [this] { return changes::dump_document(rules_.rules()); });
}

void BrisquelApp::_export_history() {
  export_part(workspace::kHistoryExport, [this] { return workspace::history_document(um_); });
}

void BrisquelApp::_export_items() {
  export_part(workspace::kItemListExport, [this] { return workspace::item_list_text(item_tree_.items()); });
}

void BrisquelApp::export_part(const workspace::ExportSpec& spec, const std::function<std::string()>& content) {
  run_command([&] { return workspace::export_document(ui::dialogs(), spec, content); });
}

void BrisquelApp::_load_history_file() {
  run_command([&] { return workspace::load_history_file(ui::dialogs(), um_); });
}

}  // namespace app
