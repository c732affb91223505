/*
 * Pins down which paths an exclusion covers and how the item list orders, refuses and forgets its
 * entries. The exclusion tests walk tables and print the failing path. The list tests are one
 * sequence of calls on a single list, so each expectation depends on the calls before it.
 */
#include "items/item_list.h"

#include <gtest/gtest.h>

namespace {

using items::SelectedItem;

TEST(Exclusions, PrefixRuleStopsAtComponentBoundaries) {
  items::Exclusions ex;
  // Covers the path itself and whatever continues it with a slash: "/x/subway.txt" has "w" after
  // the prefix, so it stays in.
  ex.add("/x/sub");
  struct Case {
    const char* path;
    bool excluded;
  } cases[] = {
      {"/x/sub", true},          {"/x/sub/f", true},       {"/x/sub/deeper/f.txt", true},
      {"/x/subway.txt", false},  {"/x/su", false},         {"/x", false},
      {"/X/sub/f", false},       {"/x/sub2/f", false},     {"x/sub/f", false},
      {"/x/sub\\f", false},  // a backslash is no separator here
  };
  for (const auto& c : cases) EXPECT_EQ(ex.is_excluded(c.path), c.excluded) << c.path;

  EXPECT_FALSE(items::Exclusions().is_excluded("/anything"));
}

TEST(Exclusions, WholeFolderBelowAnExclusion) {
  items::Exclusions ex;
  ex.add("/x/sub");
  struct Case {
    const char* folder;
    bool all;
  } cases[] = {
      {"/x/sub", true}, {"/x/sub/", true}, {"/x/sub/in", true}, {"/x", false}, {"/x/subway", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ex.excludes_all_below(c.folder), c.all) << c.folder;
  // An empty path among the exclusions is the ancestor of every absolute path.
  items::Exclusions root;
  // The boundary rule still holds: "/a" is the empty path followed by a slash.
  root.add("");
  EXPECT_TRUE(root.is_excluded("/a"));
  EXPECT_TRUE(root.excludes_all_below("/"));
}

TEST(ItemList, KeepsInsertionOrderAndTheFirstOfTwoEqualPaths) {
  items::ItemList list;
  EXPECT_TRUE(list.add({"/b", true, "contents_deep"}));
  EXPECT_TRUE(list.add({"/a", false, "rename"}));
  EXPECT_TRUE(list.add({"/B", true, "rename"}));  // paths are case-sensitive
  // The path alone decides: flag and mode differ from the first "/b", yet the add is refused and
  // the stored entry stays unchanged.
  EXPECT_FALSE(list.add({"/b", false, "rename"}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.items()[0], (SelectedItem{"/b", true, "contents_deep"}));
  EXPECT_EQ(list.items()[1].path, "/a");
  EXPECT_EQ(list.items()[2].path, "/B");
  // Must be an ASSERT, since the next check dereferences the result.
  ASSERT_NE(list.find("/B"), nullptr);
  EXPECT_EQ(list.find("/B")->mode, "rename");
  EXPECT_EQ(list.find("/c"), nullptr);

  EXPECT_TRUE(list.remove("/a"));
  EXPECT_FALSE(list.remove("/a"));
  ASSERT_EQ(list.size(), 2u);
  // Removal closes the gap, so "/B" moves from index 2 to 1.
  EXPECT_EQ(list.items()[1].path, "/B");
  EXPECT_TRUE(list.add({"/a", true, "contents"}));  // can come back after removal
  EXPECT_EQ(list.items().back().path, "/a");
}

TEST(ItemList, OnlyClearForgetsExclusions) {
  items::ItemList list;
  list.add({"/d", true, "contents_shallow"});
  list.exclude("/d/x");
  list.remove("/d");
  EXPECT_TRUE(list.is_excluded("/d/x/y"));
  list.add({"/d", true, "contents_shallow"});
  // Drops the items only; the exclusion goes with clear() below.
  list.clear_items();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.is_excluded("/d/x"));
  list.add({"/d", true, "contents_shallow"});
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.is_excluded("/d/x"));
  EXPECT_TRUE(list.exclusions().empty());
}

}  // namespace
