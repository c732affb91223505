#include "app/startup.h"

#include <cstdio>
#include <exception>

#include "app/brisquel_app.h"
#include "platform/crashlog.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/tls.h"
#include "ui/settings.h"
#include "ui/tk_dialogs.h"
#include "update/config.h"
#include "update/net.h"
#include "update/updater.h"
#include "workspace/recent.h"

namespace app {

Root create_root() {
  Root root;
  root.interp = tk::Interp::create();
  return root;
}

DndOptions default_dnd_options() {
  DndOptions o;
  o.extension_dirs = {platform::join_path(platform::resource_dir(), "tkdnd"), "/usr/lib/tkdnd2.6"};
  return o;
}

void enable_dnd(Root& root, const DndOptions& options) {
  root.dnd_available = false;
  try {
    tk::Interp& in = *root.interp;
    for (const auto& dir : options.extension_dirs) {
      if (!platform::exists_lstat(dir)) continue;
      in.call({"lappend", "::auto_path", dir});
      // Its index read here spares the require a search of every folder on
      // the path, which takes longer than loading the package itself.
      const std::string index = platform::join_path(dir, "pkgIndex.tcl");
      if (platform::exists_lstat(index)) in.try_call({"apply", "{dir file} {source $file}", dir, index});
    }
    in.call({"package", "require", options.package});
    root.dnd_available = true;
  } catch (const std::exception&) {
    root.dnd_available = false;
  }
}

void module_setup() {
  platform::install_crash_handlers();
  platform::redirect_std_streams();
  // Tk and the other libraries are linked in; the window class stands in for an
  // application id and is set when the root window is made.
  platform::ensure_tls_trust();
  update::UPDATES_DIR() = platform::get_appdata_path(update::kUpdatesFolderName);
  ui::init_theme_state();
  ui::load_theme_settings();
  update::UPDATE_ENDPOINT() = update::resolve_update_endpoint(ui::SETTINGS_FILE());
}

std::string fatal_message(const std::string& error, const std::string& log_path) {
  return error + "\n\nThe details were written to the crash log:\n" + log_path;
}

namespace {

// Shows the fatal error box on a temporary root of its own. Any failure here
// (no display at all) is ignored: the crash log already holds the report.
void show_fatal_box(const std::string& message) {
  try {
    auto temp = tk::Interp::create();
    temp->call({"wm", "withdraw", "."});
    ui::TkDialogs box(*temp);
    ui::MessageRequest r;
    r.icon = ui::Icon::error;
    r.buttons = ui::Buttons::ok;
    r.title = "Brisquel - Fatal Error";
    r.message = message;
    box.message(r);
  } catch (...) {
  }
}

int fatal(const std::string& error) {
  const std::string written = platform::log_current_exception();
  show_fatal_box(fatal_message(error, written.empty() ? platform::crash_log_path() : written));
  return 1;
}

}  // namespace

void after_first_frame(tk::Interp& in, std::function<void()> fn) {
  // Long enough for the events that come with the window's first showing.
  constexpr int kPauseMs = 50;
  tk::Interp* ip = &in;
  in.idle([ip, fn = std::move(fn)]() mutable { ip->after(kPauseMs, std::move(fn), "."); }, ".");
}

void load_dnd_after_first_frame(Root& root, BrisquelApp& app, DndOptions options) {
  after_first_frame(*root.interp, [&root, &app, options = std::move(options)] {
    enable_dnd(root, options);
    root.dnd_pending = false;
    app.dnd_loaded();
  });
}

void schedule_workspace(BrisquelApp& app, const std::string& path) {
  app.interp().after(kWorkspaceDelayMs, [&app, path] { app._ws_open_file(path); }, ".");
}

int run(int argc, char** argv) {
  try {
    module_setup();
  } catch (...) {
    // A failure while loading: logged, no window, status 1.
    platform::log_current_exception();
    return 1;
  }

  try {
    Root root = create_root();
    tk::Interp& in = *root.interp;
    in.call({"wm", "withdraw", "."});
    in.update_idletasks();
    // Drag and drop is set up once the window shows; it is built for it.
    root.dnd_pending = true;
    in.call({"wm", "deiconify", "."});
    ui::TkDialogs dialogs(in);
    ui::set_dialogs(&dialogs);
    {
      BrisquelApp app(root);
      load_dnd_after_first_frame(root, app);
      // The update check waits for the first frame. libcurl is loaded and set
      // up here on this thread: on the check's worker it could still be in
      // the middle of that when a quick close ends the process under it.
      after_first_frame(in, [&app] {
        try {
          update::init_network();
        } catch (const std::exception& e) {
          platform::log_error(std::string("update check: ") + e.what());
        }
        app.updater().check_updates_on_startup();
      });
      // The program's own arguments never reach Tcl (Tk parses only the
      // options we hand it), so a path that starts with "-" is just a path.
      if (std::optional<std::string> path = workspace::startup_workspace(argc, argv))
        schedule_workspace(app, *path);
      in.mainloop();
    }
    ui::set_dialogs(nullptr);
    std::fflush(stdout);
    return 0;
  } catch (const std::exception& e) {
    ui::set_dialogs(nullptr);
    return fatal(e.what());
  } catch (...) {
    ui::set_dialogs(nullptr);
    return fatal("unknown error");
  }
}

}  // namespace app
