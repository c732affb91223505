// Decoding dropped file lists and what a dropped path becomes.

#include "items/drop_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/xvfb.h"

namespace {

using items::decode_uri_list;
using Paths = std::vector<std::string>;

// Splitting into lines has to come before percent-decoding: the %0A case yields one path with a
// newline inside it, not two paths.
TEST(UriList, OneUriPerLineWithPercentBytesAsUtf8) {
  struct Case {
    const char* name;
    std::string data;
    Paths want;
  };
  // The NUL case passes its length, 9 + 1 + 1 + 9 = 20, because a std::string built from the bare
  // literal would stop at the NUL and never hold the second URI. In the bad-escape case %zz is not
  // hexadecimal and %4 is cut short, so both stay as literal text.
  const Case cases[] = {
      {"spaces stay inside one path", "file:///tmp/My%20Files/a%20b.txt\r\n", {"/tmp/My Files/a b.txt"}},
      {"several, LF or CR LF", "file:///a\r\nfile:///b\nfile:///c", {"/a", "/b", "/c"}},
      {"UTF-8 escapes give UTF-8 bytes", "file:///tmp/%C3%A9t%C3%A9.txt", {"/tmp/\xC3\xA9t\xC3\xA9.txt"}},
      {"bytes that are not UTF-8 stay bytes", "file:///tmp/%FF%FE", {"/tmp/\xFF\xFE"}},
      {"literal UTF-8 passes through", "file:///tmp/\xC3\xA9", {"/tmp/\xC3\xA9"}},
      {"host forms", "file://localhost/x\nfile://box/y\nfile:/z\nFILE:///w", {"/x", "/y", "/z", "/w"}},
      {"comments, blank lines, other schemes", "# c\n\n  \nhttp://e.com/a\nfile:///k\n", {"/k"}},
      {"bare absolute paths", "/plain/path\nrelative", {"/plain/path"}},
      {"bad escapes stay", "file:///a%zz%4", {"/a%zz%4"}},
      {"escaped separators and braces", "file:///t/%7Bb%7D%25%0Ax", {"/t/{b}%\nx"}},
      {"a NUL ends the data", std::string("file:///a\n\0file:///b", 20), {"/a"}},
      {"an authority without a path", "file://host", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_uri_list(c.data), c.want) << c.name;
}

TEST(DroppedPath, FoldersAndRegularFilesOnly) {
  testing_support::TempDir dir;
  const std::string folder = dir / "d", file = dir / "f.txt", fifo = dir / "p", link = dir / "l";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  testing_support::write_all(file, "x");
  // A fifo exists on disk but is neither a folder nor a regular file, so existence alone does not
  // make an item.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
  // The target is never created, so following this link fails even though the link itself exists.
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);

  auto item = items::item_for_dropped_path(folder);
  ASSERT_TRUE(item);
  EXPECT_EQ(*item, (items::SelectedItem{folder, true, "rename"}));
  item = items::item_for_dropped_path(file);
  ASSERT_TRUE(item);
  EXPECT_EQ(*item, (items::SelectedItem{file, false, "rename"}));
  item = items::item_for_dropped_path(link);  // a link to a folder is a folder
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->is_dir);
  // The item keeps the link's own path and is not rewritten to the folder it points to.
  EXPECT_EQ(item->path, link);
  for (const std::string& p : {fifo, dir / "dangling", dir / "gone", std::string()})
    EXPECT_FALSE(items::item_for_dropped_path(p)) << p;
}

// The exact text is looked up first and trimmed only if that finds nothing. Trimming first would
// turn "b.txt " into "b.txt", which does not exist here.
TEST(DroppedPath, SurroundingBlanksAreDroppedOnlyWhenTheExactNameIsMissing) {
  testing_support::TempDir dir;
  testing_support::write_all(dir / "a.txt", "x");
  testing_support::write_all(dir / "b.txt ", "x");  // the name ends in a blank
  auto a = items::item_for_dropped_path("  " + (dir / "a.txt") + " ");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->path, dir / "a.txt");
  auto b = items::item_for_dropped_path(dir / "b.txt ");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->path, dir / "b.txt ");
}

}  // namespace
