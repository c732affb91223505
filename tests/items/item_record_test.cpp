#include "items/item_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "support/test_env.h"
#include "support/xvfb.h"

namespace {

using items::SelectedItem;
using nlohmann::ordered_json;
using testing_support::TempDir;

TEST(ItemRecord, StoredFormKeepsKeyOrderAndRoundTripsExactBytes) {
  const SelectedItem item{"/tmp/a [b] {c} $d\n\"q'\xff.txt", false, "contents"};
  const ordered_json j = items::to_json(item);
  EXPECT_EQ(j.begin().key(), "path");
  EXPECT_EQ(std::next(j.begin()).key(), "is_dir");
  EXPECT_EQ(std::next(j.begin(), 2).key(), "mode");
  EXPECT_EQ(items::item_from_json(j), item);
  const std::vector<SelectedItem> list{item, {"/x", true, "contents_deep"}};
  EXPECT_EQ(items::items_from_json(items::to_json(list)), list);
}

TEST(ItemRecord, BadStoredRecordsAreRefused) {
  const char* bad[] = {
      R"([])",
      R"({"is_dir": true, "mode": "rename"})",
      R"({"path": 3, "is_dir": true, "mode": "rename"})",
      R"({"path": "/x", "is_dir": "yes", "mode": "rename"})",
      R"({"path": "/x", "is_dir": true})",
      R"({"path": "/x", "is_dir": true, "mode": null})",
  };
  for (const char* text : bad) EXPECT_THROW(items::item_from_json(ordered_json::parse(text)), std::invalid_argument) << text;
  // One bad record spoils the whole list.
  EXPECT_THROW(items::items_from_json(ordered_json::parse(R"([{"path":"/a","is_dir":false,"mode":"rename"}, 1])")),
               std::invalid_argument);
  EXPECT_THROW(items::items_from_json(ordered_json::parse(R"({})")), std::invalid_argument);
}

TEST(ItemRecord, ModesDecideListingAndModeColumn) {
  struct Case {
    SelectedItem item;
    items::Listing listing;
    const char* column;
  } cases[] = {
      {{"/d", true, "rename"}, items::Listing::none, "rename"},
      {{"/d", true, "contents_shallow"}, items::Listing::shallow, "Directory"},
      {{"/d", true, "contents"}, items::Listing::shallow, "contents"},
      {{"/d", true, "contents_deep"}, items::Listing::deep, "Contents (Deep)"},
      {{"/d", true, "odd"}, items::Listing::none, "odd"},
      {{"/f", false, "contents_deep"}, items::Listing::none, "Contents (Deep)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(items::listing_of(c.item), c.listing) << c.item.mode;
    EXPECT_EQ(items::mode_column_text(c.item.mode), c.column);
  }
  EXPECT_EQ(items::row_name("/a/b.txt"), "b.txt");
  EXPECT_EQ(items::row_name("/"), "");
  EXPECT_EQ(items::row_name("rel"), "rel");
}

TEST(TypedPath, CleaningStripsSpaceThenDoubleThenSingleQuotes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  \"/a b/c\"\n", "/a b/c"},
      {"'/x'", "/x"},
      {"\"'/x'\"", "/x"},
      {"'\"/x\"'", "\"/x\""},       // single quotes come off last, so inner doubles stay
      {"\" /x \"", " /x "},        // space uncovered by the quotes stays
      {"\"\"\"/x\"", "/x"},        // every leading quote goes
      {"/it's \"here\"", "/it's \"here"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(items::clean_typed_path(c.in), c.out) << c.in;
}

TEST(TypedPath, LexicalAbsolutePath) {
  struct Case {
    const char* path;
    const char* cwd;
    const char* out;
  } cases[] = {
      {"a/b", "/home/u", "/home/u/a/b"},
      {"./a/./b/", "/home/u", "/home/u/a/b"},
      {"../x", "/home/u", "/home/x"},
      {"../../../../x", "/home/u", "/x"},
      {"/abs/../y//z", "/ignored", "/y/z"},
      {"", "/home/u", "/home/u"},
      {"..", "/", "/"},
      {"a\\b", "/w", "/w/a\\b"},  // a backslash is an ordinary character
  };
  for (const auto& c : cases) EXPECT_EQ(items::absolute_lexical(c.path, c.cwd), c.out) << c.path;
}

TEST(TypedPath, AddByPathChoosesKindAndModeFromTheDisk) {
  TempDir dir;
  ::mkdir((dir / "folder").c_str(), 0755);
  testing_support::write_all(dir / "file.txt", "x");
  const std::string folder = dir / "folder";

  auto got = items::item_for_typed_path("  \"" + folder + "\"", "contents_deep", "/");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (SelectedItem{folder, true, "contents_deep"}));

  got = items::item_for_typed_path(dir / "file.txt", "contents_deep", "/");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (SelectedItem{dir / "file.txt", false, "rename"}));

  // Relative text is taken against the working folder and stored absolute.
  got = items::item_for_typed_path("folder/../file.txt", "rename", dir.path());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, dir / "file.txt");
  {
    testing_support::ScopedCwd cwd(dir.path());
    got = items::item_for_typed_path("'folder'", "contents_shallow");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (SelectedItem{folder, true, "contents_shallow"}));
  }

  EXPECT_FALSE(items::item_for_typed_path("", "rename", dir.path()));  // not the working folder
  EXPECT_FALSE(items::item_for_typed_path("  \"\"  ", "rename", dir.path()));
  EXPECT_FALSE(items::item_for_typed_path(dir / "nothing", "rename", "/"));
  ::symlink((dir / "nothing").c_str(), (dir / "dangling").c_str());
  EXPECT_FALSE(items::item_for_typed_path(dir / "dangling", "rename", "/"));
}

}  // namespace
