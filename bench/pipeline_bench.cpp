// The rename pipeline on 100,000 files in 1,000 folders (or the number of
// files given, 100 a folder).
//
//  1. The whole apply run as Apply All makes it (the folders read ahead, the
//     targets, the scope test and a name filter, names from two rules of the
//     rule engine, plan, moves, history push) against a bare
//     renameat2(RENAME_NOREPLACE) loop over the same pairs on the same number
//     of threads as the run's moves (and, beside it, on one), measured in the
//     same run; the best of seven of each, the order alternating between rounds. Wall time on a shared disk
//     varies a lot, so the user-space CPU time of both is printed as well. The
//     run's moves are shared out between folders on several threads (printed);
//     its result is checked outside the timed parts.
//  2. The preview data for the same 100,000 targets (targets included).
//  3. Planning 10,000 targets that all get the same new name.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "rename_bench.h"
#include "changes/change_rule.h"
#include "changes/rule_list.h"
#include "filters/scope.h"
#include "history/undo_manager.h"
#include "items/plan.h"
#include "items/targets.h"
#include "platform/listing.h"
#include "platform/parallel.h"

namespace {

using namespace bench_util;

int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kSameName = 10000;
constexpr int kRounds = 7;

// User-space CPU time of the process so far, in ms.
double user_ms() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec * 1e3 + ru.ru_utime.tv_usec / 1e3;
}

// A filter on the name, as a pattern filter would be: everything but ".tmp".
bool keep(const std::string& path) { return path.size() < 4 || path.compare(path.size() - 4, 4, ".tmp") != 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kFolders = std::max(1, std::atoi(argv[1]) / kFilesPerFolder);
  const std::string base = (std::filesystem::temp_directory_path() / "bq-pipeline-bench").string();
  std::filesystem::remove_all(base);
  make_dir(base);
  const std::string root = base + "/tree";
  make_dir(root);
  make_tree(root, kFolders, kFilesPerFolder, "file_%03d.txt");
  char name[64];
  const std::vector<items::SelectedItem> list = {{root, true, std::string(items::kModeDeep)}};
  const items::PredicateFn accept = keep;
  const items::NameFn rename = [rules = two_rules()](std::string_view stem, std::string_view ext,
                                                    const std::string& path) {
    return changes::apply_all(rules, stem, ext, path);
  };
  const unsigned threads = items::apply_thread_count();

  // The pairs the bare loop moves: the plan of the unchanged tree.
  const auto reference_plan =
      items::make_plan(items::build_targets(list, {}, items::Scope::only_files), accept, rename);
  std::vector<items::RenamePair> pairs;
  for (const auto& p : reference_plan.pairs)
    if (p.changed()) pairs.push_back(p);
  if (pairs.size() != static_cast<size_t>(kFolders) * kFilesPerFolder || !reference_plan.conflicts.empty()) {
    std::fprintf(stderr, "unexpected plan: %zu pairs, %zu conflicts\n", pairs.size(), reference_plan.conflicts.size());
    return 4;
  }

  double best_serial = 1e300;
  double best_bare = 1e300, best_run = 1e300, bare_user = 1e300, run_user = 1e300;
  double parts_best[5] = {1e300, 1e300, 1e300, 1e300, 1e300};
  items::ItemList item_list;
  for (const auto& item : list) item_list.add(item);
  history::UndoManager um;
  const auto bare_round = [&] {
    const double u0 = user_ms();
    best_bare = std::min(best_bare, bare_renames(pairs, threads, false));
    bare_user = std::min(bare_user, user_ms() - u0);
    bare_renames(pairs, threads, true);
    best_serial = std::min(best_serial, bare_renames(pairs, 1, false));
    bare_renames(pairs, threads, true);
  };
  // The run's result, checked outside the timed parts: every pair moved, the
  // operations in plan order; the disk is checked by moving everything back.
  const auto check = [&](const items::ApplyResult& result) {
    bool in_order = result.ops.size() == pairs.size();
    for (size_t i = 0; in_order && i < pairs.size(); ++i)
      in_order = result.ops[i].old_path == pairs[i].before && result.ops[i].new_path == pairs[i].after;
    if (result.total != static_cast<int>(pairs.size()) || result.renamed != result.total || result.errors != 0 ||
        !result.error_lines.empty() || !in_order) {
      std::fprintf(stderr, "run failed: %d renamed, %d errors, operations %s\n", result.renamed, result.errors,
                   in_order ? "in plan order" : "not in plan order");
      std::exit(5);
    }
  };
  const auto pipeline_round = [&] {
    const double u0 = user_ms();
    const auto t0 = Clock::now();
    // As Apply All does it: one record of the folders for targets, scope
    // test and plan, read ahead on the run's threads.
    items::PlanOptions run;
    run.listings = std::make_shared<platform::RunListings>();
    run.threads = threads;
    const items::PredicateFn filter = filters::compose_filter(items::kScopeFiles, accept, run.listings);
    items::read_item_folders(item_list, *run.listings, threads);
    const double t_read = ms_since(t0);
    auto t1 = Clock::now();
    const auto targets = items::build_targets(item_list, items::Scope::only_files, nullptr, run.listings->reader());
    const double t_targets = ms_since(t1);
    t1 = Clock::now();
    auto plan = items::make_plan(targets, filter, rename, items::probe_entry, run);
    const double t_plan = ms_since(t1);
    t1 = Clock::now();
    auto result = items::apply_pairs(std::move(plan.pairs));
    const double t_moves = ms_since(t1);
    const double u1 = user_ms();
    check(result);
    const double u_check = user_ms() - u1;
    t1 = Clock::now();
    if (auto entry = result.take_history_entry()) um.push(std::move(*entry));
    const double t_push = ms_since(t1);
    const double t_run = t_read + t_targets + t_plan + t_moves + t_push;
    run_user = std::min(run_user, user_ms() - u0 - u_check);
    best_run = std::min(best_run, t_run);
    const double parts[5] = {t_read, t_targets, t_plan, t_moves, t_push};
    for (int i = 0; i < 5; ++i) parts_best[i] = std::min(parts_best[i], parts[i]);
    bare_renames(pairs, threads, true);  // back to the original names for the next round
  };
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      bare_round();
      pipeline_round();
    } else {
      pipeline_round();
      bare_round();
    }
  }

  std::printf("apply run, %d files in %d folders (best of %d), moves on %u thread(s):\n", kFolders * kFilesPerFolder,
              kFolders, kRounds, items::apply_thread_count());
  std::printf("  read ahead %.1f ms, targets %.1f ms, predicate+names+plan %.1f ms, moves %.1f ms, history push "
              "%.1f ms\n",
              parts_best[0], parts_best[1], parts_best[2], parts_best[3], parts_best[4]);
  std::printf("  whole run %.1f ms; bare renameat2 loop on %u threads %.1f ms; ratio %.2f (target <= 1.30)\n",
              best_run, threads, best_bare, best_run / best_bare);
  std::printf("  beside it: bare loop on one thread %.1f ms; ratio %.2f\n", best_serial, best_run / best_serial);
  std::printf("  user-space CPU: whole run %.1f ms, bare loop %.1f ms\n", run_user, bare_user);

  double best_preview = 1e300;
  size_t preview_pairs = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto t0 = Clock::now();
    const auto data = items::preview_data(items::build_targets(list, {}, items::Scope::only_files), accept, rename);
    best_preview = std::min(best_preview, ms_since(t0));
    preview_pairs = data.pairs.size();
  }
  std::printf("preview data, %zu pairs (targets included): %.1f ms (target < 500 ms)\n", preview_pairs,
              best_preview);

  // 10,000 files in one folder, all to be named "same.txt".
  const std::string flat = base + "/flat";
  make_dir(flat);
  std::vector<items::RenameTarget> same;
  for (int i = 0; i < kSameName; ++i) {
    std::snprintf(name, sizeof name, "/f%05d.txt", i);
    touch(flat + name);
    same.push_back({flat + name, false});
  }
  touch(flat + "/same.txt");
  const items::NameFn to_same = [](std::string_view, std::string_view, const std::string&) {
    return std::string("same.txt");
  };
  double best_same = 1e300;
  size_t conflicts = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto t0 = Clock::now();
    const auto plan = items::make_plan(same, accept, to_same);
    best_same = std::min(best_same, ms_since(t0));
    conflicts = plan.conflicts.size();
  }
  std::printf("plan of %d targets with one new name: %.1f ms, %zu numbered (target < 1000 ms)\n", kSameName,
              best_same, conflicts);

  std::filesystem::remove_all(base);
  return 0;
}
