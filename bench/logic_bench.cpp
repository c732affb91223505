// The logic expression language and the compiled diagram filter.
//
// 1. Tokenizing and parsing an expression of 1,000 names (AND, OR, NOT and
//    parentheses mixed; one nested about 1,000 levels deep, one shallow),
//    against splitting the same text at its blanks.
// 2. The predicate compiled from a diagram of four tests (Size, Date Range,
//    Regex, File Type, all of them run for every path) over 100,000 real
//    files, warm, against one stat() per path: the least any filter on size
//    or date must do. It also counts the stats per path.
// 3. The same 100,000 files through the 1,000-name expression, its names
//    spread over the four kinds of test.
// Best of several runs each; the references are measured in the same run.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "diagram/compile.h"
#include "diagram/from_expr.h"
#include "filters/logic.h"
#include "support/xvfb.h"

namespace {

using namespace bench_util;
using diagram::Json;

constexpr int kNames = 1000;
constexpr int kFolders = 100, kPerFolder = 1000;
constexpr int kRuns = 5;

size_t g_sink = 0;  // results the compiler must not drop

// 1,000 names in a random mix of AND, OR, NOT and groups.
std::string mixed_expression(std::mt19937& rng) {
  std::vector<std::string> parts;
  for (int i = 0; i < kNames; ++i) parts.push_back((rng() % 4 == 0 ? "NOT f" : "f") + std::to_string(i));
  while (parts.size() > 1) {  // join neighbours into groups until one is left
    const size_t i = rng() % (parts.size() - 1);
    const char* op = rng() % 2 ? " AND " : " OR ";
    parts[i] = (rng() % 3 == 0 ? "NOT (" : "(") + parts[i] + op + parts[i + 1] + ")";
    parts.erase(parts.begin() + static_cast<long>(i) + 1);
  }
  return parts[0];
}

// 1,000 names in one chain of AND with some NOTs: the tree is 1,000 levels
// deep, as deep as the parser takes.
std::string chain_expression() {
  std::string e = "f0";
  for (int i = 1; i < kNames; ++i) e += (i % 5 == 0 ? " AND NOT f" : " AND f") + std::to_string(i);
  return e;
}

double best_parse(const std::string& text, int& height) {
  double best = 1e300;
  for (int run = 0; run < 20; ++run) {
    const auto t0 = Clock::now();
    const auto tree = filters::_parse(filters::_tokenize(text));
    best = std::min(best, ms_since(t0));
    height = tree->height;
  }
  return best;
}

double best_split(const std::string& text) {
  double best = 1e300;
  for (int run = 0; run < 20; ++run) {
    const auto t0 = Clock::now();
    std::vector<std::string> out;
    size_t from = 0;
    while (from < text.size()) {
      const size_t to = std::min(text.find(' ', from), text.size());
      if (to > from) out.emplace_back(text, from, to - from);
      from = to + 1;
    }
    best = std::min(best, ms_since(t0));
    g_sink += out.size();
  }
  return best;
}

Json settings(int kind) {
  switch (kind % 4) {
    case 0:
      return {{"filter_type", "Size"}, {"op", "max"}, {"val", 1 << 20}};
    case 1:
      return {{"filter_type", "Date Range"}, {"start", "2000-01-01"}, {"end", "2099-12-31"}};
    case 2:
      return {{"filter_type", "Regex"}, {"pattern", "^IMG_\\d+$"}};
    default:
      return {{"filter_type", "File Type"}, {"ext", "jpg"}};
  }
}

diagram::CompiledFilter compile_with_kinds(const std::string& expr) {
  Json state = *diagram::diagram_from_expression(expr);
  int k = 0;
  for (Json& n : state["nodes"])
    if (n["type"] == "filter") n["data"] = settings(k++);
  return diagram::compile_from_state(state);
}

}  // namespace

int main() {
  std::mt19937 rng(42);
  const std::string mixed = mixed_expression(rng), chain = chain_expression();
  int mixed_height = 0, chain_height = 0;
  const double parse_mixed = best_parse(mixed, mixed_height), parse_chain = best_parse(chain, chain_height);
  const double split_mixed = best_split(mixed), split_chain = best_split(chain);
  std::printf("1. tokenize + parse, %d names, best of 20 runs\n", kNames);
  std::printf("   mixed groups (%zu chars, %d levels): %7.3f ms  (splitting at blanks %.3f ms, ratio %.1f)\n",
              mixed.size(), mixed_height, parse_mixed, split_mixed, parse_mixed / split_mixed);
  std::printf("   one long chain (%zu chars, %d levels): %6.3f ms  (splitting at blanks %.3f ms, ratio %.1f)\n",
              chain.size(), chain_height, parse_chain, split_chain, parse_chain / split_chain);
  std::printf("   target: under 5 ms -> %s\n", std::max(parse_mixed, parse_chain) < 5 ? "met" : "MISSED");

  // 100,000 files: IMG_<n>.jpg, IMG_<n>.png, scan <n>.pdf, sizes 0 .. 4095.
  testing_support::TempDir root;
  static const char* const kFormats[] = {"IMG_%05d.jpg", "IMG_%05d.png", "scan %05d.pdf", "IMG_%05d.JPG"};
  const std::vector<std::string> paths = make_sized_tree(root.path(), kFolders, kPerFolder, kFormats);

  const diagram::CompiledFilter four = compile_with_kinds("f1 AND f2 AND f3 AND f4");
  const diagram::CompiledFilter many = compile_with_kinds(mixed);
  size_t passed = 0, passed_many = 0;
  double best_four = 1e300, best_many = 1e300, best_stat = 1e300;
  unsigned long stats = 0;
  for (int run = 0; run <= kRuns; ++run) {  // run 0 warms the caches and is not counted
    auto t0 = Clock::now();
    struct stat st {};
    size_t sizes = 0;
    for (const std::string& p : paths)
      if (::stat(p.c_str(), &st) == 0) sizes += static_cast<size_t>(st.st_size);
    const double stat_ms = ms_since(t0);

    const unsigned long before = diagram::path_stat_count();
    t0 = Clock::now();
    size_t n = 0;
    for (const std::string& p : paths) n += four.predicate(p);
    const double four_ms = ms_since(t0);
    stats = diagram::path_stat_count() - before;

    t0 = Clock::now();
    size_t m = 0;
    for (const std::string& p : paths) m += many.predicate(p);
    const double many_ms = ms_since(t0);
    if (run == 0) continue;
    best_stat = std::min(best_stat, stat_ms);
    best_four = std::min(best_four, four_ms);
    best_many = std::min(best_many, many_ms);
    passed = n;
    passed_many = m;
    g_sink += sizes;
  }
  std::printf("2. compiled predicate, four tests (%s), %zu files, warm, best of %d runs\n", four.text.c_str(),
              paths.size(), kRuns);
  std::printf("   predicate:        %8.2f ms  (%zu pass, %.2f stats per path)\n", best_four, passed,
              static_cast<double>(stats) / static_cast<double>(paths.size()));
  std::printf("   one stat a path:  %8.2f ms  (reference; ratio %.2f)\n", best_stat, best_four / best_stat);
  std::printf("   target: under 300 ms -> %s\n", best_four < 300 ? "met" : "MISSED");
  std::printf("3. the 1,000-name expression over the same files: %.2f ms (%zu pass; ratio to the stats %.2f)\n",
              best_many, passed_many, best_many / best_stat);
  std::printf("(checksum %zu)\n", g_sink);
  return 0;
}
