// Probe: the panel showing 100k moves, forward and back, many times; then
// the items replaced by the same folder a few times (as opening a workspace
// does), until every row is shown and the gone ones deleted, with the longest
// stall of the event loop meanwhile.
//
// Usage: rows_probe [files] [rounds] [replace rounds] [each]
// With `each` 1, the items are replaced before every round of moves, as the
// sync replaces the rows after another program renamed the files back.
#include <cstdio>
#include <filesystem>
#include "app/brisquel_app.h"
#include "bench_util.h"
#include "rename_bench.h"
#include "gui_bench_env.h"
#include "heartbeat.h"
#include "items/item_panel.h"
#include "items/plan.h"
#include "items/rename_controller.h"
#include "changes/change_builder.h"
#include "support/xvfb.h"
#include "tk/tk.h"
using namespace bench_util;
namespace {
void run_until(const std::function<bool()>& done) {
  for (;;) { if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) ::usleep(200); if (done()) return; }
}
}
int main(int argc, char** argv) {
  const int files = argc > 1 ? atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? atoi(argv[2]) : 10;
  const int replaces = argc > 3 ? atoi(argv[3]) : 0;
  const bool each = argc > 4 && atoi(argv[4]) == 1;
  const PrivateDisplay display;
  namespace fs = std::filesystem;
  const int folders = files / 100;
  testing_support::TempDir disk;
  const std::string root_dir = disk.path() + "/tree";
  fs::create_directory(root_dir);
  make_tree(root_dir, folders, 100, "file_%03d.txt");
  MainWindow window;
  tk::Interp& in = window.in();
  items::ItemPanel& panel = window.app->item_panel();
  panel._add_item(root_dir, true, "contents_deep");
  run_until([&] { return !panel.adding(); });
  in.update();
  auto rules = two_rules();
  window.app->changes_panel().set_rules(rules);
  in.update();
  std::vector<std::pair<std::string, std::string>> fwd, back;
  for (auto& p : window.app->renamer().current_preview().pairs)
    if (p.changed()) { fwd.emplace_back(p.before, p.after); back.emplace_back(p.after, p.before); }
  panel.hold_sync(true);
  for (int i = 0; i < rounds; ++i) {
    if (each) {
      panel.replace_items({{root_dir, true, "contents_deep"}}, items::ItemTree::OnDisk::found);
      run_until([&] { return !panel.adding() && !panel.deleting_rows(); });
      in.update_idletasks();
    }
    // The moves are copied before the clock starts: the copy is the bench's.
    auto moves = each || i % 2 == 0 ? fwd : back;
    auto t0 = Clock::now();
    panel.show_renames(std::move(moves));
    run_until([&] { return !panel.showing_moves(); });
    const double ms = ms_since(t0);
    std::printf("round %d: %.1f ms, %.2f us a row\n", i, ms, 1000 * ms / fwd.size());
  }
  Heartbeat beat(in);
  for (int i = 0; i < replaces; ++i) {
    beat.start();
    auto t0 = Clock::now();
    panel.replace_items({{root_dir, true, "contents_deep"}}, items::ItemTree::OnDisk::found);
    run_until([&] { return !panel.adding() && !panel.deleting_rows(); });
    in.update_idletasks();
    const double ms = ms_since(t0);
    beat.stop();
    std::printf("replace %d: %.1f ms, longest stall %.1f ms, %zu rows\n", i, ms, beat.worst_ms(),
                panel.tree_rows().size());
  }
  return 0;
}
