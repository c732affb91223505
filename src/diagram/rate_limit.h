#pragma once
// At most one run of a piece of work per interval, the latest request always
// served: a request runs at once when the last run is an interval ago or
// more; otherwise one timer is armed for the rest of the interval, and the
// requests that come meanwhile ride on it. Times are milliseconds from any
// fixed start, given by the caller.

#include <optional>

namespace diagram {

class RateLimit {
 public:
  explicit RateLimit(long long interval_ms) : interval_(interval_ms) {}

  struct Decision {
    bool run_now = false;
    std::optional<long long> arm_ms;  // arm a timer for this many ms
  };
  // A request at `now`.
  Decision request(long long now) {
    if (armed_) return {};
    if (!last_ || now - *last_ >= interval_) {
      last_ = now;
      return {true, std::nullopt};
    }
    armed_ = true;
    return {false, *last_ + interval_ - now};
  }
  // The armed timer fired at `now`: the work runs.
  void fired(long long now) {
    armed_ = false;
    last_ = now;
  }
  bool armed() const { return armed_; }

 private:
  long long interval_;
  std::optional<long long> last_;
  bool armed_ = false;
};

}  // namespace diagram
