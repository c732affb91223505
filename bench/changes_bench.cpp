// The rule list on 100,000 names: five typical rules (replace a text, remove a
// slice, add at the end, upper-case a slice, change the extension) applied with
// apply_all, each name split into stem and extension first as the rename
// pipeline does. Prints the best of several runs, and as a reference the time
// of just copying the same 100,000 names, measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "changes/rule_list.h"
#include "platform/text.h"

namespace {

constexpr int kNames = 100'000;
constexpr int kRuns = 7;

using namespace bench_util;

changes::ChangeRule make(const char* json) {
  return changes::rule_from_dict(nlohmann::ordered_json::parse(json));
}

// Camera-like and document-like names, one in ten with characters outside ASCII.
std::vector<std::string> make_names() {
  static const char* const kPrefix[] = {"IMG_", "DSC", "scan ", "Rapport_", "photo-été-", "report "};
  static const char* const kExt[] = {".jpg", ".JPG", ".png", ".pdf", ".tar.gz", ".txt", ""};
  std::vector<std::string> names;
  names.reserve(kNames);
  for (int i = 0; i < kNames; ++i) {
    std::string n = kPrefix[i % 6];
    n += std::to_string(100000 + i * 7);
    if (i % 10 == 3) n += "_日本";
    n += kExt[i % 7];
    names.push_back(std::move(n));
  }
  return names;
}

}  // namespace

int main() {
  const std::vector<changes::ChangeRule> rules = {
      make(R"({"type":"Replace","mode":"text","old":"IMG_","new":"Holiday_"})"),
      make(R"({"type":"Remove","mode":"slice","start":0,"end":2})"),
      make(R"({"type":"Add","mode":"position","position":"end","text":"_v2"})"),
      make(R"({"type":"Uppercase","mode":"slice","start":0,"end":4})"),
      make(R"({"type":"Change Extension","mode":"extension","ext":"jpeg"})"),
  };
  const std::vector<std::string> names = make_names();

  double best_rules = 1e300, best_copy = 1e300;
  std::size_t checksum = 0;
  std::vector<std::string> out(names.size());
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < names.size(); ++i) out[i] = names[i];
    best_copy = std::min(best_copy, ms_since(t0));
    checksum += out.back().size();

    t0 = Clock::now();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto parts = platform::split_name(names[i]);
      out[i] = changes::apply_all(rules, parts.stem, parts.ext);
    }
    best_rules = std::min(best_rules, ms_since(t0));
    checksum += out.back().size();
  }

  std::printf("names: %d, rules: %zu, best of %d runs\n", kNames, rules.size(), kRuns);
  std::printf("  example: %s -> %s\n", names[0].c_str(), out[0].c_str());
  std::printf("  example: %s -> %s\n", names[3].c_str(), out[3].c_str());
  std::printf("apply_all, five rules:  %8.2f ms  (%.0f ns per name)\n", best_rules, best_rules * 1e6 / kNames);
  std::printf("copying the names:      %8.2f ms  (reference; ratio %.1f)\n", best_copy, best_rules / best_copy);
  std::printf("target: under 100 ms -> %s\n", best_rules < 100.0 ? "met" : "MISSED");
  std::printf("(checksum %zu)\n", checksum);
  return 0;
}
