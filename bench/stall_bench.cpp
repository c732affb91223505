// How long the window stops answering while it works on a large set: the main
// window under a private Xvfb, in-process, on 100,000 and 300,000 files (100
// files a folder, one folder item in "contents_deep" mode, scope "only
// files", two rules that change every name).
//
// A heartbeat timer asks to run every 10 ms; the largest gap between two of
// its runs is the longest stall of the event loop. A reference process that
// only asks to run every millisecond beats beside it (heartbeat.h): each step
// prints the reference's longest gap too, and our longest gap less the time
// the reference was held up over the part of it past the timer's 10 ms (a
// stall the machine puts on every process is not ours; where our threads fill
// every core, the reference waits for them as well, so the figure flatters us
// there). For each step the program prints those gaps and the time until the
// user sees the result:
//  - adding the folder, until every row is shown and counted, against a bare
//    ttk::treeview inserting the same rows (in a process of its own);
//  - three sync ticks over the unchanged tree;
//  - every file renamed by another program (a bare renameat2 loop), until the
//    tree shows every new name;
//  - Preview, until both panes are complete;
//  - Preview again with the window open;
//  - five rule edits 40 ms apart, as typing, until the live refresh is shown;
//    the same with five filters set in the filters tab;
//  - Apply All, pressed right after an edit of the rules (the plan remade
//    for it at the edit, the press waiting for it), 150 ms after such an
//    edit, and after the window was idle (the plan made ahead), click to the
//    "Done" box and click to the tree showing every new name; against a bare
//    renameat2(RENAME_NOREPLACE) loop over the same pairs on the same number
//    of threads (and on one), and against a bare ttk::treeview changing the
//    text of that many rows (in a process of its own, treeview_floor);
//  - the history's batch undo, redo and the batch's restore, click to the
//    status line and click to the tree showing every name, against the bare
//    renameat2 loop on the same threads;
//  - the resident memory after each step, and over ten more sync ticks;
//  - the items replaced by the same folder (as opening a workspace does),
//    until every row is shown again; the large item removed by its delete
//    column beside a small one, and Clear All, until the widget has deleted
//    every row; against one `delete` of the same rows in a bare treeview (in a
//    process of its own).
//
// Usage: stall_bench [files] (default: 100000 then 300000).
//        stall_bench files apply rounds [ms]: only Apply All, `rounds` times,
//        after idle, or `ms` milliseconds after an edit of the rules.

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "app/startup.h"
#include "bench_util.h"
#include "rename_bench.h"
#include "changes/change_builder.h"
#include "changes/change_rule.h"
#include "filters/filter_tab.h"
#include "gui_bench_env.h"
#include "heartbeat.h"
#include "history/history_tab.h"
#include "items/item_panel.h"
#include "items/plan.h"
#include "items/preview_window.h"
#include "items/rename_controller.h"
#include "platform/parallel.h"
#include "support/xvfb.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/settings.h"

namespace {

using namespace bench_util;

// For finding what a stall was: with STALL_BENCH_PERF set to the control fifo
// of a `perf record -D -1 -k CLOCK_MONOTONIC --control=fifo:CTL,ACK` (and
// STALL_BENCH_PERF_ACK to its ack fifo), only the steps named in
// STALL_BENCH_PERF_AT ("apply", "preview", "ticks", "history"; default
// "apply") are recorded; and the steps print when their longest gap began
// and ended, in the clock of perf's timestamps.
void perf_ctl(const char* what, const char* step = "apply") {
  const char* at = std::getenv("STALL_BENCH_PERF_AT");
  if (std::string(at ? at : "apply").find(step) == std::string::npos) return;
  static int fd = [] {
    const char* p = std::getenv("STALL_BENCH_PERF");
    const int f = p ? ::open(p, O_WRONLY) : -1;
    if (p && f < 0) std::perror(p);
    return f;
  }();
  if (fd < 0) return;
  const std::string line = std::string(what) + "\n";
  if (::write(fd, line.data(), line.size()) < 0) std::perror("perf ctl");
  const char* ack = std::getenv("STALL_BENCH_PERF_ACK");
  if (ack) {
    static int afd = ::open(ack, O_RDONLY);
    char buf[16];
    if (::read(afd, buf, sizeof buf) < 0) std::perror("perf ack");
  }
}

void trace_gap(const Heartbeat& beat) {
  if (!std::getenv("STALL_BENCH_PERF")) return;
  const auto [from, to] = beat.worst_at();
  std::printf("    longest gap from %.6f to %.6f s\n", from, to);
}

// Runs the event loop until `done()` (checked between events).
void run_until(const std::function<bool()>& done) {
  for (;;) {
    if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) ::usleep(200);
    if (done()) return;
  }
}
void run_for(double ms) {
  const auto t0 = Clock::now();
  run_until([&] { return ms_since(t0) >= ms; });
}

// The figures of treeview_floor run with `args`, a process of its own: in
// this one, each large treeview made and destroyed before makes the next
// one's work slower.
std::map<std::string, double> treeview_floor(const std::string& args) {
  const std::string cmd = std::string(TREEVIEW_FLOOR_EXE) + " " + args;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    std::perror("popen");
    std::exit(2);
  }
  std::map<std::string, double> figures;
  char key[64];
  double value = 0;
  char line[128];
  while (std::fgets(line, sizeof line, p))
    if (std::sscanf(line, "%63s %lf", key, &value) == 2) figures[key] = value;
  if (::pclose(p) != 0 || figures.empty()) {
    std::fprintf(stderr, "treeview_floor %s gave no figure\n", args.c_str());
    std::exit(2);
  }
  return figures;
}

// What a bare ttk::treeview takes to change the name and the columns of `n` rows.
double bare_text_change_ms(size_t n) { return treeview_floor("text " + std::to_string(n)).at("ms"); }

// `folders` folders of 100 files in a new folder of `disk`; its path.
std::string folder_tree(const testing_support::TempDir& disk, int folders) {
  const std::string root_dir = disk.path() + "/tree";
  std::filesystem::create_directory(root_dir);
  make_tree(root_dir, folders, 100, "file_%03d.txt");
  return root_dir;
}

int run(int files, const ReferenceBeat& reference) {
  const int folders = files / 100;
  testing_support::TempDir disk;
  const std::string root_dir = folder_tree(disk, folders);
  std::printf("== %d files in %d folders\n", files, folders);

  int status = 0;
  MainWindow window;
  ui::ScriptedDialogs& boxes = window.boxes;
  tk::Interp& in = window.in();
  {
    std::unique_ptr<app::BrisquelApp>& app = window.app;
    items::ItemPanel& panel = app->item_panel();
    Heartbeat beat(in, &reference);
    const auto report = [&](const char* what, double ms) {
      std::printf("  %-44s %9.1f ms   longest stall %7.1f ms   rss %6.1f MB   reference %5.1f ms, ours less it %5.1f ms\n",
                  what, ms, beat.worst_ms(), current_rss_kb() / 1024.0, beat.reference_ms(), beat.alone_ms());
    };
    // The sync done, and the memory freed meanwhile handed back (which waits
    // for a quiet window): a step starts with nothing of the one before.
    const auto settle = [&] {
      run_until([&] { return !panel.fs_sync_running() && !platform::memory_release_pending(); });
    };

    beat.start();
    auto t0 = Clock::now();
    panel._add_item(root_dir, true, "contents_deep");
    panel._upd_counts();
    run_until([&] { return !panel.adding(); });
    in.update_idletasks();
    const double add_ms = ms_since(t0);
    report("add the folder: every row shown, counted", add_ms);
    if (panel.tree_rows().size() != static_cast<size_t>(files + folders + 1)) {
      std::printf("FAIL: %zu rows\n", panel.tree_rows().size());
      return 1;
    }
    // The bare treeview's insert of the same rows, and its delete of them in
    // one call (compared with the panel's further down).
    const auto bare_rows_ms = treeview_floor("rows " + root_dir + " " + std::to_string(folders) + " 100");
    const double bare_add = bare_rows_ms.at("insert_ms");
    std::printf("    bare treeview inserting the same rows %.1f ms: ratio %.2f\n", bare_add, add_ms / bare_add);

    perf_ctl("enable", "ticks");
    beat.start();
    t0 = Clock::now();
    run_for(3200);
    settle();
    report("three sync ticks, nothing changed", ms_since(t0));
    perf_ctl("disable", "ticks");
    trace_gap(beat);

    // Another program renames every file; the tree follows.
    std::vector<changes::ChangeRule> rules = two_rules();
    app->changes_panel().set_rules(rules);
    in.update();
    std::vector<items::RenamePair> pairs;
    for (auto& p : app->renamer().current_preview().pairs)
      if (p.changed()) pairs.push_back(std::move(p));
    if (pairs.size() != static_cast<size_t>(files)) {
      std::printf("FAIL: %zu pairs\n", pairs.size());
      return 1;
    }
    const std::string last_new = pairs.back().after, last_old = pairs.back().before;
    bare_renames(pairs, items::apply_thread_count(), false);
    beat.start();
    t0 = Clock::now();
    run_until([&] { return app->item_tree().has_row(last_new) && !panel.fs_sync_running(); });
    report("renamed outside: until the tree shows them", ms_since(t0));
    bare_renames(pairs, items::apply_thread_count(), true);
    beat.start();
    t0 = Clock::now();
    run_until([&] { return app->item_tree().has_row(last_old) && !panel.fs_sync_running(); });
    report("renamed back: until the tree shows them", ms_since(t0));

    // Preview, press to both panes complete; then pressed again with the
    // window open (the open window goes, a new one opens).
    std::shared_ptr<items::PreviewWindow> w;
    const auto preview = [&](const char* what) {
      perf_ctl("enable", "preview");
      beat.start();
      t0 = Clock::now();
      app->preview_changes();
      run_until([&] { return !app->renamer().preview_pending(); });
      const double opened_ms = ms_since(t0);
      w = items::PreviewWindow::_instance();
      run_until([&] { return !w->filling(); });
      in.update();
      report(what, ms_since(t0));
      perf_ctl("disable", "preview");
      trace_gap(beat);
      std::printf("    of which: data back and the window opened %.1f ms\n", opened_ms);
      // Tk works out the height of every line in the background after that
      // (the scrollbar's size follows): the time until it has, for the record.
      const auto pending = [&] {
        return in.call({w->bef.path(), "pendingsync"}).to_int() || in.call({w->aft.path(), "pendingsync"}).to_int();
      };
      run_until([&] { return !pending(); });
      std::printf("    Tk knows the height of every line after %.1f ms (longest stall meanwhile %.1f ms)\n",
                  ms_since(t0), beat.worst_ms());
    };
    preview("Preview: until both panes are complete");
    preview("Preview again, window open: panes complete");
    const uint64_t computed = app->renamer().previews_computed();

    // Typing in a rule: five edits 40 ms apart, then the refresh.
    beat.start();
    t0 = Clock::now();
    Clock::time_point last_key;
    for (int k = 1; k <= 5; ++k) {
      rules[1].new_text = std::string("doc").substr(0, 1 + k % 3);
      app->changes_panel().set_rules(rules);
      last_key = Clock::now();
      run_for(40);
    }
    run_until([&] { return !app->renamer().live_refresh_pending() && !w->filling(); });
    in.update();
    report("five edits 40 ms apart, then the live refresh", ms_since(t0));
    std::printf("    live refresh complete %.1f ms after the last edit; %llu computation(s) for the burst\n",
                ms_since(last_key), static_cast<unsigned long long>(app->renamer().previews_computed() - computed));

    // The same in the filters tab: five filters set 40 ms apart.
    const uint64_t computed_rules = app->renamer().previews_computed();
    beat.start();
    t0 = Clock::now();
    for (int k = 1; k <= 5; ++k) {
      const std::string skip = "_0" + std::to_string(k);
      app->filter_state().set_editor_filter(
          [skip](const std::string& path) { return path.find(skip) == std::string::npos; }, "not" + skip,
          nlohmann::json());
      last_key = Clock::now();
      run_for(40);
    }
    run_until([&] { return app->renamer().idle() && !w->filling(); });
    in.update();
    report("five filter edits 40 ms apart, then the refresh", ms_since(t0));
    std::printf("    live refresh complete %.1f ms after the last edit; %llu computation(s) for the burst\n",
                ms_since(last_key),
                static_cast<unsigned long long>(app->renamer().previews_computed() - computed_rules));
    app->filter_state().clear_editor_filter();
    run_until([&] { return app->renamer().idle() && !w->filling(); });
    w->_on_close();
    settle();

    // Apply All three times: pressed right after an edit of the rules (the
    // press waits for the plan remade at the edit), 150 ms after one, and
    // once the window was idle after an edit (the plan made ahead
    // meanwhile); click to box, click to tree, each.
    struct Pressed {
      double press_ms, box_ms, box_stall, tree_ms;
      uint64_t reused, remade;
    };
    const auto apply_all = [&](const char* what) {
      boxes.messages.clear();
      perf_ctl("enable");
      const uint64_t reused = app->renamer().plans_reused(), remade = app->renamer().plans_remade();
      beat.start();
      t0 = Clock::now();
      app->apply_changes();
      Pressed r{};
      r.press_ms = ms_since(t0);
      run_until([&] { return !boxes.messages.empty(); });
      r.box_ms = ms_since(t0);
      r.box_stall = beat.worst_ms();
      // Every move shown: the rows follow the moves in the order each thread
      // made them, so the last pair of the plan may be shown before others.
      run_until([&] { return tree_shows(*app, in, last_new) && !panel.showing_moves(); });
      r.tree_ms = ms_since(t0);
      perf_ctl("disable");
      trace_gap(beat);
      r.reused = app->renamer().plans_reused() - reused;
      r.remade = app->renamer().plans_remade() - remade;
      report(what, r.tree_ms);
      settle();
      const std::string want =
          "Total: " + std::to_string(files) + "\nRenamed: " + std::to_string(files) + "\nErrors: 0";
      if (boxes.messages.size() != 1 || boxes.messages[0].message != want) {
        std::printf("FAIL: Apply All said \"%s\"\n",
                    boxes.messages.empty() ? "" : boxes.messages.back().message.c_str());
        status = 1;
      }
      return r;
    };
    // The edit: the last rule typed to its final text (after a pause on the
    // text before it, whose plan was made ahead meanwhile).
    rules[1].new_text = "do";
    app->changes_panel().set_rules(rules);
    run_until([&] { return app->renamer().plan_ahead_ready(); });
    rules[1].new_text = "doc";
    app->changes_panel().set_rules(rules);
    const Pressed edited = apply_all("Apply All right after an edit: click to tree");
    // The same, pressed as soon as a hand gets from the keys to the button:
    // another program puts the old names back, the tree follows, the rules
    // are edited again, and the press comes 150 ms later.
    bare_renames(pairs, items::apply_thread_count(), true);
    run_until([&] { return app->item_tree().has_row(last_old) && !panel.fs_sync_running(); });
    run_until([&] { return app->renamer().plan_ahead_ready(); });
    rules[1].new_text = "do";
    app->changes_panel().set_rules(rules);
    run_until([&] { return app->renamer().plan_ahead_ready(); });
    rules[1].new_text = "doc";
    app->changes_panel().set_rules(rules);
    run_for(150);
    const Pressed soon = apply_all("Apply All 150 ms after an edit: click to tree");
    // Another program puts the old names back; the tree follows, and the
    // plan is made ahead while the window is idle.
    bare_renames(pairs, items::apply_thread_count(), true);
    run_until([&] { return app->item_tree().has_row(last_old) && !panel.fs_sync_running(); });
    run_until([&] { return app->renamer().plan_ahead_ready(); });
    run_for(500);
    settle();
    const Pressed idle = apply_all("Apply All after idle: click to tree");

    // The references on the same pairs: undo by a bare loop, redo, undo. The
    // sync waits meanwhile, so that no tick lists what the loops change nor
    // shows it inside the bare treeview's time.
    panel.hold_sync(true);
    run_until([&] { return !panel.sync_ticking(); });
    bare_renames(pairs, items::apply_thread_count(), true);
    const unsigned moving = items::followed_move_thread_count();
    const double bare_moving = bare_renames(pairs, moving, false);
    bare_renames(pairs, moving, true);
    const double bare_threads = bare_renames(pairs, items::apply_thread_count(), false);
    bare_renames(pairs, items::apply_thread_count(), true);
    const double bare_serial = bare_renames(pairs, 1, false);
    bare_renames(pairs, 1, true);
    const double bare_tree = bare_text_change_ms(static_cast<size_t>(files));
    panel.hold_sync(false);
    for (const auto& [what, r] : {std::pair<const char*, const Pressed&>{"right after an edit", edited},
                                  std::pair<const char*, const Pressed&>{"150 ms after an edit", soon},
                                  std::pair<const char*, const Pressed&>{"after idle", idle}}) {
      std::printf("    %s (plan made ahead used: %s; remade from one made ahead for other rules: %s): the press "
                  "returned after %.1f ms\n",
                  what, r.reused ? "yes" : "no", r.remade ? "yes" : "no", r.press_ms);
      std::printf("    click to box %.1f ms (longest stall %.1f ms); bare renameat2 loop on the %u moving threads %.1f "
                  "ms: ratio %.2f (target <= 1.30); on all %u threads %.1f ms: ratio %.2f; on 1 thread %.1f ms: "
                  "ratio %.2f\n",
                  r.box_ms, r.box_stall, moving, bare_moving, r.box_ms / bare_moving, items::apply_thread_count(),
                  bare_threads, r.box_ms / bare_threads, bare_serial, r.box_ms / bare_serial);
      std::printf("    click to tree %.1f ms; box + 1.5 x bare treeview text change (%.1f ms) = %.1f ms: ratio %.2f "
                  "(target <= 1.00)\n",
                  r.tree_ms, bare_tree, r.box_ms + 1.5 * bare_tree, r.tree_ms / (r.box_ms + 1.5 * bare_tree));
    }
    {
      // What the panel's rows cost on their own: the same moves, made by
      // another program while the sync waits, shown by the panel on an idle
      // window; against the bare treeview's text change of as many rows.
      run_for(1200);
      settle();
      panel.hold_sync(true);
      bare_renames(pairs, items::apply_thread_count(), false);
      std::vector<std::pair<std::string, std::string>> moves;
      moves.reserve(pairs.size());
      for (const auto& p : pairs) moves.emplace_back(p.before, p.after);
      beat.start();
      t0 = Clock::now();
      panel.show_renames(std::move(moves));
      run_until([&] { return !panel.showing_moves(); });
      const double shown_ms = ms_since(t0);
      const double shown_stall = beat.worst_ms();
      panel.hold_sync(false);
      bare_renames(pairs, items::apply_thread_count(), true);
      std::printf("    the panel showing the same moves, window idle: %.1f ms, %.2f us a row (longest stall %.1f ms); "
                  "bare treeview %.2f us a row\n",
                  shown_ms, 1000.0 * shown_ms / double(files), shown_stall, 1000.0 * bare_tree / double(files));
      // The sync brings the rows back to the names on disk.
      run_for(1200);
      settle();
    }

    // The history's batch steps and restore of the Apply All batch: click to
    // the status line, and click to the tree showing every name, against the
    // bare loop on the same threads. The loops above left the old names on
    // disk: another program puts the new ones back first.
    {
      history::HistoryTab& tab = app->history_tab();
      const std::string first_old = pairs.front().before, first_new = pairs.front().after;
      bare_renames(pairs, items::apply_thread_count(), false);
      run_until([&] { return app->item_tree().has_row(last_new) && !panel.fs_sync_running(); });
      const auto history_step = [&](const char* what, const std::function<void()>& press, const char* said,
                                    const std::string& shown, bool back) {
        // Pressed with the window idle: the sync has seen the reference loops.
        run_for(1200);
        settle();
        perf_ctl("enable", "history");
        beat.start();
        t0 = Clock::now();
        press();
        const double press_ms = ms_since(t0);
        run_until([&] { return !tab.run_going(); });
        const double status_ms = ms_since(t0);
        const double status_stall = beat.worst_ms();
        run_until([&] { return !panel.fs_sync_running(); });
        const double tree_ms = ms_since(t0);
        report(what, tree_ms);
        // The History tab, when shown, has every row of the changed history.
        if (tab.filling()) {
          run_until([&] { return !tab.filling(); });
          std::printf("    click to the History tab's rows complete %.1f ms (longest stall %.1f ms)\n", ms_since(t0),
                      beat.worst_ms());
        }
        perf_ctl("disable", "history");
        trace_gap(beat);
        const std::string now = app->shell().status.call({"cget", "-text"}).str();
        if (now != said || !app->item_tree().has_row(shown) || !app->item_tree().has_row(back ? first_old : first_new)) {
          std::printf("FAIL: %s: status \"%s\"\n", what, now.c_str());
          status = 1;
        }
        // The reference: the same moves by the bare loop, there and back.
        const double bare_threads = bare_renames(pairs, items::apply_thread_count(), !back);
        bare_renames(pairs, items::apply_thread_count(), back);
        std::printf("    the press returned after %.1f ms; click to status %.1f ms (longest stall %.1f ms); bare "
                    "renameat2 loop on %u threads %.1f ms: ratio %.2f; click to tree %.1f ms: ratio %.2f\n",
                    press_ms, status_ms, status_stall, items::apply_thread_count(), bare_threads,
                    status_ms / bare_threads, tree_ms, tree_ms / bare_threads);
      };
      history_step("history: undo the batch, tree shows the names", [&] { tab._undo_batch(); }, "Batch undone",
                   last_old, true);
      history_step("history: redo the batch, tree shows the names", [&] { tab._redo_batch(); }, "Batch redone",
                   last_new, false);
      // Restore Selected on the batch's row, the History tab shown.
      app->shell().nb.call({"select", app->shell().history_tab.path()});
      in.update();
      run_until([&] { return !tab.filling(); });
      const std::vector<std::string> top = tab.tree.call({"children", ""}).strings();
      if (top.empty()) {
        std::printf("FAIL: no history rows\n");
        return 1;
      }
      tab.tree.call({"selection", "set", top.front()});
      in.update();
      history_step("history: restore the batch, tree shows the names", [&] { tab._restore_undo(); },
                   ("Batch restored: " + std::to_string(files) + " rename(s)").c_str(), last_old, true);
      app->shell().nb.call({"select", app->shell().working.path()});
      in.update();
    }

    settle();
    const long rss0 = current_rss_kb();
    beat.start();
    t0 = Clock::now();
    run_for(10'500);
    settle();
    report("ten more sync ticks, nothing changed", ms_since(t0));
    std::printf("    rss change over them: %+.1f MB\n", (current_rss_kb() - rss0) / 1024.0);

    // Rows going and coming again all at once.
    const size_t all_rows = panel.tree_rows().size();
    const auto rows_settle = [&] { run_until([&] { return !panel.fs_sync_running() && !panel.deleting_rows(); }); };
    beat.start();
    t0 = Clock::now();
    panel.replace_items({{root_dir, true, "contents_deep"}}, items::ItemTree::OnDisk::found);
    const double replace_call = ms_since(t0);
    rows_settle();
    in.update_idletasks();
    report("items replaced (workspace open): rows shown", ms_since(t0));
    std::printf("    the call returned after %.1f ms\n", replace_call);
    if (panel.tree_rows().size() != all_rows) {
      std::printf("FAIL: %zu rows after replacing, %zu before\n", panel.tree_rows().size(), all_rows);
      status = 1;
    }
    const double bare_delete = bare_rows_ms.at("delete_ms");

    // The large item removed by its delete column, a small one beside it.
    const std::string single = disk.path() + "/single.txt";
    std::fclose(std::fopen(single.c_str(), "w"));
    panel.add_items({{single, false, "rename"}});
    panel._upd_counts();
    rows_settle();
    const std::string top_id = panel.tree_rows().id_of(root_dir);
    const std::string tree = panel.tree.path();
    in.call({tree, "see", top_id});
    in.update();
    const std::vector<std::string> box = in.call({tree, "bbox", top_id, "#4"}).strings();
    if (box.size() != 4) {
      std::printf("FAIL: the item's delete cell is not shown\n");
      return 1;
    }
    beat.start();
    t0 = Clock::now();
    panel._tree_click(std::stoi(box[0]) + std::stoi(box[2]) / 2, std::stoi(box[1]) + std::stoi(box[3]) / 2);
    const double remove_call = ms_since(t0);
    rows_settle();
    in.update_idletasks();
    report("large item removed: widget rows deleted", ms_since(t0));
    std::printf("    the click returned after %.1f ms; bare treeview deleting the same rows in one call %.1f ms\n",
                remove_call, bare_delete);
    if (panel.tree_rows().size() != 1 || app->item_tree().row_count() != 1) {
      std::printf("FAIL: %zu rows left\n", panel.tree_rows().size());
      status = 1;
    }

    // Clear All with the large item.
    panel.add_items({{root_dir, true, "contents_deep"}});
    panel._upd_counts();
    rows_settle();
    boxes.message_answers = {"yes"};
    beat.start();
    t0 = Clock::now();
    panel._clear_all();
    const double clear_call = ms_since(t0);
    rows_settle();
    in.update_idletasks();
    report("Clear All: widget rows deleted", ms_since(t0));
    std::printf("    the call returned after %.1f ms\n", clear_call);
    std::printf("  peak rss %.1f MB\n", peak_rss_kb() / 1024.0);
    beat.stop();
    app.reset();
  }
  return status;
}

}  // namespace

// Apply All after idle, `rounds` times, each against its own references: the
// bare renameat2 loop on the program's moving threads, on all threads, and the
// bare treeview's text change. Between rounds another program puts the old
// names back and the tree follows. With `after_edit` 0 or more, each press
// comes that many milliseconds after an edit of the rules, as in the full run.
int run_apply(int files, int rounds, int after_edit, const ReferenceBeat& reference) {
  const int folders = files / 100;
  testing_support::TempDir disk;
  const std::string root_dir = folder_tree(disk, folders);
  if (after_edit < 0)
    std::printf("== Apply All after idle, %d rounds: %d files in %d folders\n", rounds, files, folders);
  else
    std::printf("== Apply All %d ms after an edit, %d rounds: %d files in %d folders\n", after_edit, rounds, files,
                folders);
  MainWindow window;
  tk::Interp& in = window.in();
  app::BrisquelApp& app = *window.app;
  items::ItemPanel& panel = app.item_panel();
  const auto settle = [&] {
    run_until([&] { return !panel.fs_sync_running() && !platform::memory_release_pending(); });
  };
  panel._add_item(root_dir, true, "contents_deep");
  run_until([&] { return !panel.adding(); });
  std::vector<changes::ChangeRule> rules = two_rules();
  app.changes_panel().set_rules(rules);
  in.update();
  std::vector<items::RenamePair> pairs;
  for (auto& p : app.renamer().current_preview().pairs)
    if (p.changed()) pairs.push_back(std::move(p));
  const std::string last_new = pairs.back().after, last_old = pairs.back().before;
  const unsigned moving = items::followed_move_thread_count(), all = items::apply_thread_count();
  Heartbeat beat(in, &reference);
  int status = 0;
  for (int round = 0; round < rounds; ++round) {
    run_until([&] { return app.renamer().plan_ahead_ready(); });
    run_for(500);
    settle();
    if (after_edit >= 0) {
      // The last rule typed to its final text, after a pause on the text
      // before it whose plan was made ahead meanwhile.
      rules[1].new_text = "do";
      app.changes_panel().set_rules(rules);
      run_until([&] { return app.renamer().plan_ahead_ready(); });
      rules[1].new_text = "doc";
      app.changes_panel().set_rules(rules);
      if (after_edit > 0) run_for(after_edit);
    }
    window.boxes.messages.clear();
    beat.start();
    const auto t0 = Clock::now();
    app.apply_changes();
    run_until([&] { return !window.boxes.messages.empty(); });
    const double box = ms_since(t0), box_stall = beat.worst_ms();
    run_until([&] { return tree_shows(app, in, last_new) && !panel.showing_moves(); });
    const double tree = ms_since(t0), stall = beat.worst_ms(), reference_stall = beat.reference_ms(),
                 alone = beat.alone_ms();
    settle();
    if (window.boxes.messages.size() != 1 ||
        window.boxes.messages[0].message !=
            "Total: " + std::to_string(files) + "\nRenamed: " + std::to_string(files) + "\nErrors: 0") {
      std::printf("FAIL: Apply All said something else\n");
      status = 1;
    }
    panel.hold_sync(true);
    run_until([&] { return !panel.sync_ticking(); });
    bare_renames(pairs, all, true);
    const double bare_moving = bare_renames(pairs, moving, false);
    bare_renames(pairs, moving, true);
    const double bare_all = bare_renames(pairs, all, false);
    bare_renames(pairs, all, true);
    const double bare_tree = bare_text_change_ms(static_cast<size_t>(files));
    panel.hold_sync(false);
    std::printf("  round %d: box %.1f ms (stall %.1f); bare on %u threads %.1f ms: ratio %.2f; on %u %.1f ms: ratio "
                "%.2f | tree %.1f ms (stall %.1f; reference %.1f, ours less it %.1f), bare treeview %.1f ms: ratio "
                "%.2f\n",
                round, box, box_stall, moving, bare_moving, box / bare_moving, all, bare_all, box / bare_all, tree,
                stall, reference_stall, alone, bare_tree, tree / (box + 1.5 * bare_tree));
    std::fflush(stdout);
    // The old names are back on disk: the tree follows.
    run_until([&] { return app.item_tree().has_row(last_old) && !panel.fs_sync_running(); });
  }
  return status;
}

int main(int argc, char** argv) {
  // Forked before any thread starts.
  const ReferenceBeat reference;
  const PrivateDisplay display;
  if (argc > 3 && std::string(argv[2]) == "apply")
    return run_apply(std::atoi(argv[1]), std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : -1, reference);
  if (argc > 1) return run(std::atoi(argv[1]), reference);
  int status = run(100'000, reference);
  status |= run(300'000, reference);
  return status;
}
