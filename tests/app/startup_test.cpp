/*
 * Checks the program's start-up from two sides. The in-process tests build an app::Root with its
 * own Tk interpreter, hand it to the app and query the resulting widgets through Tk. The
 * end-to-end tests launch the executable with AppRun, find its windows on a test X display, close
 * them, and then judge the exit code and the files left behind. What the program reads, such as
 * environment, settings file and folder permissions, has to be in place before start(). Logs are
 * read after wait_exit(), when the process can no longer be writing them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/brisquel_app.h"
#include "app/startup.h"
#include "support/app_remote.h"
#include "support/app_runner.h"
#include "support/gui_env.h"
#include "support/https_server.h"
#include "support/xvfb.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AppOptions;
using testing_support::AppRun;
using testing_support::read_all;

// Counts occurrences by searching again one character past each hit, so overlapping matches count
// too: "aa" is found twice in "aaa".
int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

// Counting this opening in a crash log gives the number of entries, which shows that one failure
// is logged once and not again by an outer handler.
constexpr const char* kEntryOpening = "===== Brisquel crash";
constexpr int kTimeoutMs = 20000;

// ---------------------------------------------------------------- in-process

TEST(EnableDnd, LoadsTkdndOrRecordsThatItIsMissing) {
  app::Root with;
  with.interp = tk::Interp::create();
  app::enable_dnd(with);
  EXPECT_TRUE(with.dnd_available);
  // Tcl's "info commands" answers with the name if the command exists and with an empty string if
  // not, so this proves the package is really in and not just that the flag was set.
  EXPECT_NE(with.interp->call({"info", "commands", "::tkdnd::drop_target"}).str(), "");

  app::Root without;
  without.interp = tk::Interp::create();
  app::DndOptions missing;
  // The search directory and the package name are both made wrong, so a tkdnd installed on the
  // machine cannot satisfy the load by either route.
  missing.extension_dirs = {"/nonexistent/tkdnd"};
  missing.package = "tkdnd_not_installed";
  app::enable_dnd(without, missing);  // must not throw
  EXPECT_FALSE(without.dnd_available);
}

// At start-up tkdnd is loaded once the window has shown. The window is built
// as one that takes drops; its targets are registered when the package is in,
// and a package that then fails to load turns the drop zone off.
TEST(EnableDnd, AfterTheFirstFrameTheDropTargetsAreRegisteredOrTheZoneTurnedOff) {
  for (const bool loads : {true, false}) {
    SCOPED_TRACE(loads ? "tkdnd loads" : "tkdnd missing");
    app::Root root;
    root.interp = tk::Interp::create();
    // Has to be set before the app is constructed, because the drop zone's first text depends on
    // it. It turns false once the load has been tried, whether or not it succeeded, and the wait
    // below relies on that.
    root.dnd_pending = true;
    app::BrisquelApp app(root);
    tk::Interp& in = *root.interp;
    const std::string zone = app.item_panel().drop_zone.path();
    const auto zone_text = [&] { return in.call({zone, "cget", "-text"}).str(); };
    EXPECT_NE(zone_text().find("Drop files or folders here"), std::string::npos);
    EXPECT_FALSE(app.item_panel().dnd_targets_registered());

    app::DndOptions options = app::default_dnd_options();
    if (!loads) {
      options.extension_dirs = {"/nonexistent/tkdnd"};
      options.package = "tkdnd_not_installed";
    }
    app::load_dnd_after_first_frame(root, app, options);
    ASSERT_TRUE(testing_support::wait_until(in, kTimeoutMs, [&] { return !root.dnd_pending; }));
    in.update();
    EXPECT_EQ(root.dnd_available, loads);
    EXPECT_EQ(app.item_panel().dnd_targets_registered(), loads);
    // Asked for a widget and an event only, "bind" returns the bound script, which is empty when
    // nothing is bound. The binding must therefore exist exactly when the package loaded.
    EXPECT_EQ(in.call({"bind", zone, "<<DropTargetTypes>>"}).empty(), !loads);
    EXPECT_NE(zone_text().find(loads ? "Drop files or folders here" : "install the tkdnd package"),
              std::string::npos)
        << zone_text();
  }
}

TEST(BrisquelAppShell, SetsTitleGeometryAndBackground) {
  app::Root root;
  root.interp = tk::Interp::create();
  app::BrisquelApp app(root);
  tk::Interp& in = *root.interp;
  in.update();
  EXPECT_EQ(in.call({"wm", "title", "."}).str(), "Brisquel");
  EXPECT_EQ(in.call({"winfo", "class", "."}).str(), "Brisquel");
  const std::string geometry = in.call({"wm", "geometry", "."}).str();
  // Tk reports size and position together, as in "1300x760+310+160". Cutting at the first plus
  // sign leaves the size, so the place the window landed in does not matter.
  EXPECT_EQ(geometry.substr(0, geometry.find('+')), "1300x760");
  EXPECT_EQ(in.call({".", "cget", "-background"}).str(), std::string(ui::C().bg));
}

TEST(FatalMessage, KeepsErrorThenFixedTextThenPath) {
  const std::string m = app::fatal_message("it broke", "/x/brisquel-crash.log");
  // A reverse search limited to position 0 is a "starts with" test. The next line compares the
  // last 21 characters, the length of the path, so the path must end the message.
  EXPECT_EQ(m.rfind("it broke", 0), 0u);
  EXPECT_EQ(m.substr(m.size() - std::string("/x/brisquel-crash.log").size()), "/x/brisquel-crash.log");
}

// ---------------------------------------------------------------- end to end

TEST(EndToEnd, StartsShowsBrisquelAndExitsZeroOnClose) {
  AppRun run(BRISQUEL_EXE);
  AppOptions o;
  o.display = testing_support::display();
  run.start(o);
  const Window w = run.wait_for_window("Brisquel", kTimeoutMs);
  ASSERT_NE(w, 0u) << "no window titled Brisquel";
  // The logo becomes the window's icon once the window is up.
  Display* d = XOpenDisplay(testing_support::display().c_str());
  ASSERT_NE(d, nullptr);
  const Atom icon = XInternAtom(d, "_NET_WM_ICON", False);
  // Looks the atom up in the window's property list. Xlib allocates that list and the caller frees
  // it; a window without properties gives a null pointer, with n left at 0 so the loop is skipped.
  const auto has_icon = [&] {
    int n = 0;
    Atom* props = XListProperties(d, w, &n);
    bool found = false;
    for (int i = 0; i < n; ++i) found = found || props[i] == icon;
    if (props) XFree(props);
    return found;
  };
  // Polls every 10 ms for up to 2000 rounds, about 20 seconds, the same limit as kTimeoutMs.
  for (int i = 0; i < 2000 && !has_icon(); ++i) usleep(10000);
  EXPECT_TRUE(has_icon());
  XCloseDisplay(d);
  // The window is up without ICU: it is opened when non-ASCII text first
  // needs it.
  const std::string maps = read_all("/proc/" + std::to_string(run.pid()) + "/maps");
  EXPECT_FALSE(maps.empty());
  EXPECT_EQ(maps.find("libicuuc"), std::string::npos);
  run.close_window(w);
  EXPECT_EQ(run.wait_exit(kTimeoutMs), 0);
  const std::string crash_log = run.install_dir() + "/brisquel-crash.log";
  EXPECT_FALSE(fs::exists(crash_log)) << read_all(crash_log);
  // Output logs are recreated beside the executable at each start.
  EXPECT_TRUE(fs::exists(run.install_dir() + "/brisquel.out.txt"));
  EXPECT_TRUE(fs::exists(run.install_dir() + "/brisquel.err.txt"));
}

TEST(EndToEnd, StartupAsksTheUpdateServiceNamedInTheSettings) {
  testing_support::TempDir pki_dir;
  const auto pki = testing_support::TestPki::make(pki_dir.path());
  std::string base;
  // The handler takes base by reference because the server's address is known only once the server
  // exists. It is filled in before the program starts, so the program's requests see the finished
  // address.
  testing_support::HttpsServer server(pki, [&base](const testing_support::HttpRequest& req) {
    testing_support::HttpResponse r;
    if (req.path == "/check")
      r.body = R"({"update_available": true, "latest_version": "2.0", "download_url": ")" + base +
               R"(/files/update.bin", "sha256": ")" + std::string(64, '0') + "\"}";
    else
      r.body = "not the file the digest names";
    return r;
  });
  base = server.url("");
  AppRun run(BRISQUEL_EXE);
  fs::create_directories(run.appdata() + "/Brisquel");
  testing_support::write_all(run.appdata() + "/Brisquel/settings.json",
                             R"({"update_endpoint": ")" + server.url("/check") + "\"}");
  AppOptions o;
  o.display = testing_support::display();
  // The endpoint variable is blanked so that an inherited value cannot stand in for settings.json.
  // The CA bundle lets the test server's certificate verify, and no_proxy keeps the loopback
  // requests away from a proxy.
  o.env = {{"BRISQUEL_UPDATE_ENDPOINT", ""}, {"CURL_CA_BUNDLE", pki.ca_file}, {"no_proxy", "127.0.0.1"}};
  run.start(o);
  const Window w = run.wait_for_window("Brisquel", kTimeoutMs);
  ASSERT_NE(w, 0u);
  // The offer was taken up: the download was asked for (and then refused, its
  // digest being wrong, so nothing is installed).
  for (int i = 0; i < 2000 && server.requests().size() < 2; ++i) usleep(10000);
  const auto seen = server.requests();
  // Stops the test before the two indexed reads, and also fails if the program asked more often
  // than expected.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /check");
  EXPECT_EQ(seen[1].method + " " + seen[1].path, "GET /files/update.bin");
  run.close_window(w);
  EXPECT_EQ(run.wait_exit(kTimeoutMs), 0);
  // Looked at after the exit, so a download still in progress cannot appear later.
  EXPECT_FALSE(fs::exists(run.appdata() + "/Brisquel/updates/update.bin"));
}

TEST(EndToEnd, NoDisplayWritesOneCrashEntryAndExitsOne) {
  AppRun run(BRISQUEL_EXE);
  // Default options name no display, so the program fails before it can show a window or an error
  // box.
  run.start(AppOptions{});
  EXPECT_EQ(run.wait_exit(kTimeoutMs), 1);
  const std::string log = read_all(run.install_dir() + "/brisquel-crash.log");
  EXPECT_EQ(count(log, kEntryOpening), 1) << log;
  EXPECT_NE(log.find("display"), std::string::npos) << log;
}

TEST(EndToEnd, FailureWhileBuildingTheWindowIsLoggedShownAndExitsOne) {
  AppRun run(BRISQUEL_EXE);
  AppOptions o;
  o.display = testing_support::display();
  // Makes the program fail on purpose during window construction; the log is searched for the
  // message of this very fault, so another start-up error would not pass.
  o.env["BRISQUEL_FAULT"] = "build";
  run.start(o);
  const Window box = run.wait_for_window("Brisquel - Fatal Error", kTimeoutMs);
  ASSERT_NE(box, 0u) << "no fatal error box";
  run.close_window(box);
  EXPECT_EQ(run.wait_exit(kTimeoutMs), 1);
  const std::string log = read_all(run.install_dir() + "/brisquel-crash.log");
  EXPECT_EQ(count(log, kEntryOpening), 1) << log;
  EXPECT_NE(log.find("fault injected while building the main window"), std::string::npos) << log;
}

TEST(EndToEnd, UnwritableProgramFolderPutsTheLogsInTheAppDataFolder) {
  AppRun run(BRISQUEL_EXE);
  AppOptions o;  // no display: the run fails at once, which is what we want to see logged
  if (geteuid() == 0) {
    // root writes anywhere: run the program as "nobody" so the permission counts.
    chmod(run.appdata().c_str(), 0777);
    o.env["BQ_RUN_AS_NOBODY"] = "1";
  }
  // Mode 0555 removes write permission but keeps read and search, so the program can still be run
  // from the folder while creating a log there fails.
  chmod(run.install_dir().c_str(), 0555);
  run.start(o);
  EXPECT_EQ(run.wait_exit(kTimeoutMs), 1);
  // Write permission comes back because deleting entries from a folder needs it, and the folder
  // has to be cleaned up afterwards.
  chmod(run.install_dir().c_str(), 0755);
  EXPECT_FALSE(fs::exists(run.install_dir() + "/brisquel-crash.log"));
  const std::string log = read_all(run.appdata() + "/Brisquel/brisquel-crash.log");
  EXPECT_EQ(count(log, kEntryOpening), 1) << log;
  EXPECT_TRUE(fs::exists(run.appdata() + "/Brisquel/brisquel.err.txt"));
}

TEST(EndToEnd, AppDataNamingAFileStillStarts) {
  AppRun run(BRISQUEL_EXE);
  const std::string file = run.install_dir() + "/appdata-is-a-file";
  testing_support::write_all(file, "x");
  AppOptions o;
  o.display = testing_support::display();
  // A regular file cannot contain a folder, so nothing can be created below this path. The last
  // check of the test shows the file was not replaced or written to either.
  o.env["APPDATA"] = file;
  run.start(o);
  const Window w = run.wait_for_window("Brisquel", kTimeoutMs);
  ASSERT_NE(w, 0u);
  run.close_window(w);
  EXPECT_EQ(run.wait_exit(kTimeoutMs), 0);
  EXPECT_EQ(read_all(file), "x");
}

}  // namespace
