/*
 * Runs update checks and downloads on worker threads and shows their results on the GUI thread.
 * start_check asks the service and posts the answer to show_outcome, which opens a message box or
 * passes the offer to start_download; that opens the panel and starts download_worker. Workers
 * reach the GUI only by posted calls that test a guard when they run. State belongs to the GUI
 * thread, while a DownloadJob is shared by both sides, to cancel a download and to learn that it
 * has ended.
 */
#include "update/updater.h"

#include <future>
#include <thread>
#include <utility>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "ui/dialogs.h"
#include "update/check.h"
#include "update/config.h"
#include "update/download.h"
#include "update/files.h"

namespace update {

namespace {

constexpr const char* kCheckTitle = "Check for Updates";

// A download in flight: the flag that stops it and the signal that it ended.
struct DownloadJob {
  std::atomic<bool> cancel{false};
  std::promise<void> done;
  // Taken from `done`, so it must stay declared after it: members are initialised in that order.
  std::shared_future<void> finished = done.get_future().share();
};

void log_worker_failure(const char* what, const std::string& why) {
  platform::log_error(std::string(what) + ": " + why);
}

}  // namespace

// Posts from the workers and the panel's hooks hold a guard of the state and
// check it on the GUI thread before they touch it.
struct Updater::State {
  UpdateHost* host = nullptr;  // null once the Updater is gone
  UpdaterOptions options;
  std::shared_ptr<UpdateDialog> dialog;  // _update_dialog
  std::shared_ptr<DownloadJob> job;      // the newest download
  tk::Lifetime life;                     // ends when the Updater goes

  void show_outcome(bool at_startup, const QueryResult& r) {
    // The answer may come after the window closed: nothing to show it in then.
    if (!host || !host->interp().exists(host->update_parent())) return;
    const CheckOutcome outcome = decide(r);
    if (outcome == CheckOutcome::offered) {
      // Reads the reply without a test, so decide() may say `offered` only when there is one.
      start_download(*r.reply, at_startup);
      return;
    }
    if (at_startup) return;
    ui::MessageRequest box;
    box.title = kCheckTitle;
    box.parent = host->update_parent();
    if (outcome == CheckOutcome::failed) {
      box.icon = ui::Icon::error;
      box.message = "The update check failed. Please try again later.";
      // An error status is the reason, whatever page came with it.
      box.detail = r.status >= 400  ? "The update service answered with status " + std::to_string(r.status) + "."
                   : r.error.empty() ? "The update service gave an answer this version cannot read."
                                     : r.error;
    } else {
      box.icon = ui::Icon::info;
      box.message = "You are using the latest version (" + APP_VERSION() + ").";
    }
    ui::dialogs().message(box);
  }

  void start_download(const nlohmann::json& reply, bool auto_install) {
    if (!host) return;
    // Closing a panel does not cancel its download, so past this point an older one may still be
    // running; the exchange of jobs below deals with it.
    if (dialog && dialog->is_open()) return;
    tk::Interp& in = host->interp();
    const std::string url = download_url_of(reply);
    const std::string dest =
        url.empty() ? std::string() : platform::join_path(UPDATES_DIR(), filename_from_url(url));

    const tk::Guard g = life.guard();
    UpdateDialog::Hooks hooks;
    hooks.countdown_step_ms = options.countdown_step_ms;
    hooks.install = [g, this](const std::string& path) -> InstallKind {
      if (!g || !host) throw std::runtime_error("the program is closing");
      return install(path);
    };
    hooks.closed = [g, this](const UpdateDialog& d) {
      // The address check keeps a panel that is no longer the current one from dropping its
      // successor. The reset can destroy `d` while its close() is still on the stack.
      if (g && dialog.get() == &d) dialog.reset();
    };
    hooks.set_status = [g, this](std::string_view text) {
      if (g && host) host->set_status(text);
    };
    dialog = UpdateDialog::create(in, host->update_parent(), reply, dest, auto_install, std::move(hooks));
    // A theme switch recolours the panel while it is open.
    host->add_theme_refresher(dialog->frame.path(), [d = dialog.get(), dg = dialog->guard()] {
      if (dg) d->refresh_theme();
    });
    if (url.empty()) {
      dialog->set_error("No download is available for this update.");
      return;
    }

    // The old download is only told to stop here. The new worker waits for its end, so the GUI
    // thread is not blocked.
    auto previous = std::exchange(job, std::make_shared<DownloadJob>());
    if (previous) previous->cancel = true;
    const Target target{dialog.get(), dialog->guard()};
    try {
      std::thread(download_worker, in.poster(), target, job, previous, url, digest_of(reply), UPDATES_DIR(), dest,
                  options.net)
          .detach();
    } catch (const std::exception& e) {
      // No worker exists to signal the end, and the next download would wait for this job for
      // ever.
      job->done.set_value();
      dialog->set_error(std::string("Download failed: ") + e.what());
    }
  }

  InstallKind install(const std::string& path) {
    if (options.install) return options.install(path);
    InstallEnv env = InstallEnv::from_process();
    UpdateHost* h = host;
    env.save_session = [h] { h->save_before_exit(); };
    env.quit = [h] { h->quit_now(); };
    return install_downloaded_update(path, env);
  }

  // The panel a download reports to: touched on the GUI thread only, while
  // its guard holds.
  struct Target {
    UpdateDialog* dialog;
    tk::Guard alive;
  };

  static void download_worker(tk::Poster poster, Target target,
                              std::shared_ptr<DownloadJob> job, std::shared_ptr<DownloadJob> previous,
                              std::string url, std::string digest, std::string updates_dir, std::string dest,
                              NetOptions net) noexcept {
    try {
      // The older download shares the folder: let it stop before touching it.
      if (previous) previous->finished.wait();
      // The wait may have been long enough for a still newer download to cancel this one.
      if (job->cancel) throw Cancelled();
      std::error_code ec;
      platform::create_directories(updates_dir, ec);
      ProgressThrottle throttle;
      download_verified(
          url, digest, dest,
          [&](double fraction) {
            // `throttle` lives on this stack and is used by reference during the transfer; the
            // posted call runs later, so it takes copies.
            if (throttle.should_report(fraction))
              poster.post([target, fraction] {
                if (target.alive) target.dialog->set_progress(fraction);
              });
          },
          &job->cancel, net);
      poster.post([target, dest] {
        if (target.alive) target.dialog->set_ready(dest);
      });
    } catch (const Cancelled&) {
      // A newer download took over; it reports for itself.
    } catch (const std::exception& e) {
      std::string message = std::string("Download failed: ") + e.what();
      poster.post([target, message] {
        if (target.alive) target.dialog->set_error(message);
      });
    } catch (...) {
      poster.post([target] {
        if (target.alive) target.dialog->set_error("Download failed.");
      });
    }
    // Reached after success, cancellation and failure alike. A newer worker may be waiting for
    // this signal before it uses the folder.
    job->done.set_value();
  }
};

Updater::Updater(UpdateHost& host, UpdaterOptions options) : state_(std::make_unique<State>()) {
  state_->host = &host;
  state_->options = std::move(options);
  if (!state_->options.query) {
    // Copied into the function, because the query runs on a worker that must not read State.
    const NetOptions net = state_->options.net;
    state_->options.query = [net] { return query_update_service(UPDATE_ENDPOINT(), net); };
  }
}

Updater::~Updater() {
  // Cleared first, so that hooks run by close() below find no host. Workers are not joined: their
  // later posts fail the guard test once State is gone.
  state_->host = nullptr;
  if (state_->job) state_->job->cancel = true;
  if (state_->dialog) state_->dialog->close();
}

void Updater::_check_for_updates() { start_check(false); }

void Updater::check_updates_on_startup() { start_check(true); }

void Updater::download_and_install(const nlohmann::json& reply, bool auto_install) {
  state_->start_download(reply, auto_install);
}

std::shared_ptr<UpdateDialog> Updater::_update_dialog() const {
  return state_->dialog && state_->dialog->is_open() ? state_->dialog : nullptr;
}

void Updater::start_check(bool at_startup) {
  if (!state_->host) return;
  const tk::Poster poster = state_->host->interp().poster();
  State* const state = state_.get();
  const tk::Guard g = state->life.guard();
  // A copy for the worker: `state` may be gone while it runs, and is used again only behind the
  // guard, on the GUI thread.
  const std::function<QueryResult()> query = state_->options.query;
  auto worker = [poster, state, g, query, at_startup]() noexcept {
    try {
      QueryResult result = query();
      poster.post([state, g, at_startup, result = std::move(result)] {
        if (g) state->show_outcome(at_startup, result);
      });
    } catch (const std::exception& e) {
      log_worker_failure("update check", e.what());
    } catch (...) {
      log_worker_failure("update check", "unknown error");
    }
  };
  try {
    std::thread(worker).detach();
  } catch (const std::exception& e) {
    log_worker_failure("update check", e.what());
    // There is no worker to answer a manual check, so the reason is shown from here as a result
    // without a reply. At start-up it is only logged.
    if (!at_startup) {
      QueryResult failed;
      failed.error = e.what();
      state_->show_outcome(false, failed);
    }
  }
}

}  // namespace update
