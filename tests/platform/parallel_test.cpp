#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Handing memory back waits while the window's thread works (callbacks that
// take a while, one after the other, or one that runs long), and the
// requests made meanwhile are served by one run once it is quiet.
TEST(MemoryRelease, WaitsForAQuietWindowAndServesTheRequestsMadeMeanwhileOnce) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const auto wait_idle = [] {
    const auto until = Clock::now() + 15s;
    while (platform::memory_release_pending() && Clock::now() < until) std::this_thread::sleep_for(5ms);
    return !platform::memory_release_pending();
  };
  ASSERT_TRUE(wait_idle());
  uint64_t before = platform::memory_releases();
  // Callbacks of 2 ms, one every 10 ms, for 0.4 s.
  double longest_pause_ms = 0;
  auto last_end = Clock::now();
  for (int i = 0; i < 40; ++i) {
    platform::window_callback_begins();
    if (i == 0)
      for (int k = 0; k < 3; ++k) platform::release_free_memory();
    std::this_thread::sleep_for(2ms);
    platform::window_callback_ends(true);
    const auto now = Clock::now();
    longest_pause_ms = std::max(longest_pause_ms, std::chrono::duration<double, std::milli>(now - last_end).count());
    last_end = now;
    std::this_thread::sleep_for(8ms);
  }
  // Only a machine that held this thread up for a quiet spell (30 ms) would
  // have let the trim in.
  if (longest_pause_ms < 25) {
    EXPECT_EQ(platform::memory_releases(), before);
    EXPECT_TRUE(platform::memory_release_pending());
  }
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(platform::memory_releases(), before + 1);

  // One callback that runs for 0.4 s: nothing meanwhile, however quiet
  // before it.
  before = platform::memory_releases();
  platform::window_callback_begins();
  platform::release_free_memory();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(platform::memory_releases(), before);
  platform::window_callback_ends(true);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(platform::memory_releases(), before + 1);
}

// A mapped table is zeroed and writable over all of its bytes, starts on a
// huge page when it is large, and goes away whole.
TEST(MappedTable, IsZeroedWritableAndAlignedWhenLarge) {
  constexpr size_t kHuge = size_t{2} << 20;
  for (const size_t bytes : {size_t{1}, size_t{4096}, size_t{4097}, platform::kMappedTableBytes - 1,
                             platform::kMappedTableBytes, kHuge + 1, 3 * kHuge}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<unsigned char*>(platform::map_table(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; }));
    std::memset(p, 0xab, bytes);
    EXPECT_EQ(p[bytes - 1], 0xab);
    if (bytes >= platform::kMappedTableBytes) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHuge, 0u);
    }
    platform::unmap_table(p, bytes);
  }
  platform::unmap_table(nullptr, 10);  // nothing to free
}

// Items split by level into runs, and by group inside a run shared out:
// a run too short or of one group is not split; every item of a split run is
// in exactly one group, each group's items in order.
TEST(Groups, SplitAsTheRunsAndGroupsSay) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    std::vector<std::string> groups;
    size_t min_shared;
    std::vector<std::vector<std::vector<uint32_t>>> want;  // by run: its groups' items
  };
  const Case cases[] = {
      {"two runs, the second of one group", {1, 1, 1, 1, 2, 2}, {"a", "b", "a", "c", "a", "a"}, 2,
       {{{0, 2}, {1}, {3}}, {}}},
      {"a run too short", {1, 1, 1}, {"a", "b", "c"}, 4, {{}}},
      {"groups coming back", {0, 0, 0, 0, 0}, {"x", "y", "x", "y", "x"}, 0, {{{0, 2, 4}, {1, 3}}}},
      {"nothing", {}, {}, 0, {}},
  };
  platform::Groups g;
  for (const Case& c : cases) {
    platform::make_groups(
        c.levels.size(), [&](size_t i) { return c.levels[i]; }, [&](size_t i) { return std::string_view(c.groups[i]); },
        c.min_shared, g);
    ASSERT_EQ(g.runs.size(), c.want.size()) << c.name;
    size_t lo = 0;
    for (size_t r = 0; r < g.runs.size(); ++r) {
      const platform::Groups::Run& run = g.runs[r];
      EXPECT_EQ(run.lo, lo) << c.name;
      lo = run.hi;
      std::vector<std::vector<uint32_t>> got;
      for (uint32_t k = 0; k < run.count; ++k)
        got.emplace_back(g.members.begin() + g.start[run.first + k], g.members.begin() + g.start[run.first + k + 1]);
      EXPECT_EQ(got, c.want[r]) << c.name << " run " << r;
    }
    EXPECT_EQ(lo, c.levels.size()) << c.name;
  }
}

// On several threads: a group's items run in order on one thread, a run ends
// before the next begins, and a step that fails or throws stops the steps not
// yet started.
TEST(Groups, RunGroupedKeepsEachGroupsOrderAndStopsOnAFailure) {
  const size_t n = 4000;
  std::vector<int> levels(n);
  std::vector<std::string> groups(n);
  for (size_t i = 0; i < n; ++i) {
    levels[i] = i < n / 2 ? 3 : 2;
    groups[i] = "g" + std::to_string(i % 37);
  }
  platform::Groups g;
  platform::make_groups(
      n, [&](size_t i) { return levels[i]; }, [&](size_t i) { return std::string_view(groups[i]); }, 256, g);
  ASSERT_EQ(g.runs.size(), 2u);
  std::mutex m;
  std::vector<size_t> order;
  std::vector<std::thread::id> by(n);
  for (const platform::Groups::Run& run : g.runs) {
    EXPECT_TRUE(platform::run_grouped(g, run, 8, [&](size_t i) {
      std::lock_guard lock(m);
      order.push_back(i);
      by[i] = std::this_thread::get_id();
      return true;
    }));
  }
  ASSERT_EQ(order.size(), n);
  std::vector<size_t> at(n);
  for (size_t k = 0; k < n; ++k) at[order[k]] = k;
  for (size_t i = 0; i < n; ++i) {
    if (i < n / 2) EXPECT_LT(at[i], n / 2) << i;  // the first run before the second
    if (i >= 37 && levels[i] == levels[i - 37]) {
      EXPECT_LT(at[i - 37], at[i]) << i;
      EXPECT_EQ(by[i - 37], by[i]) << i;
    }
  }

  for (const bool throws : {false, true}) {
    std::atomic<size_t> ran{0};
    const bool finished = platform::run_grouped(g, g.runs[0], 8, [&](size_t i) {
      ++ran;
      if (i == 100) {
        if (throws) throw std::runtime_error("step failed");
        return false;
      }
      return true;
    });
    EXPECT_FALSE(finished) << throws;
    EXPECT_LT(ran.load(), n / 2) << throws;
  }
}

}  // namespace

