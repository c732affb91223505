#pragma once
// What the benchmarks of the rename history share.

#include <fcntl.h>
#include <stdio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "history/rename_ops.h"

namespace bench_util {

// The reference for undo and redo: a bare renameat2(RENAME_NOREPLACE) loop
// over the pairs of `ops`, back (new to old, last first, as an undo takes
// them) or forward. Ends the program when a move fails.
inline double bare_moves(const std::vector<history::RenameOperation>& ops, bool back) {
  const auto t0 = Clock::now();
  const auto move = [](const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      std::perror(from.c_str());
      std::exit(4);
    }
  };
  if (back)
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) move(it->new_path, it->old_path);
  else
    for (const auto& op : ops) move(op.old_path, op.new_path);
  return ms_since(t0);
}

}  // namespace bench_util
