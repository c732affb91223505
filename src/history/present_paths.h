#pragma once
// Following entries through renames, by their paths alone (the disk is not
// read).
//
// A rename takes along what is at its source path and everything below it:
// "/a" renamed to "/b" takes "/a/x" to "/b/x". Renames count in the order they
// were made; paths compare as exact texts.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/undo_manager.h"

namespace history {

// Renames in the order they were made, indexed by source path.
class MoveSequence {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Appends a rename. Both texts must stay where they are while this object
  // is used.
  void add(std::string_view from, std::string_view to);
  size_t size() const { return to_.size(); }
  std::string_view to(std::uint32_t index) const { return to_[index]; }

  // The first rename at or after `from_index` that takes `path` along: one
  // whose source is `path` itself (then `folder_end` is path.size()) or a
  // folder above it (then path.substr(0, folder_end) is that folder).
  struct Hit {
    std::uint32_t index = kNone;
    size_t folder_end = 0;
  };
  Hit next(std::string_view path, std::uint32_t from_index) const;

  // Where what is at `path` before rename `from_index` is after the last one.
  std::string follow(std::string_view path, std::uint32_t from_index = 0) const;
  // `path` with the folder it lies in followed from rename `from_index` on; its
  // own renames are not followed. A path without a folder stays as it is.
  std::string follow_folder_of(std::string_view path, std::uint32_t from_index) const;

 private:
  std::vector<std::string_view> to_;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> by_source_;  // ascending indices
};

// Where each rename of the applied history has taken its entry by now.
//
// All present paths come from one pass over the renames, newest first: a
// rename that a later one leads to exactly already knows where its entry is,
// so the cost grows with the number of renames (times the depth of their
// paths), not with its square.
class PresentPaths {
 public:
  // Reads `undo_stack`, which must stay unchanged while this object is used:
  // the paths returned may point into it.
  explicit PresentPaths(const std::vector<HistoryEntry>& undo_stack);

  // Where the entry that the single rename at `position` (member 0), or that
  // member `member` of the batch there, moved is now: followed from its new
  // path through the renames made after it (later members of its batch
  // included).
  std::string_view of(size_t position, size_t member = 0) const { return present_[index(position, member)]; }

  // The renames of the history, oldest first, and where one entry's renames
  // begin and end among them.
  const MoveSequence& renames() const { return renames_; }
  std::uint32_t index(size_t position, size_t member = 0) const {
    return first_[position] + static_cast<std::uint32_t>(member);
  }
  std::uint32_t end_of(size_t position) const { return first_[position + 1]; }

 private:
  // `hit`: the first rename after `index` that takes its entry along.
  std::string_view follow_from(std::uint32_t index, MoveSequence::Hit hit);

  MoveSequence renames_;
  std::vector<std::uint32_t> first_;  // per entry, the index of its first rename; one more at the end
  std::vector<std::string_view> present_;
  std::deque<std::string> made_;  // present paths that are no recorded path
};

}  // namespace history
