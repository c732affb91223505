// The node-graph editor on a large diagram, under a private Xvfb. Two
// diagrams: 500 nodes and 499 wires (250 filters under a tree of 249 AND and
// OR gates, and RESULT), and 500 filter nodes with 999 wires (499 gates).
//
// 1. The display list alone, against copying a ready list of the same items.
// 2. A full redraw (items, expression, scroll region) until it is shown,
//    against creating the same canvas items from ready commands and showing them.
// 3. Opening the editor on the saved diagram until it is laid out, drawn and
//    fitted (the 80 and 40 ms delays included), against opening it on an
//    empty diagram.
// 4. One drag motion (a node moved, its items and wires followed, shown),
//    against moving the node's items alone.
// 5. One zoom notch (redraw at the new zoom, shown), against scaling the
//    canvas items in place.
// 6. Memory of 85 history steps: one node moved per step, and every node
//    moved per step (nothing shared), against 85 deep copies of the records.
// Best of several runs (mean and worst for the drag); references in the same run.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "diagram_bench_util.h"
#include "diagram/colours.h"
#include "diagram/editor.h"
#include "diagram/from_expr.h"
#include "diagram/history.h"
#include "diagram/paint.h"
#include "diagram/paint_tk.h"
#include "diagram/view_math.h"
#include "gui_bench_env.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace {

using namespace bench_util;
using diagram::FilterDiagramEditor;
using diagram::Json;

constexpr int kRuns = 7;

class Tab : public diagram::EditorHost {
 public:
  explicit Tab(tk::Interp& in) : scope(in.var("only files")) {}
  std::string parent_window() override { return "."; }
  tk::Var scope_variable() override { return scope; }
  std::optional<diagram::DiagramState> diagram_state() override { return saved; }
  std::string editor_expr() override { return {}; }
  void set_editor_filter(filters::FilterPredicate, const std::string&,
                         const diagram::DiagramState&) override {}
  void clear_editor_filter() override {}
  tk::Var scope;
  std::optional<Json> saved;
};

void pump_until(tk::Interp& in, const std::function<bool()>& done) {
  for (int i = 0; i < 20000 && !done(); ++i) {
    in.update();
    ::usleep(200);
  }
}

size_t heap_in_use() { return mallinfo2().uordblks; }

double best_of(int runs, const std::function<void()>& before, const std::function<void()>& timed) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    before();
    const auto t0 = Clock::now();
    timed();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

void verdict(const char* what, double value, double target) {
  std::printf("   target: %s under %g -> %s\n", what, target, value < target ? "met" : "MISSED");
}

void run(tk::Interp& in, Tab& tab, const char* title, int names) {
  tab.saved = *diagram::diagram_from_expression(random_expression(names, static_cast<unsigned>(names), false));
  std::printf("\n== %s: %zu nodes, %zu wires\n", title, tab.saved->at("nodes").size(), tab.saved->at("conns").size());

  // 3. Opening, until laid out, drawn and fitted.
  double best_open = 1e300, best_empty = 1e300;
  for (int r = 0; r < 3; ++r) {
    for (bool empty : {true, false}) {
      const std::optional<Json> keep = tab.saved;
      if (empty) tab.saved.reset();
      const auto t0 = Clock::now();
      const auto ed = FilterDiagramEditor::open(in, tab);
      pump_until(in, [&] { return ed->fitted(); });
      in.update();
      (empty ? best_empty : best_open) = std::min(empty ? best_empty : best_open, ms_since(t0));
      tab.saved = keep;
      ed->_on_editor_close();
      in.update();
    }
  }
  const auto ed = FilterDiagramEditor::open(in, tab);
  pump_until(in, [&] { return ed->fitted(); });
  in.update();
  const std::string cv = ed->cv.path();

  // 1. The display list alone.
  const auto picture = diagram::editor_display_list(ed->model, 1.0, diagram::editor_colours(), ui::C(), ui::ACTIVE_THEME());
  std::vector<diagram::CanvasItem> copy;
  const double list_ms = best_of(kRuns, [] {}, [&] {
    const auto p = diagram::editor_display_list(ed->model, 1.0, diagram::editor_colours(), ui::C(), ui::ACTIVE_THEME());
    if (p.items.empty()) std::abort();
  });
  const double copy_ms = best_of(kRuns, [&] { copy.clear(); }, [&] { copy = picture.items; });
  std::printf("1. display list alone, %zu items: %7.2f ms  (copying a ready list of them %.2f ms; ratio %.2f)\n",
              picture.items.size(), list_ms, copy_ms, list_ms / copy_ms);
  verdict("display list ms", list_ms, 5);

  // 2. A full redraw, shown, against the same items from ready commands.
  ed->_zoom_set_pct(100);
  in.update();
  const auto commands = ready_commands(in, cv, picture.items);
  const double redraw_call = best_of(kRuns, [&] { in.update(); }, [&] { ed->_redraw(); });
  const double redraw_ms = best_of(kRuns, [&] { in.update(); }, [&] {
    ed->_redraw();
    in.update();
  });
  const double bare_ms = best_of(kRuns, [&] {
    in.call({cv, "delete", "all"});
    in.update();
  }, [&] {
    for (const auto& w : commands) in.call(std::span<const tk::Obj>(w));
    in.update();
  });
  ed->_redraw();
  in.update();
  std::printf("2. full redraw at 100%%, shown: %7.2f ms (the call alone %.2f ms)  (the same items from ready commands, shown %.2f ms; ratio %.2f)\n",
              redraw_ms, redraw_call, bare_ms, redraw_ms / bare_ms);
  verdict("full redraw ms", redraw_ms, 30);

  std::printf("3. opening on it until laid out, drawn and fitted (80 + 40 ms delays included): %7.2f ms  (on an empty diagram %.2f ms; ratio %.2f)\n",
              best_open, best_empty, best_open / best_empty);
  verdict("opening ms", best_open, 500);

  // 4. Drag motions at the fitted zoom (the whole diagram in view): a filter
  // node and a gate nearest the middle of the view, 100 motions each.
  ed->_fit_view();
  in.update();
  const auto nearest = [&](bool gate) {
    const double cw = in.call({"winfo", "width", cv}).to_double(), ch = in.call({"winfo", "height", cv}).to_double();
    const auto [mx, my] = ed->_c2w(cw / 2, ch / 2);
    std::string best;
    double best_d = 1e300;
    for (const auto& [nid, n] : ed->model.nodes) {
      if ((n["type"] == "filter") == gate || n["type"] == "result") continue;
      const double dx = n["x"].get<double>() - mx, dy = n["y"].get<double>() - my, d = dx * dx + dy * dy;
      if (d < best_d) best_d = d, best = nid;
    }
    return best;
  };
  double worst = 0;
  for (const bool gate : {false, true}) {
    const std::string id = nearest(gate);
    double sum = 0, worst_here = 0;
    for (int i = 0; i < 100; ++i) {
      Json& n = *ed->model.nodes.find(id);
      const auto t0 = Clock::now();
      n["x"] = n["x"].get<double>() + 3;
      n["y"] = n["y"].get<double>() + (i % 2 ? 2 : -2);
      ed->_move_drawn_nodes({id});
      in.update();
      const double ms = ms_since(t0);
      sum += ms;
      worst_here = std::max(worst_here, ms);
    }
    const double move_ref = best_of(kRuns, [] {}, [&] {
      in.call({cv, "move", "node_" + id, 3, 2});
      in.update();
    });
    worst = std::max(worst, worst_here);
    std::printf("4. drag motion of a %s, shown: mean %.2f ms, worst %.2f ms over 100  (moving the node's items alone %.2f ms; ratio %.2f)\n",
                gate ? "gate (three wires)" : "filter (one wire)", sum / 100, worst_here, move_ref, (sum / 100) / move_ref);
  }
  ed->_redraw();
  verdict("drag motion ms (worst)", worst, 16);

  // 5. One zoom notch.
  const double zoom_ms = best_of(kRuns, [&] {
    ed->_zoom_set_pct(100);
    in.update();
  }, [&] {
    ed->_zoom_mul(diagram::kZoomWheelStep);
    in.update();
  });
  const double scale_ms = best_of(kRuns, [&] {
    ed->_zoom_set_pct(100);
    in.update();
  }, [&] {
    in.call({cv, "scale", "all", 0, 0, diagram::kZoomWheelStep, diagram::kZoomWheelStep});
    in.update();
  });
  std::printf("5. zoom notch (100%% -> 112%%), shown: %7.2f ms  (canvas scale in place %.2f ms; ratio %.2f)\n", zoom_ms,
              scale_ms, zoom_ms / scale_ms);
  verdict("zoom notch ms", zoom_ms, 50);

  // 6. Memory of 85 steps.
  const auto steps = [&](bool all_move) {
    diagram::DiagramModel m = ed->model;
    malloc_trim(0);
    const size_t before = heap_in_use();
    {
      diagram::DiagramHistory h;
      h._hist_reset(m);
      for (int s = 1; s < 85; ++s) {
        if (all_move) {
          for (auto& [nid, n] : m.nodes) n["x"] = n["x"].get<double>() + 1;
        } else {
          Json& n = m.nodes.at(static_cast<size_t>(s) % m.nodes.size()).second;
          n["x"] = n["x"].get<double>() + 1;
        }
        h._hist_after_change(m);
      }
      const size_t used = heap_in_use() - before;
      return used;
    }
  };
  const size_t one_each = steps(false);
  const size_t all_each = steps(true);
  size_t copies_bytes = 0;
  {
    malloc_trim(0);
    const size_t before = heap_in_use();
    std::vector<diagram::DiagramModel> copies(85, ed->model);
    copies_bytes = heap_in_use() - before;
  }
  std::printf("6. 85 history steps: %.1f MB moving one node a step, %.1f MB moving every node a step  (85 deep copies of the model %.1f MB)\n",
              one_each / 1e6, all_each / 1e6, copies_bytes / 1e6);
  verdict("history MB (every node moved)", all_each / 1e6, 50);
  ed->_on_editor_close();
  in.update();
}

}  // namespace

int main() {
  DiagramBenchWindows windows;
  tk::Interp& in = *windows.interp;
  Tab tab(in);
  run(in, tab, "500 nodes and 499 wires (250 filters)", 250);
  run(in, tab, "500 filter nodes and 999 wires", 500);
  return 0;
}
