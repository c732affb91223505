// The main window's session history, workspace, recent-list, export and
// import commands, driven through its menus, shortcuts and close request with
// the scripted dialogs; new windows are recorded instead of started.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "changes/rule_list.h"
#include "filters/filter_document.h"
#include "support/app_fixture.h"
#include "support/app_remote.h"
#include "support/xvfb.h"
#include "workspace/history_file.h"
#include "workspace/workspace_document.h"
#include "workspace_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::write_all;
using workspace_test::sample_history;
using workspace_test::sample_rules;
using workspace_test::sample_stacks;

class WorkspaceWindow : public testing_support::AppFixture {
 protected:
  std::string session_path() const { return appdata / "Brisquel/.session_history.json"; }
  std::string status() { return call({app->shell().status.path(), "cget", "-text"}); }
  std::string title() { return call({"wm", "title", "."}); }

  // Builds the window with new windows recorded in `started`.
  void start_window() {
    start();
    app->set_window_starter([this](const std::optional<std::string>& ws) -> std::optional<std::string> {
      started.push_back(ws.value_or("(none)"));
      return refuse_start;
    });
    app->history_changed().connect(life.guard(), [this] { ++history_signals; });
  }
  // Ends the window as its close request does, as far as the model goes.
  void close_request() {
    in().call({"uplevel", "#0", call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
    in().update();
  }
  std::vector<std::string> recent_labels() {
    std::vector<std::string> out;
    const std::string m = app->shell().recent_menu.path();
    const std::string end = call({m, "index", "end"});
    if (end == "none") return out;
    for (int i = 0; i <= std::stoi(end); ++i)
      out.push_back(call({m, "type", i}) == "separator" ? "---" : call({m, "entrycget", i, "-label"}));
    return out;
  }
  // A few real files and an item list, rules, a scope and a history.
  void fill_session(const TempDir& files) {
    write_all(files / "a.txt", "a");
    write_all(files / "b c.txt", "b");
    fs::create_directory(files / "dir");
    app->item_panel().add_items(
        {{files / "a.txt", false, "rename"}, {files / "dir", true, "contents"}, {files / "b c.txt", false, "rename"}});
    app->rules().assign(sample_rules());
    app->filter_from_dict(workspace_test::sample_filters());
    app->um().replace(sample_stacks(250));
    in().update();
  }
  std::vector<std::string> tree_paths() {
    std::vector<std::string> out;
    for (const auto& item : app->item_tree().items()) out.push_back(item.path);
    return out;
  }

  std::vector<std::string> started;
  std::optional<std::string> refuse_start;
  int history_signals = 0;
  tk::Lifetime life;

  // Selects the History page, as the user does to read it.
  void show_history_tab() {
    call({app->shell().nb.path(), "select", app->shell().history_tab.path()});
    in().update();
  }
};

// ------------------------------------------------------------------ session

TEST_F(WorkspaceWindow, SessionHistoryRestoredAtStartAndWrittenAtClose) {
  fs::create_directories(appdata / "Brisquel");
  write_all(session_path(), workspace::history_document(sample_history(0)));
  start_window();
  EXPECT_EQ(status(), "Session history restored");
  show_history_tab();
  EXPECT_EQ(call({app->history_tab().stk_lbl.path(), "cget", "-text"}), "Undo: 2  Redo: 1");
  EXPECT_EQ(app->um().undo_stack(), sample_stacks(0).undo);
  EXPECT_EQ(app->um().redo_stack(), sample_stacks(0).redo);

  app->um().push(workspace_test::rename_at("/data/x", "/data/y", 9));
  close_request();
  EXPECT_FALSE(in().exists("."));
  EXPECT_EQ(read_all(session_path()), workspace::history_document(app->um()));
  EXPECT_TRUE(boxes.messages.empty());
}

// The window closed while its object lives on (until the program ends): what
// was due later (the state poll, the disk sync's scan and next tick, a Preview
// press on its way) touches no widget that went with it and logs nothing.
TEST_F(WorkspaceWindow, WorkDueAfterTheCloseTouchesNoGoneWidget) {
  fs::create_directories(appdata / "Brisquel");
  write_all(session_path(), workspace::history_document(sample_history(0)));
  start_window();
  TempDir files;
  fs::create_directory(files / "dir");
  app->item_panel().add_items({{files / "dir", true, "contents"}});
  run_until([this] { return !app->item_panel().fs_sync_running(); });
  show_history_tab();
  ASSERT_TRUE(app->poll_pending());
  write_all(files / "dir/new.txt", "n");
  app->item_panel()._sync_tree_with_fs();  // its scan comes back after the close
  app->preview_changes();                   // and so does the press's data
  app->um().push(workspace_test::rename_at("/data/x", "/data/y", 9));

  testing::internal::CaptureStderr();
  close_request();
  ASSERT_FALSE(in().exists("."));
  run_for(1300);  // past the poll and the sync's next tick
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_EQ(read_all(session_path()), workspace::history_document(app->um()));
}

TEST_F(WorkspaceWindow, SessionFilesThatCannotBeUsedChangeNothingAtStart) {
  struct Case {
    const char* name;
    std::string content;  // nullopt-like: "" with `absent`
    bool absent;
  };
  const std::vector<Case> cases{
      {"no file", "", true},
      {"empty file", "", false},
      {"not JSON", "{\"undo_stack\": [", false},
      {"a relative path", R"({"undo_stack": [{"type": "rename", "old_path": "a", "new_path": "b"}]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(appdata / "Brisquel");
    fs::create_directories(appdata / "Brisquel");
    if (!c.absent) write_all(session_path(), c.content);
    start_window();
    EXPECT_EQ(status(), "Ready");
    EXPECT_TRUE(app->um().undo_stack().empty());
    EXPECT_EQ(history_signals, 0);
    app.reset();
    root.interp.reset();
    history_signals = 0;
  }
}

TEST_F(WorkspaceWindow, AnUnreadableSessionFileIsSetAsideBeforeTheCloseWritesOverIt) {
  fs::create_directories(appdata / "Brisquel");
  write_all(session_path(), "not json");
  start_window();
  app->um().push(workspace_test::rename_at("/data/x", "/data/y", 9));
  close_request();
  EXPECT_EQ(read_all(session_path()), workspace::history_document(app->um()));
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(appdata / "Brisquel"))
    if (e.path().filename().string().starts_with(".session_history.json.corrupt-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_all(aside[0]), "not json");
}

TEST_F(WorkspaceWindow, AFailedSaveAtCloseAsksAndNoKeepsTheWindow) {
  start_window();
  // A file where the application-data folder was: the write cannot succeed.
  fs::remove_all(appdata / "Brisquel");
  write_all(appdata / "Brisquel", "in the way");
  app->um().push(workspace_test::rename_at("/data/x", "/data/y", 9));
  boxes.message_answers = {"no"};
  close_request();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Session History");
  EXPECT_EQ(boxes.messages[0].buttons, ui::Buttons::yesno);
  EXPECT_TRUE(in().exists("."));

  boxes.message_answers = {"yes"};
  close_request();
  EXPECT_EQ(boxes.messages.size(), 2u);
  EXPECT_FALSE(in().exists("."));
}

TEST_F(WorkspaceWindow, WithAutoSaveOffTheCloseLeavesTheFileAlone) {
  fs::create_directories(appdata / "Brisquel");
  const std::string before = workspace::history_document(sample_history(0));
  write_all(session_path(), before);
  start_window();
  app->toggle_auto_save();
  app->um().push(workspace_test::rename_at("/data/x", "/data/y", 9));
  close_request();
  EXPECT_FALSE(in().exists("."));
  EXPECT_EQ(read_all(session_path()), before);
}

// ------------------------------------------------------------------ workspaces

TEST_F(WorkspaceWindow, CtrlSSavesAndTheWorkspaceOpensIntoAFreshWindow) {
  start_window();
  TempDir files;
  fill_session(files);
  const std::vector<std::string> paths = tree_paths();
  const filters::FilterTabRecord filters = app->filter_to_dict();
  ASSERT_TRUE(filters.contains("diagram"));
  const std::string ws = files / "my work.vkworks";

  boxes.file_answers = {{ws}};
  call({"focus", "-force", "."});
  call({"event", "generate", ".", "<Control-s>"});
  in().update();
  ASSERT_EQ(boxes.files.size(), 1u);
  EXPECT_EQ(boxes.files[0].title, "Save Workspace");
  EXPECT_EQ(boxes.files[0].default_extension, ".vkworks");
  EXPECT_EQ(title(), "Brisquel \u2014 my work.vkworks");
  EXPECT_EQ(status(), "Workspace saved: my work.vkworks");
  EXPECT_EQ(recent_labels(), (std::vector<std::string>{"my work.vkworks", "---", "Clear Recent"}));
  const std::string saved = read_all(ws);

  // A second save goes to the same file without asking.
  app->rules().assign({});
  call({app->shell().file_menu.path(), "invoke", 2});
  EXPECT_EQ(boxes.files.size(), 1u);
  EXPECT_NE(read_all(ws), saved);
  app->rules().assign(sample_rules());
  call({app->shell().file_menu.path(), "invoke", 2});
  EXPECT_EQ(read_all(ws), saved);

  // A new window (session history of its own, nothing else) opens it.
  app.reset();
  root.interp.reset();
  start_window();
  ASSERT_TRUE(app->item_tree().items().empty());
  app::schedule_workspace(*app, ws);
  ASSERT_TRUE(testing_support::wait_until(in(), 5000, [&] { return title() != "Brisquel"; }));
  EXPECT_EQ(title(), "Brisquel \u2014 my work.vkworks");
  EXPECT_EQ(status(), "Workspace loaded: my work.vkworks");
  EXPECT_EQ(tree_paths(), paths);
  EXPECT_EQ(app->rules().rules(), sample_rules());
  EXPECT_EQ(app->filter_to_dict(), filters);
  EXPECT_EQ(app->filter_state().scope(), "files and folders");
  EXPECT_EQ(app->um().undo_stack(), sample_stacks(250).undo);
  EXPECT_EQ(app->um().redo_stack(), sample_stacks(250).redo);
  EXPECT_EQ(history_signals, 1);
  EXPECT_TRUE(boxes.messages.empty());
  // Opening does not put it on the recent list; saving again writes it unchanged.
  EXPECT_TRUE(recent_labels().empty());
  call({app->shell().file_menu.path(), "invoke", 2});
  EXPECT_EQ(read_all(ws), saved);
}

TEST_F(WorkspaceWindow, ARefusedWorkspaceLeavesTheWindowAsItWas) {
  start_window();
  TempDir files;
  fill_session(files);
  const std::vector<std::string> paths = tree_paths();
  const std::string good = files / "good.vkworks";
  workspace::Json doc = workspace::Json::object();
  doc["filters"] = {{"scope", "only folders"}};
  doc["changes"] = {{"changes", workspace::Json::array()}};
  doc["items"] = workspace::Json::array();
  // The history comes last, so a part-by-part load would have changed the rest.
  doc["history"] = {{"undo_stack", {{{"type", "rename"}, {"old_path", "rel/a"}, {"new_path", "/b"}}}}};
  write_all(good, doc.dump(2));

  app->_ws_open_file(good);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Open Workspace");
  EXPECT_NE(boxes.messages[0].message.find("History load error: "), std::string::npos) << boxes.messages[0].message;
  EXPECT_EQ(tree_paths(), paths);
  EXPECT_EQ(app->rules().rules(), sample_rules());
  EXPECT_EQ(app->filter_state().scope(), "files and folders");
  EXPECT_EQ(app->um().undo_stack(), sample_stacks(250).undo);
  EXPECT_EQ(title(), "Brisquel");
  EXPECT_EQ(status(), "Ready");
  EXPECT_EQ(history_signals, 0);
  EXPECT_FALSE(app->workspace_path());

  // Nothing at the path: "File not found:" under "Open Recent".
  app->_ws_open_file(files / "gone.vkworks");
  ASSERT_EQ(boxes.messages.size(), 2u);
  EXPECT_EQ(boxes.messages[1].title, "Open Recent");
  EXPECT_EQ(boxes.messages[1].message, "File not found:\n" + files / "gone.vkworks");
  EXPECT_EQ(tree_paths(), paths);
}

TEST_F(WorkspaceWindow, MissingItemsAreLeftOutAndListed) {
  start_window();
  TempDir files;
  write_all(files / "here.txt", "x");
  workspace::Json doc = workspace::Json::object();
  doc["items"] = workspace::Json::array();
  doc["items"].push_back({{"path", files / "gone.txt"}, {"is_dir", false}, {"mode", "rename"}});
  // Saved as a folder, but a file now: the disk decides.
  doc["items"].push_back({{"path", files / "here.txt"}, {"is_dir", true}, {"mode", "rename"}});
  write_all(files / "w.vkworks", doc.dump());
  app->_ws_open_file(files / "w.vkworks");
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Missing Files");
  EXPECT_EQ(boxes.messages[0].icon, ui::Icon::warning);
  ASSERT_EQ(app->item_tree().items().size(), 1u);
  EXPECT_EQ(app->item_tree().items()[0].path, files / "here.txt");
  EXPECT_FALSE(app->item_tree().items()[0].is_dir);
  EXPECT_EQ(call({app->item_panel().file_lbl.path(), "cget", "-text"}), "Files: 1");
  EXPECT_EQ(status(), "Workspace loaded: w.vkworks");
}

// New, Open and the recent list; new windows are recorded, not started.
TEST_F(WorkspaceWindow, NewOpenAndOpenRecentStartWindowsAndKeepTheRecentList) {
  start_window();
  TempDir files;
  const std::string a = files / "a.vkworks", b = files / "b.vkworks";
  write_all(a, "{}");
  write_all(b, "{}");

  // Ctrl+N: No starts nothing; Yes starts a window without a workspace.
  call({"focus", "-force", "."});
  call({"event", "generate", ".", "<Control-n>"});
  in().update();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "New Workspace");
  EXPECT_EQ(boxes.messages[0].message, "Open a new workspace in a new window?");
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(status(), "Ready");
  boxes.message_answers = {"yes"};
  call({app->shell().file_menu.path(), "invoke", 0});
  EXPECT_EQ(started, (std::vector<std::string>{"(none)"}));
  EXPECT_EQ(status(), "New workspace window opened");

  // Ctrl+O twice, then the menu entry: the last one first, each once.
  for (const std::string& p : {a, b, a}) boxes.file_answers.push_back({p});
  call({"event", "generate", ".", "<Control-o>"});
  call({"event", "generate", ".", "<Control-o>"});
  in().update();
  call({app->shell().file_menu.path(), "invoke", 1});
  EXPECT_EQ(boxes.files[0].title, "Open Workspace");
  EXPECT_EQ(started, (std::vector<std::string>{"(none)", a, b, a}));
  EXPECT_EQ(status(), "Opened workspace in new window: a.vkworks");
  EXPECT_EQ(recent_labels(), (std::vector<std::string>{"a.vkworks", "b.vkworks", "---", "Clear Recent"}));

  // A recent entry opens its own path and keeps the order.
  call({app->shell().recent_menu.path(), "invoke", 1});
  EXPECT_EQ(started.back(), b);
  EXPECT_EQ(recent_labels(), (std::vector<std::string>{"a.vkworks", "b.vkworks", "---", "Clear Recent"}));

  // A vanished one is reported and leaves the list; nothing starts.
  fs::remove(b);
  const size_t boxes_before = boxes.messages.size();
  call({app->shell().recent_menu.path(), "invoke", 1});
  ASSERT_EQ(boxes.messages.size(), boxes_before + 1);
  EXPECT_EQ(boxes.messages.back().title, "Open Recent");
  EXPECT_EQ(boxes.messages.back().message, "File not found:\n" + b);
  EXPECT_EQ(started.size(), 5u);
  EXPECT_EQ(recent_labels(), (std::vector<std::string>{"a.vkworks", "---", "Clear Recent"}));

  // A window that cannot start: the error box, and the path is not added.
  refuse_start = "cannot start";
  boxes.file_answers = {{files / "c.vkworks"}};
  call({app->shell().file_menu.path(), "invoke", 1});
  EXPECT_EQ(boxes.messages.back().title, "Open Workspace");
  EXPECT_EQ(boxes.messages.back().message, "cannot start");
  EXPECT_EQ(recent_labels(), (std::vector<std::string>{"a.vkworks", "---", "Clear Recent"}));

  // Clear Recent leaves only the disabled "(none)".
  call({app->shell().recent_menu.path(), "invoke", 2});
  EXPECT_EQ(recent_labels(), (std::vector<std::string>{"(none)"}));
  EXPECT_EQ(call({app->shell().recent_menu.path(), "entrycget", 0, "-state"}), "disabled");
  EXPECT_TRUE(app->recent_workspaces().empty());
}

// ------------------------------------------------------------------ exports and import

TEST_F(WorkspaceWindow, ExportsWriteTheirRecordsAndSayDone) {
  start_window();
  TempDir files;
  fill_session(files);
  struct Case {
    int entry;
    std::string file, type_label, status, content;
  };
  const std::vector<Case> cases{
      {0, "f.vekfilt", "VK Filter", "Filters exported", filters::dump_filter_document(workspace_test::sample_filters())},
      {1, "c.vekchanges", "VK Changes", "Changes exported", changes::dump_document(sample_rules())},
      {2, "h.vekhistory", "VK History", "History exported", workspace::history_document(sample_history(250))},
      {3, "items.txt", "Text file", "Item list exported",
       files / "a.txt" + "\n" + files / "dir" + "\n" + files / "b c.txt" + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    boxes.files.clear();
    boxes.file_answers = {{files / c.file}};
    call({app->shell().export_menu.path(), "invoke", c.entry});
    ASSERT_EQ(boxes.files.size(), 1u);
    EXPECT_EQ(boxes.files[0].kind, ui::FileRequest::Kind::save);
    ASSERT_EQ(boxes.files[0].types.size(), 2u);
    EXPECT_EQ(boxes.files[0].types[0].label, c.type_label);
    EXPECT_EQ(read_all(files / c.file), c.content);
    EXPECT_EQ(status(), c.status);
  }

  // Cancelled: nothing written, nothing said; a failed write: "Export".
  app->set_status("Ready");
  call({app->shell().export_menu.path(), "invoke", 3});
  EXPECT_EQ(status(), "Ready");
  boxes.file_answers = {{files / "no such folder/items.txt"}};
  call({app->shell().export_menu.path(), "invoke", 3});
  ASSERT_FALSE(boxes.messages.empty());
  EXPECT_EQ(boxes.messages.back().title, "Export");
  EXPECT_EQ(status(), "Ready");
}

TEST_F(WorkspaceWindow, LoadingAHistoryFileAsksBeforeReplacingOne) {
  start_window();
  TempDir files;
  write_all(files / "h.vekhistory", workspace::history_document(sample_history(0)));
  write_all(files / "bad.vekhistory", "[1, 2");

  // From the history tab's button, into an empty history: no question.
  show_history_tab();
  boxes.file_answers = {{files / "h.vekhistory"}};
  call({app->history_tab().load_btn.path(), "invoke"});
  EXPECT_EQ(boxes.files[0].title, "Load History File");
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_EQ(app->um().undo_stack(), sample_stacks(0).undo);
  EXPECT_EQ(status(), "History loaded");
  EXPECT_EQ(history_signals, 1);
  EXPECT_EQ(call({app->history_tab().stk_lbl.path(), "cget", "-text"}), "Undo: 2  Redo: 1");

  // Over a history with entries: No keeps it, Yes replaces it.
  app->um().push(workspace_test::rename_at("/data/x", "/data/y", 9));
  const auto kept = app->um().undo_stack();
  boxes.file_answers = {{files / "h.vekhistory"}};
  boxes.message_answers = {"no"};
  app->_load_history_file();
  EXPECT_EQ(boxes.messages.back().title, "Load History");
  EXPECT_EQ(app->um().undo_stack(), kept);
  EXPECT_EQ(history_signals, 1);
  EXPECT_EQ(status(), "History not loaded");
  boxes.file_answers = {{files / "h.vekhistory"}};
  boxes.message_answers = {"yes"};
  app->_load_history_file();
  EXPECT_EQ(app->um().undo_stack(), sample_stacks(0).undo);
  EXPECT_EQ(history_signals, 2);

  // A file that is not JSON: the error box, the history stays.
  const size_t asked = boxes.messages.size();
  boxes.file_answers = {{files / "bad.vekhistory"}};
  app->_load_history_file();
  ASSERT_EQ(boxes.messages.size(), asked + 1);
  EXPECT_EQ(boxes.messages.back().title, "Load History");
  EXPECT_EQ(boxes.messages.back().icon, ui::Icon::error);
  EXPECT_EQ(app->um().undo_stack(), sample_stacks(0).undo);
  EXPECT_EQ(history_signals, 2);
  EXPECT_EQ(status(), "History not loaded") << "not the \"History loaded\" of the load before";
}

}  // namespace
