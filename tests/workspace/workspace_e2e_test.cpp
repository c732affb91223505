// The real program, several times over, on the test's private display with
// APPDATA in a temporary folder: the rename history across a restart, a
// workspace saved with Ctrl+S and opened from the command line, New and Open
// starting windows of their own, and two windows closing in turn.
//
// The program is driven from outside through Tk's "send" (menus, buttons, the
// toolkit's own message boxes and file dialogs) and through its close request.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <optional>
#include <string>
#include <vector>

// Before Xlib, which defines Status.
#include "workspace/history_file.h"
#include "workspace/workspace_document.h"
#include "workspace_fixture.h"

#include "support/app_remote.h"
#include "support/app_runner.h"
#include "support/gui_env.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AppOptions;
using testing_support::AppRemote;
using testing_support::AppRun;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::write_all;

constexpr int kTimeoutMs = 30000;
// The toolkit's own dialogs.
constexpr const char* kMessageBox = ".__tk__messagebox";
constexpr const char* kFileDialog = ".__tk_filedialog";

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The parent's process id of `pid`, -1 when it is gone.
pid_t parent_of(pid_t pid) {
  std::string stat;
  try {
    stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  } catch (...) {
    return -1;
  }
  // pid (comm) state ppid ...: comm may hold anything, so read after its ")".
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  int ppid = -1;
  char state = 0;
  std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid);
  return ppid;
}

// One run of the program with its remote control.
class Program {
 public:
  Program(tk::Interp& in, const std::string& appdata, std::vector<std::string> args = {},
          const std::string& working_dir = {})
      : in_(in), run_(BRISQUEL_EXE), remote_(in, kTimeoutMs) {
    AppOptions o;
    o.display = testing_support::display();
    o.env["APPDATA"] = appdata;
    o.args = std::move(args);
    o.working_dir = working_dir;
    run_.start(o);
  }

  // Waits for the main window with this title and for "send" to reach it.
  bool up(const std::string& title) {
    window_ = run_.wait_for_window(title, kTimeoutMs);
    return window_ != 0 && remote_.attach(run_.pid());
  }
  AppRemote& remote() { return remote_; }
  pid_t pid() const { return run_.pid(); }

  bool wait(const std::function<bool()>& ready) { return testing_support::wait_until(in_, kTimeoutMs, ready); }
  bool shows(const std::string& cls, const std::string& text) {
    return wait([&] { return remote_.find_widget(cls, text).has_value(); });
  }
  void press(const std::string& button_text) {
    const auto b = remote_.find_widget("Button", button_text);
    ASSERT_TRUE(b) << "no button " << button_text;
    remote_.post(tk::Obj::list({b->path, "invoke"}));
  }
  void menu(const std::string& menu_path, int entry) { remote_.post(tk::Obj::list({menu_path, "invoke", entry})); }
  std::string title() { return remote_.ask(tk::Obj::list({"wm", "title", "."})).str(); }
  // A dialog may come and go between two questions.
  bool viewable(const std::string& w) {
    tk::Obj r;
    return remote_.try_ask(tk::Obj::list({"winfo", "viewable", w}), &r) && r.str() == "1";
  }
  // Answers the toolkit's message box with one of its buttons; returns its text.
  std::string answer_box(const std::string& button) {
    if (!wait([&] { return viewable(kMessageBox); })) return "(no message box)";
    const std::string text = remote_.ask(tk::Obj::list({kMessageBox + std::string(".msg"), "cget", "-text"})).str();
    remote_.post(tk::Obj::list({kMessageBox + std::string(".") + button, "invoke"}));
    wait([&] { return !viewable(kMessageBox); });
    return text;
  }
  // Types `path` into the toolkit's file dialog and confirms it.
  bool answer_file_dialog(const std::string& path) {
    if (!wait([&] { return viewable(kFileDialog); })) return false;
    const std::string entry = kFileDialog + std::string(".contents.f2.ent");
    remote_.ask(tk::Obj::list({entry, "delete", 0, "end"}));
    remote_.ask(tk::Obj::list({entry, "insert", 0, path}));
    remote_.post(tk::Obj::list({kFileDialog + std::string(".contents.f2.ok"), "invoke"}));
    return wait([&] { return !viewable(kFileDialog); });
  }
  // The close button; the exit status.
  std::optional<int> close() {
    run_.close_window(window_);
    return run_.wait_exit(kTimeoutMs);
  }

 private:
  tk::Interp& in_;
  AppRun run_;
  AppRemote remote_;
  Window window_ = 0;
};

class ProgramRuns : public testing_support::GuiTest {
 protected:
  std::string session_path() const { return appdata / "Brisquel/.session_history.json"; }

  // A workspace of `files` (each renamed by the sample rules: "IMG 1.jpg" ->
  // "2024_IMG_1.jpg") with an empty history.
  std::string seed_workspace(const std::string& path, const std::vector<std::string>& files) {
    std::vector<items::SelectedItem> list;
    for (const std::string& f : files) {
      write_all(f, "x");
      list.push_back({f, false, "rename"});
    }
    const filters::FilterTabRecord filters = {{"scope", "only files"}, {"editor_expr", ""}};
    const std::vector<changes::ChangeRule> rules = workspace_test::sample_rules();
    const history::UndoManager none;
    EXPECT_EQ(workspace::save_workspace(path, {filters, rules, none, list}), std::nullopt);
    return path;
  }

  // Another program on the display than these: its interpreter name and pid.
  std::optional<std::pair<std::string, pid_t>> other_program(const std::vector<pid_t>& known) {
    std::optional<std::pair<std::string, pid_t>> found;
    testing_support::wait_until(in(), kTimeoutMs, [&] {
      const std::string self = in().call({"tk", "appname"}).str();
      for (const std::string& name : in().call({"winfo", "interps"}).strings()) {
        if (name == self) continue;
        tk::Obj answer;
        if (!in().try_call({"send", name, "pid"}, &answer)) continue;
        const pid_t pid = answer.to_int_or(-1);
        if (std::find(known.begin(), known.end(), pid) == known.end()) {
          found = {name, pid};
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Closes a started window through its own close request and checks that
  // `parent` collected it: no zombie is left.
  void close_started(const std::string& name, pid_t pid, pid_t parent) {
    EXPECT_EQ(parent_of(pid), parent);
    in().call({"send", "-async", name, "after 0 [wm protocol . WM_DELETE_WINDOW]"});
    EXPECT_TRUE(testing_support::wait_until(in(), kTimeoutMs, [&] { return process_gone(pid); }))
        << "the started window is still there (or left as a zombie)";
  }

  TempDir appdata, files;
};

TEST_F(ProgramRuns, TheRenameHistoryIsRestoredAfterARestart) {
  const std::string ws = seed_workspace(files / "seed.vkworks", {files / "IMG 1.jpg"});
  {
    Program p(in(), appdata.path(), {ws});
    ASSERT_TRUE(p.up("Brisquel \u2014 seed.vkworks"));
    EXPECT_TRUE(p.shows("Label", "Workspace loaded: seed.vkworks"));
    p.press("\u25B6 Apply All");
    p.answer_box("ok");
    EXPECT_TRUE(fs::exists(files / "2024_IMG_1.jpg"));
    EXPECT_EQ(p.close(), 0);
  }
  const std::string after_first = read_all(session_path());
  EXPECT_NE(after_first.find("2024_IMG_1.jpg"), std::string::npos) << after_first;

  Program again(in(), appdata.path());
  ASSERT_TRUE(again.up("Brisquel"));
  EXPECT_TRUE(again.shows("Label", "Session history restored"));
  again.remote().ask(tk::Obj::list({".main.nb", "select", ".main.nb.historytab"}));
  EXPECT_TRUE(again.shows("Label", "Undo: 1  Redo: 0")) << "the history tab does not show the rename";
  EXPECT_EQ(again.close(), 0);
  // The restored history is what the second window wrote back.
  EXPECT_EQ(read_all(session_path()), after_first);
}

TEST_F(ProgramRuns, AWorkspaceSavedWithCtrlSOpensFromTheCommandLine) {
  write_all(files / "photo1.jpg", "1");
  write_all(files / "photo2.jpg", "2");
  fs::create_directories(appdata / "Brisquel");
  write_all(session_path(), workspace::history_document(workspace_test::sample_history(250)));
  // A name that starts with "-": given on the command line it is still a path.
  const std::string ws = files / "-display.vkworks";
  std::string saved;
  {
    Program p(in(), appdata.path());
    ASSERT_TRUE(p.up("Brisquel"));
    EXPECT_TRUE(p.shows("Label", "Session history restored"));
    // Items through Add Files, a scope, a rule.
    for (const char* f : {"photo1.jpg", "photo2.jpg"}) {
      p.press("Add Files");
      ASSERT_TRUE(p.answer_file_dialog(files / f));
    }
    EXPECT_TRUE(p.shows("Label", "Files: 2"));
    const auto scope = [&] {
      for (const auto& w : p.remote().widgets())
        if (w.cls == "TCombobox" &&
            p.remote().ask(tk::Obj::list({w.path, "cget", "-values"})).str().find("files and folders") !=
                std::string::npos)
          return w.path;
      return std::string();
    }();
    ASSERT_FALSE(scope.empty());
    p.remote().ask(tk::Obj::list({scope, "set", "files and folders"}));
    p.remote().ask(tk::Obj::list({"event", "generate", scope, "<<ComboboxSelected>>"}));
    p.press("Add Change");

    p.remote().post(tk::Obj::list({"event", "generate", ".", "<Control-s>"}));
    ASSERT_TRUE(p.answer_file_dialog(ws));
    ASSERT_TRUE(p.wait([&] { return fs::exists(ws); }));
    EXPECT_TRUE(p.shows("Label", "Workspace saved: -display.vkworks"));
    EXPECT_EQ(p.title(), "Brisquel \u2014 -display.vkworks");
    EXPECT_EQ(p.close(), 0);
    saved = read_all(ws);
  }
  EXPECT_NE(saved.find("\"scope\": \"files and folders\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("photo2.jpg"), std::string::npos);
  EXPECT_NE(saved.find("\"type\": \"Add\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("IMG_1.jpg"), std::string::npos) << "the session's history is in the workspace";

  // Without a session history the history can only come from the workspace.
  fs::remove(session_path());
  Program p(in(), appdata.path(), {"-display.vkworks"}, files.path());
  ASSERT_TRUE(p.up("Brisquel \u2014 -display.vkworks"));
  EXPECT_TRUE(p.shows("Label", "Workspace loaded: -display.vkworks"));
  std::set<std::pair<std::string, std::string>> item_rows;
  for (const auto& row : p.remote().top_rows())
    if (row.first == "File") item_rows.insert(row);
  EXPECT_EQ(item_rows, (std::set<std::pair<std::string, std::string>>{{"File", files / "photo1.jpg"},
                                                                    {"File", files / "photo2.jpg"}}));
  // Saved again without a dialog, it is the same document: filters, rules,
  // history and items all came back.
  fs::remove(ws);
  p.remote().post(tk::Obj::list({"event", "generate", ".", "<Control-s>"}));
  ASSERT_TRUE(p.wait([&] { return fs::exists(ws); }));
  EXPECT_EQ(read_all(ws), saved);
  EXPECT_EQ(p.close(), 0);
}

TEST_F(ProgramRuns, NewAndOpenStartWindowsOfTheirOwnAndLeaveNoZombie) {
  const std::string ws = seed_workspace(files / "w.vkworks", {files / "a.jpg"});
  Program p(in(), appdata.path());
  ASSERT_TRUE(p.up("Brisquel"));
  const std::string file_menu = ".header.file.menu";

  // New Workspace: asked, then a bare window of its own.
  p.menu(file_menu, 0);
  EXPECT_EQ(p.answer_box("yes"), "Open a new workspace in a new window?");
  EXPECT_TRUE(p.shows("Label", "New workspace window opened"));
  auto fresh = other_program({p.pid()});
  ASSERT_TRUE(fresh) << "no second window";
  EXPECT_EQ(in().call({"send", fresh->first, "wm title ."}).str(), "Brisquel");
  close_started(fresh->first, fresh->second, p.pid());

  // Open Workspace: a window on the chosen file, which goes on the recent list.
  p.menu(file_menu, 1);
  ASSERT_TRUE(p.answer_file_dialog(ws));
  EXPECT_TRUE(p.shows("Label", "Opened workspace in new window: w.vkworks"));
  auto opened = other_program({p.pid()});
  ASSERT_TRUE(opened) << "no window on the workspace";
  EXPECT_TRUE(testing_support::wait_until(in(), kTimeoutMs, [&] {
    return in().call({"send", opened->first, "wm title ."}).str() == "Brisquel \u2014 w.vkworks";
  }));
  close_started(opened->first, opened->second, p.pid());
  EXPECT_EQ(p.remote().ask(tk::Obj::list({".header.file.menu.recent", "entrycget", 0, "-label"})).str(), "w.vkworks");

  EXPECT_EQ(p.close(), 0);
}

TEST_F(ProgramRuns, TwoWindowsClosingInTurnKeepBothHistories) {
  const std::string first = seed_workspace(files / "first.vkworks", {files / "IMG 1.jpg"});
  const std::string second = seed_workspace(files / "second.vkworks", {files / "IMG 2.jpg"});
  Program a(in(), appdata.path(), {first});
  ASSERT_TRUE(a.up("Brisquel \u2014 first.vkworks"));
  Program b(in(), appdata.path(), {second});
  ASSERT_TRUE(b.up("Brisquel \u2014 second.vkworks"));
  for (Program* p : {&a, &b}) {
    p->press("\u25B6 Apply All");
    p->answer_box("ok");
  }
  ASSERT_TRUE(fs::exists(files / "2024_IMG_1.jpg"));
  ASSERT_TRUE(fs::exists(files / "2024_IMG_2.jpg"));
  EXPECT_EQ(a.close(), 0);
  EXPECT_EQ(b.close(), 0);

  // The window closed last wrote the file; the first one's is kept beside it.
  const std::string last = read_all(session_path());
  EXPECT_NE(last.find("2024_IMG_2.jpg"), std::string::npos) << last;
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(appdata / "Brisquel")) {
    const std::string name = e.path().filename();
    if (name.starts_with(".session_history.json.") && name.ends_with(".bak")) kept.push_back(e.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(read_all(kept[0]).find("2024_IMG_1.jpg"), std::string::npos);
}

}  // namespace
