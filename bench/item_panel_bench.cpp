// The item panel on a large folder: 100,000 files in 1,000 folders added as one
// folder in "contents_deep" mode, under a private Xvfb, in-process.
//
// Prints the time from the add command to the tree filled and the counters
// shown (the rows arrive in slices; idle tasks run), the raw cost of appending the same 100,000 rows to a
// bare ttk::treeview in the cheapest way (every word built beforehand, one
// Tcl_EvalObjv per row), their ratio, one sync tick over the unchanged tree,
// and the process's peak RSS.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "gui_bench_env.h"
#include "app/brisquel_app.h"
#include "app/startup.h"
#include "items/tree_rows.h"
#include "support/xvfb.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/settings.h"

namespace {

using namespace bench_util;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const PrivateDisplay display;

  std::string tmpl = (fs::temp_directory_path() / "item_panel_bench.XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string root_dir = tmpl;
  std::printf("generating %d files in %d folders under %s\n", kFolders * kFilesPerFolder, kFolders,
              root_dir.c_str());
  make_tree(root_dir, kFolders, kFilesPerFolder, "f%03d.txt");

  int status = 0;
  {
    MainWindow window;
    ui::ScriptedDialogs& boxes = window.boxes;
    tk::Interp& in = window.in();
    std::unique_ptr<app::BrisquelApp>& app = window.app;
    const long rss_window = peak_rss_kb();

    // Warm the folders into the cache, as a second add would see them, and
    // time the model's share: the listing and the counters without a widget.
    double model_ms = 0, count_ms = 0;
    {
      items::ItemTree warm;
      items::TreeChange c;
      warm.add_item({root_dir, true, "contents_deep"}, c);
      items::ItemTree again;
      items::TreeChange c2;
      auto t = Clock::now();
      again.add_item({root_dir, true, "contents_deep"}, c2);
      model_ms = ms_since(t);
      t = Clock::now();
      (void)again.counts();
      count_ms = ms_since(t);
    }

    boxes.file_answers = {{root_dir}};
    const auto t0 = Clock::now();
    app->item_panel()._browse_contents_deep();
    while (app->item_panel().adding()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
    in.update_idletasks();
    const double add_ms = ms_since(t0);
    const size_t rows = app->item_panel().tree_rows().size();
    const std::string files = in.call({app->item_panel().file_lbl.path(), "cget", "-text"}).str();
    const std::string folders = in.call({app->item_panel().folder_lbl.path(), "cget", "-text"}).str();
    if (rows != static_cast<size_t>(kFolders * (kFilesPerFolder + 1) + 1)) {
      std::printf("FAIL: %zu rows\n", rows);
      status = 1;
    }
    in.update();

    double tick_best = 1e9, tick_worst = 0;
    for (int i = 0; i < 3; ++i) {
      const auto t1 = Clock::now();
      app->item_panel()._sync_tree_with_fs();
      const double ms = ms_since(t1);
      tick_best = std::min(tick_best, ms);
      tick_worst = std::max(tick_worst, ms);
    }
    if (app->item_panel().tree_rows().size() != rows) {
      std::printf("FAIL: the tick changed the rows\n");
      status = 1;
    }
    const long rss_panel = peak_rss_kb();

    // Taking the 100,000 rows out again: the delete column, then Clear All
    // after adding the folder once more.
    const std::string top = app->item_panel().tree_rows().id_of(root_dir);
    in.call({app->item_panel().tree.path(), "see", top});
    in.update();
    const auto box = in.call({app->item_panel().tree.path(), "bbox", top, "#4"}).strings();
    double remove_ms = -1, clear_ms = -1;
    if (box.size() == 4) {
      const auto t1 = Clock::now();
      app->item_panel()._tree_click(std::stoi(box[0]) + std::stoi(box[2]) / 2, std::stoi(box[1]) + std::stoi(box[3]) / 2);
      in.update_idletasks();
      remove_ms = ms_since(t1);
    }
    if (app->item_panel().tree_rows().size() != 0) {
      std::printf("FAIL: %zu rows left after the delete column\n", app->item_panel().tree_rows().size());
      status = 1;
    }
    boxes.file_answers = {{root_dir}};
    app->item_panel()._browse_contents_deep();
    while (app->item_panel().adding()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
    boxes.message_answers = {"yes"};
    {
      const auto t1 = Clock::now();
      app->item_panel()._clear_all();
      in.update_idletasks();
      clear_ms = ms_since(t1);
    }
    if (app->item_panel().tree_rows().size() != 0 || !app->item_tree().items().empty()) {
      std::printf("FAIL: Clear All left rows or items\n");
      status = 1;
    }

    const double bare_ms = bare_treeview_ms(in, bare_rows(root_dir, kFolders, kFilesPerFolder, "f%03d.txt"));

    std::printf("add as contents_deep:    %8.1f ms  (%zu rows, %s, %s)\n", add_ms, rows, files.c_str(),
                folders.c_str());
    std::printf("  of which model listing %8.1f ms, counters %.1f ms, rows into the widget and idle %.1f ms\n",
                model_ms, count_ms, add_ms - model_ms - count_ms);
    std::printf("bare treeview, cheapest: %8.1f ms  (ratio add/bare %.2f)\n", bare_ms, add_ms / bare_ms);
    std::printf("sync tick, unchanged:    %8.1f ms  (best of 3; worst %.1f ms)\n", tick_best, tick_worst);
    std::printf("delete column, 101,001 rows: %6.1f ms; Clear All: %.1f ms\n", remove_ms, clear_ms);
    std::printf("peak rss:                %8ld KB  (window built: %ld KB; with the panel filled: %ld KB)\n",
                peak_rss_kb(), rss_window, rss_panel);
    std::printf("targets: add < 1500 ms, tick < 100 ms, rss < 256000 KB\n");

    app.reset();
  }
  fs::remove_all(root_dir);
  return status;
}
