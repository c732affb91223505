// The feed between the threads that move entries and the one that shows the
// moves: order, the waker, the end.

#include "items/move_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Moves = std::vector<items::MoveFeed::Move>;

Moves batch_of(const std::string& tag, int n) {
  Moves b;
  for (int i = 0; i < n; ++i) b.emplace_back(tag + std::to_string(i), tag + "'" + std::to_string(i));
  return b;
}

TEST(MoveFeed, BatchesComeOutInTheOrderTheyWereAddedAndTheWakerRingsOncePerEmptyTake) {
  items::MoveFeed feed;
  int rung = 0;
  feed.set_waker([&] { ++rung; });
  Moves taken;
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
  while (feed.take(taken)) all.insert(all.end(), taken.begin(), taken.end());
  Moves want = batch_of("a", 3);
  for (auto& m : batch_of("b", 2)) want.push_back(m);
  want.emplace_back("c", "c'");
  EXPECT_EQ(all, want);
  EXPECT_TRUE(taken.empty());  // the last take found nothing and left nothing behind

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
  Moves taken;
  ASSERT_TRUE(feed.take(taken));
  EXPECT_EQ(taken, batch_of("x", 5));
  EXPECT_FALSE(feed.take(taken));
  EXPECT_TRUE(feed.done());
  EXPECT_TRUE(items::MoveFeed(Moves{}).done());
}

// Threads adding while one takes: every move comes out once, each thread's in
// its own order.
TEST(MoveFeed, EveryMoveOfSeveralThreadsComesOutOnceInItsThreadsOrder) {
  items::MoveFeed feed;
  constexpr int kThreads = 4, kBatches = 300, kBatch = 7;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&feed, t] {
      Moves batch;
      for (int b = 0; b < kBatches; ++b) {
        for (int i = 0; i < kBatch; ++i) batch.emplace_back(std::to_string(t), std::to_string(b * kBatch + i));
        feed.add(batch);
      }
    });
  std::vector<int> next(kThreads, 0);
  int seen = 0;
  Moves taken;
  while (seen < kThreads * kBatches * kBatch) {
    if (!feed.take(taken)) {
      std::this_thread::yield();
      continue;
    }
    for (const auto& [thread, n] : taken) {
      const int t = std::stoi(thread);
      EXPECT_EQ(std::stoi(n), next[t]) << thread;
      next[t] = std::stoi(n) + 1;
      ++seen;
    }
  }
  for (auto& th : threads) th.join();
  feed.close();
  EXPECT_FALSE(feed.take(taken));
  EXPECT_TRUE(feed.done());
}

}  // namespace
