// The main window's rename pipeline on 100,000 targets (1,000 folders of 100
// files, one folder item in "contents_deep" mode, scope "only files", two rules
// that change every name), under a private Xvfb, in-process.
//
// Prints the preview data's time (targets included), the time from the Preview
// command to the window filled with marks and drawn, the same 100,000 lines put
// into a bare Text widget unmarked, one insert per line (the reference), a live
// refresh, scrolling steps (page, jump, wheel) with their worst time, a click
// highlight; then Apply All (targets, predicate, rules, plan, moves, history
// push, the boxes answered by the test service), click to box and click to
// the tree showing every new name, against a bare renameat2(RENAME_NOREPLACE)
// loop over the same pairs on the run's threads (and on one), best of five
// each, alternating; and the peak RSS. The panes count as filled once their
// last slice is in.

#include <sys/resource.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "app/startup.h"
#include "bench_util.h"
#include "rename_bench.h"
#include "gui_bench_env.h"
#include "changes/change_builder.h"
#include "changes/change_rule.h"
#include "filters/filter_builder.h"
#include "items/preview_marks.h"
#include "items/preview_window.h"
#include "items/rename_controller.h"
#include "items/targets.h"
#include "platform/parallel.h"
#include "support/xvfb.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/settings.h"

namespace {

using namespace bench_util;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

// The same lines in a bare Text widget: one insert per line, no tags.
double bare_text_ms(tk::Interp& in, const std::vector<std::string>& lines) {
  in.call({"toplevel", ".bare"});
  in.call({"text", ".bare.t", "-wrap", "none", "-height", 18, "-font", in.font("Consolas", 10)});
  in.call({"pack", ".bare.t", "-fill", "both", "-expand", 1});
  in.update();
  const auto t0 = Clock::now();
  const tk::Obj w(".bare.t"), insert("insert"), end("end");
  for (const std::string& line : lines) in.call({w, insert, end, tk::Obj(line)});
  in.update();
  const double ms = ms_since(t0);
  in.call({"destroy", ".bare"});
  in.update();
  return ms;
}

// Runs the event loop until `done()` (checked between events).
template <class Done>
void run_until(Done done) {
  while (!done())
    if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) ::usleep(200);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const PrivateDisplay display;
  testing_support::TempDir files;
  const std::string root_dir = files.path() + "/tree";
  fs::create_directory(root_dir);
  make_tree(root_dir, kFolders, kFilesPerFolder, "file_%03d.txt");

  int status = 0;
  MainWindow window;
  ui::ScriptedDialogs& boxes = window.boxes;
  tk::Interp& in = window.in();
  {
    std::unique_ptr<app::BrisquelApp>& app = window.app;
    app->item_panel()._add_item(root_dir, true, "contents_deep");
    while (app->item_panel().adding()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
    app->changes_panel().set_rules(two_rules());
    in.update();

    // The preview data alone, best of five.
    double data_ms = 1e300;
    size_t pairs = 0;
    for (int i = 0; i < 5; ++i) {
      const auto t0 = Clock::now();
      const auto data =
          items::preview_data(app->renamer()._build_targets(), app->filters_panel().get_filter_func(), app->renamer().rename_function());
      data_ms = std::min(data_ms, ms_since(t0));
      pairs = data.pairs.size();
    }

    // Preview: the window opened, filled and drawn.
    auto t0 = Clock::now();
    app->preview_changes();
    run_until([&] { return !app->renamer().preview_pending(); });
    auto w = items::PreviewWindow::_instance();
    if (w) run_until([&] { return !w->filling(); });
    in.update();
    const double open_ms = ms_since(t0);
    if (!w || !w->is_open()) {
      std::printf("FAIL: no preview window\n");
      return 1;
    }
    const int lines = in.call({w->aft.path(), "count", "-lines", "1.0", "end"}).to_int() - 1;
    const auto ranges = in.call({w->aft.path(), "tag", "ranges", "add"}).elements().size() / 2;
    if (lines != kFolders * kFilesPerFolder || pairs != static_cast<size_t>(lines)) {
      std::printf("FAIL: %d lines for %zu pairs\n", lines, pairs);
      status = 1;
    }

    // The fill alone (data ready), and the marks alone (no widget).
    items::PreviewData ready =
        items::preview_data(app->renamer()._build_targets(), app->filters_panel().get_filter_func(), app->renamer().rename_function());
    t0 = Clock::now();
    w->refresh(ready);
    run_until([&] { return !w->filling(); });
    in.update();
    const double fill_ms = ms_since(t0);
    // The same with the lines worked out ahead, as Preview and the live
    // refresh do on their background thread.
    t0 = Clock::now();
    auto ahead = items::preview_lines(ready);
    const double lines_ms = ms_since(t0);
    t0 = Clock::now();
    w->refresh(ready, std::move(ahead));
    run_until([&] { return !w->filling(); });
    in.update();
    const double fill_ahead_ms = ms_since(t0);
    t0 = Clock::now();
    {
      std::vector<items::MarkedRun> b, a;
      size_t n = 0;
      for (const auto& p : ready.pairs) {
        items::mark_names(items::split_path(p.before).name, items::split_path(p.after).name, b, a);
        n += b.size() + a.size();
      }
      if (n == 0) status = 1;
    }
    const double marks_ms = ms_since(t0);

    // A live refresh, as after an edit of a rule.
    t0 = Clock::now();
    app->_trigger_realtime_preview();
    run_until([&] { return app->renamer().idle() && !w->filling(); });
    in.update();
    const double refresh_ms = ms_since(t0);

    // Scrolling: pages, jumps and wheel notches, each drawn.
    double worst = 0, total = 0;
    int steps = 0;
    const auto step = [&](std::initializer_list<tk::Obj> words) {
      const auto t = Clock::now();
      in.call(words);
      in.update();
      const double ms = ms_since(t);
      worst = std::max(worst, ms);
      total += ms;
      ++steps;
    };
    for (int i = 0; i < 20; ++i) step({w->bef.path(), "yview", "scroll", 1, "pages"});
    for (const char* f : {"0.25", "0.5", "0.75", "0.999", "0.1"}) step({w->sv.path(), "set", f, f}),
        step({w->bef.path(), "yview", "moveto", f});
    for (int i = 0; i < 20; ++i) {
      const auto t = Clock::now();
      w->_wheel_y(-120);
      in.update();
      const double ms = ms_since(t);
      worst = std::max(worst, ms);
      total += ms;
      ++steps;
    }
    if (in.call({w->bef.path(), "index", "@0,0"}).str() != in.call({w->aft.path(), "index", "@0,0"}).str()) {
      std::printf("FAIL: the panes do not show the same lines\n");
      status = 1;
    }

    // A click highlight in the middle.
    in.call({w->bef.path(), "yview", "moveto", "0.5"});
    in.update();
    t0 = Clock::now();
    w->_on_click(w->bef.path(), 5, 5);
    in.update();
    const double click_ms = ms_since(t0);

    // The reference: the lines as the Before pane shows them, unmarked.
    std::vector<std::string> plain;
    plain.reserve(pairs);
    const std::string all = in.call({w->bef.path(), "get", "1.0", "end-1c"}).str();
    for (size_t at = 0; at < all.size();) {
      const size_t nl = all.find('\n', at);
      plain.push_back(all.substr(at, nl - at + 1));
      at = nl + 1;
    }
    w->_on_close();
    in.update();
    const double bare_ms = bare_text_ms(in, plain);

    std::printf("preview of %d targets, two rules, every name changed:\n", kFolders * kFilesPerFolder);
    std::printf("  preview data (targets included): %.1f ms (target < 500 ms)\n", data_ms);
    std::printf("  Preview to window filled and drawn, %zu marked runs: %.1f ms (target < 1200 ms)\n", ranges,
                open_ms);
    std::printf("  reference: the same lines into a bare Text, unmarked, one insert per line: %.1f ms; ratio %.2f\n",
                bare_ms, open_ms / bare_ms);
    std::printf("  of which: filling both panes %.1f ms (the marks alone %.1f ms)\n", fill_ms, marks_ms);
    std::printf("  filling both panes with the lines worked out ahead: %.1f ms (working them out, on %u threads: "
                "%.1f ms)\n",
                fill_ahead_ms, platform::worker_threads(), lines_ms);
    std::printf("  live refresh, edit to both panes complete (the %d ms wait for more edits included): %.1f ms "
                "(target < 1500 ms)\n",
                items::RenameController::kLiveDelayMs, refresh_ms);
    std::printf("  scrolling: %d steps, mean %.2f ms, worst %.2f ms\n", steps, total / steps, worst);
    std::printf("  click highlight: %.2f ms\n", click_ms);

    // Apply All against the bare loop. The pairs: the plan of the tree as it is.
    std::vector<items::RenamePair> pairs_ref;
    for (auto& p : items::make_plan(app->renamer()._build_targets(), app->filters_panel().get_filter_func(),
                                    app->renamer().rename_function())
                       .pairs)
      if (p.changed()) pairs_ref.push_back(std::move(p));
    const unsigned threads = items::apply_thread_count();
    double best_apply = 1e300, best_tree = 1e300, best_bare = 1e300, best_serial = 1e300;
    const std::string last_new = pairs_ref.back().after;
    for (int round = 0; round < 5; ++round) {
      const auto apply_round = [&] {
        boxes.messages.clear();
        const auto t = Clock::now();
        app->apply_changes();
        run_until([&] { return !boxes.messages.empty(); });
        best_apply = std::min(best_apply, ms_since(t));
        run_until([&] { return tree_shows(*app, in, last_new); });
        best_tree = std::min(best_tree, ms_since(t));
        const std::string want = "Total: 100000\nRenamed: 100000\nErrors: 0";
        if (boxes.messages.size() != 1 || boxes.messages[0].message != want) {
          std::printf("FAIL: Apply All said \"%s\"\n", boxes.messages.empty() ? "" : boxes.messages.back().message.c_str());
          std::exit(1);
        }
        run_until([&] { return !app->item_panel().fs_sync_running(); });
        bare_renames(pairs_ref, threads, true);
        run_until([&] { return !app->item_panel().fs_sync_running(); });
      };
      const auto bare_round = [&] {
        best_bare = std::min(best_bare, bare_renames(pairs_ref, threads, false));
        bare_renames(pairs_ref, threads, true);
        best_serial = std::min(best_serial, bare_renames(pairs_ref, 1, false));
        bare_renames(pairs_ref, threads, true);
      };
      if (round % 2) {
        apply_round();
        bare_round();
      } else {
        bare_round();
        apply_round();
      }
    }
    std::printf("Apply All, %zu renames, click to box: %.1f ms; bare renameat2 loop on %u threads %.1f ms: ratio %.2f "
                "(target <= 1.30); on one thread %.1f ms: ratio %.2f\n",
                pairs_ref.size(), best_apply, threads, best_bare, best_apply / best_bare, best_serial,
                best_apply / best_serial);
    std::printf("  click to the tree showing every new name: %.1f ms\n", best_tree);
    std::printf("peak RSS: %.1f MB\n", peak_rss_kb() / 1024.0);
    app.reset();
  }
  return status;
}
