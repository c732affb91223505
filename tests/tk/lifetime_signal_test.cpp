// The lifetime guard and the notification signal: guards turn false when their
// object goes (or ends its lifetime early), on every copy; a signal calls its
// live connections in order, drops those whose subscriber went, leaves
// connections made during an emit to the next one, and still calls the others
// when one throws.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tk/guard.h"
#include "tk/signal.h"

namespace {

TEST(Lifetime, GuardsFollowTheObjectAndItsEarlyEnd) {
  std::optional<tk::Lifetime> life(std::in_place);
  const tk::Guard g = life->guard();
  const tk::Guard copy = g;
  EXPECT_TRUE(g);
  EXPECT_TRUE(copy);
  EXPECT_FALSE(tk::Guard()) << "a guard from nothing guards nothing";
  life.reset();
  EXPECT_FALSE(g);
  EXPECT_FALSE(copy);

  tk::Lifetime ended;
  const tk::Guard before = ended.guard();
  ended.end();
  EXPECT_TRUE(ended.ended());
  EXPECT_FALSE(before);
  EXPECT_FALSE(ended.guard()) << "an ended lifetime gives out dead guards";
}

// The idiom as objects use it: a callback kept elsewhere does nothing once its
// object is gone, also when the object goes while the callback runs.
TEST(Lifetime, CallbacksOutlivingTheirObjectDoNothing) {
  struct Owner {
    int calls = 0;
    std::function<void()> callback() {
      const tk::Guard g = life.guard();
      return [g, this] {
        if (g) ++calls;
      };
    }
    tk::Lifetime life;
  };
  auto owner = std::make_unique<Owner>();
  const auto cb = owner->callback();
  cb();
  EXPECT_EQ(owner->calls, 1);
  owner.reset();
  cb();  // nothing is touched

  // Destroyed by the callback itself: the guard tells the rest of it.
  auto doomed = std::make_unique<Owner>();
  bool rest_ran = false;
  const tk::Guard g = doomed->life.guard();
  [&] {
    doomed.reset();
    if (!g) return;
    rest_ran = true;
  }();
  EXPECT_FALSE(rest_ran);
}

TEST(Signal, CallsLiveConnectionsInOrderAndForgetsGoneOnes) {
  tk::Signal<int> sig;
  std::vector<std::string> heard;
  tk::Lifetime a;
  auto b = std::make_unique<tk::Lifetime>();
  tk::Lifetime c;
  sig.connect(a.guard(), [&](int v) { heard.push_back("a" + std::to_string(v)); });
  sig.connect(b->guard(), [&](int v) { heard.push_back("b" + std::to_string(v)); });
  sig.connect(c.guard(), [&](int v) { heard.push_back("c" + std::to_string(v)); });
  sig.emit(1);
  EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "c1"}));
  EXPECT_EQ(sig.size(), 3u);

  b.reset();
  heard.clear();
  sig.emit(2);
  EXPECT_EQ(heard, (std::vector<std::string>{"a2", "c2"}));
  EXPECT_EQ(sig.size(), 2u);

  // A subscriber that goes during an emit is not called after it went.
  heard.clear();
  auto d = std::make_unique<tk::Lifetime>();
  tk::Signal<> plain;
  plain.connect(a.guard(), [&] {
    heard.push_back("first");
    d.reset();
  });
  plain.connect(d->guard(), [&] { heard.push_back("gone"); });
  plain.emit();
  EXPECT_EQ(heard, std::vector<std::string>{"first"});
}

TEST(Signal, ConnectionsMadeDuringAnEmitWaitForTheNext) {
  tk::Signal<> sig;
  tk::Lifetime life;
  int late = 0, early = 0;
  sig.connect(life.guard(), [&] {
    if (early++ == 0) sig.connect(life.guard(), [&] { ++late; });
  });
  sig.emit();
  EXPECT_EQ(late, 0);
  sig.emit();
  EXPECT_EQ(late, 1);
  EXPECT_EQ(early, 2);
}

TEST(Signal, AThrowingConnectionDoesNotSilenceTheOthers) {
  tk::Signal<> sig;
  tk::Lifetime life;
  int after = 0;
  sig.connect(life.guard(), [] { throw std::runtime_error("first"); });
  sig.connect(life.guard(), [] { throw std::logic_error("second"); });
  sig.connect(life.guard(), [&] { ++after; });
  try {
    sig.emit();
    FAIL() << "the emitter hears of the failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(after, 1);
}

TEST(Signal, ACopiedStateIsConnectedToNothing) {
  struct State {
    int value = 0;
    tk::Signal<> changed;
  };
  State s;
  tk::Lifetime life;
  int heard = 0;
  s.changed.connect(life.guard(), [&] { ++heard; });
  State copy = s;
  copy.changed.emit();
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(copy.changed.size(), 0u);
  s.changed.emit();
  EXPECT_EQ(heard, 1);
}

}  // namespace
