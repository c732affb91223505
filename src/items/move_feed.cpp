#include "items/move_feed.h"

#include <iterator>

namespace items {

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
  // The adding thread gets its room back: it does not grow the next batch a
  // move at a time.
  batch = {};
  if (room > 1) batch.reserve(room);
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
