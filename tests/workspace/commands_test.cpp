// The command flows of the File menu, the exports, the history import and the
// session at start and close, driven through the scripted dialogs: what is
// asked, what is shown, what changes, and what the window is told to update.

#include "workspace/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_files.h"
#include "support/test_env.h"
#include "workspace_fixture.h"

namespace {

using namespace workspace_test;
using testing_support::read_all;
using testing_support::write_all;
using workspace::CommandResult;

// Stands in for starting a process: records each start and fails when told to.
struct Starter {
  // One entry for each successful start; an empty optional stands for a window opened without a
  // workspace.
  std::vector<std::optional<std::string>> started;
  // While this is set, each start fails with this text and is not recorded.
  std::optional<std::string> failure;
  // The result is the error, so an empty optional means success. The function refers to this
  // object and must not outlive it.
  workspace::StartWindow fn() {
    return [this](const std::optional<std::string>& w) -> std::optional<std::string> {
      if (failure) return failure;
      started.push_back(w);
      return std::nullopt;
    };
  }
};

// The answers to the dialogs are queued before a command runs. With nothing queued, a question
// counts as "no" and a file dialog as cancelled, which is how the tests play the user who backs
// out.
class Commands : public testing_support::TempFiles {
 protected:
  // "title: message" of every box shown, in order.
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const auto& m : dialogs.messages) out.push_back(m.title + ": " + m.message);
    return out;
  }
  ui::ScriptedDialogs dialogs;
  workspace::RecentList recent;
  Starter starter;
};

TEST_F(Commands, NewWorkspaceAsksThenStartsAWindowWithoutAWorkspace) {
  EXPECT_FALSE(workspace::ws_new(dialogs, starter.fn()).status);  // no answer queued: "no"
  EXPECT_TRUE(starter.started.empty());

  dialogs.message_answers = {"yes"};
  const CommandResult r = workspace::ws_new(dialogs, starter.fn());
  EXPECT_EQ(r.status, "New workspace window opened");
  // The single entry comes from the second call: the declined one started nothing.
  EXPECT_EQ(starter.started, (std::vector<std::optional<std::string>>{std::nullopt}));
  // Two equal lines, because the boxes of both calls are kept and the declined question is still
  // in the list.
  EXPECT_EQ(boxes(), (std::vector<std::string>{"New Workspace: Open a new workspace in a new window?",
                                              "New Workspace: Open a new workspace in a new window?"}));

  // The start fails after the user agreed, so the reason follows in a second box and no status is
  // given.
  starter.failure = "cannot start: out of processes";
  dialogs.message_answers = {"yes"};
  EXPECT_FALSE(workspace::ws_new(dialogs, starter.fn()).status);
  EXPECT_EQ(boxes().back(), "New Workspace: cannot start: out of processes");
}

TEST_F(Commands, OpenWorkspaceStartsAWindowAndRemembersThePath) {
  EXPECT_FALSE(workspace::ws_open(dialogs, recent, starter.fn()).status);  // cancelled
  ASSERT_EQ(dialogs.files.size(), 1u);
  EXPECT_EQ(dialogs.files[0].title, "Open Workspace");
  ASSERT_EQ(dialogs.files[0].types.size(), 2u);
  EXPECT_EQ(dialogs.files[0].types[0].label, "Brisquel Workspace");
  EXPECT_EQ(dialogs.files[0].types[0].patterns, std::vector<std::string>{"*.vkworks"});
  EXPECT_EQ(dialogs.files[0].types[1].label, "All");

  // The same workspace twice: two windows, one entry at the front.
  for (int i = 0; i < 2; ++i) {
    // Queued anew in each round, because a dialog uses up its answer.
    dialogs.file_answers = {{"/w/Project.vkworks"}};
    const CommandResult r = workspace::ws_open(dialogs, recent, starter.fn());
    EXPECT_EQ(r.status, "Opened workspace in new window: Project.vkworks");
    EXPECT_TRUE(r.recent_changed);
  }
  EXPECT_EQ(starter.started.size(), 2u);
  // Adding a path that is already on the list leaves one entry, yet the second round also reports
  // a change.
  EXPECT_EQ(recent.entries(), std::vector<std::string>{"/w/Project.vkworks"});

  starter.failure = "no such program";
  dialogs.file_answers = {{"/w/Other.vkworks"}};
  const CommandResult r = workspace::ws_open(dialogs, recent, starter.fn());
  EXPECT_FALSE(r.status || r.recent_changed);
  EXPECT_EQ(boxes(), std::vector<std::string>{"Open Workspace: no such program"});
  // The path is remembered only after the window has started, so a failed start leaves the list
  // alone.
  EXPECT_FALSE(recent.contains("/w/Other.vkworks"));
}

TEST_F(Commands, OpenRecentStartsTheEntryAndDropsOneThatFailed) {
  const std::string a = file("a.vkworks"), b = file("b.vkworks");
  // add() puts the newest entry in front, so after both calls the order is b, a. Opening a below
  // must not move it up.
  recent.add(a);
  recent.add(b);
  CommandResult r = workspace::ws_open_recent(dialogs, recent, a, starter.fn());
  EXPECT_EQ(r.status, "Opened workspace in new window: a.vkworks");
  EXPECT_FALSE(r.recent_changed);
  EXPECT_EQ(recent.entries(), (std::vector<std::string>{b, a})) << "opening keeps the order";

  // A vanished file: said so, taken off the list, nothing started.
  ::unlink(a.c_str());
  r = workspace::ws_open_recent(dialogs, recent, a, starter.fn());
  EXPECT_TRUE(r.recent_changed);
  EXPECT_FALSE(r.status);
  EXPECT_EQ(boxes(), std::vector<std::string>{"Open Recent: File not found:\n" + a});
  EXPECT_EQ(recent.entries(), std::vector<std::string>{b});
  // Still the one start from before: the missing file is noticed before a window is started.
  EXPECT_EQ(starter.started.size(), 1u);

  // A window that cannot be started: the entry is not offered again, and a
  // second try (from a menu built before) fails the same way without harm.
  starter.failure = "cannot start";
  // The first round takes b off the list and reports a change. The second finds nothing to remove,
  // so r, which holds the last result, says that nothing changed.
  for (int i = 0; i < 2; ++i) {
    r = workspace::ws_open_recent(dialogs, recent, b, starter.fn());
    EXPECT_FALSE(r.status);
    EXPECT_EQ(boxes().back(), "Open Workspace: cannot start");
    EXPECT_TRUE(recent.empty());
    // With an empty list the submenu starts with a placeholder entry of kind "none".
    EXPECT_EQ(workspace::recent_menu_entries(recent).front().kind, workspace::RecentMenuEntry::Kind::none);
  }
  EXPECT_EQ(r.recent_changed, false) << "the second failure changes no list";
}

TEST_F(Commands, SaveAsksOnceThenSavesToTheSamePath) {
  const Json filters = sample_filters();
  const auto rules = sample_rules();
  const auto um = sample_history(0);
  const auto items = sample_items();
  const workspace::WorkspaceContent content{filters, rules, um, items};
  // Both input and output of ws_save(): while it is empty the command asks for a path, and a
  // successful save fills it in.
  std::optional<std::string> ws_path;

  CommandResult r = workspace::ws_save(dialogs, recent, ws_path, content);  // cancelled
  // A cancelled dialog leaves the path empty, so the next save asks again.
  EXPECT_FALSE(r.status || r.title || r.recent_changed || ws_path);
  ASSERT_EQ(dialogs.files.size(), 1u);
  EXPECT_EQ(dialogs.files[0].title, "Save Workspace");
  EXPECT_EQ(dialogs.files[0].default_extension, ".vkworks");
  EXPECT_EQ(dialogs.files[0].kind, ui::FileRequest::Kind::save);

  const std::string path = dir / "My Work.vkworks";
  dialogs.file_answers = {{path}};
  r = workspace::ws_save(dialogs, recent, ws_path, content);
  EXPECT_EQ(ws_path, path);
  EXPECT_EQ(r.title, "Brisquel \u2014 My Work.vkworks");
  EXPECT_EQ(r.status, "Workspace saved: My Work.vkworks");
  EXPECT_TRUE(r.recent_changed);
  EXPECT_EQ(read_all(path), workspace::dump_workspace(content));

  // Another path now stands in front, so the check below shows that saving again moves this
  // workspace back to the first place.
  recent.add("/other.vkworks");
  r = workspace::ws_save(dialogs, recent, ws_path, content);
  // Two requests in all, the cancelled one and the answered one; the third save used the known
  // path.
  EXPECT_EQ(dialogs.files.size(), 2u) << "no second dialog";
  EXPECT_EQ(recent.entries().front(), path);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Commands, AFailedSaveShowsWhyAndChangesNothing) {
  const Json filters = sample_filters();
  const std::vector<changes::ChangeRule> rules;
  const history::UndoManager um;
  const std::vector<items::SelectedItem> items;
  std::optional<std::string> ws_path;
  // The folder in this path does not exist, so the write fails after the dialog has been answered.
  dialogs.file_answers = {{dir / "no-folder/w.vkworks"}};
  const CommandResult r = workspace::ws_save(dialogs, recent, ws_path, {filters, rules, um, items});
  // The path stays unset after the failure. Were it set, the next save would go to the same bad
  // place without asking.
  EXPECT_FALSE(r.status || r.title || r.recent_changed || ws_path);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, "Save Workspace");
  EXPECT_EQ(dialogs.messages[0].icon, ui::Icon::error);
  EXPECT_NE(dialogs.messages[0].message.find("no-folder/w.vkworks"), std::string::npos);
  EXPECT_TRUE(recent.empty());
}

TEST_F(Commands, OpeningAWorkspaceInThisWindow) {
  const std::string f = file("f.txt");
  const std::string ws = dir / "w.vkworks";
  // The workspace has one existing file with an unknown mode, sixteen paths that do not exist and
  // one rename to undo, so a single load leads to both warnings and a changed history.
  std::string doc = R"({"version": 1, "items": [{"path": ")" + f + R"(", "mode": "odd"})";
  for (int i = 0; i < 16; ++i) doc += R"(, {"path": "/gone/)" + std::to_string(i) + R"("})";
  doc += R"(], "history": {"undo_stack": [{"old_path": "/a", "new_path": "/b"}]}})";
  write_all(ws, doc);

  CommandResult r;
  // Reading and reporting are separate steps: ws_read() returns the parts, the window takes them
  // over, and only then does ws_loaded() set the path and show the warnings.
  auto loaded = workspace::ws_read(dialogs, recent, ws, r);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(boxes().empty()) << "nothing is shown before the window swapped the parts in";
  EXPECT_EQ(loaded->missing.size(), 16u);

  std::optional<std::string> ws_path;
  r = workspace::ws_loaded(dialogs, *loaded, ws, ws_path);
  EXPECT_EQ(ws_path, ws);
  EXPECT_EQ(r.title, "Brisquel \u2014 w.vkworks");
  EXPECT_EQ(r.status, "Workspace loaded: w.vkworks");
  EXPECT_TRUE(r.history_changed);
  EXPECT_FALSE(r.recent_changed) << "opening adds nothing to the recent list";
  // The warnings come in a fixed order, missing files first and unknown modes second.
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].title, "Missing Files");
  EXPECT_EQ(dialogs.messages[0].icon, ui::Icon::warning);
  EXPECT_EQ(dialogs.messages[0].message, workspace::missing_files_message(loaded->missing));
  EXPECT_EQ(dialogs.messages[1].title, "Unknown Item Modes");
}

TEST_F(Commands, AWorkspaceThatCannotBeOpenedLeavesTheListAndSaysWhy) {
  const std::string bad = dir / "bad.vkworks";
  // Valid JSON of the wrong shape: the file can be read, but "items" is a number instead of a
  // list.
  write_all(bad, R"({"items": 5})");
  recent.add(bad);
  // This file is never created, so the two entries cover the two ways to fail, a bad content and a
  // missing file.
  recent.add(dir / "gone.vkworks");
  CommandResult r;
  EXPECT_FALSE(workspace::ws_read(dialogs, recent, bad, r));
  // An entry that cannot be opened is dropped from the list here too, so the menu needs
  // rebuilding.
  EXPECT_TRUE(r.recent_changed);
  EXPECT_FALSE(r.status || r.title);
  EXPECT_EQ(boxes(), std::vector<std::string>{"Open Workspace: Items load error: \"items\" is not a list"});

  EXPECT_FALSE(workspace::ws_read(dialogs, recent, dir / "gone.vkworks", r));
  EXPECT_TRUE(r.recent_changed);
  // The slash binds tighter than the plus, so the path is joined first and then added to the
  // message.
  EXPECT_EQ(boxes().back(), "Open Recent: File not found:\n" + dir / "gone.vkworks");
  EXPECT_TRUE(recent.empty());

  // A path that was never on the list: the submenu is still rebuilt (it then
  // shows "(none)").
  EXPECT_FALSE(workspace::ws_read(dialogs, recent, dir / "gone.vkworks", r));
  EXPECT_TRUE(r.recent_changed);
}

TEST_F(Commands, ExportsWriteWhatTheSourceGivesAfterTheDialog) {
  int asked = 0;
  // The content comes from a function, so it is produced only once a path has been chosen. The
  // counter shows whether it was asked for.
  const auto content = [&] {
    ++asked;
    return std::string("text\n");
  };
  EXPECT_FALSE(workspace::export_document(dialogs, workspace::kItemListExport, content).status);
  EXPECT_EQ(asked, 0) << "a cancelled dialog reads nothing";
  ASSERT_EQ(dialogs.files.size(), 1u);
  EXPECT_EQ(dialogs.files[0].title, "") << "the dialog has no title of its own";
  EXPECT_EQ(dialogs.files[0].default_extension, ".txt");
  EXPECT_EQ(dialogs.files[0].types[0].label, "Text file");

  const struct {
    const workspace::ExportSpec& spec;
    const char* label;
    const char* status;
  } specs[] = {{workspace::kFiltersExport, "VK Filter", "Filters exported"},
               {workspace::kChangesExport, "VK Changes", "Changes exported"},
               {workspace::kHistoryExport, "VK History", "History exported"},
               {workspace::kItemListExport, "Text file", "Item list exported"}};
  for (const auto& s : specs) {
    SCOPED_TRACE(s.label);
    const std::string path = dir / ("out" + std::string(s.spec.extension));
    // The old content has 19 characters and the new one 5, so anything left of the old file would
    // show up in the comparison below.
    write_all(path, "old, longer content");
    dialogs.file_answers = {{path}};
    EXPECT_EQ(workspace::export_document(dialogs, s.spec, content).status, s.status);
    EXPECT_EQ(dialogs.files.back().types[0].label, s.label);
    EXPECT_EQ(dialogs.files.back().types[0].patterns, std::vector<std::string>{"*" + std::string(s.spec.extension)});
    EXPECT_EQ(dialogs.files.back().types[1].patterns, std::vector<std::string>{"*.*"});
    EXPECT_EQ(read_all(path), "text\n");
  }

  dialogs.file_answers = {{dir / "no-folder/out.txt"}};
  // The failed write gives a box with the path in it and no status, so the window does not claim a
  // finished export.
  EXPECT_FALSE(workspace::export_document(dialogs, workspace::kItemListExport, content).status);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, "Export");
  EXPECT_NE(dialogs.messages[0].message.find("no-folder/out.txt"), std::string::npos);
}

TEST_F(Commands, LoadingAHistoryFile) {
  const std::string good = dir / "h.vekhistory", bad = dir / "bad.vekhistory";
  write_all(good, workspace::history_document(sample_history(0)));
  // The old path "x" is relative, which is enough for the whole file to be refused.
  write_all(bad, R"({"undo_stack": [{"old_path": "x", "new_path": "/y"}]})");
  history::UndoManager um;

  CommandResult r = workspace::load_history_file(dialogs, um);  // cancelled
  // A cancelled dialog gives no status at all, unlike a refused file or a "no" to the question,
  // which both report "History not loaded".
  EXPECT_FALSE(r.status || r.history_changed);
  EXPECT_EQ(dialogs.files[0].title, "Load History File");
  EXPECT_EQ(dialogs.files[0].types[0].label, "VK History");

  // An empty history is replaced without a question.
  dialogs.file_answers = {{good}};
  r = workspace::load_history_file(dialogs, um);
  EXPECT_EQ(r.status, "History loaded");
  EXPECT_TRUE(r.history_changed);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(um.to_dict(), sample_history(0).to_dict());

  // A refused file: the reason, and the history keeps its entries.
  dialogs.file_answers = {{bad}};
  r = workspace::load_history_file(dialogs, um);
  EXPECT_FALSE(r.history_changed);
  EXPECT_EQ(r.status, "History not loaded");
  EXPECT_EQ(boxes(), std::vector<std::string>{
                         "Load History: history record: a rename has a relative old path (\"x\") (undo stack, entry 1)"});
  // The file is checked before the history is touched, so a refusal leaves each entry as it was.
  EXPECT_EQ(um.to_dict(), sample_history(0).to_dict());

  // A history with entries: asked first; No keeps it.
  history::UndoManager other;
  other.push(rename_at("/o/a", "/o/b", 1));
  write_all(good, workspace::history_document(other));
  // The file is chosen twice, and the answers are used up in order: the first load meets "no", the
  // second "yes".
  dialogs.file_answers = {{good}, {good}};
  dialogs.message_answers = {"no", "yes"};
  r = workspace::load_history_file(dialogs, um);
  EXPECT_FALSE(r.history_changed);
  EXPECT_EQ(r.status, "History not loaded");
  EXPECT_EQ(dialogs.messages.back().title, "Load History");
  // The question can be built after the fact, because the "no" left the history it describes
  // unchanged.
  EXPECT_EQ(dialogs.messages.back().message, workspace::replace_history_question(um));
  EXPECT_EQ(um.to_dict(), sample_history(0).to_dict());
  r = workspace::load_history_file(dialogs, um);
  EXPECT_TRUE(r.history_changed);
  EXPECT_EQ(um.to_dict(), other.to_dict());
}

TEST_F(Commands, SessionAtStartAndClose) {
  const std::string path = dir / ".session_history.json";
  std::vector<std::string> log;
  const workspace::LogLine to_log = [&](const std::string& line) { log.push_back(line); };
  history::UndoManager um;
  // The history starts with one entry, so a failed load that cleared it would be noticed.
  um.push(rename_at("/keep/a", "/keep/b", 1));
  const auto before = um.to_dict();

  // First run: nothing to read, nothing to say.
  workspace::SessionFile session(path);
  CommandResult r = workspace::load_session(session, um, to_log);
  // A missing session file is the normal state of a first run, so it is neither an error nor worth
  // a log line.
  EXPECT_FALSE(r.status || r.history_changed);
  EXPECT_TRUE(log.empty());

  // A file that cannot be used: one log line, the history as it was.
  write_all(path, "{\"undo_stack\": [1]}");
  r = workspace::load_session(session, um, to_log);
  EXPECT_FALSE(r.status || r.history_changed);
  EXPECT_EQ(log, std::vector<std::string>{"Session load error: history record: an entry is not an object"});
  EXPECT_EQ(um.to_dict(), before);

  write_all(path, workspace::history_document(sample_history(0)));
  // Unlike the import from the menu, restoring the session replaces the existing entry without a
  // question.
  r = workspace::load_session(session, um, to_log);
  EXPECT_EQ(r.status, "Session history restored");
  EXPECT_TRUE(r.history_changed);
  EXPECT_EQ(um.to_dict(), sample_history(0).to_dict());

  // Closing with auto-save off writes nothing.
  write_all(path, "left alone");
  // True means that the window may close. With auto-save off that needs no writing, so even
  // unusable content stays in the file.
  EXPECT_TRUE(workspace::save_session_at_close(dialogs, session, um, false, to_log));
  EXPECT_EQ(read_all(path), "left alone");
}

TEST_F(Commands, AFailedSaveAtCloseAsksWhetherToCloseAnyway) {
  const std::string path = dir / "sub/.session_history.json";  // the folder does not exist
  std::vector<std::string> log;
  const workspace::LogLine to_log = [&](const std::string& line) { log.push_back(line); };
  workspace::SessionFile session(path);
  const history::UndoManager um;

  // False keeps the window open. Without a clear "yes" the history is not given up.
  EXPECT_FALSE(workspace::save_session_at_close(dialogs, session, um, true, to_log)) << "no answer: stay open";
  ASSERT_EQ(dialogs.messages.size(), 1u);
  const auto& box = dialogs.messages[0];
  EXPECT_EQ(box.title, "Session History");
  EXPECT_EQ(box.icon, ui::Icon::error);
  EXPECT_EQ(box.buttons, ui::Buttons::yesno);
  ASSERT_EQ(log.size(), 1u);
  // The reason is taken from the log line by cutting off its prefix, so the test does not depend
  // on the wording of the system's error.
  const std::string error = log[0].substr(std::string("Session save error: ").size());
  EXPECT_EQ(box.message, "The rename history could not be saved:\n" + error + "\n\nClose the window anyway?");

  dialogs.message_answers = {"yes"};
  // The save fails again here; it is the "yes" that lets the window close.
  EXPECT_TRUE(workspace::save_session_at_close(dialogs, session, um, true, to_log));

  // With the folder in place the same session object saves successfully, so earlier failures do
  // not block a later try.
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  EXPECT_TRUE(workspace::save_session_at_close(dialogs, session, um, true, to_log));
  EXPECT_EQ(read_all(path), workspace::history_document(um));
}

}  // namespace
