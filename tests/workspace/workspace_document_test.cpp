// Workspace documents: the exact text a save writes, paths of any bytes going
// through a save and a load, the refusal of every damaged part with nothing
// half made, the items checked against the disk, and the missing-files text.

#include "workspace/workspace_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "changes/rule_list.h"
#include "support/temp_files.h"
#include "support/test_env.h"
#include "workspace_fixture.h"

namespace {

using namespace workspace_test;
using items::SelectedItem;
using workspace::WorkspaceContent;
using workspace::WorkspaceLoad;

// The document of the sample session; every time stamp without microseconds.
// Its changes and its history are the documents of those parts, nested.
const std::string kGolden = R"({
  "version": 1,
  "filters": {
    "scope": "files and folders",
    "editor_expr": "f1",
    "diagram": {
      "version": 1,
      "nodes": [
        {
          "id": "n1",
          "x": 40,
          "y": 60,
          "w": 170,
          "h": 70,
          "items": []
        }
      ],
      "conns": []
    }
  },
  "changes": )" + nested(kSampleChanges, 2) + R"(,
  "history": )" + nested(without_micro(kSampleHistoryMicro), 2) + R"(,
  "items": [
    {
      "path": "/data/Fotos",
      "is_dir": true,
      "mode": "contents_deep"
    },
    {
      "path": "/data/a.txt",
      "is_dir": false,
      "mode": "rename"
    }
  ]
})";

TEST(WorkspaceDocument, SaveWritesTheGoldenDocumentByteForByte) {
  const Json filters = sample_filters();
  const auto rules = sample_rules();
  const auto um = sample_history(0);
  const auto items = sample_items();
  // The history is built with 0 microseconds because the golden text has its stamps stripped by
  // without_micro; a history made with 250 would not match.
  EXPECT_EQ(workspace::dump_workspace({filters, rules, um, items}), kGolden);
}

TEST(WorkspaceDocument, AnEmptySessionStillWritesAllFiveMembers) {
  const Json filters = platform::parse_json(R"({"scope": "only files", "editor_expr": ""})");
  const std::vector<changes::ChangeRule> rules;
  const history::UndoManager um;
  const std::vector<SelectedItem> items;
  // Empty parts are written out instead of being left off, because a loader treats an absent
  // member as "leave this part alone" and an empty one as a part with no content. The filters come
  // out as given, with no "diagram" added.
  EXPECT_EQ(workspace::dump_workspace({filters, rules, um, items}), R"({
  "version": 1,
  "filters": {
    "scope": "only files",
    "editor_expr": ""
  },
  "changes": {
    "changes": []
  },
  "history": {
    "undo_stack": [],
    "redo_stack": []
  },
  "items": []
})");
}

TEST(WorkspaceDocument, TheGoldenReadsBackIntoTheSameParts) {
  const auto parsed = workspace::parse_workspace(kGolden);
  // The parts below are dereferenced without further checks, so a refused document has to end the
  // test here.
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const auto& doc = *parsed.document;
  EXPECT_EQ(*doc.filters, sample_filters());
  EXPECT_EQ(*doc.changes, sample_rules());
  // A parsed history is a pair of stacks, not an UndoManager, so it is compared with
  // sample_stacks, the counterpart of sample_history for the same microseconds.
  EXPECT_EQ(*doc.history, sample_stacks(0));
  EXPECT_EQ(*doc.items, sample_items());
}

// Paths are bytes: names that are not UTF-8 and characters outside the BMP
// go through every part of a workspace and come back the same.
TEST(WorkspaceDocument, PathsOfAnyBytesRoundTrip) {
  // A hex escape in a C++ literal takes in every hex digit that follows it. In these names a
  // space, a dot, a backslash or the end of the literal stops each one; a new name with a letter
  // from a to f or a digit right after the byte has to be split into two literals.
  const std::vector<std::string> names = {
      "/data/\xff\xfe raw.txt",             // not UTF-8 at all
      "/data/caf\xe9.txt",                  // Latin-1
      "/data/\xed\xa0\x80 surrogate.txt",   // an encoded surrogate half
      "/data/\xf0\x9f\x98\x80 smile.png",   // U+1F600, outside the BMP
      "/data/\xe6\x9d\xb1\xe4\xba\xac",     // CJK
      "/data/a\\b \"quoted\" [x] {y} $z",  // characters JSON and Tcl care about
      "/data/ctl\x01\x1f\x7f.txt",
  };
  Json filters = platform::parse_json(R"({"scope": "only files"})");
  // The expression is free text rather than a path, yet it gets the bytes that are not UTF-8 as
  // well, so the filters part has to keep them too.
  filters["editor_expr"] = names[0];
  std::vector<changes::ChangeRule> rules(1);
  rules[0].type = "Add";
  rules[0].mode = "position";
  // Skips the six characters of "/data/", leaving the emoji name as the text of the rule.
  rules[0].text = names[3].substr(6);
  history::UndoManager um;
  std::vector<SelectedItem> items;
  for (const std::string& n : names) {
    // Each name goes into the history twice, as the old path and with ".new" as the new one, and
    // once into the items. The 250 microseconds make the stamps carry a fraction, which the golden
    // document does not cover.
    um.push(rename_at(n, n + ".new", 1, 250));
    items.push_back({n, false, "rename"});
  }
  const history::HistoryStacks stacks{um.undo_stack(), um.redo_stack()};

  const std::string text = workspace::dump_workspace({filters, rules, um, items});
  // The loop variable is unsigned on purpose: with a signed char, bytes from 0x80 up would be
  // negative and pass this check.
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << "the document is ASCII only";
  EXPECT_NE(text.find(R"(\udcff\udcfe raw.txt)"), std::string::npos);
  // U+1F600 is a proper character and becomes a pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten
  // bits give 0xD83D and lower ten bits 0xDE00.
  EXPECT_NE(text.find(R"(\ud83d\ude00 smile.png)"), std::string::npos);

  const auto parsed = workspace::parse_workspace(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(*parsed.document->filters, filters);
  EXPECT_EQ(*parsed.document->changes, rules);
  EXPECT_EQ(*parsed.document->history, stacks);
  EXPECT_EQ(*parsed.document->items, items);
}

TEST(WorkspaceDocument, MissingAndNullMembersLeaveTheirPartAlone) {
  struct Case {
    const char* doc;
    // Whether each part is expected to be handed back, which is a different question from whether
    // it has any content.
    bool filters, changes, history, items;
  };
  // Null counts as absent, while an empty object or list counts as present. Unknown members are
  // ignored, and so is the version: 99 is accepted like 1.
  const Case cases[] = {
      {"{}", false, false, false, false},
      {R"({"version": 99, "extra": [1, 2]})", false, false, false, false},
      {R"({"filters": null, "changes": null, "history": null, "items": null})", false, false, false, false},
      {R"({"items": []})", false, false, false, true},
      {R"({"history": {}})", false, false, true, false},
      {R"({"changes": {}, "filters": {}})", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    const auto parsed = workspace::parse_workspace(c.doc);
    // A document that hands back no part at all is still a success; the caller has to look at each
    // optional before using it.
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.document->filters.has_value(), c.filters);
    EXPECT_EQ(parsed.document->changes.has_value(), c.changes);
    EXPECT_EQ(parsed.document->history.has_value(), c.history);
    EXPECT_EQ(parsed.document->items.has_value(), c.items);
  }
  // Readers give the empty parts their defaults.
  const auto parsed = workspace::parse_workspace(R"({"history": {}, "changes": {}, "items": []})");
  // The part has a value and that value is empty, so a caller can tell "no history in this
  // document" from "a history without entries".
  EXPECT_TRUE(parsed.document->history->undo.empty() && parsed.document->history->redo.empty());
  EXPECT_TRUE(parsed.document->changes->empty());
}

// A damaged part refuses the whole document, with the part named, so that the
// window keeps everything it had: no part is handed back on its own.
TEST(WorkspaceDocument, AnyDamagedPartRefusesTheWholeDocument) {
  // Valid text for the other three parts, without the opening brace. Joined to a broken "filters"
  // member, it makes sure the refusal comes from the filters alone and that good parts are not
  // handed back beside a bad one.
  const std::string good_rest =
      R"("changes": {"changes": [{"type": "Add", "text": "x"}]}, "history": {"undo_stack": []}, "items": [])";
  struct Case {
    std::string doc;
    std::string error;
  };
  // The cases run from text that is not JSON, through JSON of the wrong shape, to damage inside
  // one part. Items are numbered from 1: in the list with {"path": "/a"} and 5, the 5 is item 2. A
  // wrong type is refused, not converted, so "yes" does not pass for true.
  const std::vector<Case> cases = {
      {"", "Not a JSON document: "},
      {"{\"items\": [", "Not a JSON document: "},
      {"[1, 2]", "Not a workspace document: the JSON value is not an object"},
      {"\"text\"", "Not a workspace document: the JSON value is not an object"},
      {R"({"filters": [], )" + good_rest + "}", "Filter load error: the JSON value is not an object"},
      {R"({"filters": {"scope": 5}, )" + good_rest + "}", "Filter load error: \"scope\" is not a text"},
      {R"({"filters": {"diagram": {}}, )" + good_rest + "}",
       "Filter load error: \"diagram\" is not a diagram with a \"nodes\" list"},
      {R"({"changes": [], "items": []})", "Changes load error: "},
      {R"({"changes": {"changes": {}}, "items": []})", "Changes load error: "},
      {R"({"changes": {"changes": [{"text": "no type"}]}, "items": []})", "Changes load error: "},
      {R"({"history": [], "items": []})", "History load error: history record: not an object"},
      {R"({"history": {"undo_stack": {}}, "items": []})", "History load error: history record: \"undo_stack\" is not a list"},
      {R"({"history": {"undo_stack": [5]}, "items": []})", "History load error: "},
      {R"({"history": {"undo_stack": [{"old_path": 5}]}, "items": []})", "History load error: "},
      {R"({"history": {"undo_stack": [{"type": "batch", "ops": {}}]}, "items": []})", "History load error: "},
      {R"({"items": {}})", "Items load error: \"items\" is not a list"},
      {R"({"items": [{"path": "/a"}, 5]})", "Items load error: item 2: an item is not an object"},
      {R"({"items": [{"path": 7}]})", "Items load error: item 1: an item's \"path\" is not a text"},
      {R"({"items": [{"path": "/a", "is_dir": "yes"}]})", "Items load error: item 1: an item's \"is_dir\" is not true or false"},
      {R"({"items": [{"path": "/a", "mode": ["rename"]}]})", "Items load error: item 1: an item's \"mode\" is not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    const auto parsed = workspace::parse_workspace(c.doc);
    EXPECT_FALSE(parsed.document.has_value());
    // Expected texts that end in ": " pin just the part's name and leave the detail open. An
    // actual message shorter than the expected one fails the comparison instead of throwing,
    // because substr starts at 0.
    EXPECT_EQ(parsed.error.substr(0, c.error.size()), c.error) << parsed.error;
  }
}

// A history whose renames name an empty or relative path is refused: undoing
// it would move files relative to the folder the program runs in.
TEST(WorkspaceDocument, AHistoryWithEmptyOrRelativePathsIsRefused) {
  struct Case {
    const char* history;
    const char* error;
  };
  const Case cases[] = {
      {R"({"undo_stack": [{"old_path": "/a", "new_path": ""}]})",
       "History load error: history record: a rename has an empty new path (undo stack, entry 1)"},
      {R"({"undo_stack": [{"new_path": "/b"}]})",
       "History load error: history record: a rename has an empty old path (undo stack, entry 1)"},
      {R"({"redo_stack": [{"old_path": "/a", "new_path": "/b"}, {"old_path": "a.txt", "new_path": "/b"}]})",
       "History load error: history record: a rename has a relative old path (\"a.txt\") (redo stack, entry 2)"},
      {R"({"undo_stack": [{"type": "batch", "ops": [{"old_path": "/a", "new_path": "/b"},
                                                     {"old_path": "/c", "new_path": "./d"}]}]})",
       "History load error: history record: a rename has a relative new path (\"./d\") (undo stack, entry 1, rename 2)"},
      {R"({"undo_stack": [{"old_path": "/home/u/keep\u0000.txt", "new_path": "/b"}]})",
       "History load error: history record: a rename has a NUL character in its old path (undo stack, entry 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.history);
    // The items are valid, so the history is what gets the document refused.
    const auto parsed = workspace::parse_workspace(std::string(R"({"items": [], "history": )") + c.history + "}");
    EXPECT_FALSE(parsed.ok());
    // The whole message is compared here, not just its start, since the position at its end is
    // part of what is checked.
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(WorkspaceDocument, ItemMembersTakeTheirDefaults) {
  struct Case {
    const char* element;
    SelectedItem item;
  };
  // Absent and null members both take the default: an empty path, not a folder, mode "rename". An
  // unknown mode such as "sideways" is kept at this stage, and so is an empty path; resolve_items
  // deals with both later.
  const Case cases[] = {
      {"{}", {"", false, "rename"}},
      {R"({"path": "/a"})", {"/a", false, "rename"}},
      {R"({"path": "/a", "is_dir": true})", {"/a", true, "rename"}},
      {R"({"mode": "contents", "path": "/a", "extra": 1})", {"/a", false, "contents"}},
      {R"({"path": null, "is_dir": null, "mode": null})", {"", false, "rename"}},
      {R"({"path": "/a", "mode": "sideways"})", {"/a", false, "sideways"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(workspace::item_from_document(platform::parse_json(c.element)), c.item);
  }
}

// The tests below need real files, folders and links, because resolving and loading look at the
// disk.
class WorkspaceItems : public testing_support::TempFiles {};

// Existing items take "is_dir" from the disk, whatever the document says; an
// unknown mode becomes "rename" and is reported; paths where nothing is (an
// empty one, a dangling link) are missing, in document order.
TEST_F(WorkspaceItems, ResolvedAgainstTheDisk) {
  const std::string f = file("f.txt"), d = folder("d");
  // The check follows links, so this one must come out as a folder although the list says
  // otherwise, and it keeps its own path rather than that of `d`.
  ASSERT_EQ(::symlink(d.c_str(), (dir / "link-to-d").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  const std::string gone = dir / "gone.txt";
  // The kinds are mixed so that both result lists have to keep document order, each with the
  // entries of the other taken out.
  const auto r = workspace::resolve_items({
      {f, true, "rename"},              // saved as a folder, now a file
      {d, false, "contents_shallow"},   // saved as a file, now a folder
      {dir / "link-to-d", false, "contents_deep"},
      {gone, false, "rename"},
      {"", false, "rename"},
      {dir / "dangling", false, "rename"},
      {f + std::string(1, '\0') + "x", false, "rename"},  // the system would see only `f`
      {f, false, "sideways"},           // listed twice; the item list keeps the first
      {d, true, "contents"},
  });
  // Repeated paths stay in the result: `f` and `d` both appear twice, because dropping duplicates
  // is left to the item list. The last `f` had the mode "sideways" and now has "rename".
  const std::vector<SelectedItem> present = {
      {f, false, "rename"},
      {d, true, "contents_shallow"},
      {dir / "link-to-d", true, "contents_deep"},
      {f, false, "rename"},
      {d, true, "contents"},
  };
  EXPECT_EQ(r.present, present);
  // Missing paths come back unchanged, the embedded NUL included. It is added as std::string(1,
  // '\0') because a plain literal appended to the string would end at the NUL.
  EXPECT_EQ(r.missing, (std::vector<std::string>{gone, "", dir / "dangling", f + std::string(1, '\0') + "x"}));
  // The report keeps the mode as it was written, since the item itself no longer shows it.
  EXPECT_EQ(r.unknown_modes, (std::vector<workspace::UnknownMode>{{f, "sideways"}}));
}

// A long list is looked up by several threads: the result is the same, in
// document order.
TEST_F(WorkspaceItems, ALongListKeepsItsOrder) {
  const std::string f = file("f.txt"), d = folder("d");
  std::vector<SelectedItem> list;
  std::vector<SelectedItem> present;
  std::vector<std::string> missing;
  // The three kinds alternate, so a block handled by one thread holds a mix of present and missing
  // items. 30011 is not a multiple of 3: the first two kinds get 10004 items each and the missing
  // ones 10003, which gives 20008 present.
  for (int i = 0; i < 30011; ++i) {
    switch (i % 3) {
      case 0:
        // The saved "is_dir" is wrong here and in the next case, so the expected result can come
        // from the disk lookup alone.
        list.push_back({f, true, "rename"});
        present.push_back({f, false, "rename"});
        break;
      case 1:
        list.push_back({d, false, "contents_deep"});
        present.push_back({d, true, "contents_deep"});
        break;
      default:
        // The index in the name makes each missing path unique, so blocks joined in the wrong
        // order show up in the comparison.
        list.push_back({dir / ("gone" + std::to_string(i)), false, "rename"});
        missing.push_back(list.back().path);
    }
  }
  const auto r = workspace::resolve_items(list);
  EXPECT_EQ(r.present, present);
  EXPECT_EQ(r.missing, missing);
}

TEST_F(WorkspaceItems, LoadReadsChecksAndResolvesTheWholeFile) {
  const std::string f = file("f.txt");
  const std::string ws = dir / "w.vkworks";
  // The path goes into the JSON text without escaping, which relies on the temporary folder's name
  // having no quote or backslash.
  testing_support::write_all(ws, R"({"items": [{"path": ")" + f + R"(", "is_dir": true, "mode": "odd"},
                                               {"path": "/nothing/here"}],
                                     "history": {"undo_stack": [{"old_path": "/a", "new_path": "/b"}]}})");
  const WorkspaceLoad load = workspace::load_workspace(ws);
  ASSERT_EQ(load.status, WorkspaceLoad::Status::loaded) << load.error;
  const auto& w = *load.workspace;
  // After a load the document's items are the resolved ones: the missing path is gone, "is_dir" is
  // corrected and the mode "odd" has become "rename". What was changed or dropped is reported in
  // the fields beside the document.
  EXPECT_EQ(*w.document.items, (std::vector<SelectedItem>{{f, false, "rename"}}));
  EXPECT_EQ(w.missing, std::vector<std::string>{"/nothing/here"});
  EXPECT_EQ(w.unknown_modes, (std::vector<workspace::UnknownMode>{{f, "odd"}}));
  EXPECT_EQ(w.document.history->undo.size(), 1u);
  EXPECT_FALSE(w.document.filters || w.document.changes);
}

TEST_F(WorkspaceItems, LoadSaysWhyItFailed) {
  const std::string bad = dir / "bad.vkworks";
  // The items are fine and the changes are not, so the load has to fail without handing back a
  // workspace.
  testing_support::write_all(bad, R"({"items": [], "changes": 5})");
  const std::string folder_ws = folder("folder.vkworks");

  WorkspaceLoad load = workspace::load_workspace(dir / "gone.vkworks");
  EXPECT_EQ(load.status, WorkspaceLoad::Status::not_found);
  // The / binds tighter than the +, so the path is joined first and then appended to the text.
  EXPECT_EQ(load.error, "File not found:\n" + dir / "gone.vkworks");

  load = workspace::load_workspace(bad);
  EXPECT_EQ(load.status, WorkspaceLoad::Status::failed);
  // Searching backwards from position 0 can match at the start alone, which makes this a test for
  // the prefix.
  EXPECT_EQ(load.error.rfind("Changes load error: ", 0), 0u) << load.error;
  EXPECT_FALSE(load.workspace);

  // A folder with the right ending exists, so it is a failure and not "not found".
  // startup_workspace lets such a path through, which leaves it to the load to report it.
  load = workspace::load_workspace(folder_ws);
  EXPECT_EQ(load.status, WorkspaceLoad::Status::failed);
  EXPECT_NE(load.error.find(folder_ws), std::string::npos) << load.error;
}

TEST_F(WorkspaceItems, SaveIsAtomicAndAFailureKeepsTheOldFile) {
  const Json filters = sample_filters();
  const auto rules = sample_rules();
  const auto um = sample_history(0);
  const auto items = sample_items();
  const WorkspaceContent content{filters, rules, um, items};
  const std::string ws = dir / "w.vkworks";
  testing_support::write_all(ws, "old content");
  // The result is an optional error text, so an empty one means success.
  ASSERT_FALSE(workspace::save_workspace(ws, content));
  EXPECT_EQ(testing_support::read_all(ws), kGolden);

  testing_support::write_all(ws, "old content");
  // Runs without root rights, because root ignores permission bits and the save would then
  // succeed.
  const bool ran = testing_support::run_unprivileged(dir.path(), [&] {
    // Without write permission on the folder no file can be created or renamed in it, so a save
    // that goes through a new file has to fail before it touches the old one.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    // The result is held until the permissions are restored. An ASSERT ahead of that would leave
    // the lambda early and the folder read-only.
    const auto error = workspace::save_workspace(ws, content);
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(ws), std::string::npos) << *error;
    EXPECT_EQ(testing_support::read_all(ws), "old content");
    // The failed save must leave no temporary file behind either.
    EXPECT_EQ(testing_support::list_dir(dir.path()), (std::set<std::string>{"w.vkworks"}));
  });
  // A failing ASSERT inside the lambda ends just the lambda, and a body that did not run would
  // check nothing, so the outcome is checked here as well.
  EXPECT_TRUE(ran);
}

TEST(WorkspaceTexts, MissingFilesListsFifteenThenCountsTheRest) {
  std::vector<std::string> missing;
  for (int i = 1; i <= 16; ++i) missing.push_back("/m/" + std::to_string(i));
  const std::string head =
      " item(s) from this workspace no longer exist.\nCheck the History tab for details on missing files.\n\n";
  std::string fifteen;
  // The newline goes in front of every path but the first, so the text has none at its end.
  for (int i = 1; i <= 15; ++i) fifteen += (i > 1 ? "\n/m/" : "/m/") + std::to_string(i);

  EXPECT_EQ(workspace::missing_files_message({missing.begin(), missing.begin() + 15}), "15" + head + fifteen);
  // One path over the limit is enough for the closing line: 16 - 15 = 1 more.
  EXPECT_EQ(workspace::missing_files_message(missing), "16" + head + fifteen + "\n\u2026 and 1 more");
  // The added entries come after the existing sixteen, so the fifteen listed paths stay the same
  // and the rest is 40 - 15 = 25.
  missing.resize(40, "/m/x");
  EXPECT_EQ(workspace::missing_files_message(missing), "40" + head + fifteen + "\n\u2026 and 25 more");
  EXPECT_EQ(workspace::missing_files_message({""}), "1" + head);  // an item without a path: an empty line
}

TEST(WorkspaceTexts, UnknownModesTitlesAndStatus) {
  // The quotes around the mode keep an empty one visible as (mode "").
  EXPECT_EQ(workspace::unknown_modes_message({{"/a", "sideways"}, {"/b", ""}}),
            "2 item(s) from this workspace have a mode this version does not know; they were added with the mode "
            "\"rename\".\n\n/a (mode \"sideways\")\n/b (mode \"\")");
  EXPECT_EQ(workspace::window_title("/home/u/My Work.vkworks"), "Brisquel \u2014 My Work.vkworks");
  EXPECT_EQ(workspace::saved_status("/home/u/w.vkworks"), "Workspace saved: w.vkworks");
  // A path without a slash is taken as the file name itself.
  EXPECT_EQ(workspace::loaded_status("w.vkworks"), "Workspace loaded: w.vkworks");
}

}  // namespace
