#pragma once
// How long the event loop stops answering: a timer that asks to run every
// 10 ms, and the largest gap between two of its runs while it beats.

#include <algorithm>
#include <chrono>

#include "bench_util.h"
#include "tk/tk.h"

namespace bench_util {

// The largest gap between two runs of a 10 ms timer while it beats.
class Heartbeat {
 public:
  explicit Heartbeat(tk::Interp& in) : in_(in) {}
  ~Heartbeat() { stop(); }
  void start() {
    worst_ = 0;
    last_ = Clock::now();
    beat();
  }
  void stop() {
    if (timer_) in_.cancel(timer_);
    timer_ = 0;
  }
  double worst_ms() const { return worst_; }

 private:
  void beat() {
    timer_ = in_.after(10, [this] {
      const auto now = Clock::now();
      worst_ = std::max(worst_, std::chrono::duration<double, std::milli>(now - last_).count());
      last_ = now;
      beat();
    });
  }
  tk::Interp& in_;
  tk::TimerId timer_ = 0;
  Clock::time_point last_;
  double worst_ = 0;
};

}  // namespace bench_util
