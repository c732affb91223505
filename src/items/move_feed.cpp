#include "items/move_feed.h"

#include <algorithm>
#include <iterator>

namespace items {

namespace {
// The room a batch handed over is given back, so that its thread does not
// grow the next one a move at a time.
constexpr size_t kBatchRoom = 64;
}  // namespace

MoveFeed::MoveFeed(std::vector<Move> moves) : closed_(true) {
  if (!moves.empty()) batches_.push_back(std::move(moves));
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
    batches_.push_back(std::move(batch));
    wake = wake_;
    wake_ = false;
  }
  batch = {};
  if (room > 1) batch.reserve(std::max(room, kBatchRoom));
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

bool MoveFeed::take(std::vector<Move>& into) {
  std::vector<Move> spent;
  spent.swap(into);
  {
    std::lock_guard lock(m_);
    if (batches_.empty()) {
      if (!closed_) wake_ = true;
      return false;
    }
    into.swap(batches_.front());
    batches_.pop_front();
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
