/*
 * Queues batches of moves between the threads that add them and the one that takes them, with one
 * mutex over the shared state. An add moves its whole vector into the queue; take swaps the oldest
 * batch out and builds its views after unlocking. A take that finds the open feed empty sets
 * wake_, and the add or close that clears it calls the waker outside the lock.
 */
#include "items/move_feed.h"

#include "items/plan.h"

namespace items {

MoveFeed::MoveFeed(std::vector<Move> moves) : closed_(true) {
  if (!moves.empty()) batches_.push_back(Added{std::move(moves), {}});
}

void MoveFeed::set_pairs(std::shared_ptr<const Pairs> pairs) {
  std::lock_guard lock(m_);
  pairs_ = std::move(pairs);
}

std::shared_ptr<const MoveFeed::Pairs> MoveFeed::take_pairs() {
  std::lock_guard lock(m_);
  // While a batch is queued its positions may still need the pairs, so they stay here.
  if (!closed_ || !batches_.empty()) return nullptr;
  return std::move(pairs_);
}

void MoveFeed::add(std::string before, std::string after) {
  std::vector<Move> one;
  one.emplace_back(std::move(before), std::move(after));
  add(one);
}

void MoveFeed::add(std::vector<Move>& batch) {
  if (batch.empty()) return;
  const size_t room = batch.capacity();
  bool wake;
  {
    std::lock_guard lock(m_);
    batches_.push_back(Added{std::move(batch), {}});
    wake = wake_;
    wake_ = false;
  }
  // The adding thread gets its room back: it does not grow the next batch a
  // move at a time.
  batch = {};
  if (room > 1) batch.reserve(room);
  if (wake && waker_) waker_();
}

void MoveFeed::add(std::vector<uint32_t>& batch) {
  if (batch.empty()) return;
  const size_t room = batch.capacity();
  std::vector<uint32_t> next;
  bool wake;
  {
    std::lock_guard lock(m_);
    batches_.push_back(Added{{}, std::move(batch)});
    if (!spare_.empty()) {
      next.swap(spare_.back());
      spare_.pop_back();
    }
    wake = wake_;
    wake_ = false;
  }
  batch.swap(next);
  batch.clear();
  // A spare list may be smaller than the one handed over: with 16 places against 64, it grows to
  // 64 here.
  if (batch.capacity() < room) batch.reserve(room);
  if (wake && waker_) waker_();
}

void MoveFeed::close() {
  bool wake;
  {
    std::lock_guard lock(m_);
    if (closed_) return;
    closed_ = true;
    wake = wake_;
    wake_ = false;
  }
  if (wake && waker_) waker_();
}

bool MoveFeed::take(Batch& into) {
  // The paths of the batch shown last go after the lock.
  std::vector<Move> spent;
  spent.swap(into.owned_);
  // These views point into the old paths, so they go even when no new batch follows.
  into.moves_.clear();
  into.at_.clear();
  const Pairs* pairs = nullptr;
  {
    std::lock_guard lock(m_);
    // The positions shown last make room for the next add.
    if (into.at_.capacity() > 0 && !closed_) {
      spare_.push_back(std::move(into.at_));
      into.at_ = {};
    }
    if (batches_.empty()) {
      // Set under the lock that saw the queue empty, so no add can slip in between unnoticed.
      if (!closed_) wake_ = true;
      return false;
    }
    into.owned_.swap(batches_.front().owned);
    into.at_.swap(batches_.front().at);
    batches_.pop_front();
    pairs = pairs_.get();
  }
  // An add fills one of the two lists, so the sum is the batch's size, such as 0 + 64.
  into.moves_.reserve(into.owned_.size() + into.at_.size());
  for (const Move& m : into.owned_) into.moves_.emplace_back(m.first, m.second);
  for (const uint32_t i : into.at_) {
    const RenamePair& p = (*pairs)[i];
    into.moves_.emplace_back(p.before, p.after);
  }
  return true;
}

bool MoveFeed::done() const {
  std::lock_guard lock(m_);
  return closed_ && batches_.empty();
}

bool MoveFeed::closed() const {
  std::lock_guard lock(m_);
  return closed_;
}

}  // namespace items
