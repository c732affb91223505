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
// A move is added either as its two paths or, when the feed holds the run's
// pairs (set_pairs), as the position of its pair: the moving threads then
// neither copy a path nor allocate, and the showing thread reads the paths
// from the pairs, which the feed keeps until they are taken from it.
//
// Moves of one thread come out in the order that thread added them; a move
// added after another thread's move was added (say, after the level that
// move belongs to has ended) comes out after it.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace items {

struct RenamePair;  // items/plan.h

class MoveFeed {
 public:
  using Move = std::pair<std::string, std::string>;  // before, after
  using Pairs = std::vector<RenamePair>;

  // A batch as the showing thread takes it: the paths of its moves, in order.
  class Batch {
   public:
    // Valid until the next take into this batch, while the feed lives and
    // still holds its pairs.
    const std::vector<std::pair<std::string_view, std::string_view>>& moves() const { return moves_; }
    size_t size() const { return moves_.size(); }

   private:
    friend class MoveFeed;
    std::vector<std::pair<std::string_view, std::string_view>> moves_;
    std::vector<Move> owned_;  // the paths of moves added as paths
    std::vector<uint32_t> at_;  // the positions of moves added as pairs
  };

  MoveFeed() = default;
  // A closed feed of moves made already.
  explicit MoveFeed(std::vector<Move> moves);
  MoveFeed(const MoveFeed&) = delete;
  MoveFeed& operator=(const MoveFeed&) = delete;

  // The run's pairs: a move added by position is that pair's. Any thread;
  // before the first such add.
  void set_pairs(std::shared_ptr<const Pairs> pairs);
  // Once done (closed, everything taken): the pairs, which the feed no longer
  // holds, for the caller to free where it suits it once it is through with
  // the batches it took. Null when it held none, or before.
  std::shared_ptr<const Pairs> take_pairs();

  // Any thread.
  void add(std::string before, std::string after);
  // Moves the moves of `batch` in, in order (`batch` is left empty). Any thread.
  void add(std::vector<Move>& batch);
  // The moves of the pairs at these positions, in order. `batch` is left
  // empty, with room for as many again (room the feed had spare, so the
  // adding thread seldom allocates). Any thread.
  void add(std::vector<uint32_t>& batch);
  // No move follows. Any thread; again changes nothing.
  void close();
  // Called once by the next add or close after a take found nothing while the
  // feed was open. Set before the feed is shared.
  void set_waker(std::function<void()> waker) { waker_ = std::move(waker); }

  // Puts the oldest batch not yet taken (the moves of one add) into `into`
  // (its old contents go) and says whether there was one. The showing thread
  // takes as it goes: a batch at a time, it never copies the paths, nor frees
  // many at once.
  bool take(Batch& into);
  // Closed, and everything taken.
  bool done() const;
  // Closed (everything may not be taken yet).
  bool closed() const;

 private:
  struct Added {
    std::vector<Move> owned;
    std::vector<uint32_t> at;
  };

  mutable std::mutex m_;
  // Batches as they were added: an add under the lock moves a vector, never
  // the moves in it, however many wait to be taken.
  std::deque<Added> batches_;
  // Position lists taken and emptied, for the adding threads to fill again.
  std::vector<std::vector<uint32_t>> spare_;
  std::shared_ptr<const Pairs> pairs_;
  bool closed_ = false;
  bool wake_ = false;  // a take found nothing: the next add or close wakes
  std::function<void()> waker_;
};

}  // namespace items
