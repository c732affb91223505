#pragma once
// The moves of a run as they are made, handed from the threads that make
// them to the one that shows them.
//
// The moving threads add each move once it is done (a batch at a time); the
// showing thread takes them batch by batch, as often as it likes, until the
// feed is closed (no move follows) and empty. When a take finds nothing while the
// feed is still open, the next add or the close calls the waker once (on the
// thread that adds or closes), so the showing thread need not poll.
//
// Moves of one thread come out in the order that thread added them; a move
// added after another thread's move was added (say, after the level that
// move belongs to has ended) comes out after it.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace items {

class MoveFeed {
 public:
  using Move = std::pair<std::string, std::string>;  // before, after

  MoveFeed() = default;
  // A closed feed of moves made already.
  explicit MoveFeed(std::vector<Move> moves);
  MoveFeed(const MoveFeed&) = delete;
  MoveFeed& operator=(const MoveFeed&) = delete;

  // Any thread.
  void add(std::string before, std::string after);
  // Moves the moves of `batch` in, in order (`batch` is left empty). Any thread.
  void add(std::vector<Move>& batch);
  // No move follows. Any thread; again changes nothing.
  void close();
  // Called once by the next add or close after a take found nothing while the
  // feed was open. Set before the feed is shared.
  void set_waker(std::function<void()> waker) { waker_ = std::move(waker); }

  // Puts the oldest batch not yet taken (the moves of one add) into `into`
  // (its old contents go) and says whether there was one. The showing thread
  // takes as it goes: a batch at a time, it never copies the moves, nor frees
  // many at once.
  bool take(std::vector<Move>& into);
  // Closed, and everything taken.
  bool done() const;
  // Closed (everything may not be taken yet).
  bool closed() const;

 private:
  mutable std::mutex m_;
  // Batches as they were added: an add under the lock moves a vector, never
  // the moves in it, however many wait to be taken.
  std::deque<std::vector<Move>> batches_;
  bool closed_ = false;
  bool wake_ = false;  // a take found nothing: the next add or close wakes
  std::function<void()> waker_;
};

}  // namespace items
