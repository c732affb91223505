#include "items/move_feed.h"

#include <iterator>

namespace items {

MoveFeed::MoveFeed(std::vector<Move> moves) : moves_(std::move(moves)), closed_(true) {}

void MoveFeed::add(std::string before, std::string after) {
  bool wake;
  {
    std::lock_guard lock(m_);
    moves_.emplace_back(std::move(before), std::move(after));
    wake = wake_;
    wake_ = false;
  }
  if (wake && waker_) waker_();
}

void MoveFeed::add(std::vector<Move>& batch) {
  if (batch.empty()) return;
  bool wake;
  {
    std::lock_guard lock(m_);
    if (moves_.empty()) {
      moves_.swap(batch);
    } else {
      moves_.insert(moves_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    }
    wake = wake_;
    wake_ = false;
  }
  batch.clear();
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
  into.clear();
  std::lock_guard lock(m_);
  into.swap(moves_);
  if (into.empty() && !closed_) wake_ = true;
  return !into.empty();
}

bool MoveFeed::done() const {
  std::lock_guard lock(m_);
  return closed_ && moves_.empty();
}

bool MoveFeed::closed() const {
  std::lock_guard lock(m_);
  return closed_;
}

}  // namespace items
