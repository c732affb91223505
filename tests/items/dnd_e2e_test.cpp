// Real XDND drops between two X clients on the test's private display: the drag
// harness (dnd_source.tcl driven by xdotool) against a bare tkdnd drop target.
// These pin down what actually arrives on the wire, and that our own
// text/uri-list decoder reads it back into the offered paths.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef None

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "items/drop_data.h"
#include "support/app_remote.h"
#include "support/app_runner.h"
#include "support/dnd_drag.h"
#include "support/gui_env.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AppOptions;
using testing_support::AppRemote;
using testing_support::AppRun;
using testing_support::DragOutcome;
using testing_support::DragSource;
using testing_support::DragSourceOptions;
using testing_support::ScriptProcess;
using testing_support::TempDir;

constexpr int kTimeoutMs = 30000;
constexpr const char* kTargetTitle = "bq drop target";

const std::vector<std::string> kPaths{"/tmp/x/a b {c} \xC3\xA9.txt", "/tmp/x/plain.txt"};

class DndDrop : public testing_support::GuiTest {
 protected:
  // What the bare target recorded, read with Tcl's own list rules.
  struct Received {
    std::string type, raw, enter;
    std::vector<std::string> dropped;
  };

  Received read_received(const std::string& file) {
    const std::string text = testing_support::read_all(file);
    Received r;
    r.type = in().call({"dict", "get", text, "type"}).str();
    r.raw = in().call({"dict", "get", text, "raw"}).str();
    r.enter = in().call({"dict", "get", text, "enter"}).str();
    r.dropped = in().call({"dict", "get", text, "dropped"}).strings();
    return r;
  }

  std::unique_ptr<ScriptProcess> start_target(const std::string& out_file) {
    auto target = std::make_unique<ScriptProcess>(
        testing_support::display(), testing_support::dnd_support_dir() + "/dnd_target.tcl",
        std::vector<std::string>{out_file, "-title", kTargetTitle, "-geometry", "300x200+700+400"});
    Display* dpy = XOpenDisplay(testing_support::display().c_str());
    const Window w = testing_support::wait_for_titled_window(dpy, kTargetTitle, kTimeoutMs);
    XCloseDisplay(dpy);
    EXPECT_NE(w, 0u) << "the drop target did not appear: " << target->output();
    return target;
  }
};

TEST_F(DndDrop, FilesArriveAsAUriListThatDecodesBackToTheOfferedPaths) {
  struct Case {
    const char* name;
    bool encode_uris;
    bool uri_list_property;
    std::string raw;                    // the selection data, exactly
    std::vector<std::string> by_tkdnd;  // what tkdnd's own decoder makes of it
  };
  const std::string escaped = "file:///tmp/x/a%20b%20%7Bc%7D%20%C3%A9.txt\r\nfile:///tmp/x/plain.txt\r\n";
  const std::string unescaped = "file:///tmp/x/a b {c} \xC3\xA9.txt\r\nfile:///tmp/x/plain.txt\r\n";
  // %C3%A9 decoded byte by byte as Latin-1.
  const std::vector<std::string> latin1 = {"/tmp/x/a b {c} \xC3\x83\xC2\xA9.txt", "/tmp/x/plain.txt"};
  // Split on white space.
  const std::vector<std::string> split = {"/tmp/x/a", "b", "{c}", "\xC3\xA9.txt", "/tmp/x/plain.txt"};
  // Whatever the property type, the raw text reaches Tcl decoded from UTF-8.
  const std::vector<Case> cases{
      {"file manager: escaped, typed text/uri-list", true, true, escaped, latin1},
      {"escaped, sent as UTF8_STRING", true, false, escaped, latin1},
      {"unescaped UTF-8, typed text/uri-list", false, true, unescaped, split},
      {"tkdnd source: unescaped, sent as UTF8_STRING", false, false, unescaped, split},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string out_file = tmp / "received.txt";
    auto target = start_target(out_file);
    DragSourceOptions o;
    o.encode_uris = c.encode_uris;
    o.uri_list_property = c.uri_list_property;
    DragSource source(testing_support::display(), kPaths, o);

    const DragOutcome outcome = source.drag_to_window(kTargetTitle);
    EXPECT_TRUE(outcome.reported) << source.output();
    EXPECT_TRUE(outcome.accepted) << outcome.report;
    EXPECT_EQ(outcome.action, "copy");
    EXPECT_TRUE(outcome.finished) << "no XdndFinished from the target";

    ASSERT_EQ(target->wait_exit(kTimeoutMs), 0) << target->output();
    const Received got = read_received(out_file);
    EXPECT_EQ(got.type, "text/uri-list");
    EXPECT_EQ(got.enter, "copy");
    EXPECT_EQ(got.raw, c.raw);
    // The program's own decoder gets the offered paths back, byte for byte.
    EXPECT_EQ(items::decode_uri_list(got.raw), kPaths);
    EXPECT_EQ(got.dropped, c.by_tkdnd);
  }
}

TEST_F(DndDrop, ReleasingOverNoTargetIsReportedAsNotAccepted) {
  TempDir tmp;
  const std::string out_file = tmp / "received.txt";
  auto target = start_target(out_file);
  DragSource source(testing_support::display(), kPaths);
  // Bare root window, well away from both windows.
  const DragOutcome outcome = source.drag_to(400, 800);
  EXPECT_TRUE(outcome.reported) << source.output();
  EXPECT_FALSE(outcome.accepted) << outcome.report;
  EXPECT_TRUE(target->running());
  EXPECT_EQ(testing_support::read_all(out_file), "");
}

// ---------------------------------------------------------------- the program

using DndIntoApp = testing_support::GuiTest;

// tkdnd 2.6 resolves XdndPosition to the child of "." under the pointer, never
// deeper; the panel resolves the innermost registered widget itself. This drop
// onto the zone is refused without that.
TEST_F(DndIntoApp, DroppedFilesAndFoldersAppearInTheItemTree) {
  TempDir files;
  const std::string odd = files / "a b {c} \xC3\xA9.txt";
  const std::string plain = files / "plain.txt";
  const std::string folder = files / "dir \xC3\xA9 [x]";
  const std::string second = files / "second 100% $HOME.txt";
  testing_support::write_all(odd, "1");
  testing_support::write_all(plain, "2");
  fs::create_directory(folder);
  testing_support::write_all(second, "3");

  AppRun run(BRISQUEL_EXE);
  AppOptions o;
  o.display = testing_support::display();
  run.start(o);
  ASSERT_NE(run.wait_for_window("Brisquel", kTimeoutMs), 0u) << "no window titled Brisquel";
  AppRemote app(in(), kTimeoutMs);
  ASSERT_TRUE(app.attach(run.pid())) << "the program does not answer send";
  const auto wait_until = [&](auto ready) { return testing_support::wait_until(in(), kTimeoutMs, ready); };

  std::optional<AppRemote::WidgetInfo> zone;
  ASSERT_TRUE(wait_until([&] {
    zone = app.find_widget("Label", "Drop files or folders here");
    return zone && !app.ask(tk::Obj::list({"bind", zone->path, "<<DropTargetTypes>>"})).empty();
  })) << "no registered drop zone";
  const std::set<std::pair<std::string, std::string>> before = app.top_rows();
  EXPECT_TRUE(before.empty());

  // Away from the program's window, which sits at the top left.
  DragSourceOptions src;
  src.x = 1350;
  src.y = 820;
  struct Drop {
    const char* name;
    bool file_manager;  // escaped and typed text/uri-list, else tkdnd's own form
    std::vector<std::string> paths;
    std::set<std::pair<std::string, std::string>> rows_after;
    const char* status;
  };
  const std::vector<Drop> drops{
      {"from a file manager", true, {odd, plain, folder},
       {{"File", odd}, {"File", plain}, {"Folder", folder}}, "Added 3 via DnD"},
      // The one new file is added; the rest are already listed.
      {"from a tkdnd source", false, {second, plain},
       {{"File", odd}, {"File", plain}, {"Folder", folder}, {"File", second}}, "Added 1 via DnD"},
  };
  for (const Drop& d : drops) {
    SCOPED_TRACE(d.name);
    src.encode_uris = src.uri_list_property = d.file_manager;
    DragSource source(testing_support::display(), d.paths, src);
    const DragOutcome outcome = source.drag_to(zone->x + zone->width / 2, zone->y + zone->height / 2);
    EXPECT_TRUE(outcome.accepted) << outcome.report;
    EXPECT_TRUE(outcome.finished) << "the program did not finish the drop";
    EXPECT_TRUE(wait_until([&] { return app.top_rows() == d.rows_after; }));
    EXPECT_EQ(app.top_rows(), d.rows_after);
    EXPECT_TRUE(app.find_widget("Label", d.status)) << "status line does not say " << d.status;
  }
  EXPECT_TRUE(app.find_widget("Label", "Files: 3"));
  EXPECT_TRUE(app.find_widget("Label", "Folders: 1"));

  run.close_window(run.wait_for_window("Brisquel", kTimeoutMs));
  EXPECT_EQ(run.wait_exit(kTimeoutMs), 0);
}

}  // namespace
