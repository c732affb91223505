#include "history/present_paths.h"

#include <algorithm>

#include "platform/parallel.h"

namespace history {

void MoveSequence::add(std::string_view from, std::string_view to) {
  by_source_[from].push_back(static_cast<std::uint32_t>(to_.size()));
  to_.push_back(to);
}

MoveSequence::Hit MoveSequence::next(std::string_view path, std::uint32_t from_index) const {
  const auto first_from = [&](std::string_view source) {
    const auto it = by_source_.find(source);
    if (it == by_source_.end()) return kNone;
    const auto at = std::lower_bound(it->second.begin(), it->second.end(), from_index);
    return at == it->second.end() ? kNone : *at;
  };
  Hit hit{first_from(path), path.size()};
  for (size_t slash = path.find('/', 1); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    const std::uint32_t j = first_from(path.substr(0, slash));
    if (j < hit.index) hit = {j, slash};
  }
  return hit;
}

std::string MoveSequence::follow(std::string_view path, std::uint32_t from_index) const {
  std::string at(path);
  for (Hit hit = next(at, from_index); hit.index != kNone; hit = next(at, hit.index + 1))
    at = std::string(to_[hit.index]) + at.substr(hit.folder_end);
  return at;
}

std::string MoveSequence::follow_folder_of(std::string_view path, std::uint32_t from_index) const {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::string(path);
  return follow(path.substr(0, slash), from_index) + std::string(path.substr(slash));
}

PresentPaths::PresentPaths(const std::vector<HistoryEntry>& undo_stack) {
  first_.reserve(undo_stack.size() + 1);
  for (const HistoryEntry& entry : undo_stack) {
    first_.push_back(static_cast<std::uint32_t>(renames_.size()));
    if (const auto* op = std::get_if<RenameOperation>(&entry))
      renames_.add(op->old_path, op->new_path);
    else
      for (const RenameOperation& member : std::get<RenameBatchOperation>(entry).ops)
        renames_.add(member.old_path, member.new_path);
  }
  const auto n = static_cast<std::uint32_t>(renames_.size());
  first_.push_back(n);
  present_.resize(n);
  // The first later rename that takes each entry along, looked for on several
  // threads (a long history; one core is left to the GUI thread): that reads
  // only the renames. Following on needs the later entries' present paths.
  std::vector<MoveSequence::Hit> first(n);
  platform::parallel_chunks(n, 4096, std::max(1u, platform::worker_threads() - 1), [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      const auto index = static_cast<std::uint32_t>(i);
      first[i] = renames_.next(renames_.to(index), index + 1);
    }
  });
  for (std::uint32_t i = n; i-- > 0;) present_[i] = follow_from(i, first[i]);
}

// As MoveSequence::follow from the new path of rename `index`, through the
// renames after it; a later rename of exactly the path followed ends the walk
// with that rename's present path, found already.
std::string_view PresentPaths::follow_from(std::uint32_t index, MoveSequence::Hit hit) {
  std::string_view at = renames_.to(index);
  for (; hit.index != MoveSequence::kNone; hit = renames_.next(at, hit.index + 1)) {
    if (hit.folder_end == at.size()) return present_[hit.index];
    std::string moved(renames_.to(hit.index));
    moved.append(at.substr(hit.folder_end));
    at = made_.emplace_back(std::move(moved));
  }
  return at;
}

}  // namespace history
