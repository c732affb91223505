// The rename pipeline on real folders: targets, order, preview pairs, the plan
// with its numbering, the moves and their history entry, and the rename log.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "changes/rule_list.h"
#include "history/undo_manager.h"
#include "items/preview_marks.h"
#include "items/plan.h"
#include "items/rename_log.h"
#include "items/targets.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/listing.h"
#include "support/case_folding.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace {

using items::RenamePair;
using items::RenameTarget;
using items::Scope;
using items::SelectedItem;
using testing_support::TempDir;

void mkdir_in(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
void write(const std::string& path, const std::string& bytes = "") { testing_support::write_all(path, bytes); }
bool exists(const std::string& path) { return platform::exists_lstat(path); }

// Rules that give each listed name a new one and leave the others.
items::NameFn rename_names(std::map<std::string, std::string> table) {
  return [table](std::string_view stem, std::string_view ext, const std::string&) {
    const std::string name = std::string(stem) + std::string(ext);
    auto it = table.find(name);
    return it == table.end() ? name : it->second;
  };
}
// Rules that give every target the same name.
items::NameFn all_to(std::string name) {
  return [name](std::string_view, std::string_view, const std::string&) { return name; };
}
items::NameFn prefix(std::string p) {
  return [p](std::string_view stem, std::string_view ext, const std::string&) {
    return p + std::string(stem) + std::string(ext);
  };
}
const items::PredicateFn kAll = [](const std::string&) { return true; };

std::vector<RenameTarget> files_in(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<RenameTarget> out;
  for (const auto& n : names) out.push_back({dir + "/" + n, false});
  return out;
}

// ---------------------------------------------------------------- targets

// t/ holds item file "solo", and folder d/ with f1, s/ (g, deep/ (h)), and the
// link lnk -> s (listed as a folder, never entered).
struct TargetTree : ::testing::Test {
  TempDir tmp;
  std::string t = tmp / "t";
  std::string d = t + "/d";
  void SetUp() override {
    mkdir_in(t);
    write(t + "/solo");
    mkdir_in(d);
    write(d + "/f1");
    mkdir_in(d + "/s");
    write(d + "/s/g");
    mkdir_in(d + "/s/deep");
    write(d + "/s/deep/h");
    ASSERT_EQ(::symlink("s", (d + "/lnk").c_str()), 0);
  }
  // "relative-path kind" per target
  std::vector<std::string> shape(const std::vector<RenameTarget>& targets) const {
    std::vector<std::string> out;
    for (const auto& x : targets) out.push_back(x.path.substr(t.size() + 1) + (x.is_dir ? " D" : " F"));
    return out;
  }
};

TEST_F(TargetTree, ExpansionByModeAndScope) {
  using V = std::vector<std::string>;
  struct Case {
    SelectedItem item;
    Scope scope;
    V expected;
  };
  const SelectedItem file{t + "/solo", false, "contents_deep"};  // the mode of a file is ignored
  const SelectedItem ren{d, true, "rename"};
  const SelectedItem shallow{d, true, "contents_shallow"};
  const SelectedItem older{d, true, "contents"};
  const SelectedItem deep{d, true, "contents_deep"};
  const SelectedItem odd{d, true, "whatever"};
  const Case cases[] = {
      {file, Scope::only_files, {"solo F"}},
      {file, Scope::only_folders, {}},
      {file, Scope::files_and_folders, {"solo F"}},
      {ren, Scope::only_files, {"d/f1 F", "d/s/g F", "d/s/deep/h F"}},
      {ren, Scope::only_folders, {"d D"}},
      {ren, Scope::files_and_folders,
       {"d D", "d/f1 F", "d/lnk D", "d/s D", "d/s/g F", "d/s/deep D", "d/s/deep/h F"}},
      {shallow, Scope::only_files, {"d/f1 F"}},
      {shallow, Scope::only_folders, {"d/lnk D", "d/s D"}},
      {older, Scope::files_and_folders, {"d/f1 F", "d/lnk D", "d/s D"}},
      {deep, Scope::only_files, {"d/f1 F", "d/s/g F", "d/s/deep/h F"}},
      {deep, Scope::only_folders, {"d/lnk D", "d/s D", "d/s/deep D"}},
      {deep, Scope::files_and_folders, {"d/f1 F", "d/lnk D", "d/s D", "d/s/g F", "d/s/deep D", "d/s/deep/h F"}},
      {odd, Scope::files_and_folders, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shape(items::build_targets({c.item}, {}, c.scope)), c.expected)
        << c.item.mode << " is_dir=" << c.item.is_dir << " scope=" << static_cast<int>(c.scope);
}

// A tree large enough that its folders' entries are made on several threads
// comes out in the walk's order all the same: at each folder its files, then
// its subfolders, then what lies below each subfolder.
TEST(TargetWalk, ALargeTreeComesOutInWalkOrder) {
  TempDir tmp;
  const std::string top = tmp / "big";
  mkdir_in(top);
  std::vector<std::string> expected;  // "path kind", walk order
  std::vector<std::string> level = {top};
  const std::function<void(const std::string&, int)> make = [&](const std::string& dir, int depth) {
    for (int f = 0; f < 60; ++f) {
      write(dir + "/f" + std::to_string(f));
    }
    std::vector<std::string> files;
    for (int f = 0; f < 60; ++f) files.push_back("f" + std::to_string(f));
    std::sort(files.begin(), files.end());
    for (const auto& f : files) expected.push_back(dir + "/" + f + " F");
    if (depth == 3) return;
    std::vector<std::string> subs;
    for (int k = 0; k < 4; ++k) subs.push_back(dir + "/s" + std::to_string(k));
    for (const auto& sub : subs) {
      mkdir_in(sub);
      expected.push_back(sub + " D");
    }
    for (const auto& sub : subs) make(sub, depth + 1);
  };
  make(top, 0);
  ASSERT_GT(expected.size(), 4096u);
  std::vector<std::string> got;
  for (const auto& x : items::build_targets({{top, true, "contents_deep"}}, {}, Scope::files_and_folders))
    got.push_back(x.path + (x.is_dir ? " D" : " F"));
  EXPECT_EQ(got, expected);
}

TEST_F(TargetTree, ExclusionsRemoveChildrenWithTheirSubtreeButNeverAnItem) {
  items::Exclusions ex;
  ex.add(d + "/s");
  ex.add(t + "/solo");
  for (const char* mode : {"rename", "contents_shallow", "contents_deep"}) {
    const auto got = items::build_targets({{d, true, mode}}, ex, Scope::files_and_folders);
    for (const auto& x : got) EXPECT_EQ(x.path.find(d + "/s"), std::string::npos) << mode << ": " << x.path;
  }
  EXPECT_EQ(shape(items::build_targets({{t + "/solo", false, "rename"}}, ex, Scope::only_files)),
            (std::vector<std::string>{"solo F"}));
}

// Reading the folders ahead, on several threads, changes no target; it reads
// the folders the walk reads, and goes neither into a link nor below an
// exclusion.
TEST_F(TargetTree, FoldersReadAheadGiveTheSameTargets) {
  for (const char* mode : {"rename", "contents_shallow", "contents_deep"})
    for (const bool exclude : {false, true}) {
      SCOPED_TRACE(std::string(mode) + (exclude ? " with d/s excluded" : ""));
      items::ItemList list;
      list.add({d, true, mode});
      list.add({t + "/solo", false, "rename"});
      if (exclude) list.exclude(d + "/s");
      const auto plain = items::build_targets(list, Scope::files_and_folders);
      platform::RunListings listings;
      items::read_item_folders(list, listings, 4);
      std::vector<std::string> read;
      for (const auto& [path, listing] : listings.all()) read.push_back(path.substr(t.size() + 1));
      std::sort(read.begin(), read.end());
      const bool deep = std::string(mode) != "contents_shallow";
      using V = std::vector<std::string>;
      const V want = deep && !exclude ? V{"d", "d/s", "d/s/deep"} : V{"d"};
      EXPECT_EQ(read, want);
      EXPECT_EQ(shape(items::build_targets(list, Scope::files_and_folders, nullptr, listings.reader())), shape(plain));
      EXPECT_EQ(listings.all().size(), read.size()) << "the walk read a folder that was not read ahead";
    }
}

TEST_F(TargetTree, DuplicatesStayAndMissingFoldersYieldNothing) {
  const std::vector<SelectedItem> list = {{d + "/f1", false, "rename"},
                                          {d, true, "contents_shallow"},
                                          {tmp / "gone", true, "contents_deep"},
                                          {tmp / "gone2", true, "contents_shallow"}};
  EXPECT_EQ(shape(items::build_targets(list, {}, Scope::only_files)), (std::vector<std::string>{"d/f1 F", "d/f1 F"}));
  EXPECT_EQ(items::scope_from_text("only folders"), Scope::only_folders);
  EXPECT_EQ(items::scope_from_text("Only Folders"), std::nullopt);
}

// A folder that has to be listed and cannot be is reported, not skipped in
// silence: the issue's case is a folder of mode 000 next to a writable one.
TEST_F(TargetTree, FoldersThatCannotBeListedAreReported) {
  mkdir_in(t + "/locked");
  write(t + "/locked/inside.txt");
  mkdir_in(d + "/s/closed");
  write(d + "/s/closed/x");
  ASSERT_EQ(::chmod((t + "/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((d + "/s/closed").c_str(), 0), 0);
  EXPECT_TRUE(testing_support::run_unprivileged(tmp.path(), [&] {
    using U = std::vector<items::UnreadFolder>;
    struct Case {
      SelectedItem item;
      Scope scope;
      U unread;
    };
    const Case cases[] = {
        {{t + "/locked", true, "contents_shallow"}, Scope::only_files, {{t + "/locked", EACCES}}},
        {{t + "/locked", true, "contents_deep"}, Scope::files_and_folders, {{t + "/locked", EACCES}}},
        {{t + "/locked", true, "rename"}, Scope::only_files, {{t + "/locked", EACCES}}},
        {{t + "/locked", true, "rename"}, Scope::only_folders, {}},  // not listed: nothing to say
        {{d, true, "contents_deep"}, Scope::only_files, {{d + "/s/closed", EACCES}}},
        {{d, true, "contents_shallow"}, Scope::only_files, {}},  // closed lies deeper
        {{tmp / "gone", true, "contents_deep"}, Scope::only_files, {{tmp / "gone", ENOENT}}},
        {{t + "/solo", true, "contents_shallow"}, Scope::only_files, {{t + "/solo", ENOTDIR}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.item.path + " " + c.item.mode);
      U unread;
      items::build_targets({c.item}, {}, c.scope, &unread);
      EXPECT_EQ(unread, c.unread);
    }

    // Apply All's counts: the writable folder's file is renamed, the locked
    // folder is an error with a line that names it.
    U unread;
    const auto targets = items::build_targets(
        {{t + "/locked", true, "contents_shallow"}, {d, true, "contents_shallow"}}, {}, Scope::only_files, &unread);
    auto plan = items::make_plan(targets, kAll, prefix("new_"));
    std::ostringstream out;
    auto r = items::apply_pairs(std::move(plan.pairs), {false, false, &out});
    items::add_unread_folders(r, unread, &out);
    EXPECT_EQ(items::summary_text(r), "Total: 2\nRenamed: 1\nErrors: 1");
    ASSERT_EQ(r.error_lines.size(), 1u);
    EXPECT_EQ(r.error_lines[0], "Error: cannot read the folder \"" + t + "/locked\": Permission denied");
    EXPECT_EQ(out.str(), r.error_lines[0] + "\n");
    EXPECT_TRUE(exists(d + "/new_f1"));
  }));
  ::chmod((t + "/locked").c_str(), 0755);
  ::chmod((d + "/s/closed").c_str(), 0755);
}

// ---------------------------------------------------------------- path texts

TEST(PathTexts, DepthCountsNormalisedComponentsOnly) {
  const std::pair<const char*, int> cases[] = {
      {"/a/b/c", 3}, {"/a//b/./c/", 3}, {"/a/b/../c", 2}, {"a\\b\\c", 1}, {"/", 0}, {"/../..", 0}, {"", 0},
  };
  for (const auto& [path, depth] : cases) EXPECT_EQ(items::path_depth(path), depth) << path;

  std::vector<RenameTarget> ts = {{"/x/a", true}, {"/x//a/./b", false}, {"/x/c", false}, {"/x/a/b/c", false}};
  items::sort_deepest_first(ts);
  EXPECT_EQ(ts, (std::vector<RenameTarget>{
                    {"/x/a/b/c", false}, {"/x//a/./b", false}, {"/x/a", true}, {"/x/c", false}}));
}

TEST(PathTexts, SplittingPathsAndNames) {
  struct P {
    const char* path;
    const char* folder;
    const char* name;
  };
  for (const P& c : {P{"/a/b.txt", "/a", "b.txt"}, P{"/a", "/", "a"}, P{"/a/b/", "/a", "b"}, P{"a//b", "a", "b"},
                     P{"rel", "", "rel"}}) {
    const auto parts = items::split_path(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
  }
  struct N {
    const char* name;
    const char* stem;
    const char* ext;
  };
  for (const N& c : {N{"archive.tar.gz", "archive.tar", ".gz"}, N{"README", "README", ""}, N{".env", ".env", ""},
                     N{"..x", "..x", ""}, N{"name.", "name", "."}, N{"a\\b.c", "a\\b", ".c"}}) {
    const auto parts = items::split_name(c.name);
    EXPECT_EQ(parts.stem, c.stem) << c.name;
    EXPECT_EQ(parts.ext, c.ext) << c.name;
  }
  EXPECT_EQ(items::lexical_key("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(items::lexical_key("/a/b"), "/a/b");
  EXPECT_EQ(items::lexical_key("../x/./y"), "../x/y");
}

// ---------------------------------------------------------------- preview

struct Folder : ::testing::Test {
  TempDir tmp;
  std::string d = tmp / "d";
  void SetUp() override { mkdir_in(d); }
  void files(std::initializer_list<const char*> names) {
    for (const char* n : names) write(d + "/" + n, n);
  }
  std::set<std::string> listing() const { return testing_support::list_dir(d); }
};

TEST_F(Folder, PreviewShowsTheRulesNamesUnnumberedDeepestFirst) {
  files({"a.txt", "b.txt", "keep.txt", "taken.txt", "skip.txt"});
  mkdir_in(d + "/sub");
  write(d + "/sub/x.txt");
  std::vector<RenameTarget> ts = files_in(d, {"a.txt", "b.txt", "keep.txt", "skip.txt", "sub/x.txt", "a.txt"});
  const auto data = items::preview_data(
      ts, [&](const std::string& p) { return p != d + "/skip.txt"; },
      rename_names({{"a.txt", "same.txt"}, {"b.txt", "same.txt"}, {"x.txt", "taken.txt"}}));
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data.pairs, (std::vector<RenamePair>{{d + "/sub/x.txt", d + "/sub/taken.txt", ""},
                                                 {d + "/a.txt", d + "/same.txt", ""},
                                                 {d + "/b.txt", d + "/same.txt", ""},
                                                 {d + "/keep.txt", d + "/keep.txt", ""}}));
  EXPECT_EQ(listing().size(), 6u);  // nothing on disk changed
}

TEST_F(Folder, ThrowingCallbacks) {
  files({"a.txt", "b.txt"});
  const auto ts = files_in(d, {"a.txt", "b.txt"});
  // A rule that throws keeps the name.
  const items::NameFn flaky = [](std::string_view stem, std::string_view ext, const std::string&) -> std::string {
    if (stem == "a") throw std::runtime_error("rule broke");
    return "new" + std::string(ext);
  };
  EXPECT_EQ(items::preview_data(ts, kAll, flaky).pairs,
            (std::vector<RenamePair>{{d + "/a.txt", d + "/a.txt", ""}, {d + "/b.txt", d + "/new.txt", ""}}));
  // A predicate that throws is an error result for the preview and the plan alike.
  const items::PredicateFn bad = [&](const std::string& p) -> bool {
    if (p == d + "/b.txt") throw std::runtime_error("filter broke");
    return true;
  };
  const auto data = items::preview_data(ts, bad, prefix("x"));
  EXPECT_FALSE(data.ok());
  EXPECT_TRUE(data.pairs.empty());
  EXPECT_NE(data.error.find("filter broke"), std::string::npos) << data.error;
  const auto plan = items::make_plan(ts, bad, prefix("x"));
  EXPECT_FALSE(plan.ok());
  EXPECT_TRUE(plan.pairs.empty());
  EXPECT_NE(plan.error.find(d + "/b.txt"), std::string::npos) << plan.error;
  EXPECT_EQ(items::apply_pairs(plan.pairs).total, 0);
  EXPECT_EQ(listing(), (std::set<std::string>{"a.txt", "b.txt"}));
}

// ---------------------------------------------------------------- plan

TEST_F(Folder, NumberingTable) {
  struct Case {
    const char* what;
    std::vector<const char*> on_disk;
    std::vector<std::string> targets;
    std::map<std::string, std::string> rules;
    std::vector<std::pair<std::string, std::string>> expected;  // names (old, new) in plan order
    size_t conflicts;
  };
  const Case cases[] = {
      {"same new name", {"a.txt", "b.txt"}, {"a.txt", "b.txt"}, {{"a.txt", "c.txt"}, {"b.txt", "c.txt"}},
       {{"a.txt", "c.txt"}, {"b.txt", "c(1).txt"}}, 1},
      {"taken on disk, and (1) too", {"p.jpg", "photo.jpg", "photo(1).jpg"}, {"p.jpg"}, {{"p.jpg", "photo.jpg"}},
       {{"p.jpg", "photo(2).jpg"}}, 1},
      {"no extension", {"x", "README"}, {"x"}, {{"x", "README"}}, {{"x", "README(1)"}}, 1},
      {"dot file", {"x", ".env"}, {"x"}, {{"x", ".env"}}, {{"x", ".env(1)"}}, 1},
      {"several dots", {"x", "archive.tar.gz"}, {"x"}, {{"x", "archive.tar.gz"}}, {{"x", "archive.tar(1).gz"}}, 1},
      {"swap", {"a", "b"}, {"a", "b"}, {{"a", "b"}, {"b", "a"}}, {{"a", "b(1)"}, {"b", "a(1)"}}, 2},
      {"chain", {"a", "b"}, {"a", "b"}, {{"a", "b"}, {"b", "c"}}, {{"a", "b(1)"}, {"b", "c"}}, 1},
      {"unchanged is not numbered", {"a", "b"}, {"a", "b"}, {{"b", "a"}}, {{"a", "a"}, {"b", "a(1)"}}, 1},
      {"listed twice, planned once", {"a"}, {"a", "a"}, {{"a", "z"}}, {{"a", "z"}}, 0},
      {"numbering lands on its own name", {"x.txt", "x(1).txt"}, {"x(1).txt"}, {{"x(1).txt", "x.txt"}},
       {{"x(1).txt", "x(1).txt"}}, 1},
      // The counter for x.txt has passed x(1).txt for p; it is still free for itself.
      {"own name passed over for another target", {"x.txt", "x(1).txt", "x(2).txt", "p.txt"}, {"p.txt", "x(1).txt"},
       {{"p.txt", "x.txt"}, {"x(1).txt", "x.txt"}}, {{"p.txt", "x(3).txt"}, {"x(1).txt", "x(1).txt"}}, 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* n : c.on_disk) write(dir / n, n);
    const auto plan = items::make_plan(files_in(dir.path(), c.targets), kAll, rename_names(c.rules));
    ASSERT_TRUE(plan.ok()) << c.what;
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& p : plan.pairs) {
      got.emplace_back(items::split_path(p.before).name, items::split_path(p.after).name);
      EXPECT_EQ(items::split_path(p.after).folder, dir.path()) << c.what;
    }
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(plan.conflicts.size(), c.conflicts) << c.what;
  }
}

TEST_F(Folder, ConflictQuestionText) {
  files({"a.txt", "b.txt"});
  auto plan = items::make_plan(files_in(d, {"a.txt", "b.txt"}), kAll, all_to("same.txt"));
  ASSERT_EQ(plan.conflicts, (std::vector<items::Conflict>{{d + "/b.txt", d + "/same.txt", d + "/same(1).txt"}}));
  EXPECT_EQ(items::conflict_question(plan.conflicts),
            "1 name conflict(s) found. They will be auto-numbered:\n\n"
            "  b.txt \u2192 same(1).txt (was same.txt)\n\nContinue with renaming?");

  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("f" + std::to_string(i));
  plan = items::make_plan(files_in(d, names), kAll, all_to("n"));
  ASSERT_EQ(plan.conflicts.size(), 11u);
  const std::string q = items::conflict_question(plan.conflicts);
  EXPECT_EQ(q.rfind("11 name conflict(s) found.", 0), 0u) << q;
  EXPECT_NE(q.find("  f10 \u2192 n(10) (was n)\n  \u2026 and 1 more\n\nContinue with renaming?"), std::string::npos)
      << q;
  EXPECT_EQ(q.find("f11 "), std::string::npos) << q;
}

TEST_F(Folder, ManyTargetsWithOneNewNameGetDistinctNumbers) {
  files({"same", "same(7)"});
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back("f" + std::to_string(i));
    write(d + "/" + names.back());
  }
  const auto plan = items::make_plan(files_in(d, names), kAll, all_to("same"));
  ASSERT_EQ(plan.pairs.size(), 2000u);
  std::set<std::string> chosen;
  for (const auto& p : plan.pairs) chosen.insert(p.after);
  EXPECT_EQ(chosen.size(), 2000u);
  EXPECT_EQ(chosen.count(d + "/same"), 0u);
  EXPECT_EQ(chosen.count(d + "/same(7)"), 0u);
  EXPECT_EQ(plan.pairs[0].after, d + "/same(1)");
  EXPECT_EQ(plan.pairs[6].after, d + "/same(8)");
  EXPECT_EQ(plan.pairs.back().after, d + "/same(2001)");
}

// The names and the disk checks are worked out on several threads; the claims
// and the numbering stay in run order, so the plan is the one a single thread makes.
TEST_F(Folder, PlanOnSeveralThreadsEqualsTheSerialPlan) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    names.push_back("f" + std::to_string(i) + ".txt");
    write(d + "/" + names.back());
  }
  files({"g7.txt", "shared(2).txt"});
  // Every tenth name meets another target's new name or an entry on disk.
  const items::NameFn rules = [](std::string_view stem, std::string_view ext, const std::string&) {
    const int n = std::stoi(std::string(stem.substr(1)));
    if (n % 10 == 0) return std::string("shared") + std::string(ext);
    return "g" + std::to_string(n) + std::string(ext);
  };
  auto targets = files_in(d, names);
  // A path listed twice, once in another spelling: planned once.
  targets.push_back(targets[5]);
  targets.push_back({d + "/./" + names[6], false});
  items::PlanOptions serial;
  serial.threads = 1;
  const auto one = items::make_plan(targets, kAll, rules, items::probe_entry, serial);
  ASSERT_EQ(one.pairs.size(), 3000u);
  for (unsigned threads : {2u, 8u}) {
    items::PlanOptions shared;
    shared.threads = threads;
    const auto many = items::make_plan(targets, kAll, rules, items::probe_entry, shared);
    EXPECT_EQ(many.pairs, one.pairs) << threads;
    EXPECT_EQ(many.conflicts, one.conflicts) << threads;
    // Handed over, the targets' paths go into the pairs: the same plan.
    auto handed = targets;
    const auto moved = items::make_plan(std::move(handed), kAll, rules, items::probe_entry, shared);
    EXPECT_EQ(moved.pairs, one.pairs) << threads;
    EXPECT_EQ(moved.conflicts, one.conflicts) << threads;
    EXPECT_EQ(items::preview_data(targets, kAll, rules, shared).pairs,
              items::preview_data(targets, kAll, rules, serial).pairs)
        << threads;
  }
  EXPECT_EQ(one.conflicts.size(), 300u);  // 299 after the first "shared", and g7 taken on disk
}

// A plan remade for new rules from a plan made for others over the same
// targets is the plan the new rules get from scratch: names that now meet or
// no longer meet, names now unchanged or refused, targets the predicate
// leaves out, a path listed twice.
TEST_F(Folder, PlanRemadeForNewRulesEqualsAFreshPlan) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) {
    names.push_back("f" + std::to_string(i) + ".txt");
    write(d + "/" + names.back());
  }
  files({"g7.txt", "shared(1).txt", "skip.txt"});
  names.push_back("skip.txt");
  const items::PredicateFn not_skip = [](const std::string& path) { return path.find("skip") == std::string::npos; };
  // Every `every`th name meets the others at one name; the rest get `prefix`
  // and their number; every 50th stays as it is, every 77th is refused.
  const auto rules = [](int every, const std::string& prefix) -> items::NameFn {
    return [=](std::string_view stem, std::string_view ext, const std::string&) {
      const int n = std::stoi(std::string(stem.substr(1)));
      if (n % 77 == 0) return std::string("a/b");
      if (n % 50 == 0) return std::string(stem) + std::string(ext);
      if (n % every == 0) return std::string("shared") + std::string(ext);
      return prefix + std::to_string(n) + std::string(ext);
    };
  };
  auto targets = files_in(d, names);
  targets.push_back(targets[5]);
  struct Case {
    const char* what;
    items::NameFn before, after;
  };
  const std::vector<Case> cases = {
      {"other names", rules(10, "g"), rules(7, "h")},
      {"the same names", rules(10, "g"), rules(10, "g")},
      {"no name meets another any more", rules(10, "g"), rules(1000, "g")},
      {"everything unchanged", [](std::string_view s, std::string_view e, const std::string&) {
         return std::string(s) + std::string(e);
       }, rules(3, "g")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned threads : {1u, 8u}) {
      items::PlanOptions options;
      options.threads = threads;
      const auto fresh = items::make_plan(targets, not_skip, c.after, items::probe_entry, options);
      auto earlier = items::make_plan(targets, not_skip, c.before, items::probe_entry, options);
      ASSERT_TRUE(earlier.ok());
      const auto remade = items::remake_plan(std::move(earlier), c.after, items::probe_entry, options);
      EXPECT_EQ(remade.pairs, fresh.pairs) << threads;
      EXPECT_EQ(remade.conflicts, fresh.conflicts) << threads;
      EXPECT_EQ(remade.pairs.size(), 600u);
    }
  }
  // A predicate that throws fails the remade plan as it fails a fresh one.
  const items::PredicateFn throws_on_f3 = [](const std::string& path) {
    if (path.ends_with("/f3.txt")) throw std::runtime_error("bad");
    return true;
  };
  const auto fresh = items::make_plan(targets, throws_on_f3, rules(7, "h"));
  ASSERT_FALSE(fresh.ok());
  const auto remade = items::remake_plan(items::make_plan(targets, throws_on_f3, rules(10, "g")), rules(7, "h"));
  EXPECT_EQ(remade.error, fresh.error);
  EXPECT_TRUE(remade.pairs.empty());
}

// A folder read for a run is kept, and read again only once it changed.
TEST_F(Folder, ListingCacheReadsAFolderAgainOnlyWhenItChanged) {
  files({"a"});
  {
    // Just read: times this fresh are not trusted, so the folder is read again.
    platform::ListingCache fresh;
    const auto first = fresh.get(d);
    ASSERT_TRUE(first->ok);
    EXPECT_EQ(first->entries.size(), 1u);
    EXPECT_NE(fresh.get(d), first);
  }
  // Trusted at once: kept while the folder's times stay.
  platform::ListingCache cache(std::chrono::seconds(-10));
  const auto settled = cache.get(d);
  EXPECT_EQ(cache.get(d), settled);
  EXPECT_EQ(cache.reads(), 1u);
  // A new entry moves the folder's times (past the clock's coarse tick): the change is seen.
  ::usleep(50'000);
  files({"b"});
  const auto after = cache.get(d);
  EXPECT_EQ(after->entries.size(), 2u);
  cache.trim(std::chrono::seconds(0));
  EXPECT_EQ(cache.size(), 0u);
}

// A folder that ignores case: "B.txt" is another spelling of "b.txt".
TEST_F(Folder, AnotherSpellingOfTheOwnEntryIsFree) {
  files({"b.txt", "other.txt"});
  // Names on disk are lower case; the probe finds them under any case.
  const items::EntryProbe folded = [](const std::string& p) {
    std::string lower = p;
    for (size_t i = p.rfind('/') + 1; i < lower.size(); ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
    return items::probe_entry(lower);
  };
  const auto plan = items::make_plan(files_in(d, {"b.txt"}), kAll, all_to("B.txt"), folded);
  EXPECT_EQ(plan.pairs, (std::vector<RenamePair>{{d + "/b.txt", d + "/B.txt", ""}}));
  EXPECT_TRUE(plan.conflicts.empty());
  // Someone else's entry under that spelling is taken.
  const auto other = items::make_plan(files_in(d, {"b.txt"}), kAll, all_to("OTHER.txt"), folded);
  EXPECT_EQ(other.pairs[0].after, d + "/OTHER(1).txt");
  // A second hard link is a different name for the same data, never a spelling.
  ASSERT_EQ(::link((d + "/other.txt").c_str(), (d + "/hard.txt").c_str()), 0);
  const auto hard = items::make_plan(files_in(d, {"hard.txt"}), kAll, all_to("other.txt"));
  EXPECT_EQ(hard.pairs[0].after, d + "/other(1).txt");
}

TEST_F(Folder, BadNewNamesAreRefusedBeforeTheDiskIsTouched) {
  struct Case {
    std::string name;
    const char* reason;
  };
  const Case cases[] = {
      {"", "empty"},
      {".", "not allowed"},
      {"..", "not allowed"},
      {"sub/x", "\"/\""},
      {"../escape", "\"/\""},
      {std::string("a\0b", 3), "NUL"},
      {std::string(256, 'n'), "255 bytes"},
  };
  mkdir_in(d + "/sub");
  for (const Case& c : cases) {
    files({"a.txt"});
    const auto plan = items::make_plan(files_in(d, {"a.txt"}), kAll, all_to(c.name));
    ASSERT_EQ(plan.pairs.size(), 1u);
    EXPECT_NE(plan.pairs[0].problem.find(c.reason), std::string::npos) << plan.pairs[0].problem;
    EXPECT_TRUE(plan.conflicts.empty());
    std::ostringstream out;
    const auto r = items::apply_pairs(plan.pairs, {false, false, &out});
    EXPECT_EQ(r.total, 1);
    EXPECT_EQ(r.errors, 1);
    ASSERT_EQ(r.error_lines.size(), 1u);
    EXPECT_EQ(r.error_lines[0].rfind("Error: cannot rename \"" + d + "/a.txt\"", 0), 0u) << r.error_lines[0];
    EXPECT_EQ(out.str(), r.error_lines[0] + "\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"a.txt", "sub"})) << "for " << c.reason;
    EXPECT_TRUE(testing_support::list_dir(d + "/sub").empty());
  }
  // 255 bytes is still a name; and a pair from elsewhere that leaves its folder is refused too.
  files({"a.txt"});
  EXPECT_TRUE(items::make_plan(files_in(d, {"a.txt"}), kAll, all_to(std::string(255, 'n'))).pairs[0].problem.empty());
  const auto r = items::apply_pairs({{d + "/a.txt", d + "/sub/a.txt", ""}, {d + "/a.txt", tmp / "a.txt", ""}});
  EXPECT_EQ(r.errors, 2);
  EXPECT_TRUE(exists(d + "/a.txt"));
}

// ---------------------------------------------------------------- moves

TEST_F(Folder, AnEntryThatAppearsAfterPlanningIsNeverReplaced) {
  files({"a", "b", "c"});
  const auto plan = items::make_plan(files_in(d, {"a", "b", "c"}), kAll, prefix("new-"));
  ASSERT_TRUE(plan.conflicts.empty());
  write(d + "/new-b", "someone else's");
  std::ostringstream out;
  auto r = items::apply_pairs(plan.pairs, {false, false, &out});
  EXPECT_EQ(r.total, 3);
  EXPECT_EQ(r.renamed, 2);
  EXPECT_EQ(r.errors, 1);
  EXPECT_EQ(testing_support::read_all(d + "/new-b"), "someone else's");
  EXPECT_EQ(testing_support::read_all(d + "/b"), "b");
  ASSERT_EQ(r.error_lines.size(), 1u);
  EXPECT_EQ(r.error_lines[0].rfind("Error: ", 0), 0u);
  EXPECT_NE(r.error_lines[0].find(d + "/new-b"), std::string::npos) << r.error_lines[0];
  EXPECT_EQ(items::status_text(r), "Done: 2 renamed, 1 errors");
  EXPECT_EQ(items::summary_text(r), "Total: 3\nRenamed: 2\nErrors: 1");
  EXPECT_EQ(items::preview_apply_text(r), "OK: 2  Errors: 1");
  auto entry = r.take_history_entry();
  ASSERT_TRUE(entry.has_value());
  const auto* batch = std::get_if<history::RenameBatchOperation>(&*entry);
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->ops.size(), 2u);
  EXPECT_EQ(batch->ops[0].old_path, d + "/a");
  EXPECT_EQ(batch->ops[1].new_path, d + "/new-c");
  EXPECT_TRUE(r.ops.empty());
}

// A new name the run will refuse is shown as the rules made it, never as the
// last component of the path it would make, and is not counted as a rename.
TEST_F(Folder, RefusedNamesAreShownAsComputedAndNotCountedAsRenames) {
  files({"2024-no_extension", "b.txt", "c.txt"});
  // Remove over the whole stem of a name without an extension: an empty name.
  changes::ChangeRule whole_stem;
  whole_stem.type = "Remove";
  whole_stem.mode = "slice";
  whole_stem.start = 0;
  whole_stem.end = 99999;
  changes::ChangeRule slash;
  slash.type = "Add";
  slash.mode = "position";
  slash.position = "start";
  slash.text = "a/";
  const auto rules = [](std::vector<changes::ChangeRule> list) -> items::NameFn {
    return [list](std::string_view stem, std::string_view ext, const std::string& path) {
      return changes::apply_all(list, stem, ext, path);
    };
  };
  const std::string nul("x\0y", 3), long_name(256, 'n');
  const struct {
    const char* name;
    items::NameFn rename;
    std::string shown;  // new_name_of
    bool refused;
  } cases[] = {
      {"2024-no_extension", rules({whole_stem}), "", true},
      {"b.txt", rules({slash}), "a/b.txt", true},
      {"b.txt", all_to(".."), "..", true},
      {"b.txt", all_to("."), ".", true},
      {"b.txt", all_to(nul), nul, true},
      {"b.txt", all_to(long_name), long_name, true},
      {"b.txt", all_to("fine.txt"), "fine.txt", false},
      {"c.txt", all_to("c.txt"), "c.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = items::preview_data(files_in(d, {c.name}), kAll, c.rename);
    ASSERT_EQ(data.pairs.size(), 1u);
    const RenamePair& p = data.pairs[0];
    EXPECT_EQ(!p.problem.empty(), c.refused) << p.problem;
    EXPECT_EQ(items::new_name_of(p), c.shown);
    const auto counts = items::count_changes(data.pairs);
    EXPECT_EQ(counts.refused, c.refused ? 1u : 0u);
    EXPECT_EQ(counts.changed, !c.refused && p.changed() ? 1u : 0u);
    EXPECT_EQ(counts.unchanged, p.changed() ? 0u : 1u);
  }
}

TEST(ErrorReasons, TheFirstTenLinesAndHowManyMore) {
  std::vector<std::string> lines;
  EXPECT_EQ(items::error_reasons(lines), "");
  for (int i = 1; i <= 3; ++i) lines.push_back("Error: " + std::to_string(i));
  EXPECT_EQ(items::error_reasons(lines), "Error: 1\nError: 2\nError: 3");
  for (int i = 4; i <= 12; ++i) lines.push_back("Error: " + std::to_string(i));
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "Error: " + std::to_string(i) + "\n";
  EXPECT_EQ(items::error_reasons(lines), ten + "\u2026 and 2 more");
  lines.resize(10);
  EXPECT_EQ(items::error_reasons(lines), ten.substr(0, ten.size() - 1));
}

TEST_F(Folder, HistoryEntryIsOneOperationOrNothing) {
  files({"a", "b"});
  // Exactly one move succeeds: the operation itself.
  auto r = items::apply_pairs({{d + "/a", d + "/x", ""}, {d + "/gone", d + "/y", ""}, {d + "/b", d + "/b", ""}});
  EXPECT_EQ(r.total, 2);
  EXPECT_EQ(r.renamed, 1);
  auto entry = r.take_history_entry();
  ASSERT_TRUE(entry && std::holds_alternative<history::RenameOperation>(*entry));
  EXPECT_EQ(std::get<history::RenameOperation>(*entry).new_path, d + "/x");
  // All fail: nothing to push. The preview's apply keeps the refusals' lines
  // for its box but does not write them to the output log.
  std::ostringstream out;
  r = items::apply_pairs({{d + "/gone", d + "/y", ""}, {d + "/x", d + "/b", ""}}, {false, true, &out});
  EXPECT_EQ(items::status_text(r), "Done: 0 renamed, 2 errors");
  ASSERT_EQ(r.error_lines.size(), 2u);
  EXPECT_NE(r.error_lines[0].find("does not exist"), std::string::npos) << r.error_lines[0];
  EXPECT_NE(r.error_lines[1].find("the target already exists"), std::string::npos) << r.error_lines[1];
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(r.take_history_entry().has_value());
  // Nothing changed: no entry, "OK: 0".
  r = items::apply_pairs({{d + "/x", d + "/x", ""}});
  EXPECT_EQ(r.total, 0);
  EXPECT_EQ(items::preview_apply_text(r), "OK: 0");
  EXPECT_FALSE(r.take_history_entry().has_value());
}

// A case-only rename on a folder that ignores case, applied, undone and redone:
// apply_pairs and the history's undo and redo all move through the one rename
// function, which takes the entry through a temporary name every time.
TEST_F(Folder, ACaseOnlyRenameIsAppliedUndoneAndRedone) {
  testing_support::CaseFoldingFolder folder(d);
  folder.create("photo.jpg", "p");
  folder.create("b.txt", "b");
  // The plan sees the new spelling as the entry's own name, not as taken.
  const items::EntryProbe probe = [&](const std::string& p) {
    return platform::probe_entry(p == d + "/Photo.JPG" ? d + "/photo.jpg" : p);
  };
  auto plan = items::make_plan(files_in(d, {"photo.jpg", "b.txt"}), kAll,
                               [](std::string_view stem, std::string_view ext, const std::string&) {
                                 return stem == "photo" ? "Photo.JPG" : std::string(stem) + std::string(ext);
                               },
                               probe);
  ASSERT_EQ(plan.pairs.size(), 2u);
  EXPECT_TRUE(plan.conflicts.empty());

  items::ApplyResult r = items::apply_pairs(std::move(plan.pairs));
  EXPECT_EQ(r.renamed, 1);
  EXPECT_EQ(r.errors, 0) << items::error_reasons(r.error_lines);
  EXPECT_EQ(folder.spelling("photo.jpg"), "Photo.JPG");
  EXPECT_EQ(folder.moves.size(), 3u) << "refused as itself, to a temporary name, to the new spelling";
  history::UndoManager um;
  auto entry = r.take_history_entry();
  ASSERT_TRUE(entry);
  um.push(std::move(*entry));

  folder.moves.clear();
  const history::HistoryStep undone = um.undo();
  EXPECT_EQ(undone.done, 1);
  EXPECT_TRUE(undone.ok());
  EXPECT_EQ(folder.spelling("photo.jpg"), "photo.jpg");
  EXPECT_EQ(folder.moves.size(), 3u);

  folder.moves.clear();
  const history::HistoryStep redone = um.redo();
  EXPECT_EQ(redone.done, 1);
  EXPECT_EQ(folder.spelling("photo.jpg"), "Photo.JPG");
  EXPECT_EQ(folder.moves.size(), 3u);
  EXPECT_EQ(testing_support::read_all(d + "/photo.jpg"), "p");
  EXPECT_EQ(folder.spelling("b.txt"), "b.txt");
}

TEST_F(Folder, TheSecondOccurrenceOfAPathInPreviewPairsFails) {
  files({"a"});
  const auto data = items::preview_data(files_in(d, {"a"}), kAll, all_to("z"));
  std::vector<RenamePair> twice = data.pairs;
  twice.push_back({d + "/a", d + "/z(1)", ""});
  const auto r = items::apply_pairs(twice);
  EXPECT_EQ(r.renamed, 1);
  EXPECT_EQ(r.errors, 1);
  EXPECT_EQ(listing(), (std::set<std::string>{"z"}));
}

// The whole run: a folder item in "rename" mode under "files and folders" is
// renamed together with everything inside it, inner entries first; undo puts
// every entry back.
TEST_F(Folder, RenameModeFolderWithAllItsContents) {
  mkdir_in(d + "/top");
  write(d + "/top/f.txt", "1");
  mkdir_in(d + "/top/s");
  write(d + "/top/s/g.txt", "2");
  mkdir_in(d + "/top/s/t");
  write(d + "/top/s/t/h", "3");
  const std::vector<SelectedItem> list = {{d + "/top", true, "rename"}};
  const auto targets = items::build_targets(list, {}, Scope::files_and_folders);
  ASSERT_EQ(targets.size(), 6u);
  auto plan = items::make_plan(targets, kAll, prefix("r_"));
  ASSERT_TRUE(plan.ok());
  EXPECT_TRUE(plan.conflicts.empty());
  auto r = items::apply_pairs(plan.pairs);
  EXPECT_EQ(r.errors, 0) << (r.error_lines.empty() ? "" : r.error_lines[0]);
  EXPECT_EQ(r.renamed, 6);
  EXPECT_EQ(testing_support::read_all(d + "/r_top/r_s/r_t/r_h"), "3");
  EXPECT_EQ(testing_support::read_all(d + "/r_top/r_s/r_g.txt"), "2");
  EXPECT_EQ(testing_support::read_all(d + "/r_top/r_f.txt"), "1");
  EXPECT_EQ(listing(), (std::set<std::string>{"r_top"}));

  history::UndoManager um;
  um.push(*r.take_history_entry());
  const auto step = um.undo();
  EXPECT_EQ(step.done, 6);
  EXPECT_EQ(testing_support::read_all(d + "/top/s/t/h"), "3");
}

// Depth is counted on the normalised path: "d/././top" is shallower than
// "d/top/f.txt" although it has more separators, so the file moves first.
TEST_F(Folder, DeepestFirstCountsComponentsNotSeparators) {
  mkdir_in(d + "/top");
  write(d + "/top/f.txt");
  const std::vector<RenameTarget> ts = {{d + "/././top", true}, {d + "/top/f.txt", false}};
  auto r = items::apply_pairs(items::make_plan(ts, kAll, prefix("r_")).pairs);
  EXPECT_EQ(r.renamed, 2);
  EXPECT_EQ(r.errors, 0) << (r.error_lines.empty() ? "" : r.error_lines[0]);
  EXPECT_EQ(testing_support::list_dir(d + "/r_top"), (std::set<std::string>{"r_f.txt"}));
}

// A read-only folder halfway through the run: its entries fail, the rest are
// renamed, and nothing in it changes.
TEST_F(Folder, MidwayFailureInAReadOnlyFolder) {
  mkdir_in(d + "/a");
  mkdir_in(d + "/ro");
  mkdir_in(d + "/z");
  for (const char* f : {"a/1", "ro/2", "ro/3", "z/4"}) write(d + "/" + f, f);
  const std::string dir = d;
  EXPECT_TRUE(testing_support::run_unprivileged(tmp.path(), [dir] {
    ASSERT_EQ(::chmod((dir + "/ro").c_str(), 0555), 0);
    const auto targets = items::build_targets({{dir, true, "contents_deep"}}, {}, Scope::only_files);
    const auto plan = items::make_plan(targets, kAll, prefix("n"));
    auto r = items::apply_pairs(plan.pairs);
    EXPECT_EQ(r.total, 4);
    EXPECT_EQ(r.renamed, 2);
    EXPECT_EQ(r.errors, 2);
    EXPECT_EQ(r.error_lines.size(), 2u);
    EXPECT_EQ(testing_support::list_dir(dir + "/ro"), (std::set<std::string>{"2", "3"}));
    EXPECT_EQ(testing_support::list_dir(dir + "/a"), (std::set<std::string>{"n1"}));
    EXPECT_EQ(testing_support::list_dir(dir + "/z"), (std::set<std::string>{"n4"}));
    auto entry = r.take_history_entry();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(std::get<history::RenameBatchOperation>(*entry).ops.size(), 2u);
    ::chmod((dir + "/ro").c_str(), 0755);
  }));
}

// ---------------------------------------------------------------- big runs
//
// Runs with a few hundred moves in many folders, so that apply_pairs shares
// their levels out between threads (when the machine has more than one). The
// expected results are those of moving the pairs one after another.

std::vector<std::pair<std::string, std::string>> op_paths(const std::vector<history::RenameOperation>& ops) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& op : ops) out.emplace_back(op.old_path, op.new_path);
  return out;
}

// top/ with 8 folders of 40 folders of 2 files (969 entries), renamed in
// "rename" mode with everything inside it: two levels of the plan, 320
// folders and 640 files, are big enough to be shared out, and each folder is
// renamed only after its contents.
TEST_F(Folder, ATreeOfManyFoldersIsRenamedWithAllItsContents) {
  const std::string top = d + "/top";
  mkdir_in(top);
  std::vector<std::string> files;  // relative to d
  char name[32];
  for (int a = 0; a < 8; ++a) {
    std::snprintf(name, sizeof name, "top/a%d", a);
    const std::string dir_a = name;
    mkdir_in(d + "/" + dir_a);
    for (int b = 0; b < 40; ++b) {
      std::snprintf(name, sizeof name, "/b%02d", b);
      const std::string dir_b = dir_a + name;
      mkdir_in(d + "/" + dir_b);
      for (const char* f : {"/f0.txt", "/f1.txt"}) {
        files.push_back(dir_b + f);
        write(d + "/" + files.back(), files.back());
      }
    }
  }
  auto plan = items::make_plan(items::build_targets({{top, true, "rename"}}, {}, Scope::files_and_folders), kAll,
                               prefix("r_"));
  ASSERT_TRUE(plan.ok());
  ASSERT_TRUE(plan.conflicts.empty());
  ASSERT_EQ(plan.pairs.size(), 969u);
  std::vector<std::pair<std::string, std::string>> expected;
  std::vector<const char*> texts;  // where each pair's paths are held
  for (const auto& p : plan.pairs) {
    ASSERT_TRUE(p.changed());
    expected.emplace_back(p.before, p.after);
    texts.push_back(p.before.data());
    texts.push_back(p.after.data());
  }

  std::ostringstream out;
  auto r = items::apply_pairs(std::move(plan.pairs), {true, false, &out});
  EXPECT_EQ(r.total, 969);
  EXPECT_EQ(r.renamed, 969);
  EXPECT_EQ(r.errors, 0) << (r.error_lines.empty() ? "" : r.error_lines[0]);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(op_paths(r.ops), expected);
  // The consuming overload hands each pair's texts on instead of copying them.
  for (size_t i = 0; i < r.ops.size() && i < expected.size(); ++i) {
    EXPECT_EQ(static_cast<const void*>(r.ops[i].old_path.data()), texts[2 * i]) << i;
    EXPECT_EQ(static_cast<const void*>(r.ops[i].new_path.data()), texts[2 * i + 1]) << i;
  }
  ASSERT_EQ(r.log.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::make_pair(r.log[i].before, r.log[i].after), expected[i]) << i;
    ASSERT_TRUE(history::LocalTimestamp::parse(r.log[i].time).has_value()) << r.log[i].time;
  }
  for (const std::string& f : files) {
    std::string renamed = d;
    for (size_t at = 0, end; at < f.size(); at = end + 1) {
      end = std::min(f.find('/', at), f.size());
      renamed += "/r_" + f.substr(at, end - at);
    }
    EXPECT_EQ(testing_support::read_all(renamed), f);
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"r_top"}));

  // Undone from the last operation back, the tree is as it was.
  history::UndoManager um;
  um.push(*r.take_history_entry());
  EXPECT_EQ(um.undo().done, 969);
  for (const std::string& f : files) EXPECT_EQ(testing_support::read_all(d + "/" + f), f);
}

// 30 folders of 12 files (or `names`), nNN to be renamed mNN. First come the pairs of f05,
// ending in two that only work one after the other, c2 -> c3 and c1 -> c2,
// the second under another spelling of the folder ("f05/."); then the others
// name by name across the folders (f00/n00, f01/n00, ..., f00/n01, ...), so
// that plan order is not the order of any one folder. Some of the new names
// are taken in several folders, one source is gone and one new name is
// refused.
struct ManyFolders : Folder {
  static constexpr int kFolders = 30;
  static constexpr int kNames = 12;
  int names = kNames;
  std::vector<RenamePair> pairs;
  // Runs are made in subfolders of d, one per call.
  std::string build(const std::string& sub) {
    const std::string root = d + "/" + sub;
    mkdir_in(root);
    pairs.clear();
    char name[32];
    for (int f = 0; f < kFolders; ++f) {
      std::snprintf(name, sizeof name, "/f%02d", f);
      mkdir_in(root + name);
      for (int n = 0; n < names; ++n) {
        std::snprintf(name, sizeof name, "/f%02d/n%02d", f, n);
        write(root + name, name);
      }
    }
    const auto add = [&](int f, int n) {
      std::snprintf(name, sizeof name, "/f%02d/", f);
      const std::string dir = root + name;
      std::snprintf(name, sizeof name, "%02d", n);
      pairs.push_back({dir + "n" + name, dir + "m" + name, ""});
    };
    write(root + "/f05/c1", "c1");
    write(root + "/f05/c2", "c2");
    for (int n = 0; n < names; ++n) add(5, n);
    pairs.push_back({root + "/f05/c2", root + "/f05/c3", ""});
    pairs.push_back({root + "/f05/./c1", root + "/f05/./c2", ""});
    for (int n = 0; n < names; ++n)
      for (int f = 0; f < kFolders; ++f)
        if (f != 5) add(f, n);
    for (const char* taken : {"/f17/m00", "/f03/m05", "/f17/m05", "/f28/m11"}) write(root + taken, "taken");
    ::unlink((root + "/f10/n07").c_str());
    for (RenamePair& p : pairs)
      if (p.before == root + "/f21/n02") {
        p.after = root + "/f21/bad";
        p.problem = "refused new name \"bad\": for this test";
      }
    return root;
  }
};

TEST_F(ManyFolders, FailuresAreCountedInPlanOrderAndNothingIsReplaced) {
  struct Case {
    const char* sub;
    bool quiet_refusals;
    int names;                       // files a folder
    std::vector<std::string> lines;  // a path each error line names, in plan order
    bool fed = false;                // the moves go to a feed as they are made
  };
  const std::vector<std::string> lines = {"/f17/m00", "/f21/n02", "/f03/m05", "/f17/m05", "/f10/n07", "/f28/m11"};
  const Case cases[] = {
      {"loud", false, kNames, lines},
      {"quiet", true, kNames, lines},
      // Enough moves for the operations' room to be made beside the moves.
      {"big", false, 140, lines},
      // With a feed the operations are copies of the pairs, made beside the
      // moves when there are enough of them, and the feed names the moves
      // by pair, after the run too.
      {"fed", false, kNames, lines, true},
      {"big fed", false, 140, lines, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub);
    names = c.names;
    const std::string root = build(c.sub);
    std::vector<std::pair<std::string, std::string>> expected;
    for (const RenamePair& p : pairs) {
      const std::string rel = p.before.substr(root.size());
      if (rel != "/f17/n00" && rel != "/f21/n02" && rel != "/f03/n05" && rel != "/f17/n05" && rel != "/f10/n07" &&
          rel != "/f28/n11")
        expected.emplace_back(p.before, p.after);
    }
    const int total = kFolders * c.names + 2;
    ASSERT_EQ(pairs.size(), static_cast<size_t>(total));

    if (c.fed) {
      // An unchanged pair first: the changed pairs are not where they are in
      // the plan.
      write(root + "/f05/same", "same");
      pairs.insert(pairs.begin(), {root + "/f05/same", root + "/f05/same", ""});
    }
    std::ostringstream out;
    items::MoveFeed feed;
    items::ApplyOptions options{false, c.quiet_refusals, &out};
    if (c.fed) options.feed = &feed;
    auto r = c.fed ? items::apply_pairs(std::vector<RenamePair>(pairs), options)
                   : items::apply_pairs(pairs, options);
    EXPECT_EQ(r.total, total);
    EXPECT_EQ(r.renamed, total - 6);
    EXPECT_EQ(r.errors, 6);
    EXPECT_EQ(op_paths(r.ops), expected);
    ASSERT_EQ(r.error_lines.size(), c.lines.size());
    std::string written;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(r.error_lines[i].rfind("Error: ", 0), 0u) << r.error_lines[i];
      EXPECT_NE(r.error_lines[i].find(root + c.lines[i]), std::string::npos) << r.error_lines[i];
      // Quiet: only the refused name goes to the output log.
      if (!c.quiet_refusals || c.lines[i] == std::string("/f21/n02")) written += r.error_lines[i] + "\n";
    }
    EXPECT_EQ(out.str(), written);

    // Taken names and their would-be sources are as they were; the refused
    // name and the missing source touched nothing.
    for (const char* taken : {"/f17/m00", "/f03/m05", "/f17/m05", "/f28/m11"})
      EXPECT_EQ(testing_support::read_all(root + taken), "taken") << taken;
    for (const char* stayed : {"/f17/n00", "/f03/n05", "/f17/n05", "/f28/n11", "/f21/n02"})
      EXPECT_EQ(testing_support::read_all(root + stayed), stayed) << stayed;
    EXPECT_FALSE(exists(root + "/f21/bad"));
    EXPECT_FALSE(exists(root + "/f10/m07"));
    EXPECT_EQ(testing_support::read_all(root + "/f05/c3"), "c2");
    EXPECT_EQ(testing_support::read_all(root + "/f05/c2"), "c1");
    EXPECT_EQ(testing_support::read_all(root + "/f29/m06"), "/f29/n06");
    EXPECT_EQ(testing_support::list_dir(root + "/f00").size(), static_cast<size_t>(c.names));
    if (!c.fed) continue;

    // One moment for the whole run.
    for (const auto& op : r.ops) ASSERT_EQ(op.timestamp.to_text(), r.ops.front().timestamp.to_text());
    // The run is recorded and its operations gone: the feed still gives
    // every move made, once, each folder's in plan order, and no other.
    r.take_history_entry().reset();
    feed.close();
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> shown, want;
    const auto folder_of = [](const std::string& path) {
      return std::filesystem::path(path).parent_path().lexically_normal().string();
    };
    items::MoveFeed::Batch batch;
    while (feed.take(batch))
      for (const auto& [before, after] : batch.moves())
        shown[folder_of(std::string(before))].emplace_back(before, after);
    for (const auto& [before, after] : expected) want[folder_of(before)].emplace_back(before, after);
    EXPECT_EQ(shown, want);
    EXPECT_TRUE(feed.done());
    EXPECT_NE(feed.take_pairs(), nullptr);
  }
}

// ---------------------------------------------------------------- rename log

TEST(RenameLog, BytesAreAsciiJsonWithIndentTwo) {
  const std::vector<items::RenameLogEntry> entries = {
      {"2024-01-31T14:25:30.000042", "/d/a \"q\" \\b.txt", "/d/\xc3\xa9t\xc3\xa9.txt"},
      {"2024-01-31T14:25:31", "/d/x", "/d/\xf0\x9f\x98\x80 \xe2\x82\xac"},
      // Names that are not UTF-8: every such byte as \udcXX, never as U+FFFD.
      {"2024-01-31T14:25:32.5", "/d/Latin-1 caf\xe9/photo\xff.jpg", "/d/Latin-1 caf\xe9/\xc3\xa9t\xc3\xa9 \xe6\x97.jpg"},
  };
  // The golden file holds the exact bytes, no final line break.
  const std::string golden = testing_support::read_all(RENAME_LOG_GOLDEN);
  EXPECT_EQ(items::rename_log_json(entries), golden);
  // Read back, it names the very same bytes.
  const auto doc = platform::parse_json(golden);
  ASSERT_EQ(doc.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(doc[i]["before"].get<std::string>(), entries[i].before);
    EXPECT_EQ(doc[i]["after"].get<std::string>(), entries[i].after);
  }
}

// A real file whose name is not UTF-8, renamed and logged: the log on disk
// names both paths byte for byte.
TEST_F(Folder, TheLogOnDiskNamesPathsThatAreNotUtf8Exactly) {
  const std::string before = d + "/caf\xe9 \xff.txt", after = d + "/caf\xe9 \xff (new).txt";
  write(before, "x");
  auto r = items::apply_pairs({{before, after, ""}}, {true, false, nullptr});
  ASSERT_EQ(r.renamed, 1);
  EXPECT_EQ(testing_support::read_all(after), "x");
  const auto written = items::write_rename_log(d, r.log);
  ASSERT_TRUE(written.ok) << written.error;
  const std::string text = testing_support::read_all(written.path);
  EXPECT_NE(text.find(R"("before": ")" + d + R"(/caf\udce9 \udcff.txt")"), std::string::npos) << text;
  EXPECT_EQ(text.find("\\ufffd"), std::string::npos) << text;
  const auto doc = platform::parse_json(text);
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0]["before"].get<std::string>(), before);
  EXPECT_EQ(doc[0]["after"].get<std::string>(), after);
}

TEST_F(Folder, LogEntriesFollowTheMoves) {
  files({"a", "b"});
  const auto r = items::apply_pairs({{d + "/a", d + "/x", ""}, {d + "/gone", d + "/y", ""}, {d + "/b", d + "/z", ""}},
                                    {true, true, nullptr});
  ASSERT_EQ(r.log.size(), 2u);
  EXPECT_EQ(r.log[0].before, d + "/a");
  EXPECT_EQ(r.log[1].after, d + "/z");
  for (const auto& e : r.log) {
    const auto ts = history::LocalTimestamp::parse(e.time);
    ASSERT_TRUE(ts.has_value()) << e.time;
    EXPECT_EQ(ts->to_text(), e.time);
  }
}

TEST_F(Folder, LogFilesAreNeverOverwritten) {
  struct tm tm {};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 31;
  tm.tm_hour = 14;
  tm.tm_min = 25;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  const std::vector<items::RenameLogEntry> one = {{"t", "/a", "/b"}};
  write(d + "/rename_log_20240131_142530.json", "older log");

  const auto first = items::write_rename_log(d, one, when);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.path, d + "/rename_log_20240131_142530_1.json");
  const auto second = items::write_rename_log(d, one, when);
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(second.path, d + "/rename_log_20240131_142530_2.json");
  EXPECT_EQ(testing_support::read_all(d + "/rename_log_20240131_142530.json"), "older log");
  EXPECT_EQ(testing_support::read_all(first.path), items::rename_log_json(one));

  const auto failed = items::write_rename_log(tmp / "missing", one, when);
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find("missing"), std::string::npos) << failed.error;
}

}  // namespace

namespace {

// The plan made with every folder watched is the plan made without; a file
// reached through a second name spoils the watch when the rules or the filter
// read the entries' data (a change through the other name reaches no watched
// folder), and not otherwise.
TEST(WatchedPlan, IsThePlanMadeWithoutAndTrustsNoFileWithAnotherName) {
  TempDir tmp;
  const std::string root = tmp.path() + "/t";
  mkdir_in(root);
  mkdir_in(root + "/sub");
  mkdir_in(tmp.path() + "/elsewhere");
  for (const char* f : {"/a_x.txt", "/a_xy.txt", "/b_x.txt", "/sub/c_x.txt"})
    testing_support::write_all(root + f, "x");
  items::ItemList list;
  list.add({root, true, "contents_deep"});
  list.add({tmp.path() + "/elsewhere", true, "contents_shallow"});
  const items::NameFn rename = [](std::string_view stem, std::string_view ext, const std::string&) {
    std::string s(stem);
    if (const size_t at = s.find("_x"); at != std::string::npos) s.replace(at, 2, "_xy");
    return s + std::string(ext);
  };
  const items::RenamePlan plain = items::plan_items(list, Scope::files_and_folders, nullptr, rename);
  for (const bool metadata : {false, true}) {
    SCOPED_TRACE(metadata ? "data read" : "names only");
    auto watch = std::make_shared<platform::FolderWatch>();
    items::PlanOptions options;
    options.listings = std::make_shared<platform::RunListings>(items::watching_reader(watch));
    std::vector<items::UnreadFolder> unread;
    const auto watched =
        items::plan_items_watched(list, Scope::files_and_folders, nullptr, rename, options, *watch, metadata, &unread);
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->pairs, plain.pairs);
    EXPECT_EQ(watched->conflicts, plain.conflicts);
    EXPECT_FALSE(plain.conflicts.empty());
    EXPECT_TRUE(watch->unchanged());
    // The tree, the item folders' parent and every subfolder are watched.
    EXPECT_EQ(watch->watched(), 4u);
  }
  ASSERT_EQ(::link((root + "/b_x.txt").c_str(), (tmp.path() + "/elsewhere/other_name").c_str()), 0);
  for (const bool metadata : {false, true}) {
    SCOPED_TRACE(metadata ? "data read" : "names only");
    auto watch = std::make_shared<platform::FolderWatch>();
    items::PlanOptions options;
    options.listings = std::make_shared<platform::RunListings>(items::watching_reader(watch));
    const auto watched =
        items::plan_items_watched(list, Scope::only_files, nullptr, rename, options, *watch, metadata, nullptr);
    EXPECT_EQ(watched.has_value(), !metadata);
    EXPECT_EQ(watch->unchanged(), !metadata);
  }
  // A link among the targets: the scope test follows it to a file no watch
  // covers (it may become a folder), so a plan under a scope is not trusted.
  testing_support::write_all(tmp.path() + "/elsewhere/far.txt", "f");
  ASSERT_EQ(::symlink((tmp.path() + "/elsewhere/far.txt").c_str(), (root + "/sub/l_x.txt").c_str()), 0);
  for (const Scope scope : {Scope::files_and_folders, Scope::only_files, Scope::only_folders}) {
    SCOPED_TRACE(static_cast<int>(scope));
    auto watch = std::make_shared<platform::FolderWatch>();
    items::PlanOptions options;
    options.listings = std::make_shared<platform::RunListings>(items::watching_reader(watch));
    const auto watched = items::plan_items_watched(list, scope, nullptr, rename, options, *watch, false, nullptr);
    EXPECT_EQ(watched.has_value(), scope == Scope::files_and_folders);
  }
  // The same for an item that is a link.
  ASSERT_EQ(::symlink((tmp.path() + "/elsewhere/far.txt").c_str(), (tmp.path() + "/item_x.txt").c_str()), 0);
  items::ItemList linked;
  linked.add({tmp.path() + "/item_x.txt", false, "rename"});
  for (const Scope scope : {Scope::files_and_folders, Scope::only_files}) {
    auto watch = std::make_shared<platform::FolderWatch>();
    items::PlanOptions options;
    options.listings = std::make_shared<platform::RunListings>(items::watching_reader(watch));
    const auto watched = items::plan_items_watched(linked, scope, nullptr, rename, options, *watch, false, nullptr);
    EXPECT_EQ(watched.has_value(), scope == Scope::files_and_folders) << static_cast<int>(scope);
  }
}

}  // namespace

// The order of the moves, worked out ahead of a press, is the order the press
// would work out: unchanged pairs left out, each folder's depth and folder
// (another spelling of a folder is the same folder), and the run it is given
// to ends as one without it. An order made for other pairs is not used.
TEST(MoveOrder, WorkedOutAheadItMovesAsTheRunWouldWithoutIt) {
  TempDir tmp;
  const auto pairs_in = [&](const std::string& d) {
    mkdir_in(d);
    mkdir_in(d + "/sub");
    for (const char* f : {"/a", "/b", "/sub/c", "/sub/d"}) write(d + f, f);
    return std::vector<items::RenamePair>{{d + "/sub/c", d + "/sub/c2", ""},
                                          {d + "/./sub/d", d + "/./sub/d2", ""},
                                          {d + "/a", d + "/a", ""},
                                          {d + "/gone", d + "/gone2", ""},
                                          {d + "/a", d + "/b", ""},
                                          {d + "/sub", d + "/sub2", ""}};
  };
  const std::string given = tmp / "given", worked = tmp / "worked", other = tmp / "other";
  const auto with_order = pairs_in(given);
  items::MoveOrder order;
  items::order_moves(with_order, 4, order);
  EXPECT_EQ(order.todo, (std::vector<uint32_t>{0, 1, 3, 4, 5}));
  EXPECT_EQ(order.depth[0], order.depth[1]);
  EXPECT_EQ(order.depth[0], order.depth[2] + 1);
  EXPECT_EQ(order.folder_of(with_order, 0), given + "/sub");
  EXPECT_EQ(order.folder_of(with_order, 1), given + "/sub");
  EXPECT_EQ(order.folder_of(with_order, 4), given);

  std::ostringstream out_given, out_worked, out_other;
  items::ApplyOptions options{false, false, &out_given};
  options.order = &order;
  const items::ApplyResult a = items::apply_pairs(with_order, options);
  const items::ApplyResult b = items::apply_pairs(pairs_in(worked), {false, false, &out_worked});
  // Made for six pairs, given with five: worked out again.
  auto fewer = pairs_in(other);
  fewer.erase(fewer.begin() + 2);
  items::ApplyOptions stale{false, false, &out_other};
  stale.order = &order;
  const items::ApplyResult c = items::apply_pairs(fewer, stale);
  for (const items::ApplyResult* r : {&a, &b, &c}) {
    EXPECT_EQ(r->total, 5);
    EXPECT_EQ(r->renamed, 3);
    EXPECT_EQ(r->errors, 2);
  }
  for (const std::string& d : {given, worked, other}) {
    EXPECT_EQ(testing_support::list_dir(d), (std::set<std::string>{"a", "b", "sub2"})) << d;
    EXPECT_EQ(testing_support::list_dir(d + "/sub2"), (std::set<std::string>{"c2", "d2"})) << d;
  }
}

// A plan remade for other rules keeps the order of the earlier plan only when
// the same pairs change.
TEST(MoveOrder, FitsOtherNamesForTheSamePairsOnly) {
  const std::vector<items::RenamePair> earlier = {
      {"/d/sub/c", "/d/sub/c2", ""}, {"/d/a", "/d/a", ""}, {"/d/b", "/d/b2", ""}, {"/d/sub", "/d/sub2", ""}};
  items::MoveOrder order;
  items::order_moves(earlier, 2, order);
  struct Case {
    const char* what;
    size_t pair;
    const char* after;  // the new `after` of that pair; null: the pair goes
    bool fits;
  };
  const Case cases[] = {
      {"other new names", 0, "/d/sub/c3", true},
      {"the same plan", 2, "/d/b2", true},
      {"a pair left unchanged before changes now", 1, "/d/a2", false},
      {"a changed pair now stays", 2, "/d/b", false},
      {"a pair less", 3, nullptr, false},
  };
  for (const Case& c : cases) {
    std::vector<items::RenamePair> now = earlier;
    if (c.after)
      now[c.pair].after = c.after;
    else
      now.erase(now.begin() + static_cast<ptrdiff_t>(c.pair));
    EXPECT_EQ(order.fits(now), c.fits) << c.what;
  }
}
