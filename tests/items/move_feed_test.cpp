// The feed between the threads that move entries and the one that shows the
// moves: order, the waker, the end, and moves named by their pair's position.

#include "items/move_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "items/plan.h"

namespace {

using Moves = std::vector<items::MoveFeed::Move>;

Moves batch_of(const std::string& tag, int n) {
  Moves b;
  for (int i = 0; i < n; ++i) b.emplace_back(tag + std::to_string(i), tag + "'" + std::to_string(i));
  return b;
}

// The paths of a taken batch, copied.
Moves paths_of(const items::MoveFeed::Batch& batch) {
  Moves out;
  for (const auto& [before, after] : batch.moves()) out.emplace_back(before, after);
  return out;
}

TEST(MoveFeed, BatchesComeOutInTheOrderTheyWereAddedAndTheWakerRingsOncePerEmptyTake) {
  items::MoveFeed feed;
  int rung = 0;
  feed.set_waker([&] { ++rung; });
  items::MoveFeed::Batch taken;
  EXPECT_FALSE(feed.take(taken));
  EXPECT_FALSE(feed.done());

  Moves a = batch_of("a", 3), b = batch_of("b", 2);
  feed.add(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(rung, 1);  // the take above found nothing
  feed.add(b);
  feed.add("c", "c'");
  EXPECT_EQ(rung, 1);  // nobody waits

  Moves all;
  while (feed.take(taken)) {
    const Moves got = paths_of(taken);
    all.insert(all.end(), got.begin(), got.end());
  }
  Moves want = batch_of("a", 3);
  for (auto& m : batch_of("b", 2)) want.push_back(m);
  want.emplace_back("c", "c'");
  EXPECT_EQ(all, want);
  EXPECT_EQ(taken.size(), 0u);  // the last take found nothing and left nothing behind

  EXPECT_FALSE(feed.closed());
  feed.close();
  EXPECT_EQ(rung, 2);  // the empty take asked to be told
  EXPECT_TRUE(feed.done());
  feed.close();
  EXPECT_EQ(rung, 2);
}

TEST(MoveFeed, AClosedFeedOfMovesMadeAlready) {
  items::MoveFeed feed(batch_of("x", 5));
  EXPECT_TRUE(feed.closed());
  EXPECT_FALSE(feed.done());
  items::MoveFeed::Batch taken;
  ASSERT_TRUE(feed.take(taken));
  EXPECT_EQ(paths_of(taken), batch_of("x", 5));
  EXPECT_FALSE(feed.take(taken));
  EXPECT_TRUE(feed.done());
  EXPECT_EQ(feed.take_pairs(), nullptr);
  EXPECT_TRUE(items::MoveFeed(Moves{}).done());
}

// Moves named by position read the paths of the feed's pairs, mixed in order
// with moves added as paths; the pairs stay with the feed after their maker
// lets go, until they are taken from it once it is done.
TEST(MoveFeed, MovesByPositionReadThePairsTheFeedHolds) {
  items::MoveFeed feed;
  auto pairs = std::make_shared<std::vector<items::RenamePair>>();
  for (int i = 0; i < 4; ++i) pairs->push_back({"/d/f" + std::to_string(i), "/d/g" + std::to_string(i), ""});
  std::weak_ptr<const std::vector<items::RenamePair>> watch = pairs;
  feed.set_pairs(std::move(pairs));

  std::vector<uint32_t> at{2, 0};
  at.reserve(16);
  feed.add(at);
  // Handed back empty, with its room: the next batch needs no allocation.
  EXPECT_TRUE(at.empty());
  EXPECT_GE(at.capacity(), 16u);
  feed.add("/e/x", "/e/y");
  at = {3};
  feed.add(at);
  feed.close();

  items::MoveFeed::Batch taken;
  Moves all;
  EXPECT_EQ(feed.take_pairs(), nullptr);  // not done
  while (feed.take(taken)) {
    const Moves got = paths_of(taken);
    all.insert(all.end(), got.begin(), got.end());
  }
  EXPECT_EQ(all, (Moves{{"/d/f2", "/d/g2"}, {"/d/f0", "/d/g0"}, {"/e/x", "/e/y"}, {"/d/f3", "/d/g3"}}));
  EXPECT_FALSE(watch.expired());
  auto held = feed.take_pairs();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->size(), 4u);
  EXPECT_EQ(feed.take_pairs(), nullptr);
  held.reset();
  EXPECT_TRUE(watch.expired());
}

// Threads adding while one takes: every move comes out once, each thread's in
// its own order, whether added as paths or by position.
TEST(MoveFeed, EveryMoveOfSeveralThreadsComesOutOnceInItsThreadsOrder) {
  constexpr int kThreads = 4, kBatches = 300, kBatch = 7;
  for (const bool by_position : {false, true}) {
    SCOPED_TRACE(by_position ? "by position" : "as paths");
    items::MoveFeed feed;
    if (by_position) {
      auto pairs = std::make_shared<std::vector<items::RenamePair>>();
      for (int t = 0; t < kThreads; ++t)
        for (int n = 0; n < kBatches * kBatch; ++n) pairs->push_back({std::to_string(t), std::to_string(n), ""});
      feed.set_pairs(std::move(pairs));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&feed, t, by_position] {
        Moves batch;
        std::vector<uint32_t> at;
        for (int b = 0; b < kBatches; ++b) {
          for (int i = 0; i < kBatch; ++i) {
            const int n = b * kBatch + i;
            if (by_position)
              at.push_back(static_cast<uint32_t>(t * kBatches * kBatch + n));
            else
              batch.emplace_back(std::to_string(t), std::to_string(n));
          }
          if (by_position)
            feed.add(at);
          else
            feed.add(batch);
        }
      });
    std::vector<int> next(kThreads, 0);
    int seen = 0;
    items::MoveFeed::Batch taken;
    while (seen < kThreads * kBatches * kBatch) {
      if (!feed.take(taken)) {
        std::this_thread::yield();
        continue;
      }
      for (const auto& [thread, n] : taken.moves()) {
        const int t = std::stoi(std::string(thread));
        EXPECT_EQ(std::stoi(std::string(n)), next[t]) << thread;
        next[t] = std::stoi(std::string(n)) + 1;
        ++seen;
      }
    }
    for (auto& th : threads) th.join();
    feed.close();
    EXPECT_FALSE(feed.take(taken));
    EXPECT_TRUE(feed.done());
  }
}

}  // namespace
