// Commands of the main window that belong to subsystems not built yet. Their
// menu entries are disabled and their shortcuts do nothing; each definition
// moves to its subsystem's folder when that lands.

#include "app/brisquel_app.h"

#include <cstdio>
#include <unistd.h>

#include "update/updater.h"

namespace app {

void BrisquelApp::check_for_updates() { updater_->_check_for_updates(); }

void BrisquelApp::quit_now() {
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace app
