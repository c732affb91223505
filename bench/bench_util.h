#pragma once
// Small helpers shared by the timed benchmark programs.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench_util {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A name made by a printf format with one number ("d%04d" -> "d0042").
inline std::string numbered(const char* fmt, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, i);
  return buf;
}

// Creates an empty file; a benchmark cannot go on without it.
inline void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  ::close(fd);
}

inline void make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

// `folders` folders "d0000", "d0001", ... in `root`, each with `per_folder`
// empty files named by `file_fmt` and their number in the folder.
inline void make_tree(const std::string& root, int folders, int per_folder, const char* file_fmt) {
  for (int d = 0; d < folders; ++d) {
    const std::string dir = root + "/" + numbered("d%04d", d);
    make_dir(dir);
    for (int f = 0; f < per_folder; ++f) touch(dir + "/" + numbered(file_fmt, f));
  }
}

// Creates a file of `size` bytes; a benchmark cannot go on without it.
inline void make_sized_file(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  ::close(fd);
}

// `folders` folders "d0000", "d0001", ... in `root`, each with `per_folder`
// files named by the four formats in turn and their number in the folder,
// the n-th file of the tree n % 4096 bytes long. Returns the files' paths.
inline std::vector<std::string> make_sized_tree(const std::string& root, int folders, int per_folder,
                                                const char* const (&formats)[4]) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<size_t>(folders) * static_cast<size_t>(per_folder));
  for (int d = 0; d < folders; ++d) {
    const std::string dir = root + "/" + numbered("d%04d", d);
    make_dir(dir);
    for (int f = 0; f < per_folder; ++f) {
      paths.push_back(dir + "/" + numbered(formats[f % 4], f));
      make_sized_file(paths.back(), (d * per_folder + f) % 4096);
    }
  }
  return paths;
}

// Peak resident memory of this process so far, in KiB.
inline long peak_rss_kb() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Resident memory of this process now, in KiB (0 when it cannot be read).
inline long current_rss_kb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace bench_util
