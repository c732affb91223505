// Item tree on a large folder: 100,000 files in 1,000 folders. Prints the time
// of the deep listing, of the counters, of one sync tick over the unchanged
// tree, and of the tick after 100 files were created and 100 deleted (and
// checks that this tick reports exactly that change).

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "bench_util.h"
#include "items/item_tree.h"

namespace {

using namespace bench_util;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

// CPU time of the process so far, user and system apart, in ms.
struct CpuTimes {
  double user = 0, sys = 0;
  long faults = 0;  // minor page faults
};
CpuTimes cpu_now() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {ms(ru.ru_utime), ms(ru.ru_stime), ru.ru_minflt};
}
std::string folder_name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "d%04d", i);
  return buf;
}

std::string file_name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "f%03d.txt", i);
  return buf;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "items_bench.XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string root = tmpl;
  std::printf("generating %d files in %d folders under %s\n", kFolders * kFilesPerFolder, kFolders, root.c_str());
  for (int d = 0; d < kFolders; ++d) {
    const std::string dir = root + "/" + folder_name(d);
    fs::create_directory(dir);
    for (int f = 0; f < kFilesPerFolder; ++f) touch(dir + "/" + file_name(f));
  }

  int status = 0;
  {
    items::ItemTree tree;
    items::TreeChange change;
    const long rss_before = peak_rss_kb();
    const CpuTimes c0 = cpu_now();
    auto t0 = Clock::now();
    tree.add_item({root, true, std::string(items::kModeDeep)}, change);
    const double list_ms = ms_since(t0);
    const CpuTimes c1 = cpu_now();
    std::printf("deep listing, first:     %8.1f ms  (%zu rows; cpu %.1f user + %.1f sys; %ld page faults; peak rss %ld -> %ld KB)\n",
                list_ms, change.added.size(), c1.user - c0.user, c1.sys - c0.sys, c1.faults - c0.faults, rss_before,
                peak_rss_kb());
    {
      // Again, with the folders in the cache, as a re-add or a workspace load sees them.
      items::ItemTree again;
      items::TreeChange again_change;
      t0 = Clock::now();
      again.add_item({root, true, std::string(items::kModeDeep)}, again_change);
      std::printf("deep listing, again:     %8.1f ms  (%zu rows)\n", ms_since(t0), again_change.added.size());
    }

    t0 = Clock::now();
    const items::Counts counts = tree.counts();
    const double count_ms = ms_since(t0);
    std::printf("counts:                  %8.1f ms  (%lld files, %lld folders)\n", count_ms,
                static_cast<long long>(counts.files), static_cast<long long>(counts.folders));

    // A few ticks over the unchanged tree; the first may still warm caches.
    double best = 1e9, worst = 0;
    for (int i = 0; i < 5; ++i) {
      t0 = Clock::now();
      const items::TreeChange tick = tree.sync();
      const double ms = ms_since(t0);
      best = std::min(best, ms);
      worst = std::max(worst, ms);
      if (!tick.empty()) {
        std::printf("FAIL: an unchanged tree gave %zu deletions and %zu additions\n", tick.deleted.size(),
                    tick.added.size());
        status = 1;
      }
    }
    std::printf("sync tick, unchanged:    %8.1f ms  (best of 5; worst %.1f ms)\n", best, worst);

    // 100 new files, one in each of 100 folders, and 100 deleted files elsewhere.
    std::set<std::string> created, removed;
    for (int i = 0; i < 100; ++i) {
      const std::string c = root + "/" + folder_name(i * 7) + "/new" + std::to_string(i) + ".txt";
      touch(c);
      created.insert(c);
      const std::string r = root + "/" + folder_name(i * 9 + 3) + "/" + file_name(i % kFilesPerFolder);
      fs::remove(r);
      removed.insert(r);
    }
    t0 = Clock::now();
    const items::TreeChange tick = tree.sync();
    const double changed_ms = ms_since(t0);
    std::set<std::string> added, deleted(tick.deleted.begin(), tick.deleted.end());
    for (const auto& r : tick.added) added.insert(r.path);
    const bool exact = added == created && deleted == removed && tick.added.size() == 100 && tick.deleted.size() == 100;
    std::printf("sync tick, 100+/100-:    %8.1f ms  (%zu added, %zu deleted: %s)\n", changed_ms, tick.added.size(),
                tick.deleted.size(), exact ? "exactly the change" : "WRONG");
    if (!exact) status = 1;

    t0 = Clock::now();
    const items::TreeChange after = tree.sync();
    std::printf("sync tick, settled:      %8.1f ms  (%s)\n", ms_since(t0), after.empty() ? "no change" : "WRONG");
    if (!after.empty()) status = 1;

    t0 = Clock::now();
    const items::Counts counts2 = tree.counts();
    std::printf("counts after change:     %8.1f ms  (%lld files, %lld folders)\n", ms_since(t0),
                static_cast<long long>(counts2.files), static_cast<long long>(counts2.folders));
  }

  std::printf("peak rss:                %8ld KB\n", peak_rss_kb());
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
