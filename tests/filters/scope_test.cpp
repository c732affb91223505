// The scope test of the filter predicate: which kinds of entry each scope lets
// through, with links followed, and entries that appear or vanish after the
// predicate has read their folder; and the scope texts.

#include "filters/scope.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/xvfb.h"

namespace {

using filters::Scope;
using testing_support::TempDir;
using testing_support::write_all;

TEST(ScopeTest, KindsOfEntryPerScope) {
  TempDir dir;
  const std::string d = dir.path();
  write_all(d + "/file.txt", "x");
  std::filesystem::create_directory(d + "/folder");
  std::filesystem::create_symlink(d + "/file.txt", d + "/link_to_file");
  std::filesystem::create_symlink(d + "/folder", d + "/link_to_folder");
  std::filesystem::create_symlink(d + "/nowhere", d + "/dangling");
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0644), 0);

  const struct {
    const char* name;
    bool files, folders;
  } cases[] = {
      {"file.txt", true, false},   {"folder", false, true},  {"link_to_file", true, false},
      {"link_to_folder", false, true}, {"dangling", false, false}, {"fifo", false, false},
      {"missing", false, false},   {"folder/.", false, true},
  };
  const auto files = filters::scope_predicate(Scope::only_files);
  const auto folders = filters::scope_predicate(Scope::only_folders);
  ASSERT_TRUE(files && folders);
  EXPECT_FALSE(filters::scope_predicate(Scope::files_and_folders));  // no test at all
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = d + "/" + c.name;
    // The predicate (one listing per folder) and the single test agree.
    EXPECT_EQ(files(path), c.files);
    EXPECT_EQ(folders(path), c.folders);
    EXPECT_EQ(filters::in_scope(Scope::only_files, path), c.files);
    EXPECT_EQ(filters::in_scope(Scope::only_folders, path), c.folders);
    EXPECT_TRUE(filters::in_scope(Scope::files_and_folders, path));
  }

  // An entry that appears after its folder was read is still found.
  write_all(d + "/later.txt", "x");
  EXPECT_TRUE(files(d + "/later.txt"));
  // A relative path and a folder that cannot be listed go to the disk.
  EXPECT_FALSE(files("relative-name-that-is-not-here"));
  EXPECT_FALSE(files(d + "/missing-folder/x"));
}

TEST(ScopeTest, TextsAndScopesBothWays) {
  for (const Scope s : {Scope::only_files, Scope::only_folders, Scope::files_and_folders})
    EXPECT_EQ(filters::scope_from_text(filters::scope_text(s)), s);
  EXPECT_EQ(filters::scope_text(Scope::files_and_folders), "files and folders");
  EXPECT_EQ(filters::scope_from_text("Only Files"), std::nullopt);
  EXPECT_EQ(filters::scope_from_text(""), std::nullopt);
  // In a run, a text that is none of the three counts as "files and folders".
  EXPECT_EQ(filters::scope_in_force("only folders"), Scope::only_folders);
  for (const char* other : {"", "Only Files", "only files "})
    EXPECT_EQ(filters::scope_in_force(other), Scope::files_and_folders) << other;
}

}  // namespace
