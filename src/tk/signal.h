#pragma once
// The one notification type of the program: "the items / the rules / the
// filters / the history changed". The owner of the state holds a Signal and
// emits it after each change; whoever shows or uses that state connects to it
// with the guard of its own lifetime (tk/guard.h), so a connection ends by
// itself when its subscriber goes:
//
//     rules.changed.connect(life_.guard(), [this](const changes::RuleList::Change& c) { follow(c); });
//
// Connections are called in the order they were made. A connection made while
// the signal is being emitted is called from the next emit on; one whose guard
// ended is skipped and forgotten. When a connection throws, the others are
// still called and the first exception then reaches the emitter.
//
// Header only: core models hold signals too. GUI thread only.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tk/guard.h"

namespace tk {

template <class... Args>
class Signal {
 public:
  using Fn = std::function<void(Args...)>;

  Signal() = default;
  // A copy of a state is not connected to anything.
  Signal(const Signal&) {}
  Signal& operator=(const Signal&) { return *this; }

  void connect(Guard guard, Fn fn) { slots_.push_back(std::make_shared<Slot>(Slot{std::move(guard), std::move(fn)})); }

  void emit(Args... args) {
    std::erase_if(slots_, [](const auto& s) { return !s->guard; });
    const auto now = slots_;  // connections made or ended meanwhile do not disturb this round
    std::exception_ptr first;
    for (const auto& s : now) {
      if (!s->guard) continue;
      try {
        s->fn(args...);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
  }

  // Connections whose subscriber still lives.
  size_t size() const {
    size_t n = 0;
    for (const auto& s : slots_) n += static_cast<bool>(s->guard);
    return n;
  }

 private:
  struct Slot {
    Guard guard;
    Fn fn;
  };
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace tk
