/*
 * Builds small real directory trees in temporary folders and checks what the items code lists and
 * counts in them. Most listings are flattened by one helper into "path kind depth" strings, so a
 * single vector comparison covers order, file or folder kind and nesting together. Listing and
 * counting are often run on the same tree because they differ on purpose: a listing goes into
 * linked folders, while a count stops at the link. The remaining cases cover exclusions, names of
 * arbitrary bytes, unreadable or missing folders and the joining of paths.
 */
#include "items/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/xvfb.h"

namespace {

using items::Counts;
using items::Exclusions;
using items::Row;
using items::SelectedItem;
using testing_support::TempDir;

// A failed ASSERT returns only from this helper, not from the calling test, which carries on with
// the failure recorded. The same holds for link_to.
void mkdir_in(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
void touch(const std::string& path) { testing_support::write_all(path, ""); }
// The target is stored as given, so a relative one is resolved from the folder holding the link:
// ".." placed in d/sub leads to d.
void link_to(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// "path kind depth" per row, paths relative to `base`.
std::vector<std::string> shape(const std::vector<Row>& rows, const std::string& base) {
  // Expects every row to lie below base, and base to have no trailing slash, since size() + 1 cuts
  // off base and one separator: with base "/t/d", the row "/t/d/A/y" becomes "A/y Folder 2". Each
  // row is also checked for a path that agrees with its parent and name, so every test using this
  // helper covers that too.
  std::vector<std::string> out;
  for (const auto& r : rows) {
    EXPECT_EQ(r.path, items::child_path(r.parent, r.name));
    out.push_back(r.path.substr(base.size() + 1) + " " + std::string(r.type_text()) + " " + std::to_string(r.depth));
  }
  return out;
}

// d/ holds b.txt, A/ (with z and y/ holding w), a.txt, _x
struct Sample : ::testing::Test {
  // Must stay declared before d, whose initializer uses it; members are initialized in declaration
  // order.
  TempDir tmp;
  std::string d = tmp / "d";
  void SetUp() override {
    mkdir_in(d);
    touch(d + "/b.txt");
    mkdir_in(d + "/A");
    touch(d + "/A/z");
    mkdir_in(d + "/A/y");
    touch(d + "/A/y/w");
    touch(d + "/a.txt");
    touch(d + "/_x");
  }
};

// Byte order puts "A" (0x41) before "_" (0x5f) before "a" (0x61), and folders are not grouped
// ahead of files. A locale-aware sort would give another order.
TEST_F(Sample, ShallowListingIsOneLevelInByteOrder) {
  EXPECT_EQ(shape(items::list_folder_rows(d, false, {}), d),
            (std::vector<std::string>{"A Folder 1", "_x File 1", "a.txt File 1", "b.txt File 1"}));
}

TEST_F(Sample, DeepListingPutsEachFoldersEntriesRightAfterIt) {
  const auto rows = items::list_folder_rows(d, true, {});
  EXPECT_EQ(shape(rows, d), (std::vector<std::string>{"A Folder 1", "A/y Folder 2", "A/y/w File 3", "A/z File 2",
                                                       "_x File 1", "a.txt File 1", "b.txt File 1"}));
  // The parent is the folder directly above the row, not the root of the listing; for a
  // first-level row the two are the same.
  EXPECT_EQ(rows[1].parent, d + "/A");
  EXPECT_EQ(rows[0].parent, d);
}

TEST_F(Sample, ExcludedEntriesAreLeftOutWithEverythingBelow) {
  Exclusions ex;
  ex.add(d + "/A/y");
  ex.add(d + "/a.txt");
  ex.add(d + "/_");  // only a prefix of "_x" as text: excludes nothing here
  EXPECT_EQ(shape(items::list_folder_rows(d, true, ex), d),
            (std::vector<std::string>{"A Folder 1", "A/z File 2", "_x File 1", "b.txt File 1"}));
  // An exclusion above the listed folder hides all of it.
  Exclusions above;
  above.add(d);
  EXPECT_TRUE(items::list_folder_rows(d + "/A", true, above).empty());
}

TEST_F(Sample, CountsPerMode) {
  // Counts are {files, folders}. The deep count of d is {5, 2}: b.txt, a.txt, _x, A/z and A/y/w,
  // plus A and A/y; d itself is not included. In rename mode, or an unknown one, the item counts
  // as one by its is_dir flag, even when it is gone from disk. The contents modes have to read the
  // folder, so a missing one gives {0, 0}.
  Exclusions none;
  struct Case {
    SelectedItem item;
    Counts counts;
  } cases[] = {
      {{d, true, "rename"}, {0, 1}},
      {{d, true, "unknown mode"}, {0, 1}},
      {{d, true, "contents_shallow"}, {3, 1}},
      {{d, true, "contents"}, {3, 1}},
      {{d, true, "contents_deep"}, {5, 2}},
      {{d + "/a.txt", false, "contents_deep"}, {1, 0}},
      {{tmp / "gone.txt", false, "rename"}, {1, 0}},
      {{tmp / "gone", true, "rename"}, {0, 1}},
      {{tmp / "gone", true, "contents_deep"}, {0, 0}},
      {{tmp / "gone", true, "contents_shallow"}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(items::count_item(c.item, none), c.counts) << c.item.path << " " << c.item.mode;

  Exclusions ex;
  // Excluding A also removes y, z and w, which leaves a.txt and _x. Deep and shallow counts
  // therefore agree.
  ex.add(d + "/A");
  ex.add(d + "/b.txt");
  EXPECT_EQ(items::count_item({d, true, "contents_deep"}, ex), (Counts{2, 0}));
  EXPECT_EQ(items::count_item({d, true, "contents_shallow"}, ex), (Counts{2, 0}));

  // Items are summed independently, without removing overlap: {5, 2} for d, {0, 1} for A and {1,
  // 0} for a.txt make {6, 3}, although A and a.txt were already counted inside d.
  items::ItemList list;
  list.add({d, true, "contents_deep"});
  list.add({d + "/A", true, "rename"});
  list.add({d + "/a.txt", false, "rename"});
  EXPECT_EQ(items::count_items(list), (Counts{6, 3}));
}

TEST(FolderWalk, LinksToFoldersAreListedButCountedWithoutEntering) {
  TempDir tmp;
  const std::string d = tmp / "d";
  mkdir_in(d);
  // Lies beside d, not in it, so "inside" can be reached from d only through the link.
  mkdir_in(tmp / "elsewhere");
  touch(tmp / "elsewhere/inside");
  link_to(tmp / "elsewhere", d + "/link");
  link_to(tmp / "missing", d + "/dangling");

  EXPECT_EQ(shape(items::list_folder_rows(d, true, {}), d),
            (std::vector<std::string>{"dangling File 1", "link Folder 1", "link/inside File 2"}));
  // The listing above has three rows, but "inside" is not counted: the dangling link is the one
  // file and the link to a folder is the one folder.
  EXPECT_EQ(items::count_item({d, true, "contents_deep"}, {}), (Counts{1, 1}));
  EXPECT_EQ(items::count_item({d, true, "contents_shallow"}, {}), (Counts{1, 1}));
}

TEST(FolderWalk, LinkLoopsEnd) {
  TempDir tmp;
  const std::string d = tmp / "d";
  mkdir_in(d);
  mkdir_in(d + "/sub");
  touch(d + "/sub/f");
  link_to("..", d + "/sub/up");       // back to d
  link_to(d + "/sub", d + "/again");  // a second way to sub
  link_to("self", d + "/self");       // a link to itself: cannot be followed

  const auto rows = items::list_folder_rows(d, true, {});
  // "again" comes first and shows sub's entries; "up" leads back to d and is
  // not entered; the real "sub" is still listed in full.
  EXPECT_EQ(shape(rows, d), (std::vector<std::string>{"again Folder 1", "again/f File 2", "again/up Folder 2",
                                                       "self File 1", "sub Folder 1", "sub/f File 2",
                                                       "sub/up Folder 2"}));
  // A sealed row is a folder that is shown but not entered. Both "up" rows lead back to d, which
  // is already open above them. The "sub" row is not sealed even though "again" has shown the same
  // folder, so only a folder on the current branch blocks entry, not one visited earlier.
  EXPECT_TRUE(rows[2].sealed);
  EXPECT_TRUE(rows[6].sealed);
  EXPECT_FALSE(rows[4].sealed);
  // Counting never follows links: sub, again and up are folders, f and self files.
  EXPECT_EQ(items::count_item({d, true, "contents_deep"}, {}), (Counts{2, 3}));
}

TEST(FolderWalk, NonUtf8AndHostileNamesAreKeptExactly) {
  TempDir tmp;
  const std::string d = tmp / "d";
  mkdir_in(d);
  const std::vector<std::string> names = {"a [b] {c} $d", "line\nbreak", "quote\"s'", "\xff\xfe latin1 \xe9",
                                          "back\\slash", " lead", "-dash", "\xf0\x9f\x98\x80 emoji"};
  for (const auto& n : names) touch(d + "/" + n);
  mkdir_in(d + "/\x80 folder");
  touch(d + "/\x80 folder/\x81");

  const auto rows = items::list_folder_rows(d, true, {});
  std::vector<std::string> got;
  for (const auto& r : rows) got.push_back(r.name);
  std::vector<std::string> want = names;
  want.push_back("\x80 folder");
  std::sort(want.begin(), want.end());  // plain byte order
  // Rows run depth first, so the nested file belongs directly after its folder; it is put there
  // after the sort, which covers only the first level.
  want.insert(std::find(want.begin(), want.end(), "\x80 folder") + 1, "\x81");
  EXPECT_EQ(got, want);
  // Access succeeds only if the path still holds the exact bytes on disk, so any re-encoding or
  // escaping of a name would show up here.
  for (const auto& r : rows) EXPECT_EQ(::access(r.path.c_str(), F_OK), 0) << r.path;
  // Nine files are the eight names plus the one in the folder.
  EXPECT_EQ(items::count_item({d, true, "contents_deep"}, {}), (Counts{9, 1}));
}

TEST(FolderWalk, NamesSortAsBytesWhateverTheirLengthOrSharedStart) {
  // Names that tie on their first bytes, end inside or right after the first
  // eight, or differ only in bytes above 0x7f or below 0x20.
  const std::vector<std::string> names = {
      "a", "ab", "abcdefg", "abcdefgh", "abcdefghi", "abcdefgi", "ABCDEFGH", "z",  // short and eight-byte ends
      "abcdefgh0", "abcdefgh\x01", "abcdefgh\xff", "abcdefg\xff",                // ties on the first bytes
      "abcdefghabcdefgh2", "abcdefghabcdefgh1",                                 // ties past sixteen bytes
      "\x01", "\x7f", "\xff", "\xff\xfe"};                                      // control and high bytes
  TempDir tmp;
  const std::string d = tmp / "d";
  mkdir_in(d);
  for (const auto& n : names) touch(d + "/" + n);

  const auto listing = items::read_folder(d);
  ASSERT_TRUE(listing.ok);
  std::vector<std::string> got;
  for (const auto& e : listing.entries) got.push_back(e.name);
  std::vector<std::string> want = names;
  // std::string compares bytes as unsigned and puts a prefix first, which makes it the reference:
  // "abcdefgh", then "abcdefgh\x01", then "abcdefgh0", with "abcdefgh\xff" after "abcdefghi".
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST(FolderWalk, UnreadableFolderHasNoEntries) {
  TempDir tmp;
  const std::string d = tmp / "d";
  mkdir_in(d);
  touch(d + "/a");
  mkdir_in(d + "/locked");
  touch(d + "/locked/secret");
  touch(d + "/z");
  // Permissions are removed only after "secret" is created, since an ordinary user could not
  // create it afterwards.
  ASSERT_EQ(::chmod((d + "/locked").c_str(), 0), 0);

  // Root ignores permission bits, so the checks have to run without privileges or the locked
  // folder would simply be read.
  EXPECT_TRUE(testing_support::run_unprivileged(tmp.path(), [&] {
    EXPECT_EQ(shape(items::list_folder_rows(d, true, {}), d),
              (std::vector<std::string>{"a File 1", "locked Folder 1", "z File 1"}));
    // The locked folder itself still counts, because its name and kind come from the readable
    // parent; only "secret" is missing from the total.
    EXPECT_EQ(items::count_item({d, true, "contents_deep"}, {}), (Counts{2, 1}));
    EXPECT_TRUE(items::list_folder_rows(d + "/locked", false, {}).empty());
    EXPECT_EQ(items::count_item({d + "/locked", true, "contents_shallow"}, {}), (Counts{}));
  }));
  ::chmod((d + "/locked").c_str(), 0755);
}

TEST(FolderWalk, VanishedOrNonFolderPathsListNothing) {
  TempDir tmp;
  touch(tmp / "file");
  // Three ways to fail: a path that does not exist, one that is a regular file, and an empty
  // string. read_folder reports each through ok and a nonzero error, while list_folder_rows just
  // returns no rows.
  for (const std::string& p : {tmp / "gone", tmp / "file", std::string()}) {
    const auto listing = items::read_folder(p);
    EXPECT_FALSE(listing.ok) << p;
    EXPECT_NE(listing.error, 0);
    EXPECT_TRUE(items::list_folder_rows(p, true, {}).empty());
  }
}

TEST(FolderWalk, ChildPathsJoinWithoutDoubledSlash) {
  EXPECT_EQ(items::child_path("/a", "b"), "/a/b");
  EXPECT_EQ(items::child_path("/a/", "b"), "/a/b");
  EXPECT_EQ(items::child_path("/", "b"), "/b");
  // Listing "/" gives "/name" rows.
  const auto rows = items::list_folder_rows("/", false, {});
  // Without this check an empty result would pass, as the loop below would compare nothing.
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) EXPECT_EQ(r.path, "/" + r.name);
}

}  // namespace
