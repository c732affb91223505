// The memory of the main window with 100,000 files (1,000 folders of 100, one
// folder item in "contents_deep" mode, two rules that change every name),
// under a private Xvfb, in-process, against the floor: memory_floor, a Tk
// program that shows the same treeview with the same rows and, with the
// preview, the same two text panes with the same lines and marks.
//
// Prints the resident memory with the item tree filled, and with the preview
// open and complete, each beside its floor and the ratio; then what 50 sync
// ticks and 10 Preview presses of the unchanged set add.

#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "changes/change_builder.h"
#include "gui_bench_env.h"
#include "items/item_panel.h"
#include "items/preview_window.h"
#include "items/rename_controller.h"
#include "rename_bench.h"

namespace {

using namespace bench_util;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

// Runs the event loop until `done()` (checked between events).
void run_until(const std::function<bool()>& done) {
  while (!done())
    if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) ::usleep(200);
}
void run_for(double ms) {
  const auto t0 = Clock::now();
  run_until([&] { return ms_since(t0) >= ms; });
}

// Writes a pane's text to `stem`.txt and its tags to `stem`.tags, one
// {tag ranges} list a line, through the interpreter's own channels.
void dump_pane(tk::Interp& in, const tk::Widget& pane, const std::string& stem) {
  const auto write = [&](const std::string& path, const std::vector<tk::Obj>& lines, bool newline) {
    const tk::Obj ch = in.call({"open", path, "w"});
    in.call({"fconfigure", ch, "-encoding", "utf-8"});
    for (const tk::Obj& l : lines) {
      if (newline)
        in.call({"puts", ch, l});
      else
        in.call({"puts", "-nonewline", ch, l});
    }
    in.call({"close", ch});
  };
  write(stem + ".txt", {pane.call({"get", "1.0", "end-1c"})}, false);
  std::vector<tk::Obj> tags;
  for (const std::string& tag : pane.call({"tag", "names"}).strings())
    if (tag != "sel") tags.push_back(tk::Obj::list({tk::Obj(tag), pane.call({"tag", "ranges", tag})}));
  write(stem + ".tags", tags, true);
}

// The floor's resident memory in KiB.
long floor_kb(const std::string& args) {
  const std::string cmd = std::string(MEMORY_FLOOR_EXE) + " " + args;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    std::perror("popen");
    std::exit(2);
  }
  long kb = 0;
  char line[256];
  while (std::fgets(line, sizeof line, p))
    if (std::sscanf(line, "rss_kb %ld", &kb) == 1) break;
  ::pclose(p);
  if (kb <= 0) {
    std::fprintf(stderr, "memory_floor gave no figure\n");
    std::exit(2);
  }
  return kb;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const PrivateDisplay display;
  testing_support::TempDir disk;
  const std::string root_dir = disk.path() + "/tree";
  fs::create_directory(root_dir);
  make_tree(root_dir, kFolders, kFilesPerFolder, "file_%03d.txt");
  std::printf("== %d files in %d folders\n", kFolders * kFilesPerFolder, kFolders);

  MainWindow window;
  tk::Interp& in = window.in();
  app::BrisquelApp& app = *window.app;
  items::ItemPanel& panel = app.item_panel();
  // A moment after the work, as a user finds it: a sync tick over the
  // unchanged tree done, and the memory freed meanwhile handed back (which
  // waits until the window is quiet).
  const auto settle = [&] {
    run_until([&] { return !panel.fs_sync_running(); });
    run_for(1200);
    run_until([&] { return !panel.fs_sync_running() && !platform::memory_release_pending(); });
  };
  // Preview pressed, until the window shows a newly computed set whole.
  const auto preview = [&] {
    const uint64_t before = app.renamer().previews_computed();
    app.preview_changes();
    run_until([&] {
      const auto w = items::PreviewWindow::_instance();
      return app.renamer().previews_computed() > before && w && w->is_open() && !w->filling();
    });
    in.update();
  };

  panel._add_item(root_dir, true, "contents_deep");
  panel._upd_counts();
  settle();
  const long tree_kb = current_rss_kb();
  const long tree_floor = floor_kb(root_dir);

  app.changes_panel().set_rules(two_rules());
  in.update();
  preview();
  settle();
  // With the plan for Apply All made ahead meanwhile, as a user finds it.
  run_until([&] { return app.renamer().plan_ahead_ready(); });
  const long preview_kb = current_rss_kb();
  const auto w = items::PreviewWindow::_instance();
  // Beside the tree, not in a folder the plan made ahead watches.
  const testing_support::TempDir dumps;
  const std::string stem = dumps.path() + "/pane";
  dump_pane(in, w->bef, stem + "_bef");
  dump_pane(in, w->aft, stem + "_aft");
  const long preview_floor =
      floor_kb(root_dir + " " + stem + "_bef.txt " + stem + "_bef.tags " + stem + "_aft.txt " + stem + "_aft.tags");

  std::printf("item tree, %zu rows:        rss %7.1f MB; floor %7.1f MB: ratio %.2f (target < 1.20)\n",
              panel.tree_rows().size(), tree_kb / 1024.0, tree_floor / 1024.0, double(tree_kb) / tree_floor);
  std::printf("with the preview complete:      rss %7.1f MB; floor %7.1f MB: ratio %.2f (target < 1.20)\n",
              preview_kb / 1024.0, preview_floor / 1024.0, double(preview_kb) / preview_floor);

  // The same set again and again: nothing may pile up.
  const long before_kb = current_rss_kb();
  for (int i = 0; i < 50; ++i) {
    panel._sync_tree_with_fs();
    run_until([&] { return !panel.fs_sync_running(); });
  }
  run_until([&] { return app.renamer().plan_ahead_ready(); });
  const long ticks_kb = current_rss_kb();
  std::printf("rss after each preview (MB):");
  for (int i = 0; i < 10; ++i) {
    preview();
    run_until([&] { return app.renamer().plan_ahead_ready(); });
    std::printf(" %.1f", current_rss_kb() / 1024.0);
    std::fflush(stdout);
  }
  std::printf("\n");
  settle();
  run_until([&] { return app.renamer().plan_ahead_ready(); });
  const long after_kb = current_rss_kb();
  std::printf("50 sync ticks: %+.1f MB; then 10 previews: %+.1f MB; in all %+.1f MB (target < 10 MB)\n",
              (ticks_kb - before_kb) / 1024.0, (after_kb - ticks_kb) / 1024.0, (after_kb - before_kb) / 1024.0);
  std::printf("peak rss %.1f MB\n", peak_rss_kb() / 1024.0);
  return 0;
}
