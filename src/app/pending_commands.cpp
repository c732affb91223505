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
void BrisquelApp::change_undo() {}
void BrisquelApp::change_redo() {}
void BrisquelApp::export_filters() {}
void BrisquelApp::export_changes() {}
void BrisquelApp::export_history() {}
void BrisquelApp::export_items() {}
void BrisquelApp::check_for_updates() { updater_->_check_for_updates(); }
// The filter-state history (snapshots of filter_to_dict, the state buttons'
// undo and redo) comes with the history subsystem.
void BrisquelApp::_snapshot_filter() {}
void BrisquelApp::_filter_undo() {}
void BrisquelApp::_filter_redo() {}
// The history tab has no buttons or list yet: nothing to bring up to date.
// Both run on every history_changed (build_panels).
void BrisquelApp::_upd_undo_btns() {}
void BrisquelApp::_refresh_history_tab() {}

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
