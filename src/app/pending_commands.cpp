// Commands of the main window that belong to subsystems not built yet. Their
// menu entries are disabled and their shortcuts do nothing; each definition
// moves to its subsystem's folder when that lands.

#include "app/brisquel_app.h"

#include <cstdio>
#include <unistd.h>

#include "update/updater.h"

namespace app {

void BrisquelApp::ws_new() {}
void BrisquelApp::ws_open() {}
void BrisquelApp::ws_save() {}
void BrisquelApp::export_filters() {}
void BrisquelApp::export_changes() {}
void BrisquelApp::export_history() {}
void BrisquelApp::export_items() {}
void BrisquelApp::check_for_updates() { updater_->_check_for_updates(); }
// Importing a history file comes with the workspace subsystem; until then the
// history tab's "Load History File" button is disabled.
void BrisquelApp::_load_history_file() {}
bool BrisquelApp::can_load_history_file() const { return false; }

// Saving the session history on close comes with the workspace subsystem: it
// belongs in save_before_exit, which a normal close and an update's exit share.
void BrisquelApp::save_before_exit() {}

void BrisquelApp::on_close() {
  save_before_exit();
  interp().call({"destroy", "."});
}

void BrisquelApp::quit_now() {
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace app
