#pragma once
// What the rename benchmarks share: the two rules they rename with, and the
// bare loop of renameat2 calls they compare with.

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_util.h"
#include "changes/change_rule.h"
#include "items/plan.h"
#include "platform/parallel.h"

namespace bench_util {

// Two rules of the rule engine that change every "file_NNN.txt": add the
// prefix "new_" at the start, and replace "file" by "doc".
inline std::vector<changes::ChangeRule> two_rules() {
  changes::ChangeRule prefix;
  prefix.type = "Add";
  prefix.mode = "position";
  prefix.position = "start";
  prefix.text = "new_";
  changes::ChangeRule replace;
  replace.type = "Replace";
  replace.mode = "text";
  replace.old_text = "file";
  replace.new_text = "doc";
  return {prefix, replace};
}

// The renames of `pairs` (back: undone) by a bare renameat2(RENAME_NOREPLACE)
// loop on `threads` threads, runs of consecutive pairs (whole folders, mostly)
// handed out as a run does; the time taken. A failure ends the program.
inline double bare_renames(const std::vector<items::RenamePair>& pairs, unsigned threads, bool back) {
  const auto t0 = Clock::now();
  platform::parallel_chunks(pairs.size(), std::max<size_t>(256, pairs.size() / (threads * 8 + 1)), threads,
                            [&](size_t lo, size_t hi) {
                              for (size_t i = lo; i < hi; ++i) {
                                const auto& p = pairs[i];
                                const char* from = back ? p.after.c_str() : p.before.c_str();
                                const char* to = back ? p.before.c_str() : p.after.c_str();
                                if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
                                  std::perror(from);
                                  std::exit(3);
                                }
                              }
                            });
  return ms_since(t0);
}

}  // namespace bench_util
