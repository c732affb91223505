/*
 * Checks how item records are stored and read back, how a mode decides listing and display text,
 * and how typed text becomes an item. The record tests work on json values in memory, while the
 * later path tests build real folders, links, a FIFO and a socket in a temporary folder, because
 * the results depend on what is on disk. Typed text is covered in stages: first the stripping of
 * spaces and quotes, then resolution against a working folder, then the whole step that yields an
 * item or nothing.
 */
#include "items/item_record.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <stdexcept>

#include "support/test_env.h"
#include "support/xvfb.h"

namespace {

using items::SelectedItem;
using nlohmann::ordered_json;
using testing_support::TempDir;

TEST(ItemRecord, StoredFormKeepsKeyOrderAndRoundTripsExactBytes) {
  // The path holds a newline, both kinds of quote and the byte 0xff, which is not valid UTF-8. The
  // test compares json values and never calls dump(), which by default throws on such a byte.
  const SelectedItem item{"/tmp/a [b] {c} $d\n\"q'\xff.txt", false, "contents"};
  const ordered_json j = items::to_json(item);
  // ordered_json iterates in insertion order, so these positions pin the order in which keys are
  // written; a plain json object would sort them as is_dir, mode, path.
  EXPECT_EQ(j.begin().key(), "path");
  EXPECT_EQ(std::next(j.begin()).key(), "is_dir");
  EXPECT_EQ(std::next(j.begin(), 2).key(), "mode");
  EXPECT_EQ(items::item_from_json(j), item);
  const std::vector<SelectedItem> list{item, {"/x", true, "contents_deep"}};
  EXPECT_EQ(items::items_from_json(items::to_json(list)), list);
}

TEST(ItemRecord, BadStoredRecordsAreRefused) {
  // Each text is valid JSON that breaks one rule: not an object, a missing key, or a value of the
  // wrong type, null included.
  const char* bad[] = {
      R"([])",
      R"({"is_dir": true, "mode": "rename"})",
      R"({"path": 3, "is_dir": true, "mode": "rename"})",
      R"({"path": "/x", "is_dir": "yes", "mode": "rename"})",
      R"({"path": "/x", "is_dir": true})",
      R"({"path": "/x", "is_dir": true, "mode": null})",
  };
  // Parsing happens inside the expectation, but a parse error is not a std::invalid_argument, so a
  // malformed text would fail the test instead of passing as a refusal.
  for (const char* text : bad) EXPECT_THROW(items::item_from_json(ordered_json::parse(text)), std::invalid_argument) << text;
  // One bad record spoils the whole list.
  EXPECT_THROW(items::items_from_json(ordered_json::parse(R"([{"path":"/a","is_dir":false,"mode":"rename"}, 1])")),
               std::invalid_argument);
  EXPECT_THROW(items::items_from_json(ordered_json::parse(R"({})")), std::invalid_argument);
}

TEST(ItemRecord, ModesDecideListingAndModeColumn) {
  // Listing depends on both kind and mode, the column text on the mode alone: the file with
  // "contents_deep" lists nothing yet still shows "Contents (Deep)". An unknown mode lists nothing
  // and is shown as it stands.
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
  // The name is what follows the last slash, so the root has an empty one.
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
  // The ends are stripped independently, without pairing quotes: /it's "here" loses its closing
  // double quote though it does not start with one.
  for (const auto& c : cases) EXPECT_EQ(items::clean_typed_path(c.in), c.out) << c.in;
}

// Typed paths resolve as the kernel resolves them: ".." after a link goes to
// the parent of the link's target.
// t/x/ (lnk -> t/y/sub, flnk -> t/y/file.txt, data/), t/y/ (sub/, data/, file.txt)
TEST(TypedPath, AbsolutePathResolvesDotDotLikeTheKernel) {
  TempDir tmp;
  const std::string t = tmp / "t";
  // The empty entry creates t itself and has to come first, since mkdir makes one level at a time.
  for (const char* d : {"", "/x", "/x/data", "/y", "/y/sub", "/y/data"}) ASSERT_EQ(::mkdir((t + d).c_str(), 0755), 0);
  testing_support::write_all(t + "/y/file.txt", "f");
  ASSERT_EQ(::symlink((t + "/y/sub").c_str(), (t + "/x/lnk").c_str()), 0);
  // A relative target counts from the folder holding the link, here t/x, so this reaches
  // t/y/file.txt.
  ASSERT_EQ(::symlink("../y/file.txt", (t + "/x/flnk").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (t + "/y/rel").c_str()), 0);
  struct Case {
    std::string path;
    std::string cwd;
    std::optional<std::string> out;
  } cases[] = {
      {t + "/x/lnk/../data", "/", t + "/y/data"},     // never t/x/data
      {"lnk/../data", t + "/x", t + "/y/data"},
      {"lnk/./../../x/data", t + "/x", t + "/x/data"},
      {t + "/y/rel/..", "/", t + "/y"},                // a relative link target
      {t + "/x/lnk", "/", t + "/x/lnk"},               // the link itself, as typed
      {"./data/.//", t + "/x", t + "/x/data"},
      {"data/../../y/file.txt", t + "/x", t + "/y/file.txt"},
      {"../../../../../..", t + "/x", "/"},
      {"", t + "/x", t + "/x"},
      {"a\\b", t, t + "/a\\b"},                      // a backslash is an ordinary character
      {t + "/y/file.txt/..", "/", std::nullopt},       // ".." after a file
      {t + "/x/flnk/..", "/", std::nullopt},           // ".." after a link to a file
      {t + "/x/missing/../data", "/", std::nullopt},   // ".." after nothing
  };
  // For example, "lnk/./../../x/data" in t/x goes to t/y/sub, stays there, climbs to t/y and then
  // t, and ends at t/x/data. Climbing past the root stays at "/".
  for (const auto& c : cases) EXPECT_EQ(items::absolute_path(c.path, c.cwd), c.out) << c.path << " in " << c.cwd;
}

// Only folders and regular files are items, as in the drop handler.
TEST(TypedPath, OnlyFoldersAndRegularFilesAreAdded) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
  EXPECT_FALSE(items::item_for_typed_path(tmp / "fifo", "rename", "/"));
  EXPECT_FALSE(items::item_for_typed_path("/dev/null", "rename", "/"));  // a device node
  EXPECT_FALSE(items::item_for_existing_path(tmp / "fifo", "rename"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = tmp / "sock";
  // sun_path is a fixed array and the copy below includes the terminating zero, so the path must
  // be strictly shorter than it.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // Binding is what creates the socket file; nothing needs to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_FALSE(items::item_for_typed_path(sock_path, "rename", "/"));
  ::close(sock);
  testing_support::write_all(tmp / "f", "x");
  ASSERT_EQ(::symlink((tmp / "f").c_str(), (tmp / "lf").c_str()), 0);
  // The link is followed to learn the kind, but the stored path stays the link's own. A file gets
  // "rename" whatever mode was asked for.
  EXPECT_EQ(items::item_for_typed_path(tmp / "lf", "contents_deep", "/"), (SelectedItem{tmp / "lf", false, "rename"}));
  // A trailing slash asks for a folder.
  EXPECT_FALSE(items::item_for_typed_path(tmp / "f/", "rename", "/"));
  // The slash is accepted for a folder but dropped from the stored path.
  EXPECT_EQ(items::item_for_typed_path(tmp.path() + "/", "rename", "/"), (SelectedItem{tmp.path(), true, "rename"}));
}

TEST(TypedPath, AddByPathChoosesKindAndModeFromTheDisk) {
  TempDir dir;
  ::mkdir((dir / "folder").c_str(), 0755);
  testing_support::write_all(dir / "file.txt", "x");
  const std::string folder = dir / "folder";

  auto got = items::item_for_typed_path("  \"" + folder + "\"", "contents_deep", "/");
  // Stops the test before an empty optional is dereferenced.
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
    // Without a third argument, the path is taken against the process's working folder.
    got = items::item_for_typed_path("'folder'", "contents_shallow");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (SelectedItem{folder, true, "contents_shallow"}));
  }

  // absolute_path turns empty text into the working folder, so emptiness has to be refused
  // separately here.
  EXPECT_FALSE(items::item_for_typed_path("", "rename", dir.path()));  // not the working folder
  // Empty only after cleaning: the outer spaces go, then both quotes.
  EXPECT_FALSE(items::item_for_typed_path("  \"\"  ", "rename", dir.path()));
  EXPECT_FALSE(items::item_for_typed_path(dir / "nothing", "rename", "/"));
  ::symlink((dir / "nothing").c_str(), (dir / "dangling").c_str());
  // The link itself exists, but with no target there is no folder or regular file to add.
  EXPECT_FALSE(items::item_for_typed_path(dir / "dangling", "rename", "/"));
}

}  // namespace
