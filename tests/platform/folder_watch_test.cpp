#include "platform/folder_watch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/listing.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace {

using platform::FolderWatch;
using Spoiled = FolderWatch::Spoiled;
using testing_support::TempDir;
using testing_support::write_all;
namespace fs = std::filesystem;

// Every kind of change in a watched folder, or of the folder itself, spoils
// the watch; reading the folder and its files does not.
TEST(FolderWatch, EveryChangeInAWatchedFolderSpoilsItAndReadingDoesNot) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> act;
    Spoiled expected;
  };
  const std::vector<Case> cases = {
      {"listed and read", [](const std::string& d) {
         platform::read_folder(d);
         std::ifstream(d + "/a.txt").get();
         struct stat st {};
         ::stat((d + "/a.txt").c_str(), &st);
       }, Spoiled::no},
      {"file created", [](const std::string& d) { write_all(d + "/new.txt", "n"); }, Spoiled::event},
      {"file deleted", [](const std::string& d) { fs::remove(d + "/a.txt"); }, Spoiled::event},
      {"file renamed", [](const std::string& d) { fs::rename(d + "/a.txt", d + "/b.txt"); }, Spoiled::event},
      {"file moved out", [](const std::string& d) { fs::rename(d + "/a.txt", d + "/../out.txt"); }, Spoiled::event},
      {"file written", [](const std::string& d) { std::ofstream(d + "/a.txt", std::ios::app) << "more"; },
       Spoiled::event},
      {"file's mode changed", [](const std::string& d) { ::chmod((d + "/a.txt").c_str(), 0600); }, Spoiled::event},
      {"subfolder created", [](const std::string& d) { fs::create_directory(d + "/sub2"); }, Spoiled::event},
      {"folder deleted", [](const std::string& d) { fs::remove_all(d); }, Spoiled::event},
      {"folder renamed", [](const std::string& d) { fs::rename(d, d + "_moved"); }, Spoiled::event},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp.path() + "/w";
    fs::create_directories(dir + "/sub");
    write_all(dir + "/a.txt", "a");
    FolderWatch watch;
    ASSERT_TRUE(watch.add(dir));
    EXPECT_TRUE(watch.unchanged());
    c.act(dir);
    EXPECT_EQ(watch.unchanged(false), c.expected == Spoiled::no);
    EXPECT_EQ(watch.spoiled(), c.expected);
    // Once spoiled, it stays so.
    if (c.expected != Spoiled::no) EXPECT_FALSE(watch.unchanged());
  }
}

// A path that leads elsewhere now (an ancestor renamed and another folder
// put in its place) sends no event to the watched folder: the check of the
// paths finds it.
TEST(FolderWatch, APathThatLeadsToAnotherFolderNowIsFoundByThePathCheck) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/top/w";
  fs::create_directories(dir);
  FolderWatch watch;
  const auto id = watch.add(dir);
  ASSERT_TRUE(id);
  fs::rename(tmp.path() + "/top", tmp.path() + "/old");
  fs::create_directories(dir);
  EXPECT_TRUE(watch.unchanged(false));
  EXPECT_FALSE(watch.unchanged(true));
  EXPECT_EQ(watch.spoiled(), Spoiled::moved);
}

TEST(FolderWatch, LostEventsSpoilIt) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/w";
  fs::create_directories(dir);
  write_all(dir + "/a", "a");
  write_all(dir + "/b", "b");
  size_t queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  FolderWatch watch;
  ASSERT_TRUE(watch.add(dir));
  // Alternating, so that the kernel cannot merge two events into one.
  for (size_t i = 0; i <= queued + 1; ++i)
    ::chmod((dir + (i % 2 ? "/a" : "/b")).c_str(), i % 4 < 2 ? 0600 : 0644);
  EXPECT_FALSE(watch.unchanged(false));
  EXPECT_EQ(watch.spoiled(), Spoiled::overflow);
}

// Watches beyond the limit, and folders that cannot be watched, spoil it: no
// promise can be made about a folder that is not watched.
TEST(FolderWatch, AFolderThatCannotBeWatchedSpoilsIt) {
  TempDir tmp;
  for (const char* d : {"a", "b", "c"}) fs::create_directories(tmp.path() + "/" + d);
  {
    FolderWatch watch(2);
    EXPECT_TRUE(watch.add(tmp.path() + "/a"));
    EXPECT_TRUE(watch.add(tmp.path() + "/b"));
    // The same folder again takes no new watch.
    EXPECT_TRUE(watch.add(tmp.path() + "/b/."));
    EXPECT_TRUE(watch.unchanged());
    EXPECT_FALSE(watch.add(tmp.path() + "/c"));
    EXPECT_EQ(watch.spoiled(), Spoiled::limit);
    EXPECT_FALSE(watch.unchanged());
    EXPECT_EQ(watch.watched(), 2u);
  }
  {
    FolderWatch watch;
    EXPECT_FALSE(watch.add(tmp.path() + "/missing"));
    EXPECT_EQ(watch.spoiled(), Spoiled::unwatchable);
  }
  {
    // A local folder is not taken for a network one.
    const int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(FolderWatch::remote_file_system(fd));
    ::close(fd);
  }
}

}  // namespace
