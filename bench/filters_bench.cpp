// The filters tab's filter on 100,000 files in 1,000 folders, with a filter of
// four conditions (size, date range, name pattern, NOT file type) applied from
// a typed expression through the real diagram code:
//
//  1. The counts (the tab's update_counts_display: the predicate of the scope
//     "only files" and the filter, called once per target) against one stat()
//     per path, both warm, best of seven, in the same run.
//  2. Apply All through the real pipeline core (targets, plan with the tab's
//     predicate and the real change rules, moves, history push) against a
//     bare renameat2(RENAME_NOREPLACE) loop over the pairs that pass plus one
//     stat() per path; the order of the two alternates between rounds. The
//     moves of the pipeline are shared out between folders on several
//     threads, so the reference is given on as many threads too (stats on
//     one thread, as the predicate runs), and also on one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "changes/change_rule.h"
#include "changes/rule_list.h"
#include "diagram/compile.h"
#include "diagram/tab_services.h"
#include "filters/filter_tab.h"
#include "history/undo_manager.h"
#include "items/plan.h"
#include "items/targets.h"

namespace {

using namespace bench_util;
using filters::Json;

constexpr int kFolders = 1000;
constexpr int kPerFolder = 100;
constexpr int kRounds = 7;

// The filter typed in the logic box, its four filters then set as the editor
// would set them.
void install_filter(filters::FilterTab& tab) {
  if (tab._apply_logic_expression("f1 AND f2 AND f3 AND NOT f4").text != filters::kAppliedFromText) {
    std::fprintf(stderr, "the expression was not applied\n");
    std::exit(3);
  }
  Json d = tab.diagram_state();
  for (Json& n : d["nodes"]) {
    const Json& label = n["label"];
    if (label == "f1") n["data"] = {{"filter_type", "Size"}, {"op", "max"}, {"val", 1 << 20}, {"not", false}};
    if (label == "f2")
      n["data"] = {{"filter_type", "Date Range"}, {"start", "2000-01-01"}, {"end", "2099-12-31"}, {"not", false}};
    if (label == "f3") n["data"] = {{"filter_type", "Regex"}, {"pattern", "^IMG_\\d+$"}, {"not", false}};
    if (label == "f4") n["data"] = {{"filter_type", "File Type"}, {"ext", "tmp"}, {"not", false}};
  }
  auto compiled = diagram::compile_from_state(d);
  tab.set_editor_filter(std::move(compiled.predicate), std::move(compiled.text), std::move(d));
}

double stat_all(const std::vector<items::RenameTarget>& targets) {
  const auto t0 = Clock::now();
  struct stat st {};
  size_t n = 0;
  for (const auto& t : targets) n += ::stat(t.path.c_str(), &st) == 0;
  if (n != targets.size()) std::exit(4);
  return ms_since(t0);
}

void move_or_die(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    std::perror(from.c_str());
    std::exit(5);
  }
}

// The pairs moved by `threads` threads, each taking whole folders (the pairs
// come folder by folder, kPerFolder / 2 pairs each).
double bare_moves(const std::vector<items::RenamePair>& pairs, bool back, unsigned threads) {
  const auto t0 = Clock::now();
  const auto run = [&](unsigned part) {
    for (size_t i = 0; i < pairs.size(); ++i) {
      if ((i / (kPerFolder / 2)) % threads != part) continue;
      const auto& p = pairs[i];
      back ? move_or_die(p.after, p.before) : move_or_die(p.before, p.after);
    }
  };
  if (threads <= 1) {
    run(0);
  } else {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(run, t);
    for (auto& th : pool) th.join();
  }
  return ms_since(t0);
}

}  // namespace

int main() {
  const std::string base = (std::filesystem::temp_directory_path() / "bq-filters-bench").string();
  std::filesystem::remove_all(base);
  make_dir(base);
  const std::string root = base + "/tree";
  make_dir(root);
  // IMG_<n>.jpg, IMG_<n>.tmp, scan <n>.pdf, IMG_<n>.png with sizes 0 .. 4095.
  static const char* const kFormats[] = {"IMG_%05d.jpg", "IMG_%05d.tmp", "scan %05d.pdf", "IMG_%05d.png"};
  make_sized_tree(root, kFolders, kPerFolder, kFormats);

  filters::FilterTab tab(diagram::filter_tab_services());
  install_filter(tab);
  const std::vector<items::SelectedItem> list = {{root, true, std::string(items::kModeDeep)}};
  const std::vector<items::RenameTarget> targets = items::build_targets(list, {}, items::Scope::only_files);

  // 1. Counts.
  double best_counts = 1e300, best_stat = 1e300;
  filters::FilterCounts counts;
  for (int run = 0; run <= kRounds; ++run) {  // run 0 warms the caches and is not counted
    const double s = stat_all(targets);
    const auto t0 = Clock::now();
    const filters::CountResult r = tab.update_counts_display(targets);
    const double c = ms_since(t0);
    if (!r.ok()) {
      std::fprintf(stderr, "%s\n", r.error.c_str());
      return 6;
    }
    counts = r.counts;
    if (run == 0) continue;
    best_counts = std::min(best_counts, c);
    best_stat = std::min(best_stat, s);
  }
  const filters::CountLabels labels = filters::count_labels(counts);
  std::printf("1. counts of %zu targets, filter %s, scope only files, warm, best of %d\n", targets.size(),
              tab.editor_expr().c_str(), kRounds);
  std::printf("   %s / %s / %s\n", labels.included.c_str(), labels.ignored.c_str(), labels.total.c_str());
  std::printf("   counts %.1f ms; one stat a path %.1f ms (ratio %.2f); target under 500 ms -> %s\n", best_counts,
              best_stat, best_counts / best_stat, best_counts < 500 ? "met" : "MISSED");

  // 2. Apply All.
  const std::vector<changes::ChangeRule> rules = {
      changes::rule_from_dict(Json::parse(R"({"type":"Replace","mode":"text","old":"IMG_","new":"Holiday_"})")),
      changes::rule_from_dict(Json::parse(R"({"type":"Add","mode":"position","position":"end","text":"_v2"})")),
  };
  const items::NameFn rename = [&rules](std::string_view stem, std::string_view ext, const std::string& path) {
    return changes::apply_all(rules, stem, ext, path);
  };
  const auto reference_plan = items::make_plan(targets, tab.get_filter_func(), rename);
  std::vector<items::RenamePair> pairs;
  for (const auto& p : reference_plan.pairs)
    if (p.changed()) pairs.push_back(p);
  if (!reference_plan.ok() || pairs.size() != targets.size() / 2 || !reference_plan.conflicts.empty()) {
    std::fprintf(stderr, "unexpected plan: %zu pairs, %zu conflicts %s\n", pairs.size(),
                 reference_plan.conflicts.size(), reference_plan.error.c_str());
    return 7;
  }
  const unsigned threads = items::apply_thread_count();
  double best_run = 1e300, best_ref = 1e300, best_ref1 = 1e300;
  double parts_best[3] = {1e300, 1e300, 1e300};
  history::UndoManager um;
  const auto reference_round = [&] {
    double s = stat_all(targets);
    best_ref = std::min(best_ref, s + bare_moves(pairs, false, threads));
    bare_moves(pairs, true, threads);
    s = stat_all(targets);
    best_ref1 = std::min(best_ref1, s + bare_moves(pairs, false, 1));
    bare_moves(pairs, true, 1);
  };
  const auto pipeline_round = [&] {
    const auto t0 = Clock::now();
    const auto now = items::build_targets(list, {}, items::Scope::only_files);
    const double t_targets = ms_since(t0);
    auto t1 = Clock::now();
    auto plan = items::make_plan(now, tab.get_filter_func(), rename);
    const double t_plan = ms_since(t1);
    t1 = Clock::now();
    auto result = items::apply_pairs(std::move(plan.pairs));
    if (auto entry = result.take_history_entry()) um.push(std::move(*entry));
    const double t_moves = ms_since(t1);
    best_run = std::min(best_run, t_targets + t_plan + t_moves);
    const double parts[3] = {t_targets, t_plan, t_moves};
    for (int i = 0; i < 3; ++i) parts_best[i] = std::min(parts_best[i], parts[i]);
    if (result.renamed != static_cast<int>(pairs.size()) || result.errors != 0) {
      std::fprintf(stderr, "run failed: %d renamed, %d errors\n", result.renamed, result.errors);
      std::exit(8);
    }
    bare_moves(pairs, true, threads);  // back to the first names for the next round
  };
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      reference_round();
      pipeline_round();
    } else {
      pipeline_round();
      reference_round();
    }
  }
  std::printf("2. Apply All, %zu files, %zu pass and are renamed (best of %d), moves on %u thread(s)\n",
              targets.size(), pairs.size(), kRounds, threads);
  std::printf("   targets %.1f ms, predicate+names+plan %.1f ms, moves+history %.1f ms; whole run %.1f ms\n",
              parts_best[0], parts_best[1], parts_best[2], best_run);
  std::printf("   reference (stat a path + renameat2 of the pairs) on %u thread(s): %.1f ms, ratio %.2f "
              "(target <= 1.30 -> %s)\n",
              threads, best_ref, best_run / best_ref, best_run / best_ref <= 1.30 ? "met" : "MISSED");
  std::printf("   reference with the moves on one thread: %.1f ms, ratio %.2f\n", best_ref1, best_run / best_ref1);

  std::filesystem::remove_all(base);
  return 0;
}
