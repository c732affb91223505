#pragma once
// Parts of a large work session for the benchmarks that save or compare one.

#include <string>
#include <vector>

#include "changes/change_rule.h"

namespace bench_util {

// Twenty rules of every type, each with its type's first mode.
inline std::vector<changes::ChangeRule> twenty_rules() {
  std::vector<changes::ChangeRule> rules;
  for (int i = 0; i < 20; ++i) {
    changes::ChangeRule r;
    r.type = std::string(changes::kChangeTypes[i % 6]);
    r.mode = changes::modes_for_type(r.type).front();
    r.text = "text " + std::to_string(i);
    r.start = i;
    r.end = i + 3;
    r.ext = "jpg";
    rules.push_back(r);
  }
  return rules;
}

}  // namespace bench_util
