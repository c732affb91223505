// The update panel and the two checks, driven for real under Xvfb against a
// local HTTPS server.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "support/app_fixture.h"
#include "support/gui_env.h"
#include "ui/dialogs.h"
#include "ui/theme.h"
#include "update/config.h"
#include "update/updater.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using testing_support::list_dir;
using testing_support::read_all;
using testing_support::write_all;

// Stands in for the main window and records what the updater asks of it instead of acting, so a
// test can read the status texts, saves and quits afterwards. The parent "." makes the panels
// direct children of the root window, which is where panels() looks for them.
class TestHost : public update::UpdateHost {
 public:
  tk::Interp& interp() override { return testing_support::interp(); }
  std::string update_parent() override { return "."; }
  void set_status(std::string_view text) override { statuses.emplace_back(text); }
  void save_before_exit() override { ++saves; }
  void quit_now() override { ++quits; }
  void add_theme_refresher(std::string owner, std::function<void()> fn) override {
    refreshers.emplace_back(std::move(owner), std::move(fn));
  }
  std::vector<std::string> statuses;
  std::vector<std::pair<std::string, std::function<void()>>> refreshers;
  int saves = 0, quits = 0;
};

// Byte i is (7 * i + 3) mod 256, so the body starts 3, 10, 17 and runs through every byte value
// before it repeats. The first zero byte comes at i = 219, so code that treated the body as C text
// would cut it there.
std::string body_of(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xff);
  return s;
}

// Tests call serve() first and make_updater() second, because the updater takes its endpoint from
// service_url when it is built. After that, things move only while pump_until() or pump_for()
// drains the interpreter's events.
class UpdatePanel : public testing_support::GuiTest {
 protected:
  // The dialogs, the theme and the updates folder are settings of the whole process, so the folder
  // in use is kept for TearDown to put back. Downloads go to an "updates" folder inside the
  // temporary one.
  void SetUp() override {
    GuiTest::SetUp();
    ui::set_dialogs(&boxes);
    ui::set_active_theme("Dark");
    old_dir_ = update::UPDATES_DIR();
    update::UPDATES_DIR() = updates.path() + "/updates";
  }
  void TearDown() override {
    // The updater goes first, while the service and the payload still exist: both are members and
    // outlive TearDown, so a worker in the middle of a download still has a server to talk to.
    updater.reset();
    // Workers still running post into the dropped state; let them finish.
    pump_for(100);
    update::UPDATES_DIR() = old_dir_;
    ui::set_dialogs(nullptr);
    GuiTest::TearDown();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
  }

  // A service that offers a 1 MiB file under /files/<name>, sent in pieces of
  // 256 KiB with `gap_ms` between them (so that progress can be watched).
  void serve(bool offer, int gap_ms = 0, std::string name = "brisquel-2.0.bin") {
    // Payload and file name are set before the service starts, because its handlers read both
    // members when a request comes in.
    payload = body_of(1 << 20);
    file_name = name;
    service = std::make_unique<LocalService>([this, offer, gap_ms](const HttpRequest& req) {
      if (req.path == "/check") {
        nlohmann::json reply = {{"update_available", offer},
                                {"latest_version", "2.0.0"},
                                {"download_url", service_url + "/files/" + file_name},
                                {"sha256", sha256_hex(payload)}};
        return json_reply(200, reply.dump());
      }
      // Any path other than /check gets the payload, so the file name in the address affects only
      // what the client calls the file.
      HttpResponse r;
      r.content_type = "application/octet-stream";
      r.stream_size = payload.size();
      r.stream_fill = [this, gap_ms](std::uint64_t off, char* buf, size_t n) {
        // The pause comes before each piece, the first one included. Four pieces of 256 KiB with a
        // gap of 60 ms therefore take at least 240 ms.
        if (gap_ms) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
        std::memcpy(buf, payload.data() + off, n);
      };
      return r;
    });
    service_url = service->url("");
  }

  // Each call replaces the previous updater, so a test can start afresh with a changed
  // service_url. The countdown step is a parameter in milliseconds.
  void make_updater(int countdown_ms = 1000) {
    update::UpdaterOptions o;
    o.countdown_step_ms = countdown_ms;
    const std::string endpoint = service_url + "/check";
    // The endpoint is captured by value: a later change of service_url does not reach an updater
    // that already exists.
    o.query = [this, endpoint] {
      auto r = update::query_update_service(endpoint);
      // Counted after the query has returned but before the updater has seen the result. A test
      // that waits for this count must therefore keep pumping for a while before it can say that
      // nothing was shown.
      ++queries_done;
      return r;
    };
    o.install = [this](const std::string& path) {
      // The path is recorded before the possible throw, so tests can wait for an attempt on
      // `installed` even when that attempt fails.
      installed.push_back(path);
      if (install_error) throw std::runtime_error("the installer refused");
      return update::InstallKind::open_with_default;
    };
    updater = std::make_unique<update::Updater>(host, std::move(o));
  }

  // Runs the interpreter's events on the test's own thread until the condition holds. The sleep
  // lets worker threads get on between two rounds.
  template <typename F>
  bool pump_until(F done, int limit_ms = 20000) {
    // Only the sleeps are counted, so the real time can exceed the limit when draining is slow.
    // The default of 20000 ms means at most 4000 rounds of 5 ms.
    for (int waited = 0; waited < limit_ms; waited += 5) {
      in().drain();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more drain and check after the last sleep, so something that arrived during it still
    // counts.
    in().drain();
    return done();
  }
  void pump_for(int ms) {
    // The condition is never true, so the whole time is used: 100 ms gives 20 rounds. The result
    // says nothing and is dropped.
    pump_until([] { return false; }, ms);
  }

  // Null when there is no updater and when no panel is open.
  std::shared_ptr<update::UpdateDialog> panel() { return updater ? updater->_update_dialog() : nullptr; }
  // Gives an empty text while there is no panel, so a condition can poll it before the panel has
  // opened.
  std::string status() {
    auto p = panel();
    return p ? p->status() : std::string();
  }
  bool mapped(const tk::Widget& w) { return in().call({"winfo", "ismapped", w.path()}).to_bool(); }
  std::vector<std::string> panels() {
    std::vector<std::string> out;
    for (const std::string& c : in().call({"winfo", "children", "."}).strings())
      if (c.starts_with(".update")) out.push_back(c);
    return out;
  }

  // Declared before the updater, which works on this very object through the UpdateHost interface,
  // so it is destroyed after it.
  TestHost host;
  ui::ScriptedDialogs boxes;
  TempDir updates;
  std::unique_ptr<LocalService> service;
  std::string service_url, payload, file_name;
  std::unique_ptr<update::Updater> updater;
  // Atomic because queries run on worker threads while the test polls the count.
  std::atomic<int> queries_done{0};
  std::vector<std::string> installed;
  bool install_error = false;

 private:
  std::string old_dir_;
};

TEST_F(UpdatePanel, ManualCheckShowsProgressThenWaitsForTheInstallButton) {
  // The gap of 60 ms is much longer than the 5 ms between two polls, so the test gets to see the
  // panel in the middle of the download.
  serve(true, 60);
  make_updater();
  updater->_check_for_updates();
  ASSERT_TRUE(pump_until([&] { return panel() != nullptr; }));
  const auto p = panel();
  EXPECT_EQ(p->version_text, "2.0.0");
  EXPECT_FALSE(mapped(p->install_button));
  // Progress reaches the panel while the body arrives.
  ASSERT_TRUE(pump_until([&] { return status().starts_with("Downloading to " + p->dest + "\n"); })) << status();
  EXPECT_TRUE(status().ends_with("%"));
  ASSERT_TRUE(pump_until([&] { return status() == "Download complete and verified."; })) << status();
  const std::string dest = updates.path() + "/updates/brisquel-2.0.bin";
  EXPECT_EQ(p->downloaded_path, dest);
  EXPECT_EQ(read_all(dest), payload);
  // The folder holds the finished file alone, so no partial or temporary file is left behind.
  EXPECT_EQ(list_dir(updates.path() + "/updates"), (std::set<std::string>{"brisquel-2.0.bin"}));
  EXPECT_EQ(p->progress.cget("-value").to_double(), 100.0);
  // Tk maps a newly placed widget only when it handles its pending layout work, so ismapped is
  // asked after a full update.
  in().update();
  EXPECT_TRUE(mapped(p->install_button));
  EXPECT_EQ(p->_countdown_job, 0u);  // the manual check waits for the user
  EXPECT_TRUE(boxes.messages.empty());

  // The click only announces the installation and schedules it. Nothing is drained before the next
  // two checks, so they see the state between the click and the installation: the text is up and
  // the button is disabled against a second click.
  p->install_button.call({"invoke"});
  EXPECT_EQ(status(), "Installing\u2026");
  EXPECT_EQ(p->install_button.cget("-state").str(), "disabled");
  ASSERT_TRUE(pump_until([&] { return !installed.empty(); }));
  EXPECT_EQ(installed, (std::vector<std::string>{dest}));
  EXPECT_EQ(status(), "The downloaded file was opened with its default application.");
  EXPECT_EQ(p->install_button.cget("-state").str(), "normal");
  // The window's status line gets the same final text as the panel.
  EXPECT_EQ(host.statuses.back(), status());
}

TEST_F(UpdatePanel, ManualCheckAnswersWithABoxOtherwise) {
  // Each row is one reply of the service and the box it must lead to. The row with status 500
  // carries an offer on purpose: an offer in a failed reply must not open a panel.
  const struct {
    const char* name;
    int status;
    std::string body;
    ui::Icon icon;
    std::string message, detail;  // the reason, for the failures
  } cases[] = {
      {"no offer", 200, R"({"update_available": false})", ui::Icon::info,
       "You are using the latest version (" + update::APP_VERSION() + ").", ""},
      {"500 with an offer", 500, R"({"update_available": true})", ui::Icon::error,
       "The update check failed. Please try again later.", "The update service answered with status 500."},
      // The status is the reason, not the error page that came with it.
      {"503 with a page", 503, "<html>busy</html>", ui::Icon::error,
       "The update check failed. Please try again later.", "The update service answered with status 503."},
      {"not an object", 200, "[]", ui::Icon::error, "The update check failed. Please try again later.",
       "The update service gave an answer this version cannot read."},
      {"html", 200, "<html></html>", ui::Icon::error, "The update check failed. Please try again later.",
       "the reply is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.messages.clear();
    // This service lives for one round only. That is enough, because the round waits for the box,
    // which appears after the answer has been read.
    LocalService svc([&](const HttpRequest&) { return json_reply(c.status, c.body); });
    service_url = svc.url("");
    make_updater();
    updater->_check_for_updates();
    ASSERT_TRUE(pump_until([&] { return !boxes.messages.empty(); }));
    EXPECT_EQ(boxes.messages[0].icon, c.icon);
    EXPECT_EQ(boxes.messages[0].message, c.message);
    EXPECT_EQ(boxes.messages[0].detail, c.detail);
    EXPECT_EQ(boxes.messages[0].parent, ".");
    EXPECT_TRUE(panels().empty());
  }
  // Nothing listens: the error box as well.
  boxes.messages.clear();
  // Only the icon is compared below, since the reason comes from the failed connection and its
  // wording is not fixed by this test.
  service_url = "https://127.0.0.1:" + std::to_string(testing_support::closed_port());
  make_updater();
  updater->_check_for_updates();
  ASSERT_TRUE(pump_until([&] { return !boxes.messages.empty(); }));
  EXPECT_EQ(boxes.messages[0].icon, ui::Icon::error);
}

TEST_F(UpdatePanel, StartupCheckCountsDownThreeTwoOneThenInstalls) {
  serve(true);
  make_updater();
  updater->check_updates_on_startup();
  std::vector<std::string> seen;
  // The condition also records: each new countdown text is added once, however often it is polled.
  // With steps of 1000 ms and polls every 5 ms no text is missed, and the list becomes 3, 2, 1
  // without a 0 before the installation.
  ASSERT_TRUE(pump_until([&] {
    const std::string s = status();
    if (s.starts_with("Installing in") && (seen.empty() || seen.back() != s)) seen.push_back(s);
    return !installed.empty();
  }));
  const std::string tail = " s\u2026 Close this panel to cancel.";
  EXPECT_EQ(seen, (std::vector<std::string>{"Installing in 3" + tail, "Installing in 2" + tail,
                                            "Installing in 1" + tail}));
  EXPECT_EQ(installed, (std::vector<std::string>{updates.path() + "/updates/brisquel-2.0.bin"}));
  EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(UpdatePanel, StartupCheckStaysSilentWithoutAnOffer) {
  for (bool reachable : {true, false}) {
    // The count runs on across updaters, so it starts from zero for each round. The previous round
    // waited for its own query, so no late one can add to it.
    queries_done = 0;
    if (reachable) {
      serve(false);
    } else {
      service.reset();
      service_url = "https://127.0.0.1:" + std::to_string(testing_support::closed_port());
    }
    make_updater();
    updater->check_updates_on_startup();
    ASSERT_TRUE(pump_until([&] { return queries_done == 1; }));
    // The count rises before the result is handled, so these 100 ms give a wrong box or panel the
    // time to appear.
    pump_for(100);
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_TRUE(panels().empty());
  }
}

TEST_F(UpdatePanel, ClosingThePanelStopsCountdownAndInstall) {
  serve(true);
  make_updater();
  updater->check_updates_on_startup();
  ASSERT_TRUE(pump_until([&] { return status().starts_with("Installing in 3"); }));
  auto p = panel();
  // The timer's id is copied before the close, so the test can ask the interpreter about that
  // timer whatever the panel does with its own field.
  const tk::TimerId countdown = p->_countdown_job;
  ASSERT_NE(countdown, 0u);
  p->close_button.call({"invoke"});
  EXPECT_FALSE(in().pending(countdown));
  // The shared pointer keeps the panel object alive after its window is gone, so it can still be
  // asked for its state.
  EXPECT_FALSE(p->is_open());
  EXPECT_EQ(updater->_update_dialog(), nullptr);
  EXPECT_TRUE(panels().empty());

  // Closed between the install button and the installation itself.
  make_updater();
  updater->_check_for_updates();
  ASSERT_TRUE(pump_until([&] { return status() == "Download complete and verified."; }));
  p = panel();
  p->install_button.call({"invoke"});
  // The click has only queued the installation. Nothing is drained between it and close(), so the
  // job is certainly still waiting when the panel goes away.
  const tk::TimerId install = p->_install_job;
  ASSERT_NE(install, 0u);
  p->close();
  EXPECT_FALSE(in().pending(install));
  // Long enough for an installation job that survived the close to run and leave its path in
  // `installed`.
  pump_for(1200);
  EXPECT_TRUE(installed.empty());
}

TEST_F(UpdatePanel, TwoQuickChecksGiveOnePanel) {
  serve(true);
  make_updater();
  updater->_check_for_updates();
  updater->_check_for_updates();
  // Both answers must be in before the panels are counted; otherwise the second could still open
  // one after the check.
  ASSERT_TRUE(pump_until([&] { return queries_done == 2; }));
  ASSERT_TRUE(pump_until([&] { return status() == "Download complete and verified."; }));
  EXPECT_EQ(panels().size(), 1u);
  EXPECT_TRUE(boxes.messages.empty());
  // Once closed, the next check opens a new panel.
  panel()->close();
  updater->_check_for_updates();
  ASSERT_TRUE(pump_until([&] { return panel() != nullptr; }));
  EXPECT_EQ(panels().size(), 1u);
  // Waits for the download to end, so the test does not finish with a worker in the middle of it.
  ASSERT_TRUE(pump_until([&] { return status() == "Download complete and verified."; }));
}

TEST_F(UpdatePanel, PostsAfterCloseAreHarmlessAndANewDownloadCancelsTheOld) {
  // Four pieces at 400 ms take at least 1.6 s, so the first download is still running when its
  // panel is closed, and the next check starts beside it.
  serve(true, 400);
  make_updater();
  updater->_check_for_updates();
  ASSERT_TRUE(pump_until([&] { return status().starts_with("Downloading"); }));
  auto first = panel();
  first->close();
  // The old worker still posts progress into the closed panel: nothing happens.
  pump_for(300);
  // These calls reach a panel whose widgets no longer exist. Each must return without touching
  // them, because Tcl reports an error for a command on a destroyed widget, and TearDown fails on
  // recorded errors.
  first->set_progress(0.5);
  first->set_ready("/nowhere");
  first->set_error("late");
  first->_install();
  first->close();
  EXPECT_TRUE(panels().empty());

  // A new download replaces the old one in the same folder.
  updater->_check_for_updates();
  ASSERT_TRUE(pump_until([&] { return status() == "Download complete and verified."; }, 60000)) << status();
  // One file with the full content shows that the cancelled download neither left a partial file
  // nor wrote into the new one.
  EXPECT_EQ(list_dir(updates.path() + "/updates"), (std::set<std::string>{"brisquel-2.0.bin"}));
  EXPECT_EQ(read_all(updates.path() + "/updates/brisquel-2.0.bin"), payload);
  EXPECT_EQ(panels().size(), 1u);
}

TEST_F(UpdatePanel, DownloadErrorsShowInThePanel) {
  // An address of blanks counts as no address. Without a digest the download is refused rather
  // than left unverified. The last row has a digest of valid form, 64 hex digits, so it fails for
  // another reason, and only the start of that text is compared.
  const struct {
    const char* name;
    nlohmann::json reply;
    std::string status_part;
  } cases[] = {
      {"no address", {{"update_available", true}, {"download_url", "   "}},
       "No download is available for this update."},
      {"no digest", {{"update_available", true}, {"download_url", "https://127.0.0.1:1/x.bin"}},
       "Download failed: the update offers no valid SHA-256 check value"},
      {"refused", {{"update_available", true}, {"download_url", "http://127.0.0.1:1/x.bin"}, {"sha256", std::string(64, 'a')}},
       "Download failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_updater();
    // The reply is handed over directly, in place of one that a check would have fetched, so this
    // test needs no service. The false turns the automatic installation off.
    updater->download_and_install(c.reply, false);
    ASSERT_TRUE(pump_until([&] { return status().starts_with(c.status_part); }))
        << status();
    const auto p = panel();
    // An error takes the progress bar away, and the text gets the theme's error colour through the
    // "status" tag.
    EXPECT_FALSE(mapped(p->progress));
    EXPECT_EQ(p->status_text.call({"tag", "cget", "status", "-foreground"}).str(), std::string(ui::C().error));
    p->close();
  }
}

// ----------------------------------------------------------- the panel alone

class PanelAlone : public UpdatePanel {
 protected:
  // Builds the panel without an updater, so the fixture's panel() and status() do not see it;
  // these tests ask the returned pointer instead. The target path is only shown, since nothing is
  // downloaded here.
  std::shared_ptr<update::UpdateDialog> open(nlohmann::json reply, bool auto_install = false) {
    update::UpdateDialog::Hooks hooks;
    hooks.install = [this](const std::string& path) {
      installed.push_back(path);
      if (install_error) throw std::runtime_error("the installer refused");
      // A different kind than in make_updater(), so the panel ends with the text for a started
      // program.
      return update::InstallKind::start_program;
    };
    hooks.set_status = [this](std::string_view t) { host.statuses.emplace_back(t); };
    return update::UpdateDialog::create(in(), ".", reply, "/tmp/x/update.bin", auto_install, hooks);
  }
};

TEST_F(PanelAlone, ProgressIsClampedAndTruncated) {
  auto p = open({{"latest_version", "2.0"}});
  // The fraction is first held between 0 and 1, so 1.7 shows 100% and -0.2 shows 0%. The text then
  // drops the decimals while the bar keeps them: 0.257 gives "25%" and 25.7. Thus 0.999 reads 99%,
  // and 100% appears only for a complete download.
  const struct {
    double fraction;
    const char* shown;
    double bar;
  } cases[] = {{1.7, "100%", 100}, {-0.2, "0%", 0}, {0.257, "25%", 25.7}, {0.999, "99%", 99.9}};
  for (const auto& c : cases) {
    p->set_progress(c.fraction);
    EXPECT_EQ(p->status(), std::string("Downloading to /tmp/x/update.bin\n") + c.shown) << c.fraction;
    EXPECT_NEAR(p->progress.cget("-value").to_double(), c.bar, 1e-9);
  }
}

TEST_F(PanelAlone, VersionIsPlainTextCutTo64) {
  // The text holds a Tcl command, a variable and an open brace. If it were evaluated as a script,
  // the main window would be destroyed, which the check on "." below would show. The first part is
  // 24 characters long, so the cut to 64 keeps 40 of the 80 v's.
  const std::string hostile = "[destroy .] $env(HOME) {" + std::string(80, 'v');
  auto p = open({{"latest_version", hostile}});
  EXPECT_EQ(p->version_text, hostile.substr(0, 64));
  bool found = false;
  for (const std::string& w : in().call({"winfo", "children", p->frame.path()}).strings())
    if (in().call({"winfo", "class", w}).str() == "Label" &&
        in().call({w, "cget", "-text"}).str() == "Version: " + hostile.substr(0, 64))
      found = true;
  EXPECT_TRUE(found);
  EXPECT_TRUE(in().exists("."));
  EXPECT_EQ(open(nlohmann::json::object())->version_text, "unknown");
}

TEST_F(PanelAlone, MissingFileAndInstallErrorsLeaveTheButtonUsable) {
  auto p = open({});
  const std::string file = updates / "update.bin";
  write_all(file, "x");
  p->set_ready(file);
  ::unlink(file.c_str());
  // The missing file is noticed in the click itself, so the message is there without any pumping
  // and the install hook is not reached.
  p->install_button.call({"invoke"});
  EXPECT_EQ(p->status(), "The downloaded file is missing.");
  EXPECT_TRUE(installed.empty());

  write_all(file, "x");
  install_error = true;
  p->install_button.call({"invoke"});
  ASSERT_TRUE(pump_until([&] { return !installed.empty(); }));
  EXPECT_EQ(p->status(), "The installation failed: the installer refused");
  EXPECT_EQ(p->status_text.call({"tag", "cget", "status", "-foreground"}).str(), std::string(ui::C().error));
  EXPECT_EQ(p->install_button.cget("-state").str(), "normal");
  // The button tries again.
  install_error = false;
  p->install_button.call({"invoke"});
  // Two entries, because the refused attempt was recorded as well.
  ASSERT_TRUE(pump_until([&] { return installed.size() == 2; }));
  EXPECT_EQ(p->status(), "The new version was started.");
}

TEST_F(PanelAlone, InstallButtonTextStandsOutOnEveryTheme) {
  for (const ui::Theme& t : ui::THEMES()) {
    // The theme is set before the panel is opened, because here nothing would recolour a panel
    // that is already there.
    ui::set_active_theme(t.name);
    auto p = open({});
    const std::string bg = p->install_button.cget("-bg").str(), fg = p->install_button.cget("-fg").str();
    EXPECT_EQ(bg, std::string(t.colours.accent));
    EXPECT_GE(*ui::contrast_ratio(bg, fg), 3.0) << t.name << ": " << fg << " on " << bg;
    p->close();
  }
  ui::set_active_theme("Dark");
}

TEST_F(PanelAlone, InstallButtonDuringTheCountdownInstallsAtOnce) {
  auto p = open({}, true);
  const std::string file = updates / "update.bin";
  write_all(file, "x");
  p->set_ready(file);
  // With automatic installation on, set_ready() starts the countdown at once, so its first text is
  // there before any event is handled.
  EXPECT_TRUE(p->status().starts_with("Installing in 3"));
  const tk::TimerId countdown = p->_countdown_job;
  p->install_button.call({"invoke"});
  EXPECT_FALSE(in().pending(countdown));
  ASSERT_TRUE(pump_until([&] { return !installed.empty(); }));
  EXPECT_EQ(installed.size(), 1u);
  // An error during the countdown stops it too.
  auto q = open({}, true);
  q->set_ready(file);
  const tk::TimerId second = q->_countdown_job;
  q->set_error("broken");
  EXPECT_FALSE(in().pending(second));
}

TEST_F(PanelAlone, CopyTakesTheSelectionOrEverythingAndStopsTheKey) {
  int class_binding_runs = 0;
  // Tk runs a widget's own binding before the one of its class, unless the first stops the event.
  // This counter staying at 0 shows that the panel's binding does stop it.
  in().bind("Text", "<Control-c>", [&] { ++class_binding_runs; });
  auto p = open({});
  p->set_error("first line\nsecond line");
  in().update();
  // Key events go to the widget that has the focus, and -force takes it even when the application
  // does not have it.
  in().call({"focus", "-force", p->status_text.path()});
  in().update();
  const auto clipboard = [&] { return in().call({"clipboard", "get"}).str(); };
  // State 4 is the Control modifier. The second event uses 5, which is Shift (1) plus Control (4),
  // to go with the capital C.
  in().call({"event", "generate", p->status_text.path(), "<Control-c>", "-state", 4});
  EXPECT_EQ(clipboard(), "first line\nsecond line");
  // Tk counts lines from 1 and characters from 0, and leaves the end index out: 1.6 to 1.10 covers
  // characters 6 to 9 of "first line", which is "line".
  p->status_text.call({"tag", "add", "sel", "1.6", "1.10"});
  in().call({"event", "generate", p->status_text.path(), "<Control-C>", "-state", 5});
  EXPECT_EQ(clipboard(), "line");
  EXPECT_EQ(class_binding_runs, 0);
  // The context menu's entry copies too.
  p->status_text.call({"tag", "remove", "sel", "1.0", "end"});
  p->menu.call({"invoke", 0});
  EXPECT_EQ(clipboard(), "first line\nsecond line");
  // Class bindings belong to the interpreter, which other tests share, and this one refers to a
  // local variable, so it must be removed.
  in().call({"bind", "Text", "<Control-c>", ""});
}

// ------------------------------------------------------------ the main window

class MainWindowUpdates : public testing_support::AppFixture {};

TEST_F(MainWindowUpdates, HelpEntryRunsTheManualCheck) {
  LocalService svc([](const HttpRequest&) { return json_reply(200, R"({"update_available": false})"); });
  const std::string old = update::UPDATE_ENDPOINT();
  update::UPDATE_ENDPOINT() = svc.url("/check");
  start();
  const std::string help = app->shell().help_menu.path();
  EXPECT_EQ(call({help, "entrycget", 3, "-label"}), "Check for Updates");
  in().call({help, "invoke", 3});
  bool answered = false;
  for (int i = 0; i < 4000 && !answered; ++i) {
    in().drain();
    answered = !boxes.messages.empty();
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Put back before the assertion, which leaves the test when it fails and would otherwise pass
  // this endpoint on to later tests.
  update::UPDATE_ENDPOINT() = old;
  ASSERT_TRUE(answered);
  EXPECT_EQ(boxes.messages[0].message, "You are using the latest version (" + update::APP_VERSION() + ").");
  // Exactly one request: starting the window did not send a check of its own.
  EXPECT_EQ(svc.server().requests().size(), 1u);
}

// An answer that comes after the window closed shows nothing: no box, no
// panel, no error.
TEST_F(MainWindowUpdates, AnAnswerAfterTheCloseShowsNothing) {
  std::atomic<bool> asked = false;
  LocalService svc([&](const HttpRequest&) {
    asked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the window closes meanwhile
    return json_reply(200, R"({"update_available": false})");
  });
  const std::string old = update::UPDATE_ENDPOINT();
  update::UPDATE_ENDPOINT() = svc.url("/check");
  start();
  in().call({app->shell().help_menu.path(), "invoke", 3});
  // Waits without draining, so the answer cannot be handled before the window is closed. The
  // server holds it back for 200 ms as well.
  for (int i = 0; i < 4000 && !asked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(asked);
  // Reads the script the window registered for its close button and runs it at global level, as Tk
  // does when the window manager asks for a close.
  in().call({"uplevel", "#0", call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
  ASSERT_FALSE(in().exists("."));
  // Well beyond the 200 ms delay, so the late answer arrives while events are still being handled.
  run_for(1000);
  update::UPDATE_ENDPOINT() = old;
  EXPECT_EQ(svc.server().requests().size(), 1u);
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The main window's theme switch reaches an open update panel: after it the
// panel shows the colours a panel opened in the new theme shows, in its
// normal state and in its error state.
TEST_F(MainWindowUpdates, AThemeSwitchRecoloursAnOpenPanelAsAFreshOne) {
  start();
  // Without an address the panel goes straight into its error state. The normal rounds leave it
  // again through _update_status().
  const nlohmann::json reply = {{"update_available", true}, {"version", "9.9"}};  // nothing to download
  // Every colour option of every widget of the panel, by its place in it, and
  // the colour of the status text.
  const auto colours = [&](const update::UpdateDialog& d) {
    std::map<std::string, std::string> out;
    const std::string root = d.frame.path();
    // The list of widgets still to visit replaces recursion: each one taken off adds its children,
    // until the whole tree has been seen.
    std::vector<std::string> todo{root};
    while (!todo.empty()) {
      const std::string w = todo.back();
      todo.pop_back();
      for (const char* opt : {"-bg", "-fg", "-highlightbackground", "-activebackground", "-insertbackground"}) {
        tk::Obj v;
        // Not every widget has every option, and an unknown one is a Tcl error, so it is tried and
        // skipped. The key drops the panel's own path, so two panels with different window names
        // can be compared.
        if (in().try_call({w, "cget", opt}, &v)) out[w.substr(root.size()) + " " + opt] = v.str();
      }
      for (const std::string& child : in().call({"winfo", "children", w}).strings()) todo.push_back(child);
    }
    out["status tag"] = d.status_text.call({"tag", "cget", "status", "-foreground"}).str();
    return out;
  };
  const auto open = [&] {
    app->updater().download_and_install(reply, false);
    const auto d = app->updater()._update_dialog();
    EXPECT_TRUE(d);
    return d;
  };
  for (const char* theme : {"Light", "Dracula"})
  for (const bool error : {false, true}) {
    SCOPED_TRACE(std::string(theme) + (error ? " error" : " normal"));
    ui::set_active_theme("Dark");
    auto switched = open();
    ASSERT_TRUE(switched);
    if (!error) switched->_update_status("Downloading");
    app->change_theme(theme);
    in().try_call({"tk::MenuUnpost", app->shell().theme_menu.path()});
    const auto after_switch = colours(*switched);
    switched->close();

    auto fresh = open();
    ASSERT_TRUE(fresh);
    if (!error) fresh->_update_status("Downloading");
    EXPECT_EQ(after_switch, colours(*fresh));
    // Equal colours alone would also come out if both panels had stayed dark, so one colour is
    // compared with the new theme itself.
    EXPECT_EQ(fresh->frame.cget("-bg").str(), std::string(ui::C().entry_bg));
    fresh->close();
    app->change_theme("Dark");
    in().try_call({"tk::MenuUnpost", app->shell().theme_menu.path()});
  }
}

}  // namespace
