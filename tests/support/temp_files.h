#pragma once
// Files and folders with a given size and modification time in a temporary
// folder, and local times, for tests of the filters.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/xvfb.h"

namespace testing_support {

// The moment of a local date and time.
inline std::time_t local_time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Sets the access and modification time of `path` (links followed).
inline void set_mtime(const std::string& path, std::time_t mtime) {
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A test fixture with a temporary folder to make entries in.
class TempFiles : public ::testing::Test {
 protected:
  // A file of `size` bytes; its modification time set when `mtime` is not 0.
  std::string file(const std::string& name, size_t size = 0, std::time_t mtime = 0) {
    const std::string p = dir / name;
    write_all(p, std::string(size, 'x'));
    if (mtime) set_mtime(p, mtime);
    return p;
  }
  std::string folder(const std::string& name, std::time_t mtime = 0) {
    const std::string p = dir / name;
    std::filesystem::create_directory(p);
    if (mtime) set_mtime(p, mtime);
    return p;
  }
  TempDir dir;
};

}  // namespace testing_support
