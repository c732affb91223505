/*
 * Helpers turn a tree-relative name into a path through p() and act on the real disk, so a test
 * can lay out files, run moves and read back the result.
 */
#pragma once
// A temporary tree for history tests: files with known content, folders and
// links, addressed by names relative to the tree.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "support/xvfb.h"

namespace history_test {

class TreeTest : public testing::Test {
 protected:
  std::string p(const std::string& name) const { return tmp / name; }
  void file(const std::string& name, const std::string& content) { testing_support::write_all(p(name), content); }
  void folder(const std::string& name) { ASSERT_EQ(::mkdir(p(name).c_str(), 0777), 0) << name; }
  void dangling_link(const std::string& name) { ASSERT_EQ(::symlink("nowhere", p(name).c_str()), 0) << name; }
  // A name that is not there is no error, so tests can clear names before each case.
  void remove(const std::string& name) { std::filesystem::remove_all(p(name)); }
  // Looks at the entry itself, so a dangling link counts as present.
  bool has(const std::string& name) const { return platform::exists_lstat(p(name)); }
  std::string content(const std::string& name) const {
    return has(name) ? testing_support::read_all(p(name)) : "<missing>";
  }
  std::string link_text(const std::string& name) const {
    char buf[4096];
    const ssize_t n = ::readlink(p(name).c_str(), buf, sizeof buf);
    // readlink adds no terminating NUL, so the length must come from n.
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
  }
  bool empty_folder(const std::string& name) const {
    // is_empty throws on a missing path, so is_directory has to come first.
    return std::filesystem::is_directory(p(name)) && std::filesystem::is_empty(p(name));
  }

  testing_support::TempDir tmp;
};

}  // namespace history_test
