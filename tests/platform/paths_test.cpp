/*
 * Checks where the application keeps its settings and finds its resources, and how paths are
 * joined and split. The get_appdata_path tests point APPDATA into a temporary folder, make the
 * call and then look at the disk, because making the folder is part of that call while making the
 * entry is not. The executable and resource tests work on the running test binary's own folder.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_env.h"
#include "support/xvfb.h"

namespace {

using testing_support::read_all;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_all;
namespace fs = std::filesystem;

bool is_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(AppDataFolder, ChosenFromTheEnvironment) {
  // The user database gives the expected home for the last two cases, where HOME is empty or
  // unset.
  const struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const std::string pw_home = pw->pw_dir;
  // A null pointer stands for an unset variable and "" for an empty one; both must fall through to
  // the next, in the order APPDATA, XDG_CONFIG_HOME, HOME. XDG_CONFIG_HOME "/x" gives /x/Brisquel,
  // while HOME "/h" adds .config in between.
  struct Case {
    const char* appdata;
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/a", "/x", "/h", "/a/Brisquel"},
      {"/a/", nullptr, "/h", "/a/Brisquel"},
      {"", "/x", "/h", "/x/Brisquel"},
      {nullptr, "/x", "/h", "/x/Brisquel"},
      {nullptr, "", "/h", "/h/.config/Brisquel"},
      {"", nullptr, "/h", "/h/.config/Brisquel"},
      {nullptr, nullptr, "", pw_home + "/.config/Brisquel"},
      {nullptr, nullptr, nullptr, pw_home + "/.config/Brisquel"},
  };
  for (const Case& c : cases) {
    ScopedEnv a("APPDATA", c.appdata), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
    EXPECT_EQ(platform::appdata_dir(), c.expected)
        << "APPDATA=" << (c.appdata ? c.appdata : "(unset)") << " XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(GetAppDataPath, CreatesTheFolderWithItsParentsButNotTheEntry) {
  TempDir tmp;
  // Neither a nor a/b exists yet, so one call has to make three levels.
  ScopedEnv a("APPDATA", (tmp / "a/b").c_str());
  const std::string folder = tmp / "a/b/Brisquel";
  EXPECT_EQ(platform::get_appdata_path("settings.json"), folder + "/settings.json");
  EXPECT_TRUE(is_dir(folder));
  EXPECT_FALSE(fs::exists(folder + "/settings.json"));
  EXPECT_EQ(platform::get_appdata_path("updates"), folder + "/updates");
  EXPECT_FALSE(fs::exists(folder + "/updates"));
}

TEST(GetAppDataPath, ExistingFolderIsLeftAsItIs) {
  TempDir tmp;
  ScopedEnv a("APPDATA", tmp.path().c_str());
  // The narrow mode 0700 would show if the folder were made again or its permissions widened.
  ASSERT_EQ(::mkdir((tmp / "Brisquel").c_str(), 0700), 0);
  write_all(tmp / "Brisquel/keep", "x");
  EXPECT_EQ(platform::get_appdata_path("settings.json"), tmp / "Brisquel/settings.json");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "Brisquel"), fs::directory_iterator()), 1);
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "Brisquel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An absolute name replaces the folder, as path joining does.
  EXPECT_EQ(platform::get_appdata_path("/elsewhere/x.json"), "/elsewhere/x.json");
}

TEST(GetAppDataPath, PlainFileAtTheFolderPathCountsAsExisting) {
  TempDir tmp;
  ScopedEnv a("APPDATA", tmp.path().c_str());
  write_all(tmp / "Brisquel", "not a folder");
  // Existence alone counts, not the type, so the file is kept and a path below it is returned,
  // although nothing can be opened there.
  EXPECT_EQ(platform::get_appdata_path("settings.json"), tmp / "Brisquel/settings.json");
  EXPECT_EQ(read_all(tmp / "Brisquel"), "not a folder");
}

TEST(GetAppDataPath, FolderThatCannotBeMadeGivesTheBareName) {
  TempDir tmp;
  write_all(tmp / "file", "x");
  // A plain file cannot have children, so making file/Brisquel fails even for root, which a folder
  // without write permission would not ensure.
  ScopedEnv a("APPDATA", (tmp / "file").c_str());
  EXPECT_EQ(platform::get_appdata_path("settings.json"), "settings.json");
  EXPECT_EQ(platform::get_appdata_path("sub/dir.json"), "sub/dir.json");
}

TEST(PathText, JoinAndSplit) {
  struct Join {
    const char* a;
    const char* b;
    const char* joined;
  } joins[] = {
      {"a", "b", "a/b"},     {"a/", "b", "a/b"},   {"", "b", "b"},         {"a", "/b", "/b"},
      {"a", "", "a/"},       {"/", "b", "/b"},     {"a", "b\\c", "a/b\\c"}, {"a", "../b", "a/../b"},
  };
  for (const Join& j : joins) EXPECT_EQ(platform::join_path(j.a, j.b), j.joined) << j.a << " + " << j.b;

  // A slash at the end leaves an empty base name, so "a/b/" splits into "a/b" and "", unlike the
  // dirname command. Repeated slashes before the base are dropped, and the root keeps its one
  // slash.
  struct Split {
    const char* path;
    const char* dir;
    const char* base;
  } splits[] = {
      {"/a/b.txt", "/a", "b.txt"}, {"b.txt", ".", "b.txt"}, {"/b", "/", "b"},
      {"a//b", "a", "b"},          {"a/b/", "a/b", ""},      {"a\\b", ".", "a\\b"},
  };
  for (const Split& s : splits) {
    EXPECT_EQ(platform::dir_name(s.path), s.dir) << s.path;
    EXPECT_EQ(platform::base_name(s.path), s.base) << s.path;
  }
}

TEST(Executable, PathAndFolder) {
  const std::string exe = platform::executable_path();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(platform::base_name(exe), "platform_tests");
  EXPECT_EQ(platform::executable_dir(), platform::dir_name(exe));
  EXPECT_EQ(platform::resource_dir(), platform::dir_name(exe) + "/resources");
  EXPECT_TRUE(platform::is_frozen());
  EXPECT_TRUE(platform::is_packaged());
}

TEST(GetResourcePath, FoundBesideTheExecutableElseTheNameAsGiven) {
  const std::string dir = platform::resource_dir();
  // Remembers whether this test made the folder, so the cleanup leaves one that was there before.
  const bool made = ::mkdir(dir.c_str(), 0777) == 0;
  const std::string name = "test-resource-" + std::to_string(::getpid()) + ".png";
  write_all(dir + "/" + name, "png");
  EXPECT_EQ(platform::get_resource_path(name), dir + "/" + name);
  ::unlink((dir + "/" + name).c_str());
  if (made) ::rmdir(dir.c_str());

  // A name only the working folder has is returned relative, so that one is used.
  TempDir tmp;
  // The copy beside the executable is gone by now. cwd is declared after tmp and so is destroyed
  // first, before the folder it refers to.
  testing_support::ScopedCwd cwd(tmp.path());
  write_all(name, "png");
  EXPECT_EQ(platform::get_resource_path(name), name);
}

}  // namespace
