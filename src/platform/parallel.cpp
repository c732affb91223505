#include "platform/parallel.h"

#include <sys/resource.h>
#include <unistd.h>

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/log.h"

namespace platform {

namespace {

// Runs `work` on `count` threads, the calling one among them, and returns
// once all of them are done. A thread that cannot be started leaves its share
// to the others.
template <class Work>
void on_threads(size_t count, const Work& work) {
  std::vector<std::jthread> helpers;
  helpers.reserve(count > 0 ? count - 1 : 0);
  for (size_t i = 1; i < count; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (...) {
      break;
    }
  }
  work();
  helpers.clear();  // joins
}

}  // namespace

unsigned worker_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

void parallel_chunks(size_t n, size_t chunk, unsigned threads, const std::function<void(size_t, size_t)>& fn) {
  if (n == 0) return;
  chunk = std::max<size_t>(chunk, 1);
  const size_t chunks = (n + chunk - 1) / chunk;
  if (threads < 2 || chunks < 2) {
    fn(0, n);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;
  std::mutex first_m;
  const auto work = [&]() noexcept {
    for (size_t c; !failed.load(std::memory_order_relaxed) && (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
      try {
        fn(c * chunk, std::min(n, (c + 1) * chunk));
      } catch (...) {
        std::lock_guard lock(first_m);
        if (!first) first = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  };
  on_threads(std::min<size_t>(threads, chunks), work);
  if (first) std::rethrow_exception(first);
}

void make_groups(size_t n, const std::function<int(size_t)>& level, const std::function<std::string_view(size_t)>& group,
                 size_t min_shared, Groups& out) {
  out.runs.clear();
  out.start.clear();
  out.members.clear();
  std::vector<uint32_t> group_of;
  std::unordered_map<std::string_view, uint32_t> groups;
  for (size_t lo = 0; lo < n;) {
    const int this_level = level(lo);
    size_t hi = lo + 1;
    while (hi < n && level(hi) == this_level) ++hi;
    Groups::Run& run = out.runs.emplace_back();
    run.lo = static_cast<uint32_t>(lo);
    run.hi = static_cast<uint32_t>(hi);
    run.first = static_cast<uint32_t>(out.start.size());
    if (hi - lo < std::max<size_t>(min_shared, 2)) {
      lo = hi;
      continue;
    }
    // Each item's group as a number, in order of first appearance; the
    // items of one group usually come together, so the last group is tried first.
    group_of.resize(hi - lo);
    groups.clear();
    std::string_view last_key;
    uint32_t last_group = UINT32_MAX;
    for (size_t i = lo; i < hi; ++i) {
      const std::string_view key = group(i);
      if (last_group == UINT32_MAX || key != last_key) {
        last_group = groups.try_emplace(key, static_cast<uint32_t>(groups.size())).first->second;
        last_key = key;
      }
      group_of[i - lo] = last_group;
    }
    const size_t count = groups.size();
    if (count < 2) {
      lo = hi;
      continue;
    }
    run.count = static_cast<uint32_t>(count);
    // The starts, by counting each group's items; the end of the last after them.
    const size_t base = out.members.size();
    out.start.resize(run.first + count + 1, 0);
    uint32_t* start = out.start.data() + run.first;
    for (const uint32_t g : group_of) ++start[g + 1];
    start[0] = static_cast<uint32_t>(base);
    for (size_t g = 0; g < count; ++g) start[g + 1] += start[g];
    out.members.resize(base + (hi - lo));
    std::vector<uint32_t> fill(start, start + count);
    for (size_t i = lo; i < hi; ++i) out.members[fill[group_of[i - lo]]++] = static_cast<uint32_t>(i);
    lo = hi;
  }
}

bool run_grouped(const Groups& groups, const Groups::Run& run, unsigned threads, const std::function<bool(size_t)>& step) {
  std::atomic<bool> stop{false};
  // A step that throws stops the rest as one that returns false.
  const auto go = [&](size_t i) noexcept {
    bool go_on = false;
    try {
      go_on = step(i);
    } catch (...) {
    }
    if (!go_on) stop.store(true);
    return go_on;
  };
  if (threads < 2 || run.count == 0) {
    for (size_t i = run.lo; i < run.hi; ++i)
      if (!go(i)) return false;
    return true;
  }
  const uint32_t* start = groups.start.data() + run.first;
  std::atomic<size_t> next{0};
  const auto work = [&]() noexcept {
    for (size_t g; !stop.load(std::memory_order_relaxed) &&
                   (g = next.fetch_add(1, std::memory_order_relaxed)) < run.count;)
      for (size_t m = start[g]; m < start[g + 1]; ++m) {
        if (stop.load(std::memory_order_relaxed) || !go(groups.members[m])) return;
      }
  };
  on_threads(std::min<size_t>(threads, run.count), work);
  return !stop.load();
}

void run_in_groups(size_t n, const std::function<int(size_t)>& level,
                   const std::function<std::string_view(size_t)>& group, unsigned threads, size_t min_shared,
                   const std::function<bool(size_t)>& step) {
  Groups groups;
  // On one thread, no run is shared out: nothing to tell apart.
  make_groups(n, level, group, threads < 2 ? SIZE_MAX : min_shared, groups);
  for (const Groups::Run& run : groups.runs)
    if (!run_grouped(groups, run, threads, step)) return;
}

size_t next_slice_units(size_t units, double took_ms, double slice_ms, size_t least, size_t most) {
  return std::clamp<size_t>(static_cast<size_t>(double(units) * slice_ms / std::max(0.05, took_ms)), least, most);
}

void merge_frees_at_once() { ::mallopt(M_MXFAST, 0); }

namespace {

// Handing memory back walks every free block of every pool, each pool held
// meanwhile: 20-260 ms with 300,000 files shown. The window's thread, when it
// allocates then, waits as long. So it is done apart, while no callback of
// ours runs on the window's thread and none that took a while has ended for
// kQuiet (work in slices follows on within a frame); kLongest after the
// request at the latest. Put off longer, it would let the heap grow: ten
// previews in a row kept 5-13 MB more once all was handed back, against
// 0-3 MB when it is done after each.
constexpr auto kQuiet = std::chrono::milliseconds(30);
constexpr auto kLongest = std::chrono::seconds(2);
// While a callback runs, the trimming thread looks again this often.
constexpr auto kBusyPoll = std::chrono::milliseconds(20);

// What the window's thread tells: the steady clock's count when a callback
// that took a while last ended, and how many callbacks run now (nested ones
// too: a dialog's loop inside a click).
constinit std::atomic<int64_t> g_window_work{0};
constinit std::atomic<int> g_window_callbacks{0};

struct Trimmer {
  std::mutex m;
  std::condition_variable cv;
  bool requested = false;
  bool started = false;
  bool releasing = false;
  std::chrono::steady_clock::time_point asked;
  std::atomic<uint64_t> releases{0};

  void run() {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return requested; });
      for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const auto latest = asked + kLongest;
        if (now >= latest) break;
        if (g_window_callbacks.load(std::memory_order_relaxed) > 0) {
          cv.wait_until(lock, std::min(now + kBusyPoll, latest));
          continue;
        }
        const auto last = std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(g_window_work.load(std::memory_order_relaxed)));
        const auto quiet_at = last + kQuiet;
        if (now >= quiet_at) break;
        cv.wait_until(lock, std::min(quiet_at, latest));
      }
      requested = false;
      releasing = true;
      lock.unlock();
      ::malloc_trim(0);
      releases.fetch_add(1, std::memory_order_relaxed);
      lock.lock();
      releasing = false;
    }
  }
};

// Never destroyed: the thread may still wait on it while the program exits.
Trimmer& trimmer() {
  static Trimmer* t = new Trimmer();
  return *t;
}

// Starts the trimming thread once; false when no thread could be started.
// Called with the trimmer's lock held.
bool start_trimmer(Trimmer& t) {
  if (t.started) return true;
  try {
    std::thread([&t] { t.run(); }).detach();
    t.started = true;
  } catch (...) {
  }
  return t.started;
}

}  // namespace

void release_free_memory() {
  Trimmer& t = trimmer();
  std::lock_guard lock(t.m);
  if (!start_trimmer(t)) {
    // No thread to do it apart: done here and now.
    ::malloc_trim(0);
    t.releases.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (!t.requested) t.asked = std::chrono::steady_clock::now();
  t.requested = true;
  t.cv.notify_one();
}

void window_callback_begins() { g_window_callbacks.fetch_add(1, std::memory_order_relaxed); }

void window_callback_ends(bool took_a_while) {
  if (took_a_while)
    g_window_work.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  g_window_callbacks.fetch_sub(1, std::memory_order_relaxed);
}

uint64_t memory_releases() { return trimmer().releases.load(std::memory_order_relaxed); }

bool memory_release_pending() {
  Trimmer& t = trimmer();
  std::lock_guard lock(t.m);
  return t.requested || t.releasing;
}

void fix_free_thresholds() {
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
  // The thread that hands memory back takes this thread's priority: a worker
  // that yields to the others would make it hold the pools longer.
  Trimmer& t = trimmer();
  std::lock_guard lock(t.m);
  start_trimmer(t);
}

void lower_thread_priority() {
  // On Linux the nice value belongs to the thread, and new threads take
  // their creator's.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
size_t mapped_size(size_t bytes) {
  const size_t unit = bytes >= kMappedTableBytes ? kHugePage : size_t(::sysconf(_SC_PAGESIZE));
  return (std::max<size_t>(bytes, 1) + unit - 1) / unit * unit;
}
}  // namespace

void* map_table(size_t bytes) {
  const size_t size = mapped_size(bytes);
  if (bytes < kMappedTableBytes) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  // A huge page more, the ends cut off: the table starts on a huge page.
  const size_t span = size + kHugePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t end = start + span, used_end = aligned + size;
  if (end > used_end) ::munmap(reinterpret_cast<void*>(used_end), end - used_end);
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmap_table(void* p, size_t bytes) noexcept {
  if (p) ::munmap(p, mapped_size(bytes));
}

Worker::Worker() : thread_([this] { run(); }) {}

Worker::~Worker() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
    tasks_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Worker::post(std::function<void()> task) {
  {
    std::lock_guard lock(m_);
    if (stop_) return;
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

bool Worker::busy() const {
  std::lock_guard lock(m_);
  return running_ || !tasks_.empty();
}

void Worker::run() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    if (stop_) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    running_ = true;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      log_error(std::string("background task failed: ") + e.what());
    } catch (...) {
      log_error("background task failed");
    }
    task = nullptr;  // what it held goes before the next one starts
    lock.lock();
    running_ = false;
  }
}

}  // namespace platform
