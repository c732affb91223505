#pragma once
// How long the event loop stops answering: a timer that asks to run every
// 10 ms, and the largest gap between two of its runs while it beats.
//
// Beside it, optionally, a reference: a process of its own that asks to run
// every millisecond and does nothing else. Its gaps are the stalls the
// machine puts on any thread that wants little (the host taking the CPU,
// page reclaim). Ours, less the time the reference was held up over the part
// of our gap past its 10 ms, is what our own work cost (to a millisecond or
// two). Where our threads fill every core, the reference waits for them too:
// its gaps there are partly ours.

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_util.h"
#include "tk/tk.h"

namespace bench_util {

// The reference heartbeat, in a child process. Make it before any thread
// starts (it forks).
class ReferenceBeat {
 public:
  ReferenceBeat() {
    void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      std::perror("mmap");
      std::exit(2);
    }
    shared_ = new (p) Shared();
    const pid_t parent = ::getpid();
    child_ = ::fork();
    if (child_ < 0) {
      std::perror("fork");
      std::exit(2);
    }
    if (child_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The parent may have gone before the line above.
      if (::getppid() != parent) ::_exit(0);
      beat_forever();
    }
  }
  ~ReferenceBeat() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    ::munmap(shared_, sizeof(Shared));
  }
  ReferenceBeat(const ReferenceBeat&) = delete;
  ReferenceBeat& operator=(const ReferenceBeat&) = delete;

  // The reference's longest gap that ended within [from, to]; 0 when none
  // reached 3 ms.
  double worst_ms(Clock::time_point from, Clock::time_point to) const {
    double worst = 0;
    for_gaps([&](int64_t s, int64_t e) {
      if (e >= ns(from) && e <= ns(to)) worst = std::max(worst, (e - s) / 1e6);
    });
    return worst;
  }
  // How long, within [from, to], the reference was held up beyond its period.
  double held_ms(Clock::time_point from, Clock::time_point to) const {
    int64_t held = 0;
    const int64_t a = ns(from), b = ns(to);
    for_gaps([&](int64_t s, int64_t e) {
      const int64_t lo = std::max(a, s + kPeriodNs), hi = std::min(b, e);
      if (hi > lo) held += hi - lo;
    });
    return held / 1e6;
  }

 private:
  static constexpr int64_t kPeriodNs = 1'000'000;
  static constexpr int64_t kRecordNs = 3'000'000;  // gaps shorter than this are not kept
  static constexpr uint32_t kMax = 1 << 20;
  struct Shared {
    std::atomic<uint32_t> count{0};
    int64_t start[kMax];
    int64_t end[kMax];
  };
  static int64_t ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  }
  static int64_t now_ns() { return ns(Clock::now()); }
  [[noreturn]] void beat_forever() {
    int64_t last = now_ns();
    const timespec period{0, kPeriodNs};
    for (;;) {
      ::nanosleep(&period, nullptr);
      const int64_t t = now_ns();
      if (t - last >= kRecordNs) {
        const uint32_t i = shared_->count.load(std::memory_order_relaxed);
        if (i < kMax) {
          shared_->start[i] = last;
          shared_->end[i] = t;
          shared_->count.store(i + 1, std::memory_order_release);
        }
      }
      last = t;
    }
  }
  template <class F>
  void for_gaps(F&& f) const {
    const uint32_t n = shared_->count.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < n; ++i) f(shared_->start[i], shared_->end[i]);
  }
  Shared* shared_ = nullptr;
  pid_t child_ = -1;
};

// The largest gap between two runs of a 10 ms timer while it beats.
class Heartbeat {
 public:
  explicit Heartbeat(tk::Interp& in, const ReferenceBeat* reference = nullptr) : in_(in), reference_(reference) {}
  ~Heartbeat() { stop(); }
  void start() {
    worst_ = 0;
    gaps_.clear();
    last_ = started_ = Clock::now();
    beat();
  }
  void stop() {
    if (timer_) in_.cancel(timer_);
    timer_ = 0;
  }
  double worst_ms() const { return worst_; }
  // When the longest gap began and ended, in seconds of the monotonic clock.
  std::pair<double, double> worst_at() const {
    std::pair<double, double> at{0, 0};
    double worst = -1;
    for (const auto& [from, to] : gaps_) {
      const double gap = std::chrono::duration<double, std::milli>(to - from).count();
      if (gap > worst) {
        worst = gap;
        at = {std::chrono::duration<double>(from.time_since_epoch()).count(),
              std::chrono::duration<double>(to.time_since_epoch()).count()};
      }
    }
    return at;
  }
  // The reference's longest gap since start().
  double reference_ms() const { return reference_ ? reference_->worst_ms(started_, Clock::now()) : 0; }
  // Our longest gap less what the reference was held up over the part of it
  // past the timer's 10 ms (a stall within those does not lengthen the gap).
  double alone_ms() const {
    if (!reference_) return worst_;
    double worst = 0;
    for (const auto& [from, to] : gaps_) {
      const double gap = std::chrono::duration<double, std::milli>(to - from).count();
      const auto late_from = from + std::chrono::milliseconds(10);
      worst = std::max(worst, late_from < to ? gap - reference_->held_ms(late_from, to) : gap);
    }
    return worst;
  }

 private:
  void beat() {
    timer_ = in_.after(10, [this] {
      const auto now = Clock::now();
      const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
      worst_ = std::max(worst_, gap);
      gaps_.emplace_back(last_, now);
      last_ = now;
      beat();
    });
  }
  tk::Interp& in_;
  const ReferenceBeat* reference_;
  tk::TimerId timer_ = 0;
  Clock::time_point started_, last_;
  double worst_ = 0;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> gaps_;
};

}  // namespace bench_util
