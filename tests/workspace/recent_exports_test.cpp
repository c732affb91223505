// The recent list and its submenu, the command line of a new window and the
// start-up argument, the export texts and the history import's checks.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "changes/rule_list.h"
#include "filters/filter_document.h"
#include "support/temp_files.h"
#include "workspace/exports.h"
#include "workspace/history_file.h"
#include "workspace/recent.h"
#include "workspace_fixture.h"

namespace {

using namespace workspace_test;
using workspace::RecentList;
using workspace::RecentMenuEntry;
using Kind = RecentMenuEntry::Kind;

// Counts down from `from` to `to`, both included, because the newest path comes first: paths(11,
// 2) gives /w/11 to /w/2, ten entries. When `from` is below `to` the result is empty.
std::vector<std::string> paths(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i >= to; --i) out.push_back("/w/" + std::to_string(i) + ".vkworks");
  return out;
}

TEST(RecentList, KeepsTheTenNewestFirst) {
  RecentList list;
  // Eleven adds are one more than the list keeps, so /w/1, the oldest, has to drop out while /w/2
  // stays as the last entry.
  for (int i = 1; i <= 11; ++i) list.add("/w/" + std::to_string(i) + ".vkworks");
  EXPECT_EQ(list.entries(), paths(11, 2));
  EXPECT_FALSE(list.contains("/w/1.vkworks"));
}

TEST(RecentList, AddingAListedPathMovesItToTheFront) {
  RecentList list;
  for (int i = 1; i <= 10; ++i) list.add("/w/" + std::to_string(i) + ".vkworks");
  list.add("/w/4.vkworks");
  // The second add finds the path at the front already and must leave the list as it is.
  list.add("/w/4.vkworks");
  std::vector<std::string> want = paths(10, 1);
  // In paths(10, 1) the path /w/10 has index 0, so /w/4 has index 10 - 4 = 6. It is erased before
  // the insert, which would shift it to index 7.
  want.erase(want.begin() + 6);
  want.insert(want.begin(), "/w/4.vkworks");
  EXPECT_EQ(list.entries(), want);
  EXPECT_EQ(list.entries().size(), 10u) << "nothing fell off";
}

TEST(RecentList, PathsAreComparedAsBytes) {
  RecentList list;
  // Four different spellings, then the first one again, which moves it to the front. There is no
  // case folding and no collapsing of "//", although POSIX resolves /w//a.vkworks and /w/a.vkworks
  // to the same file.
  for (const char* p : {"/w/a.vkworks", "/w/A.vkworks", "/w//a.vkworks", "/x/a.vkworks", "/w/a.vkworks"}) list.add(p);
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"/w/a.vkworks", "/x/a.vkworks", "/w//a.vkworks", "/w/A.vkworks"}));
}

TEST(RecentList, RemoveAndClear) {
  RecentList list;
  list.add("/a.vkworks");
  list.add("/b.vkworks");
  EXPECT_TRUE(list.remove("/a.vkworks"));
  // The return value tells whether the path was listed, so removing it a second time gives false
  // and changes nothing.
  EXPECT_FALSE(list.remove("/a.vkworks"));
  EXPECT_EQ(list.entries(), std::vector<std::string>{"/b.vkworks"});
  list.clear();
  EXPECT_TRUE(list.empty());
}

TEST(RecentList, MenuEntries) {
  RecentList list;
  // An empty list still yields one entry, so the submenu has something to show; its empty path
  // marks it as having nothing to open.
  EXPECT_EQ(workspace::recent_menu_entries(list), (std::vector<RecentMenuEntry>{{Kind::none, "(none)", ""}}));
  list.add("/one/same.vkworks");
  list.add("/two/same.vkworks");
  // The label is just the file name, so these two entries look alike and differ by path alone. The
  // separator and the clear entry come after the workspaces, and the empty list above has neither.
  EXPECT_EQ(workspace::recent_menu_entries(list), (std::vector<RecentMenuEntry>{
                                                      {Kind::workspace, "same.vkworks", "/two/same.vkworks"},
                                                      {Kind::workspace, "same.vkworks", "/one/same.vkworks"},
                                                      {Kind::separator, "", ""},
                                                      {Kind::clear, "Clear Recent", ""},
                                                  }));
}

TEST(NewWindow, ArgumentVector) {
  using workspace::new_window_argv;
  using V = std::vector<std::string>;
  // With the second argument true the third is left out of the result; with false it follows the
  // executable, as in the last of these three checks. An absent workspace adds no element, not
  // even an empty one.
  EXPECT_EQ(new_window_argv("/opt/b/brisquel", true, "ignored", std::nullopt), V{"/opt/b/brisquel"});
  // The path stays a single element without quoting or escaping, even with spaces, brackets, a
  // dollar sign and a leading dash.
  EXPECT_EQ(new_window_argv("/opt/b/brisquel", true, "x", "-w [1] $x.vkworks"),
            (V{"/opt/b/brisquel", "-w [1] $x.vkworks"}));
  EXPECT_EQ(new_window_argv("/usr/bin/runtime", false, "main.src", "/w.vkworks"),
            (V{"/usr/bin/runtime", "main.src", "/w.vkworks"}));
  // This process: a built executable, started again by its own path.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
  // readlink gives -1 on failure, which the cast below would turn into a huge length. It also
  // writes no terminating NUL, so the string must be built from `n`.
  ASSERT_GT(n, 0);
  EXPECT_EQ(new_window_argv("/w.vkworks"), (V{std::string(self, static_cast<size_t>(n)), "/w.vkworks"}));
}

class StartupArgument : public testing_support::TempFiles {};

TEST_F(StartupArgument, OnlyAnExistingPathEndingInVkworks) {
  const std::string ws = file("w.vkworks"), caps = file("W.VKWORKS"), other = file("w.json");
  const std::string folder_ws = folder("f.vkworks");
  // The link itself exists but its target does not. The existence check follows links, so this
  // path must count as missing.
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling.vkworks").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> want;
  };
  // The first argument after the program name decides: a later one is ignored, even when it is the
  // usable one, as in the case with `other` before `ws`. A folder passes, since existence and the
  // ending are what counts, and the ending is compared with its case.
  const std::vector<Case> cases = {
      {{"brisquel"}, std::nullopt},
      {{"brisquel", ws}, ws},
      {{"brisquel", ws, "second"}, ws},
      {{"brisquel", folder_ws}, folder_ws},
      {{"brisquel", caps}, std::nullopt},
      {{"brisquel", other, ws}, std::nullopt},
      {{"brisquel", dir / "gone.vkworks"}, std::nullopt},
      {{"brisquel", dir / "dangling.vkworks"}, std::nullopt},
      {{"brisquel", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    // These pointers borrow the strings of `c.args`, which outlive the call because `c` refers to
    // an element of `cases`.
    std::vector<const char*> argv;
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    // As for main, the array ends with a null pointer that the argument count leaves out.
    argv.push_back(nullptr);
    EXPECT_EQ(workspace::startup_workspace(static_cast<int>(c.args.size()), argv.data()), c.want)
        << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

// The three JSON exports hold the records a workspace keeps, byte for byte.
TEST(Exports, GoldenTexts) {
  EXPECT_EQ(filters::dump_filter_document(platform::parse_json(R"({"scope": "only folders", "editor_expr": "f1 OR f2"})")),
            "{\n  \"scope\": \"only folders\",\n  \"editor_expr\": \"f1 OR f2\"\n}");
  EXPECT_EQ(changes::dump_document(sample_rules()), kSampleChanges);
  EXPECT_EQ(changes::dump_document({}), "{\n  \"changes\": []\n}");
  EXPECT_EQ(workspace::history_document(history::UndoManager()), "{\n  \"undo_stack\": [],\n  \"redo_stack\": []\n}");
  history::UndoManager um;
  um.push(rename_at("/d/\xc3\xa9t\xc3\xa9.txt", "/d/\xf0\x9f\x8c\x9e.txt", 9, 123456));
  EXPECT_EQ(workspace::history_document(um), R"({
  "undo_stack": [
    {
      "type": "rename",
      "old_path": "/d/\u00e9t\u00e9.txt",
      "new_path": "/d/\ud83c\udf1e.txt",
      "timestamp": "2024-03-05T14:07:09.123456"
    }
  ],
  "redo_stack": []
})");
}

TEST(Exports, ItemListIsOnePathPerLine) {
  EXPECT_EQ(workspace::item_list_text({}), "");
  // Unlike the JSON exports, this text carries the bytes as they are, including the invalid \xff
  // and the backslash. The last line ends with a newline too, and the folder gets no trailing
  // slash.
  EXPECT_EQ(workspace::item_list_text({{"/d/Fotos", true, "contents_deep"},
                                       {"/d/\xc3\xa9t\xc3\xa9 \xff.txt", false, "rename"},
                                       {"/d/a\\b", false, "rename"}}),
            "/d/Fotos\n/d/\xc3\xa9t\xc3\xa9 \xff.txt\n/d/a\\b\n");
}

// An exported history reads back as the same stacks; a file that is not a
// usable history is refused with the reason.
TEST(HistoryImport, ReadsBackWhatWasExportedAndRefusesTheRest) {
  testing_support::TempDir tmp;
  const std::string file = tmp / "h.vekhistory";
  testing_support::write_all(file, workspace::history_document(sample_history(250)));
  auto read = workspace::read_history_file(file);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(*read.history, sample_stacks(250));

  // Both stacks may be absent: an empty object is a valid history with nothing in it, not an
  // error.
  testing_support::write_all(file, "{}");
  read = workspace::read_history_file(file);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read.history->undo.empty() && read.history->redo.empty());

  struct Case {
    std::string content;
    std::string error;
  };
  // Entries and the renames inside a batch are counted from 1 in the messages. An entry without a
  // "type" is read as a rename, as the third case shows.
  const Case cases[] = {
      {"not json", "Not a JSON document: "},
      {"[]", "history record: not an object"},
      {R"({"undo_stack": [{"old_path": "/a", "new_path": "b"}]})",
       "history record: a rename has a relative new path (\"b\") (undo stack, entry 1)"},
      {R"({"redo_stack": [{"type": "batch", "ops": [{"old_path": "", "new_path": "/b"}]}]})",
       "history record: a rename has an empty old path (redo stack, entry 1, rename 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    testing_support::write_all(file, c.content);
    read = workspace::read_history_file(file);
    EXPECT_FALSE(read.ok());
    // Compares the start of the message, so the parser's own detail after "Not a JSON document: "
    // can vary.
    EXPECT_EQ(read.error.substr(0, c.error.size()), c.error) << read.error;
  }
  read = workspace::read_history_file(tmp / "gone.vekhistory");
  EXPECT_FALSE(read.ok());
  EXPECT_NE(read.error.find("gone.vekhistory"), std::string::npos);
}

TEST(HistoryImport, AsksOnlyBeforeReplacingAHistoryWithEntries) {
  history::UndoManager um;
  EXPECT_FALSE(workspace::import_replaces_history(um));
  um.push(rename_at("/a", "/b", 1));
  EXPECT_TRUE(workspace::import_replaces_history(um));
  EXPECT_EQ(workspace::replace_history_question(um),
            "The rename history has 1 entry. Loading this file replaces all of it, including what can be redone."
            "\n\nReplace the current history?");
  // The text follows the current stacks, so the count and the plural change after the replace.
  um.replace(sample_stacks(0));
  EXPECT_NE(workspace::replace_history_question(um).find("has 3 entries"), std::string::npos);
  history::UndoManager redo_only;
  // The undo stack is empty here, but an import would still discard a rename that can be redone,
  // so the question is needed.
  redo_only.replace({{}, {rename_at("/a", "/b", 1)}});
  EXPECT_TRUE(workspace::import_replaces_history(redo_only));
}

}  // namespace
