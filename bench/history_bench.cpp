// The rename history at scale: 100,000 renames in 1,000 batches of 100, over
// files that exist on disk.
//
//  1. The history tab's rows: built from the history (present paths, texts,
//     one lstat per path), and a search refresh (the rows selected again),
//     against a bare lstat loop over the same 100,000 paths.
//  2. One snapshot poll with 100,000 items and 20 rules, nothing changed,
//     against the poll that builds and compares the whole state; and the
//     memory of 50 snapshots that differ in one rule, or in one item.
//  3. Undo and redo of one batch of 100,000 renames against a bare
//     renameat2(RENAME_NOREPLACE) loop over the same pairs, both on one thread.
//
// Timings are the best of several rounds; the machine is shared.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_session.h"
#include "bench_history.h"
#include "bench_util.h"
#include "changes/rule_list.h"
#include "history/history_rows.h"
#include "history/state_snapshots.h"
#include "history/undo_manager.h"
#include "items/item_list.h"

namespace {

using namespace bench_util;
using json = nlohmann::ordered_json;

constexpr int kFolders = 1000;
constexpr int kPerFolder = 100;
constexpr int kRounds = 7;

double bare_lstat(const std::vector<std::string>& paths) {
  const auto t0 = Clock::now();
  size_t found = 0;
  struct stat st {};
  for (const auto& p : paths) found += ::lstat(p.c_str(), &st) == 0;
  const double ms = ms_since(t0);
  if (found != paths.size()) {
    std::fprintf(stderr, "lstat found %zu of %zu\n", found, paths.size());
    std::exit(3);
  }
  return ms;
}

}  // namespace

int main() {
  const std::string base = (std::filesystem::temp_directory_path() / "bq-history-bench").string();
  std::filesystem::remove_all(base);
  make_dir(base);
  // The files as the renames left them: at their new names.
  make_tree(base, kFolders, kPerFolder, "new_%03d.txt");

  history::UndoManager um;
  std::vector<std::string> present;
  for (int d = 0; d < kFolders; ++d) {
    const std::string dir = base + "/" + numbered("d%04d", d);
    std::vector<history::RenameOperation> ops;
    for (int f = 0; f < kPerFolder; ++f) {
      ops.emplace_back(dir + "/" + numbered("file_%03d.txt", f), dir + "/" + numbered("new_%03d.txt", f));
      present.push_back(ops.back().new_path);
    }
    um.push(history::RenameBatchOperation(std::move(ops)));
  }

  // 1. Rows.
  double best_build = 1e300, best_search = 1e300, best_broad = 1e300, best_lstat = 1e300;
  size_t rows = 0, search_rows = 0, broad_rows = 0;
  for (int round = 0; round < kRounds; ++round) {
    best_lstat = std::min(best_lstat, bare_lstat(present));
    history::HistoryTree tree;
    auto t0 = Clock::now();
    tree.refresh(um);
    best_build = std::min(best_build, ms_since(t0));
    rows = tree.size();
    t0 = Clock::now();
    tree.search(um, history::search_query("FILE_042"));
    best_search = std::min(best_search, ms_since(t0));
    search_rows = tree.size();
    t0 = Clock::now();
    tree.search(um, history::search_query("new"));
    best_broad = std::min(best_broad, ms_since(t0));
    broad_rows = tree.size();
  }
  std::printf("history tree, %d renames in %d batches (best of %d):\n", kFolders * kPerFolder, kFolders, kRounds);
  std::printf("  rows built: %.1f ms for %zu rows (target < 1000 ms)\n", best_build, rows);
  std::printf("  search refresh, narrow query: %.1f ms, %zu rows (target < 300 ms)\n", best_search, search_rows);
  std::printf("  search refresh, every row matches: %.1f ms, %zu rows (target < 300 ms)\n", best_broad, broad_rows);
  std::printf("  bare lstat loop over the %zu present paths: %.1f ms; build/lstat %.2f, search/lstat %.2f\n",
              present.size(), best_lstat, best_build / best_lstat, best_broad / best_lstat);

  // 2. Snapshot poll.
  items::ItemList list;
  for (const auto& p : present) list.add({p, false, "rename"});
  std::vector<changes::ChangeRule> rules = twenty_rules();
  history::UIStateManager filter_sm, change_sm;
  const json filter_record = json::parse(R"({"scope":"only files","editor_expr":"f1 AND f2"})");
  const history::ChangeStateSource source{[&] { return changes::list_to_dict(rules); }, 0,
                                          [&] { return items::to_json(list.items()); }};
  const auto poll = [&] {
    history::ChangeStateSource s = source;
    s.items_revision = list.revision();
    return history::poll_snapshots(filter_sm, [&] { return filter_record; }, change_sm, s);
  };
  poll();
  double best_poll = 1e300, best_full = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    const auto r = poll();
    best_poll = std::min(best_poll, ms_since(t0));
    if (r.filter_stored || r.change_stored || !r.errors.empty()) {
      std::fprintf(stderr, "an unchanged poll stored something\n");
      return 5;
    }
    // The poll without the revision: build the whole state and compare it.
    t0 = Clock::now();
    const bool stored = change_sm.push(history::change_state(source.change_list(), source.items()));
    best_full = std::min(best_full, ms_since(t0));
    if (stored) {
      std::fprintf(stderr, "an unchanged state was stored\n");
      return 5;
    }
  }
  std::printf("snapshot poll, %zu items and %zu rules, nothing changed (best of %d):\n", list.size(), rules.size(),
              kRounds);
  std::printf("  %.3f ms (target < 5 ms); building and comparing the whole state: %.1f ms (ratio %.4f)\n", best_poll,
              best_full, best_poll / best_full);

  // Fifty snapshots, each after one rule edit: the item list is held once.
  long rss0 = current_rss_kb();
  double worst_edit = 0;
  for (int i = 0; i < 50; ++i) {
    rules[0].text = "edit " + std::to_string(i);  // an "Add" rule: its text is stored
    const auto t0 = Clock::now();
    if (!poll().change_stored) return 6;
    worst_edit = std::max(worst_edit, ms_since(t0));
  }
  const long rss_rules = current_rss_kb() - rss0;
  // Fifty snapshots, each after one item was added: the other items are shared.
  double worst_add = 0;
  rss0 = current_rss_kb();
  for (int i = 0; i < 50; ++i) {
    list.add({base + "/added_" + std::to_string(i), false, "rename"});
    const auto t0 = Clock::now();
    if (!poll().change_stored) return 6;
    worst_add = std::max(worst_add, ms_since(t0));
  }
  const long rss_items = current_rss_kb() - rss0;
  std::printf("  50 snapshots after one rule edit each: slowest poll %.1f ms, memory held +%ld KiB\n", worst_edit,
              rss_rules);
  std::printf("  50 snapshots after one added item each: slowest poll %.1f ms, memory held +%ld KiB\n", worst_add,
              rss_items);

  // 3. Undo and redo of one batch of 100,000 renames.
  std::vector<history::RenameOperation> all;
  for (const auto& e : um.undo_stack())
    for (const auto& op : std::get<history::RenameBatchOperation>(e).ops) all.push_back(op);
  history::UndoManager big;
  big.push(history::RenameBatchOperation(all));
  double best_undo = 1e300, best_redo = 1e300, bare_back = 1e300, bare_forward = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto undo_round = [&] {
      auto t0 = Clock::now();
      const auto step = big.undo();
      best_undo = std::min(best_undo, ms_since(t0));
      if (step.done != static_cast<int>(all.size())) {
        std::fprintf(stderr, "undo: %d done, %d refused, %d failed\n", step.done, step.refused, step.failed);
        std::exit(7);
      }
      t0 = Clock::now();
      const auto again = big.redo();
      best_redo = std::min(best_redo, ms_since(t0));
      if (again.done != static_cast<int>(all.size())) std::exit(7);
    };
    const auto bare_round = [&] {
      bare_back = std::min(bare_back, bare_moves(all, true));
      bare_forward = std::min(bare_forward, bare_moves(all, false));
    };
    if (round % 2 == 0) {
      undo_round();
      bare_round();
    } else {
      bare_round();
      undo_round();
    }
  }
  std::printf("batch of %zu renames, one thread (best of %d):\n", all.size(), kRounds);
  std::printf("  undo %.1f ms; bare renameat2 loop %.1f ms; ratio %.2f (target <= 1.30)\n", best_undo, bare_back,
              best_undo / bare_back);
  std::printf("  redo %.1f ms; bare renameat2 loop %.1f ms; ratio %.2f\n", best_redo, bare_forward,
              best_redo / bare_forward);

  std::filesystem::remove_all(base);
  return 0;
}
