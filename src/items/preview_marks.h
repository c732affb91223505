#pragma once
// What the preview window marks in one pair of names: the runs of the old name
// that the new one removes or replaces, and the runs of the new name that it
// inserts or puts in their place.

#include <string_view>
#include <vector>

#include "items/plan.h"

namespace items {

enum class Mark { none, del, add };

// A run of a name's bytes (a view into the name) and its mark.
struct MarkedRun {
  std::string_view text;
  Mark mark = Mark::none;
  bool operator==(const MarkedRun&) const = default;
};

// The base names of a pair, split into marked runs by the character
// difference of the two (code points, not bytes). Equal names give one
// unmarked run each (none for an empty name). `before` holds unmarked and del
// runs, `after` unmarked and add runs; each covers its name wholly, in order.
void mark_names(std::string_view before_name, std::string_view after_name, std::vector<MarkedRun>& before,
                std::vector<MarkedRun>& after);

// The counts above the panes: pairs that will be renamed (full paths differ,
// the new name is usable), pairs without a change, and pairs whose new name
// the run will refuse.
struct PreviewCounts {
  size_t changed = 0;
  size_t unchanged = 0;
  size_t refused = 0;
};
PreviewCounts count_changes(const std::vector<RenamePair>& pairs);

}  // namespace items
