#include "items/item_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/xvfb.h"

namespace {

using items::ItemTree;
using items::TreeChange;
using testing_support::TempDir;
namespace fs = std::filesystem;

void mkdir_in(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
void touch(const std::string& path) { testing_support::write_all(path, ""); }

// The added rows as "parent-relative-path" texts, relative to `base`.
std::vector<std::string> added(const TreeChange& c, const std::string& base) {
  std::vector<std::string> out;
  for (const auto& r : c.added) out.push_back(r.path.substr(base.size()));
  return out;
}

std::vector<std::string> children(const ItemTree& t, const std::string& path, const std::string& base) {
  std::vector<std::string> out;
  if (const auto* n = t.row(path))
    for (const auto& c : n->children) out.push_back(c.substr(base.size()));
  return out;
}

// A widget stand-in that applies TreeChanges the way the tree widget does, so
// tests can check that the changes alone keep it equal to the model.
struct Mirror {
  std::map<std::string, std::vector<std::string>> kids;  // "" holds the top level
  void apply(const TreeChange& c) {
    for (const auto& d : c.deleted) drop(d);
    for (const auto& r : c.added) {
      kids[r.depth == 0 ? "" : r.parent].push_back(r.path);
      kids[r.path];
    }
  }
  void drop(std::string path) {  // by value: erasing below would pull it from under us
    const std::vector<std::string> children = kids[path];
    for (const auto& k : children) drop(k);
    kids.erase(path);
    for (auto& [_, v] : kids) std::erase(v, path);
  }
  bool matches(const ItemTree& t) const {
    size_t rows = 0;
    for (const auto& [path, v] : kids) {
      if (path.empty()) {
        std::vector<std::string> tops;
        for (const auto& i : t.items()) tops.push_back(i.path);
        if (tops != v) return false;
        continue;
      }
      ++rows;
      const auto* n = t.row(path);
      if (!n || n->children != v) return false;
    }
    return rows == t.row_count();
  }
};

struct Tree : ::testing::Test {
  TempDir tmp;
  std::string d = tmp / "d";
  ItemTree tree;
  Mirror mirror;
  void SetUp() override {
    mkdir_in(d);
    touch(d + "/d");
    mkdir_in(d + "/sub");
    touch(d + "/sub/inner");
  }
  TreeChange add(const std::string& path, bool is_dir, const std::string& mode) {
    TreeChange c;
    tree.add_item({path, is_dir, mode}, c);
    mirror.apply(c);
    return c;
  }
  TreeChange sync() {
    TreeChange c = tree.sync();
    mirror.apply(c);
    return c;
  }
};

TEST_F(Tree, AddingListsByModeAndIgnoresDuplicates) {
  TreeChange c = add(d, true, "contents_deep");
  EXPECT_EQ(added(c, d), (std::vector<std::string>{"", "/d", "/sub", "/sub/inner"}));
  EXPECT_EQ(c.added[0].depth, 0);
  EXPECT_EQ(c.added[0].mode_column(), "Contents (Deep)");
  EXPECT_EQ(c.added[0].name, "d");
  EXPECT_FALSE(c.added[0].missing);
  EXPECT_EQ(c.added[1].mode_column(), "(inside)");

  c = add(d, false, "rename");  // same path, other mode: nothing changes
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(tree.items()[0].mode, "contents_deep");

  TempDir other;
  mkdir_in(other / "x");
  touch(other / "x/f");
  EXPECT_EQ(added(add(other / "x", true, "rename"), other / "x"), (std::vector<std::string>{""}));
  EXPECT_EQ(added(add(other / "x/f", false, "contents_shallow"), other / "x/f"), (std::vector<std::string>{""}));
  c = add(other / "gone", true, "contents_shallow");
  ASSERT_EQ(c.added.size(), 1u);
  EXPECT_TRUE(c.added[0].missing);
  EXPECT_EQ(tree.counts(), (items::Counts{3, 2}));  // d, inner, f; sub and x
  EXPECT_TRUE(mirror.matches(tree));
}

TEST_F(Tree, DeleteColumnRemovesItemsAndExcludesEntries) {
  add(d, true, "contents_deep");
  TreeChange c;
  tree.remove_row(d + "/sub", c);
  mirror.apply(c);
  EXPECT_EQ(c.deleted, (std::vector<std::string>{d + "/sub"}));
  EXPECT_FALSE(tree.has_row(d + "/sub/inner"));
  EXPECT_TRUE(tree.is_excluded(d + "/sub/inner"));
  EXPECT_EQ(tree.counts(), (items::Counts{1, 0}));

  // Removing the item keeps the exclusion, so adding it again leaves sub out.
  c = {};
  tree.remove_row(d, c);
  mirror.apply(c);
  EXPECT_EQ(c.deleted, (std::vector<std::string>{d}));
  EXPECT_EQ(tree.row_count(), 0u);
  EXPECT_EQ(added(add(d, true, "contents_deep"), d), (std::vector<std::string>{"", "/d"}));
  // The sync does not bring an excluded entry back either.
  EXPECT_TRUE(sync().empty());

  c = {};
  tree.clear(c);
  mirror.apply(c);
  EXPECT_EQ(c.deleted, (std::vector<std::string>{d}));
  EXPECT_FALSE(tree.is_excluded(d + "/sub"));
  EXPECT_EQ(added(add(d, true, "contents_shallow"), d), (std::vector<std::string>{"", "/d", "/sub"}));
  EXPECT_TRUE(mirror.matches(tree));
}

TEST_F(Tree, ReplacingItemsKeepsExclusions) {
  add(d, true, "contents_shallow");
  TreeChange c;
  tree.remove_row(d + "/d", c);
  c = {};
  tree.replace_items({{d + "/sub", true, "contents_shallow"}, {d, true, "contents_shallow"}, {d, true, "rename"}}, c);
  EXPECT_EQ(c.deleted, (std::vector<std::string>{d}));
  EXPECT_EQ(added(c, d), (std::vector<std::string>{"/sub", "/sub/inner", "", }));
  ASSERT_EQ(tree.items().size(), 2u);
  // "sub" is an item of its own, so the listing of d leaves it out.
  EXPECT_TRUE(children(tree, d, d).empty());
}

TEST_F(Tree, AnItemTakesOverTheRowOfAListedEntry) {
  add(d, true, "contents_shallow");
  TreeChange c = add(d + "/sub", true, "contents_shallow");
  EXPECT_EQ(c.deleted, (std::vector<std::string>{d + "/sub"}));
  EXPECT_EQ(added(c, d), (std::vector<std::string>{"/sub", "/sub/inner"}));
  EXPECT_EQ(children(tree, d, d), (std::vector<std::string>{"/d"}));
  EXPECT_TRUE(sync().empty());  // the listing of d keeps leaving it out
  // Once the item is gone, the next tick lists the entry under d again.
  c = {};
  tree.remove_row(d + "/sub", c);
  mirror.apply(c);
  EXPECT_FALSE(tree.is_excluded(d + "/sub"));
  EXPECT_EQ(added(sync(), d), (std::vector<std::string>{"/sub"}));
  EXPECT_TRUE(mirror.matches(tree));
}

// A folder whose listing gives more rows than the limit is added with its own
// row only; its listing, made apart and applied in slices, gives the rows of
// an add at once. A row whose parent has changed meanwhile is left out with
// everything below it.
TEST_F(Tree, AListingLeftForLaterGivesTheRowsOfAnAddAtOnce) {
  mkdir_in(d + "/sub/deeper");
  touch(d + "/sub/deeper/x");
  ItemTree at_once;
  TreeChange whole;
  at_once.add_item({d, true, "contents_deep"}, whole);
  const std::vector<std::string> want = added(whole, d);
  ASSERT_EQ(want, (std::vector<std::string>{"", "/d", "/sub", "/sub/deeper", "/sub/deeper/x", "/sub/inner"}));

  // Under the limit: listed at once.
  {
    ItemTree small;
    TreeChange c;
    std::optional<ItemTree::ListingDue> due;
    ASSERT_TRUE(small.add_item({d, true, "contents_deep"}, c, ItemTree::OnDisk::check, 100, due));
    EXPECT_FALSE(due);
    EXPECT_EQ(added(c, d), want);
  }

  TreeChange c;
  std::optional<ItemTree::ListingDue> due;
  ASSERT_TRUE(tree.add_item({d, true, "contents_deep"}, c, ItemTree::OnDisk::check, 2, due));
  ASSERT_TRUE(due);
  EXPECT_EQ(added(c, d), std::vector<std::string>{""});
  mirror.apply(c);
  std::vector<items::Row> rows = tree.list_rows(*due);
  size_t at = 0;
  TreeChange applied;
  while (!tree.apply_rows(rows, at, 2, applied)) {
  }
  mirror.apply(applied);
  EXPECT_EQ(added(applied, d), std::vector<std::string>(want.begin() + 1, want.end()));
  EXPECT_TRUE(mirror.matches(tree));

  // "sub" becomes an item between two slices: what was to come below the
  // listed "sub" stays out.
  c = {};
  tree.clear(c);
  mirror.apply(c);
  c = {};
  ASSERT_TRUE(tree.add_item({d, true, "contents_deep"}, c, ItemTree::OnDisk::check, 0, due));
  mirror.apply(c);
  rows = tree.list_rows(*due);
  at = 0;
  applied = {};
  EXPECT_FALSE(tree.apply_rows(rows, at, 2, applied));
  mirror.apply(applied);
  c = {};
  tree.add_item({d + "/sub", true, "rename"}, c);
  mirror.apply(c);
  applied = {};
  EXPECT_TRUE(tree.apply_rows(rows, at, 100, applied));
  mirror.apply(applied);
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(children(tree, d, d), std::vector<std::string>{"/d"});
  EXPECT_TRUE(children(tree, d + "/sub", d).empty());
  EXPECT_TRUE(mirror.matches(tree));
}

TEST_F(Tree, SyncAppendsNewEntriesInOrderAfterExistingRows) {
  add(d, true, "contents_shallow");
  EXPECT_TRUE(sync().empty());
  touch(d + "/b");
  touch(d + "/a");
  touch(d + "/C");
  mkdir_in(d + "/new");
  touch(d + "/new/deeper");
  fs::remove(d + "/sub/inner");
  const TreeChange c = sync();
  EXPECT_TRUE(c.deleted.empty());  // shallow: nothing below sub is shown
  EXPECT_EQ(added(c, d), (std::vector<std::string>{"/C", "/a", "/b", "/new"}));
  EXPECT_EQ(children(tree, d, d), (std::vector<std::string>{"/d", "/sub", "/C", "/a", "/b", "/new"}));
  EXPECT_TRUE(sync().empty());

  fs::remove(d + "/a");
  fs::remove_all(d + "/sub");
  const TreeChange gone = sync();
  EXPECT_EQ(gone.deleted, (std::vector<std::string>{d + "/sub", d + "/a"}));
  EXPECT_TRUE(gone.added.empty());
  EXPECT_TRUE(mirror.matches(tree));
}

TEST_F(Tree, SyncInDeepItemsFollowsFolderRowsAndListsNewFolders) {
  add(d, true, "contents_deep");
  touch(d + "/sub/later");
  fs::remove(d + "/sub/inner");
  mkdir_in(d + "/new");
  mkdir_in(d + "/new/n2");
  touch(d + "/new/n2/leaf");
  TreeChange c = sync();
  EXPECT_EQ(c.deleted, (std::vector<std::string>{d + "/sub/inner"}));
  EXPECT_EQ(added(c, d), (std::vector<std::string>{"/sub/later", "/new", "/new/n2", "/new/n2/leaf"}));
  EXPECT_EQ(c.added[3].depth, 3);
  EXPECT_EQ(c.added[3].parent, d + "/new/n2");

  // Excluded rows are not followed and not re-added.
  TreeChange ex;
  tree.remove_row(d + "/new/n2", ex);
  mirror.apply(ex);
  touch(d + "/new/n2/more");
  EXPECT_TRUE(sync().empty());

  // A rename-mode folder is never synced.
  TempDir other;
  add(other.path(), true, "rename");
  touch(other / "x");
  EXPECT_TRUE(sync().empty());
  EXPECT_TRUE(mirror.matches(tree));
}

TEST_F(Tree, VanishedItemFolderLosesItsRowsButStays) {
  add(d, true, "contents_deep");
  fs::remove_all(d);
  TreeChange c = sync();
  EXPECT_EQ(c.deleted, (std::vector<std::string>{d + "/d", d + "/sub"}));
  EXPECT_TRUE(c.added.empty());
  EXPECT_TRUE(tree.has_row(d));
  EXPECT_TRUE(sync().empty());
  mkdir_in(d);
  touch(d + "/back");
  EXPECT_EQ(added(sync(), d), (std::vector<std::string>{"/back"}));
  EXPECT_TRUE(mirror.matches(tree));
}

TEST_F(Tree, DanglingLinkStaysPutAcrossTicks) {
  ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), (d + "/dangling").c_str()), 0);
  add(d, true, "contents_deep");
  ASSERT_TRUE(tree.has_row(d + "/dangling"));
  EXPECT_FALSE(tree.row(d + "/dangling")->is_dir);
  EXPECT_TRUE(sync().empty());
  EXPECT_TRUE(sync().empty());
  // A new dangling link shows up once, then stays.
  ASSERT_EQ(::symlink("missing", (d + "/sub/dangling2").c_str()), 0);
  EXPECT_EQ(added(sync(), d), (std::vector<std::string>{"/sub/dangling2"}));
  EXPECT_TRUE(sync().empty());
  fs::remove(d + "/dangling");
  EXPECT_EQ(sync().deleted, (std::vector<std::string>{d + "/dangling"}));
}

TEST_F(Tree, LinkLoopsNeitherGrowNorChurn) {
  ASSERT_EQ(::symlink("..", (d + "/sub/up").c_str()), 0);
  add(d, true, "contents_deep");
  const size_t rows = tree.row_count();
  EXPECT_TRUE(tree.row(d + "/sub/up")->sealed);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sync().empty());
  EXPECT_EQ(tree.row_count(), rows);
  // A loop that appears after the listing is caught by the sync too.
  ASSERT_EQ(::symlink(".", (d + "/sub/up2").c_str()), 0);
  const TreeChange c = sync();
  EXPECT_EQ(added(c, d), (std::vector<std::string>{"/sub/up2"}));
  EXPECT_TRUE(tree.row(d + "/sub/up2")->sealed);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sync().empty());
  EXPECT_TRUE(mirror.matches(tree));
}

TEST_F(Tree, RowsStayFindableThroughManyRemovalsAndAdditions) {
  mkdir_in(d + "/many");
  for (int i = 0; i < 300; ++i) touch(d + "/many/f" + std::to_string(i));
  // d, d/d, sub, sub/inner and many, then the files of many not yet excluded.
  const size_t others = 5;
  for (int round = 0; round < 3; ++round) {
    add(d, true, "contents_deep");
    ASSERT_EQ(tree.row_count(), others + 300 - 100 * round);
    // A third of the entries of "many" goes each round; the rest must still be found.
    for (int i = round; i < 300; i += 3) {
      TreeChange c;
      tree.remove_row(d + "/many/f" + std::to_string(i), c);
      mirror.apply(c);
      ASSERT_EQ(c.deleted.size(), 1u);
    }
    EXPECT_EQ(tree.row_count(), others + 200 - 100 * round);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(tree.has_row(d + "/many/f" + std::to_string(i)), i % 3 > round) << i;
    EXPECT_TRUE(sync().empty());
    EXPECT_TRUE(mirror.matches(tree));
    TreeChange c;
    tree.remove_row(d, c);
    EXPECT_EQ(c.deleted, (std::vector<std::string>{d}));
    mirror = {};  // the tree is empty again
    EXPECT_EQ(tree.row_count(), 0u);
    EXPECT_FALSE(tree.has_row(d + "/many"));
  }
  // After three rounds every entry of "many" is excluded.
  add(d, true, "contents_deep");
  EXPECT_TRUE(children(tree, d + "/many", d).empty());
  EXPECT_TRUE(mirror.matches(tree));
}

// Renames back and forth, in shuffled orders: every row keeps being found by
// its new path and by nothing else, through many moves within a small, full
// index (whose freed cells are taken back at once, wrapping around its end).
TEST_F(Tree, RowsStayFindableThroughManyRenames) {
  mkdir_in(d + "/r");
  const int n = 40;
  for (int i = 0; i < n; ++i) touch(d + "/r/f" + std::to_string(i));
  add(d, true, "contents_deep");
  const size_t rows = tree.row_count();
  std::vector<int> renamed(n, 0);  // how often each file was renamed
  const auto path = [&](int i, int times) { return d + "/r/" + (times % 2 ? "g" : "f") + std::to_string(i); };
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    order.resize(1 + random() % n);
    std::vector<std::string> paths;
    for (const int i : order) {
      paths.push_back(path(i, renamed[i]));
      paths.push_back(path(i, renamed[i] + 1));
      ++renamed[i];
    }
    ItemTree::Renames renames;
    for (size_t k = 0; k < paths.size(); k += 2) renames.emplace_back(paths[k], paths[k + 1]);
    size_t at = 0;
    ItemTree::RowMoves moved;
    TreeChange removed;
    while (!tree.apply_renames(renames, at, 7, moved, removed)) {
    }
    ASSERT_EQ(moved.rows.size(), order.size());
    ASSERT_TRUE(removed.empty());
    ASSERT_EQ(tree.row_count(), rows);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(tree.has_row(path(i, renamed[i]))) << round << " " << i;
      ASSERT_FALSE(tree.has_row(path(i, renamed[i] + 1))) << round << " " << i;
    }
    EXPECT_TRUE(tree.has_row(d + "/sub/inner"));
  }
}

// A large subtree leaves the tree at once and its memory later, a slice at a
// time: meanwhile nothing finds, counts or lists its rows, the same paths may
// come back, and freeing the old rows takes none of the new ones along.
TEST_F(Tree, RowsGoneManyAtATimeAreFoundByNothingWhileTheyAreFreed) {
  mkdir_in(d + "/many");
  for (int i = 0; i < 2500; ++i) touch(d + "/many/f" + std::to_string(i));
  const auto drain = [&] {
    int slices = 0;
    while (tree.tidying()) {
      ASSERT_LE(tree.tidy(400), 400u);
      ASSERT_LT(++slices, 100);
    }
    EXPECT_GT(slices, 1) << "freed in one slice";
  };
  const auto remove = [&](const std::string& path) {
    TreeChange c;
    tree.remove_row(path, c);
    mirror.apply(c);
    EXPECT_EQ(c.deleted, std::vector<std::string>{path});
  };
  const size_t others = 5;  // d, d/d, sub, sub/inner, many

  // The item goes; the same folder comes back as two items before the old
  // rows are freed.
  add(d, true, "contents_deep");
  ASSERT_EQ(tree.row_count(), others + 2500);
  remove(d);
  EXPECT_TRUE(tree.tidying());
  EXPECT_EQ(tree.row_count(), 0u);
  EXPECT_FALSE(tree.has_row(d + "/many/f7"));
  EXPECT_EQ(tree.row(d + "/many"), nullptr);
  add(d + "/many", true, "contents_shallow");
  add(d, true, "contents_deep");
  EXPECT_EQ(tree.row_count(), others + 2500);
  EXPECT_TRUE(mirror.matches(tree));
  EXPECT_TRUE(sync().empty());
  drain();
  EXPECT_EQ(tree.row_count(), others + 2500);
  EXPECT_TRUE(tree.has_row(d + "/many/f7"));
  EXPECT_TRUE(mirror.matches(tree));
  EXPECT_TRUE(sync().empty());

  // The item "many" goes and the sync lists it again under d; then, as a
  // listed folder, it is excluded: the sync neither lists it again nor misses
  // a change beside it while its rows are freed.
  remove(d + "/many");
  touch(d + "/many/late");
  TreeChange again = sync();
  EXPECT_EQ(again.added.size(), 2502u);
  EXPECT_EQ(again.added.front().path, d + "/many");
  EXPECT_TRUE(mirror.matches(tree));
  remove(d + "/many");
  touch(d + "/sub/late");
  EXPECT_EQ(added(sync(), d), (std::vector<std::string>{"/sub/late"}));
  EXPECT_EQ(tree.row_count(), others);  // "many" went, sub/late came
  EXPECT_TRUE(mirror.matches(tree));
  drain();
  EXPECT_TRUE(sync().empty());
  EXPECT_TRUE(mirror.matches(tree));

  // Clear All and a replace: empty at once, the same rows again at once.
  TreeChange c;
  tree.clear(c);
  mirror = {};
  EXPECT_EQ(tree.row_count(), 0u);
  add(d + "/many", true, "contents_shallow");
  EXPECT_EQ(tree.row_count(), 2502u);
  c = {};
  tree.replace_items({{d + "/many", true, "contents_shallow"}}, c);
  mirror = {};
  mirror.apply(c);
  EXPECT_EQ(tree.row_count(), 2502u);
  EXPECT_TRUE(mirror.matches(tree));
  drain();
  EXPECT_TRUE(mirror.matches(tree));
  EXPECT_TRUE(sync().empty());
}

TEST_F(Tree, AHandedOutRowFollowsItsChanges) {
  add(d, true, "contents_deep");
  const ItemTree::Node* top = tree.row(d);
  const ItemTree::Node* sub = tree.row(d + "/sub");
  ASSERT_TRUE(top && sub);
  EXPECT_EQ(sub->parent, d);
  EXPECT_EQ(sub->name, "sub");
  EXPECT_TRUE(sub->is_dir);
  EXPECT_EQ(sub->depth, 1);
  EXPECT_EQ(top->name, "d");
  EXPECT_TRUE(top->parent.empty());

  touch(d + "/sub/new");
  sync();
  EXPECT_EQ(tree.row(d + "/sub"), sub);
  EXPECT_EQ(children(tree, d + "/sub", d), (std::vector<std::string>{"/sub/inner", "/sub/new"}));
  std::vector<std::string> kids(sub->children.begin(), sub->children.end());
  EXPECT_EQ(kids, (std::vector<std::string>{d + "/sub/inner", d + "/sub/new"}));

  TreeChange c;
  tree.remove_row(d + "/d", c);
  mirror.apply(c);
  EXPECT_EQ(top->children, (std::vector<std::string>{d + "/sub"}));

  ASSERT_EQ(::symlink("..", (d + "/sub/up").c_str()), 0);
  sync();
  const ItemTree::Node* up = tree.row(d + "/sub/up");
  ASSERT_TRUE(up);
  EXPECT_TRUE(up->sealed);
  EXPECT_EQ(sub->children.back(), d + "/sub/up");
  EXPECT_TRUE(mirror.matches(tree));
}

TEST_F(Tree, UnreadableFolderKeepsRowsOfEntriesThatStillExist) {
  add(d, true, "contents_deep");
  EXPECT_TRUE(testing_support::run_unprivileged(tmp.path(), [&] {
    ASSERT_EQ(::chmod((d + "/sub").c_str(), 0311), 0);  // can pass through, cannot list
    EXPECT_TRUE(sync().empty());
    fs::remove(d + "/sub/inner");
    EXPECT_EQ(sync().deleted, (std::vector<std::string>{d + "/sub/inner"}));
    ::chmod((d + "/sub").c_str(), 0755);
  }));
}

}  // namespace
