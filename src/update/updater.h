#pragma once
// The update checks of one main window: the manual check behind Help > Check
// for Updates, the silent check at start-up, and the download that an offered
// update starts. Each check and each download runs on a worker thread of its
// own; workers only post results to the GUI thread (tk::Poster) and never touch
// a widget. At most one update panel is shown at a time.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "update/install.h"
#include "update/net.h"
#include "update/update_dialog.h"
#include "update/update_host.h"

namespace update {

struct UpdaterOptions {
  NetOptions net;
  // Asks the update service; by default query_update_service(UPDATE_ENDPOINT()).
  std::function<QueryResult()> query;
  // Installs a verified download; by default install_downloaded_update with
  // the running process and the host's save and quit.
  std::function<InstallKind(const std::string& path)> install;
  int countdown_step_ms = 1000;
};

class Updater {
 public:
  explicit Updater(UpdateHost& host, UpdaterOptions options = {});
  // Stops the running download; later posts of every worker are dropped.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The manual check: answers with an information box, an error box or the
  // update panel. Returns at once.
  void _check_for_updates();
  // The start-up check: shows the panel, downloads and installs after the
  // countdown only when an update is offered; silent otherwise. Returns at once.
  void check_updates_on_startup();
  // Opens the panel for `reply` and starts its download, unless a panel is
  // shown already. A newer download cancels an older one that still runs.
  void download_and_install(const nlohmann::json& reply, bool auto_install);
  // The panel opened last, while it is open; nullptr otherwise.
  std::shared_ptr<UpdateDialog> _update_dialog() const;

  struct State;

 private:
  void start_check(bool at_startup);
  std::unique_ptr<State> state_;
};

}  // namespace update
