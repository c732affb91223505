// The session history file: its exact text (time stamps with and without
// microseconds), loads that hand back the whole history or a reason, the
// unreadable file set aside before the first save, and two windows that close
// in turn keeping both histories.

#include "workspace/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/temp_files.h"
#include "support/test_env.h"
#include "workspace/history_file.h"
#include "workspace_fixture.h"

namespace {

using namespace workspace_test;
using testing_support::list_dir;
using testing_support::read_all;
using testing_support::write_all;
using Status = workspace::SessionLoad::Status;

class Session : public testing_support::TempFiles {
 protected:
  std::string path() const { return dir / ".session_history.json"; }
  // A window's session file with a fixed clock (2024-03-05 14:07:00 local).
  workspace::SessionFile window() const {
    workspace::SessionFile s(path());
    s.set_clock_for_test(testing_support::local_time(2024, 3, 5, 14, 7, 0));
    return s;
  }
  std::set<std::string> files() const { return list_dir(dir.path()); }
};

TEST_F(Session, SaveWritesTheGoldenRecordWithAndWithoutMicroseconds) {
  for (int micro : {250, 0}) {
    SCOPED_TRACE(micro);
    auto s = window();
    const auto saved = s.save(sample_history(micro));
    ASSERT_TRUE(saved.ok()) << *saved.error;
    EXPECT_TRUE(saved.log_lines.empty());
    EXPECT_EQ(read_all(path()), micro ? std::string(kSampleHistoryMicro) : without_micro(kSampleHistoryMicro));
    std::filesystem::remove(path());
  }
}

TEST_F(Session, LoadHandsBackTheWholeHistory) {
  for (int micro : {250, 0}) {
    SCOPED_TRACE(micro);
    write_all(path(), micro ? std::string(kSampleHistoryMicro) : without_micro(kSampleHistoryMicro));
    auto s = window();
    const auto load = s.load();
    ASSERT_EQ(load.status, Status::loaded) << load.error;
    EXPECT_EQ(load.history, sample_stacks(micro));
  }
}

TEST_F(Session, NoFileIsNothingToSay) {
  auto s = window();
  const auto load = s.load();
  EXPECT_EQ(load.status, Status::absent);
  EXPECT_TRUE(load.error.empty());
  EXPECT_TRUE(files().empty());
}

TEST_F(Session, AFileThatCannotBeUsedSaysWhyAndHandsBackNothing) {
  struct Case {
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {"", "Not a JSON document: "},
      {"{\"undo_stack\": [", "Not a JSON document: "},
      {"[]", "history record: not an object"},
      {R"({"undo_stack": 5})", "history record: \"undo_stack\" is not a list"},
      {R"({"undo_stack": [{"old_path": "/a", "new_path": "/b"}, "x"]})", "history record: an entry is not an object"},
      {R"({"undo_stack": [{"old_path": "rel", "new_path": "/b"}]})",
       "history record: a rename has a relative old path (\"rel\") (undo stack, entry 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    write_all(path(), c.content);
    auto s = window();
    const auto load = s.load();
    EXPECT_EQ(load.status, Status::failed);
    EXPECT_EQ(load.error.substr(0, c.error.size()), c.error) << load.error;
    EXPECT_TRUE(load.history.undo.empty() && load.history.redo.empty());
    EXPECT_EQ(load.log_line(), "Session load error: " + load.error);
  }
}

// Two empty stacks are a history too: it loads (and the window says so).
TEST_F(Session, AnEmptyRecordLoads) {
  write_all(path(), R"({"undo_stack": [], "redo_stack": []})");
  auto s = window();
  EXPECT_EQ(s.load().status, Status::loaded);
}

// An unreadable file is kept as .corrupt-<time> before the first save writes
// the window's history; the next save replaces the file as usual.
TEST_F(Session, AnUnreadableFileIsSetAsideBeforeTheFirstSave) {
  write_all(path(), "{ not json");
  auto s = window();
  ASSERT_EQ(s.load().status, Status::failed);
  EXPECT_EQ(read_all(path()), "{ not json") << "nothing happens before the save";

  const std::string corrupt = path() + ".corrupt-20240305_140700";
  auto saved = s.save(sample_history(0));
  ASSERT_TRUE(saved.ok()) << *saved.error;
  EXPECT_EQ(read_all(corrupt), "{ not json");
  EXPECT_EQ(read_all(path()), without_micro(kSampleHistoryMicro));
  EXPECT_EQ(saved.log_lines, std::vector<std::string>{"Session history: " + path() +
                                                      " could not be read at start; it was kept as " + corrupt});

  saved = s.save(history::UndoManager());
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(saved.log_lines.empty());
  EXPECT_EQ(files(), (std::set<std::string>{".session_history.json", ".session_history.json.corrupt-20240305_140700"}));
}

// A file this window read and never saw change is replaced without a copy,
// also when the history did not change.
TEST_F(Session, AnUnchangedFileIsSimplyReplaced) {
  write_all(path(), R"({"undo_stack": [], "redo_stack": []})");
  auto s = window();
  ASSERT_EQ(s.load().status, Status::loaded);
  const auto saved = s.save(history::UndoManager());
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(saved.log_lines.empty());
  EXPECT_EQ(read_all(path()), "{\n  \"undo_stack\": [],\n  \"redo_stack\": []\n}");
  EXPECT_EQ(files(), std::set<std::string>{".session_history.json"});
}

// Two windows started on the same file close in turn: the second finds the
// first one's file and keeps it beside its own as .<time>.bak.
TEST_F(Session, TwoWindowsClosingInTurnKeepBothHistories) {
  write_all(path(), R"({"undo_stack": [], "redo_stack": []})");
  auto first = window(), second = window();
  ASSERT_EQ(first.load().status, Status::loaded);
  ASSERT_EQ(second.load().status, Status::loaded);

  history::UndoManager h1, h2;
  h1.push(rename_at("/w1/a", "/w1/b", 1));
  h2.push(rename_at("/w2/a", "/w2/b", 2));
  ASSERT_TRUE(first.save(h1).ok());
  const auto saved = second.save(h2);
  ASSERT_TRUE(saved.ok());

  const std::string bak = path() + ".20240305_140700.bak";
  EXPECT_EQ(read_all(bak), workspace::history_document(h1));
  EXPECT_EQ(read_all(path()), workspace::history_document(h2));
  EXPECT_EQ(saved.log_lines, std::vector<std::string>{"Session history: " + path() +
                                                      " was changed by another window since this one read it; "
                                                      "that version was kept as " + bak});

  // A third close finds yet another version: the copy gets its own name.
  ASSERT_TRUE(first.save(h1).ok());
  EXPECT_EQ(read_all(path() + ".20240305_140700-1.bak"), workspace::history_document(h2));
  EXPECT_EQ(read_all(path()), workspace::history_document(h1));
}

// Windows that started without a file: the one closing second finds the
// file the first one made.
TEST_F(Session, AFileThatAppearedSinceTheStartIsKeptToo) {
  auto first = window(), second = window();
  ASSERT_EQ(first.load().status, Status::absent);
  ASSERT_EQ(second.load().status, Status::absent);
  history::UndoManager h1;
  h1.push(rename_at("/w1/a", "/w1/b", 1));
  ASSERT_TRUE(first.save(h1).ok());
  ASSERT_TRUE(second.save(history::UndoManager()).ok());
  EXPECT_EQ(read_all(path() + ".20240305_140700.bak"), workspace::history_document(h1));
}

// An unreadable file that another window replaced meanwhile is that window's
// history now: it is kept as a .bak, not as corrupt.
TEST_F(Session, AnUnreadableFileReplacedMeanwhileIsKeptAsAnotherWindows) {
  write_all(path(), "garbage");
  auto first = window(), second = window();
  ASSERT_EQ(first.load().status, Status::failed);
  ASSERT_EQ(second.load().status, Status::failed);
  ASSERT_TRUE(first.save(sample_history(0)).ok());
  ASSERT_TRUE(second.save(history::UndoManager()).ok());
  EXPECT_EQ(read_all(path() + ".corrupt-20240305_140700"), "garbage");
  EXPECT_EQ(read_all(path() + ".20240305_140700.bak"), without_micro(kSampleHistoryMicro));
}

TEST_F(Session, AFailedSaveSaysWhyAndLeavesTheFile) {
  write_all(path(), R"({"undo_stack": []})");
  const bool ran = testing_support::run_unprivileged(dir.path(), [&] {
    auto s = window();
    ASSERT_EQ(s.load().status, Status::loaded);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const auto saved = s.save(sample_history(0));
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error->find(path()), std::string::npos) << *saved.error;
    EXPECT_EQ(saved.log_lines, std::vector<std::string>{"Session save error: " + *saved.error});
    EXPECT_EQ(read_all(path()), R"({"undo_stack": []})");
  });
  EXPECT_TRUE(ran);
}

TEST_F(Session, AFolderAtThePathIsUnreadableAndKept) {
  ASSERT_EQ(::mkdir(path().c_str(), 0755), 0);
  write_all(path() + "/inside", "x");
  auto s = window();
  const auto load = s.load();
  EXPECT_EQ(load.status, Status::failed);
  ASSERT_TRUE(s.save(sample_history(0)).ok());
  EXPECT_EQ(read_all(path() + ".corrupt-20240305_140700/inside"), "x");
  EXPECT_EQ(read_all(path()), without_micro(kSampleHistoryMicro));
}

TEST(SessionPath, LivesInTheApplicationDataFolder) {
  testing_support::TempDir tmp;
  testing_support::ScopedEnv appdata("APPDATA", tmp.path().c_str());
  EXPECT_EQ(workspace::default_session_path(), tmp / "Brisquel/.session_history.json");
}

}  // namespace
