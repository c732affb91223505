#pragma once
// Sharing work out between threads: a loop over chunks of a range run on a few
// threads at once, and one background thread that runs tasks in order.
//
// Nothing here touches Tcl: a task hands its result to the GUI thread through
// the GUI's own poster.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

// The threads work is shared out between: one per hardware thread, at most 8,
// at least 1.
unsigned worker_threads();

// Calls fn(begin, end) for consecutive chunks of [0, n), each at most `chunk`
// long, on up to `threads` threads (the calling one among them), and returns
// when every chunk is done. With one thread, or a range of one chunk, all runs
// on the calling thread. A thread that cannot be started leaves its share to
// the others. When fn throws, the remaining chunks are skipped and the first
// exception is thrown again on the calling thread once all threads stopped.
void parallel_chunks(size_t n, size_t chunk, unsigned threads, const std::function<void(size_t, size_t)>& fn);

// Runs step(i) for every i in [0, n) with the outcome of running them one
// after another in that order, on up to `threads` threads where the order
// allows it: the items fall into runs of consecutive items of equal
// level(i), and a run ends before the next one starts; inside a run, the
// items of one group(i) are taken in order by one thread, and different
// groups may go at once. A run shorter than `min_shared` items, or of one
// group, goes on the calling thread. When a step returns false, no further
// step starts (those under way end); a step that throws counts as one that
// returned false. The caller answers for the grouping:
// items of two groups of one level must never affect each other.
void run_in_groups(size_t n, const std::function<int(size_t)>& level,
                   const std::function<std::string_view(size_t)>& group, unsigned threads, size_t min_shared,
                   const std::function<bool(size_t)>& step);

// The items of run_in_groups split as it splits them, worked out beforehand:
// telling the groups apart reads every item's group, which may be far in
// memory, so a run that can work its split out ahead starts its steps sooner.
struct Groups {
  struct Run {
    uint32_t lo = 0, hi = 0;  // its items
    // Its groups' starts in `start`, from `first`, and one more for the end of
    // the last; no group when the run goes on one thread.
    uint32_t first = 0, count = 0;
  };
  std::vector<Run> runs;
  std::vector<uint32_t> start;    // where each group's items begin in `members`
  std::vector<uint32_t> members;  // the items of the runs shared out, group after group, each in order
};
// Splits [0, n) as run_in_groups does into `out` (its room kept).
void make_groups(size_t n, const std::function<int(size_t)>& level, const std::function<std::string_view(size_t)>& group,
                 size_t min_shared, Groups& out);
// Runs the steps of one run of `groups` as run_in_groups does; false when a
// step returned false or threw.
bool run_grouped(const Groups& groups, const Groups::Run& run, unsigned threads, const std::function<bool(size_t)>& step);

// Work done on the GUI thread a slice at a time: how many units the next slice
// should take for it to last `slice_ms`, when the last one did `units` in
// `took_ms`; at least `least`, at most `most`.
size_t next_slice_units(size_t units, double took_ms, double slice_ms, size_t least, size_t most);

// Small blocks freed from here on are merged into the heap's free space as
// they are freed. By default the allocator sets them aside unmerged and
// merges all of them in one go, inside whichever later allocation or free
// happens to ask for it: after a few hundred thousand rows were freed a slice
// at a time, that one call holds the GUI thread for tens of milliseconds.
// Process-wide; called once, before the window is built.
void merge_frees_at_once();

// Fixes the allocator's two thresholds: blocks under 32 MB come from the heap
// (where its adaptive threshold ends up after the first large tables anyway),
// and a thread's pool gives its free top back to the system once that passes
// 4 MB. Left adaptive, the second grows to twice the largest block freed (up
// to 64 MB), and every pool that once held a preview or a plan keeps its
// freed top resident, differently from one preview to the next.
// Process-wide; called once, before the window is built, on the window's
// thread (which also starts the thread that hands memory back, at its
// priority).
void fix_free_thresholds();

// The calling thread, and the threads it starts from then on, yield to the
// others: work done ahead of need gives way to the GUI thread (nice 10).
void lower_thread_priority();

// Hands the memory freed after a large piece of work (a listing of many
// folders, a preview) back to the system; the allocator keeps it otherwise,
// in one pool per thread that allocated it. Handing it back holds the pools,
// and the window's thread, allocating meanwhile, would wait: a thread of its
// own does it, while no callback runs on the window's thread and once none
// that took a while has ended for a moment (see window_callback_begins).
// Requests made before it starts are served by that one run. Where no thread
// can be started, it is done at once, on the calling thread.
void release_free_memory();

// The window's thread tells the trimming thread above when a callback of
// ours begins and ends, and whether it took a while.
void window_callback_begins();
void window_callback_ends(bool took_a_while);

// How many times memory has been handed back so far, and whether a request
// waits (for tests and benchmarks).
uint64_t memory_releases();
bool memory_release_pending();

// Memory for a large scratch table, mapped on its own (from 1 MB on, on
// whole huge pages) and unmapped when freed, zero-filled. From the heap, a
// table freed by a worker thread would stay resident in that thread's pool:
// the allocator gives a pool's free top back only once it exceeds twice the
// largest block it has seen, and huge pages asked for inside a pool stay
// whole. Throws std::bad_alloc.
inline constexpr size_t kMappedTableBytes = size_t{1} << 20;
void* map_table(size_t bytes);
void unmap_table(void* p, size_t bytes) noexcept;

// One background thread that runs the tasks posted to it, one after another
// in the order posted. Destroying it drops the tasks that have not started
// and waits for the one that runs.
class Worker {
 public:
  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::function<void()> task);
  // Whether a task runs or waits.
  bool busy() const;

 private:
  void run();

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace platform
