// The history tab and the state histories in the main window at scale, under
// a private Xvfb, in-process: renames in batches of 100 over files that exist
// on disk, the History tab shown. A 10 ms heartbeat timer's largest gap is
// the longest stall of the event loop.
//
//  0. Making the tab's widgets, which waits until the tab is first shown.
//  1. The tree filled after the history changed (history_changed: the five
//     buttons, the history copied, the rows built with one lstat per path,
//     every slice of the tree run and drawn), against a bare ttk::treeview
//     given the same rows, one insert per row; and the longest stall.
//  2. Search keystrokes typed into the search entry (the write trace, the rows
//     selected again, the tree brought in line and drawn), each timed to the
//     last slice; and the longest stall.
//  3. One snapshot poll of the main window with 100,000 items and 20 rules,
//     nothing changed, against the poll after one rule edit and against
//     building and comparing the whole change state.
//  4. "⬅ Undo Last Batch" and "➡ Redo Last Batch" on one batch of 100,000
//     renames, to the status line's "Batch undone" (the moves, the history
//     push, the five buttons, the tab's refresh started) against a bare
//     renameat2(RENAME_NOREPLACE) loop over the same pairs, alternating, one
//     thread; the time until the tree is complete, and the longest stall.
//
// Usage: history_tab_bench [renames [fill]] (default: 100000, then 1 and 2 at
// 300000; "fill": only 1 and 2).
// Timings are the best of several rounds; the machine is shared.

#include <fcntl.h>
#include <stdio.h>
#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "app/startup.h"
#include "bench_session.h"
#include "bench_history.h"
#include "bench_util.h"
#include "changes/change_builder.h"
#include "gui_bench_env.h"
#include "heartbeat.h"
#include "history/state_snapshots.h"
#include "items/item_record.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/settings.h"

namespace {

using namespace bench_util;

constexpr int kPerFolder = 100;
constexpr int kRounds = 5;

// Runs the event loop until the tab's rows are in, its tree is complete and
// drawn.
void settle(tk::Interp& in, history::HistoryTab& tab) {
  in.update();
  while (tab.filling() || tab.run_going()) {
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
    in.update();
  }
}

// The rows of the history in a bare treeview of the same columns: a batch row
// open with its members, one insert each.
double bare_tree_ms(tk::Interp& in, const history::HistoryTree& rows) {
  in.call({"toplevel", ".bare"});
  in.call({"ttk::treeview", ".bare.t", "-columns", tk::Obj::list({"from", "to", "time", "status"}), "-height", 10});
  in.call({"pack", ".bare.t", "-fill", "both", "-expand", 1});
  in.update();
  const auto t0 = Clock::now();
  const tk::Obj w(".bare.t"), insert("insert"), end("end"), root(""), text("-text"), values("-values"),
      open("-open"), yes(1);
  std::vector<tk::Obj> ids;
  for (size_t i = 0; i < rows.size(); ++i) {
    const history::HistoryRow& r = rows.row(i);
    const int parent = rows.parent(i);
    const tk::Obj vals = tk::Obj::list({r.from, r.to, r.time, r.status});
    ids.push_back(in.call({w, insert, parent < 0 ? root : ids[static_cast<size_t>(parent)], end, text,
                           tk::Obj(r.text), values, vals, open, yes}));
  }
  in.update();
  const double ms = ms_since(t0);
  in.call({"destroy", ".bare"});
  in.update();
  return ms;
}

// Renames in batches of kPerFolder over files at their new names, under `base`.
struct History {
  history::HistoryStacks stacks;
  std::vector<history::RenameOperation> all;
};
History make_history(const std::string& base, int folders) {
  make_dir(base);
  make_tree(base, folders, kPerFolder, "new_%03d.txt");
  History h;
  for (int d = 0; d < folders; ++d) {
    const std::string dir = base + "/" + numbered("d%04d", d);
    std::vector<history::RenameOperation> ops;
    for (int f = 0; f < kPerFolder; ++f)
      ops.emplace_back(dir + "/" + numbered("file_%03d.txt", f), dir + "/" + numbered("new_%03d.txt", f));
    h.all.insert(h.all.end(), ops.begin(), ops.end());
    h.stacks.undo.emplace_back(history::RenameBatchOperation(std::move(ops)));
  }
  return h;
}

// Sections 1 and 2 for one history; returns false on a wrong result.
bool fill_and_search(tk::Interp& in, app::BrisquelApp& app, const History& h, int folders, int rounds) {
  history::HistoryTab& tab = app.history_tab();
  Heartbeat beat(in);
  double best_fill = 1e300, best_bare = 1e300, worst_stall = 0;
  size_t widget_rows = 0;
  for (int round = 0; round < rounds; ++round) {
    app.um().replace(history::HistoryStacks{});
    app.history_changed().emit();
    settle(in, tab);
    app.um().replace(h.stacks);
    beat.start();
    auto t0 = Clock::now();
    app.history_changed().emit();
    settle(in, tab);
    best_fill = std::min(best_fill, ms_since(t0));
    beat.stop();
    worst_stall = std::max(worst_stall, beat.worst_ms());
    widget_rows = tab.rows().size();
    best_bare = std::min(best_bare, bare_tree_ms(in, tab.rows()));
  }
  // What one redraw of the full tree costs after one row changed: the floor
  // of any slice that changes the tree.
  double redraw = 0;
  {
    const std::string first = in.call({tab.tree.path(), "children", ""}).elements().front().str();
    for (int round = 0; round < 5; ++round) {
      in.call({tab.tree.path(), "item", first, "-text", "x" + std::to_string(round)});
      const auto t0 = Clock::now();
      in.update_idletasks();
      redraw = std::max(redraw, ms_since(t0));
    }
  }

  // What one read of the selection costs (Tk walks every row for it): the
  // floor of the restore press, which reads it once.
  double walk = 0;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = Clock::now();
    in.call({tab.tree.path(), "selection"});
    walk = std::max(walk, ms_since(t0));
  }

  // The reference: the rows made on the GUI thread, as a short history's are.
  double at_once = 1e300, at_once_stall = 0;
  tab.set_build_at_once(static_cast<size_t>(-1));
  for (int round = 0; round < 2; ++round) {
    app.um().replace(history::HistoryStacks{});
    app.history_changed().emit();
    settle(in, tab);
    app.um().replace(h.stacks);
    beat.start();
    const auto t0 = Clock::now();
    app.history_changed().emit();
    settle(in, tab);
    at_once = std::min(at_once, ms_since(t0));
    beat.stop();
    at_once_stall = std::max(at_once_stall, beat.worst_ms());
  }
  tab.set_build_at_once(history::HistoryTab::kBuildAtOnce);
  app.um().replace(h.stacks);
  app.history_changed().emit();
  settle(in, tab);

  bool ok = true;
  const size_t top = in.call({tab.tree.path(), "children", ""}).elements().size();
  if (widget_rows != static_cast<size_t>(folders * (kPerFolder + 1)) || top != static_cast<size_t>(folders)) {
    std::printf("FAIL: %zu rows, %zu top-level rows in the tree\n", widget_rows, top);
    ok = false;
  }
  std::printf("history tab, %d renames in %d batches (best of %d):\n", folders * kPerFolder, folders, rounds);
  std::printf("  tree filled after the history changed: %.0f ms for %zu rows; longest stall %.1f ms (target < 50)\n",
              best_fill, widget_rows, worst_stall);
  std::printf("  bare treeview, the same rows one insert each: %.0f ms; ratio %.2f\n", best_bare, best_fill / best_bare);
  std::printf("  the rows made on the GUI thread instead (best of 2): %.0f ms, longest stall %.1f ms\n", at_once,
              at_once_stall);
  std::printf("  one redraw of the whole tree after one row changed (worst of 5): %.1f ms\n", redraw);
  std::printf("  one read of the selection (worst of 5): %.1f ms\n", walk);

  const char* typed[] = {"n", "ne", "new", "new_", "new_0", "new_04", "new_042", "new_04", "", "d0042", "batch #7",
                         "file_099", ""};
  double worst = 0, total = 0;
  std::string worst_text;
  beat.start();
  for (int round = 0; round < 3; ++round) {
    for (const char* text : typed) {
      const auto t0 = Clock::now();
      tab.search_var.set(tk::Obj(text));
      settle(in, tab);
      const double ms = ms_since(t0);
      total += ms;
      if (ms > worst) {
        worst = ms;
        worst_text = text;
      }
    }
  }
  beat.stop();
  std::printf("  search keystrokes (%zu typed, 3 rounds): slowest %.0f ms (\"%s\"), mean %.0f ms (target < 300 ms); "
              "longest stall %.1f ms\n",
              std::size(typed), worst, worst_text.c_str(), total / (3.0 * std::size(typed)), beat.worst_ms());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int first = argc > 1 ? std::atoi(argv[1]) : 100000;
  const bool fill_only = argc > 2 && std::string(argv[2]) == "fill";
  const PrivateDisplay display;
  testing_support::TempDir files;
  const int folders = std::max(first / kPerFolder, 1);
  const History h = make_history(files.path() + "/tree", folders);
  const std::vector<history::RenameOperation>& all = h.all;

  ui::init_theme_state();
  ui::ScriptedDialogs boxes;
  ui::set_dialogs(&boxes);
  app::Root root = app::create_root();
  tk::Interp& in = *root.interp;
  int status = 0;
  {
    auto app = std::make_unique<app::BrisquelApp>(root);
    in.update();
    // The tab's widgets are made when it is first shown, not with the window.
    const auto made = Clock::now();
    history::HistoryTab& tab = app->history_tab();
    const double made_ms = ms_since(made);
    in.call({app->shell().nb.path(), "select", app->shell().history_tab.path()});
    in.update();
    std::printf("history tab's widgets made on first need: %.1f ms (no longer part of start-up)\n", made_ms);

    // 1 and 2. The tree filled; search keystrokes.
    if (!fill_and_search(in, *app, h, folders, fill_only ? 3 : kRounds)) status = 1;
    if (fill_only) {
      app.reset();
      ui::set_dialogs(nullptr);
      return status;
    }

    // 3. The snapshot poll.
    std::vector<items::SelectedItem> list;
    for (const auto& op : all) list.push_back({op.new_path, false, "rename"});
    app->item_panel().replace_items(list);
    std::vector<changes::ChangeRule> rules = twenty_rules();
    app->changes_panel().set_rules(rules);
    in.update();
    app->_poll_snapshots();
    app->_poll_snapshots();
    double best_poll = 1e300, best_edit = 1e300, best_full = 1e300;
    for (int round = 0; round < 7; ++round) {
      const size_t held = app->change_sm().can_undo();
      auto t0 = Clock::now();
      app->_poll_snapshots();
      best_poll = std::min(best_poll, ms_since(t0));
      if (app->change_sm().can_undo() != held) {
        std::printf("FAIL: an unchanged poll stored a state\n");
        status = 1;
      }
      rules[0].text = "edit " + std::to_string(round);
      app->rules().assign(rules);
      t0 = Clock::now();
      app->_poll_snapshots();
      best_edit = std::min(best_edit, ms_since(t0));
      t0 = Clock::now();
      const bool stored =
          app->change_sm().push(history::change_state(app->rules().to_dict(), items::to_json(app->item_tree().items())));
      best_full = std::min(best_full, ms_since(t0));
      if (stored) {
        std::printf("FAIL: the polled state was not the newest\n");
        status = 1;
      }
    }
    std::printf("main window's snapshot poll, %zu items and %zu rules (best of 7):\n", app->item_tree().items().size(),
                rules.size());
    std::printf("  nothing changed: %.3f ms (target < 5 ms)\n", best_poll);
    std::printf("  after one rule edit: %.2f ms; building and comparing the whole state: %.1f ms (ratio %.4f)\n",
                best_edit, best_full, best_poll / best_full);
    app->item_panel().replace_items({});
    app->_poll_snapshots();

    // 4. One batch of 100,000 renames undone and redone from the tab.
    history::HistoryStacks one;
    one.undo.emplace_back(history::RenameBatchOperation(all));
    app->um().replace(one);
    app->history_changed().emit();
    settle(in, tab);
    double best_undo = 1e300, best_redo = 1e300, bare_back = 1e300, bare_forward = 1e300;
    double undo_settled = 1e300, redo_settled = 1e300;
    Heartbeat beat(in);
    double undo_stall = 0;
    for (int round = 0; round < kRounds; ++round) {
      const auto tab_round = [&] {
        beat.start();
        in.update();
        auto t0 = Clock::now();
        tab._undo_batch();
        best_undo = std::min(best_undo, ms_since(t0));
        settle(in, tab);
        undo_settled = std::min(undo_settled, ms_since(t0));
        if (app->um().undo_stack().size() != 0 || app->shell().status.call({"cget", "-text"}).str() != "Batch undone") {
          std::printf("FAIL: undo: %s\n", app->shell().status.call({"cget", "-text"}).str().c_str());
          std::exit(7);
        }
        t0 = Clock::now();
        tab._redo_batch();
        best_redo = std::min(best_redo, ms_since(t0));
        settle(in, tab);
        redo_settled = std::min(redo_settled, ms_since(t0));
        beat.stop();
        undo_stall = std::max(undo_stall, beat.worst_ms());
        if (app->um().undo_stack().size() != 1 || app->shell().status.call({"cget", "-text"}).str() != "Batch redone") {
          std::printf("FAIL: redo: %s\n", app->shell().status.call({"cget", "-text"}).str().c_str());
          std::exit(7);
        }
      };
      const auto bare_round = [&] {
        bare_back = std::min(bare_back, bare_moves(all, true));
        bare_forward = std::min(bare_forward, bare_moves(all, false));
      };
      if (round % 2 == 0) {
        tab_round();
        bare_round();
      } else {
        bare_round();
        tab_round();
      }
    }
    std::printf("batch of %zu renames from the history tab, one thread (best of %d):\n", all.size(), kRounds);
    std::printf("  undo %.0f ms to \"Batch undone\" (%.0f ms until the old rows are deleted); bare renameat2 loop %.0f ms; "
                "ratio %.2f (target <= 1.30)\n",
                best_undo, undo_settled, bare_back, best_undo / bare_back);
    std::printf("  redo %.0f ms to \"Batch redone\" (%.0f ms until the tree is filled); bare loop %.0f ms; "
                "ratio %.2f\n",
                best_redo, redo_settled, bare_forward, best_redo / bare_forward);
    std::printf("  longest stall over the undos and redos: %.1f ms (target < 50)\n", undo_stall);
  }
  if (argc <= 1) {
    // 1 and 2 again at 300,000 renames, in a process of their own.
    const std::string again = std::string(argv[0]) + " 300000 fill";
    if (std::system(again.c_str()) != 0) status = 1;
  }
  ui::set_dialogs(nullptr);
  return status;
}
