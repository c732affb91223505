#pragma once
// A private X server for tests: Xvfb picks a free display and tells us which.

#include <sys/types.h>

#include <set>
#include <string>

namespace testing_support {

class Xvfb {
 public:
  Xvfb();  // throws std::runtime_error when Xvfb cannot start
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A temporary folder removed with its contents at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_all(const std::string& path);
void write_all(const std::string& path, const std::string& bytes);
// The names in a folder, sorted.
std::set<std::string> list_dir(const std::string& dir);

}  // namespace testing_support
