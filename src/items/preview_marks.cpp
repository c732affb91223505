/*
 * Turns the character difference of two names into marked runs for the panes, and tallies pairs
 * for the totals; neither function keeps state between calls.
 */
#include "items/preview_marks.h"

#include "changes/diff.h"

namespace items {

void mark_names(std::string_view bn, std::string_view an, std::vector<MarkedRun>& before,
                std::vector<MarkedRun>& after) {
  before.clear();
  after.clear();
  if (bn == an) {
    if (!bn.empty()) {
      before.push_back({bn, Mark::none});
      after.push_back({an, Mark::none});
    }
    return;
  }
  const std::vector<size_t> at_b = changes::utf8_offsets(bn);
  const std::vector<size_t> at_a = changes::utf8_offsets(an);
  // Opcodes count code points, substr counts bytes: in "é1", code points [1, 2) are bytes [2, 3).
  // `j` may equal the code point count, so `at` needs a closing end offset.
  const auto slice = [](std::string_view s, const std::vector<size_t>& at, size_t i, size_t j) {
    return s.substr(at[i], at[j] - at[i]);
  };
  for (const changes::Opcode& op : changes::diff_opcodes_utf8(bn, an)) {
    const bool same = op.tag == changes::Opcode::equal;
    // An insertion has i1 == i2, so it adds nothing to `before`.
    if (op.i2 > op.i1) before.push_back({slice(bn, at_b, op.i1, op.i2), same ? Mark::none : Mark::del});
    if (op.j2 > op.j1) after.push_back({slice(an, at_a, op.j1, op.j2), same ? Mark::none : Mark::add});
  }
}

PreviewCounts count_changes(const std::vector<RenamePair>& pairs) {
  PreviewCounts c;
  for (const RenamePair& p : pairs) {
    // Tested first, so an unchanged pair with a problem is not counted as refused.
    if (!p.changed())
      ++c.unchanged;
    else if (!p.problem.empty())
      ++c.refused;
    else
      ++c.changed;
  }
  return c;
}

}  // namespace items
