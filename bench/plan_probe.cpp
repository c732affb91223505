// What planning costs once the folders are read and the targets built: a
// plan made from the targets, against a plan remade for other rules from the
// plan before it (as a press after an edit of the rules does), on the
// program's threads. Prints the times of each round; for profiling.
//
//   plan_probe [files] [rounds]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "changes/change_rule.h"
#include "changes/rule_list.h"
#include "filters/scope.h"
#include "items/plan.h"
#include "items/targets.h"
#include "platform/listing.h"
#include "rename_bench.h"

using namespace bench_util;

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const std::string base = (std::filesystem::temp_directory_path() / "bq-plan-probe").string();
  std::filesystem::remove_all(base);
  make_dir(base);
  make_tree(base, files / 100, 100, "file_%03d.txt");
  const std::vector<items::SelectedItem> list = {{base, true, std::string(items::kModeDeep)}};
  items::ItemList item_list;
  item_list.add(list[0]);

  auto listings = std::make_shared<platform::RunListings>();
  const unsigned threads = items::apply_thread_count();
  items::read_item_folders(item_list, *listings, threads);
  const auto accept = filters::scope_predicate(filters::Scope::only_files, listings);
  std::vector<changes::ChangeRule> rules = two_rules();
  const auto rename_with = [](std::vector<changes::ChangeRule> rules) -> items::NameFn {
    return [rules = std::move(rules)](std::string_view stem, std::string_view ext, const std::string& path) {
      return changes::apply_all(rules, stem, ext, path);
    };
  };
  items::PlanOptions options;
  options.listings = listings;
  options.threads = threads;
  const auto targets = items::build_targets(list, {}, items::Scope::only_files, nullptr, listings->reader());
  items::RenamePlan plan;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    plan = items::make_plan(targets, accept, rename_with(rules), items::probe_entry, options);
    const double made = ms_since(t0);
    rules[1].new_text = r % 2 ? "doc" : "do";
    t0 = Clock::now();
    plan = items::remake_plan(std::move(plan), rename_with(rules), items::probe_entry, options);
    const double remade = ms_since(t0);
    std::printf("round %d: %zu pairs; made %.1f ms, remade %.1f ms\n", r, plan.pairs.size(), made, remade);
  }
  std::filesystem::remove_all(base);
  return 0;
}
