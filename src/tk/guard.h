#pragma once
// The one idiom for callbacks that Tk runs later (commands, bindings, timers,
// variable traces, posts from other threads) on behalf of a C++ object whose
// window can die before them, or that may die while one of them runs.
//
// The object owns a Lifetime, declared as its LAST member (so it ends first
// when the object goes). Each callback captures a Guard from it by value, next
// to `this`, and checks it before touching the object:
//
//     const tk::Guard g = life_.guard();
//     in.bind(w, "<Configure>", [g, this] { if (g) fit(); });
//
// A callback that runs the event loop (a message box) checks its guard again
// afterwards: the object may have been destroyed meanwhile, and then the
// callback returns without touching it.
//
//     void PreviewWindow::_apply() {
//       const tk::Guard g = life_.guard();
//       ...
//       show_run_done(...);   // the user may close the window here
//       if (!g) return;
//
// A destructor that destroys windows calls life_.end() first, so that the
// <Destroy> bindings it sets off find the object gone. Guards are cheap to copy
// and may be copied and tested on any thread; the object itself is touched on
// the GUI thread only. An object that holds a Lifetime cannot be copied.
//
// Header only: core code may use it.

#include <memory>

namespace tk {

class Guard {
 public:
  Guard() = default;
  // True while the object that gave out this guard lives.
  explicit operator bool() const noexcept { return !token_.expired(); }

 private:
  friend class Lifetime;
  explicit Guard(std::weak_ptr<const void> token) : token_(std::move(token)) {}
  std::weak_ptr<const void> token_;
};

class Lifetime {
 public:
  Lifetime() : token_(std::make_shared<char>(0)) {}
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  // A guard that stays true until this lifetime ends.
  Guard guard() const { return Guard(token_); }
  // Ends the lifetime now: every guard given out turns false.
  void end() noexcept { token_.reset(); }
  bool ended() const noexcept { return !token_; }

 private:
  std::shared_ptr<const void> token_;
};

}  // namespace tk
