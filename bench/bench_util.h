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
