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
// 7. Gestures through the canvas's bindings (generated events, each shown):
//    a drag of one node over 100 motion events, a rubber band over all nodes
//    (100 motions and the release that selects them all), and a drag of that
//    whole selection over 100 motions; against moving the same items with
//    ready canvas commands (for the band: one rectangle, and four edge lines
//    each shown before the next moves, as the band draws itself).
// 8. Typing in the expression bar: one key (the typed text parsed again and
//    its status shown), against the same key in an entry without a status.
// 9. The live pretty view: how many times it is painted while the editor is
//    drawn again as fast as it can for a while (at most one per 100 ms).
// Best of several runs (mean and worst for the gestures); references in the same run.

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
#include "diagram/interaction.h"
#include "diagram/paint.h"
#include "diagram/pretty_view.h"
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

struct Spread {
  double mean = 0, worst = 0;
};
// Times `step(i)` for i in 0..n-1, each until shown.
Spread per_event(tk::Interp& in, int n, const std::function<void(int)>& step) {
  Spread s;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    step(i);
    in.update();
    const double ms = ms_since(t0);
    s.mean += ms / n;
    s.worst = std::max(s.worst, ms);
  }
  return s;
}

void gestures(tk::Interp& in, const std::shared_ptr<FilterDiagramEditor>& ed) {
  const std::string cv = ed->cv.path();
  ed->_fit_view();
  in.update();
  const double z = ed->_zoom;
  const auto px = [&](double wx, double wy) {
    return std::pair<int, int>{static_cast<int>(wx * z - in.call({cv, "canvasx", 0}).to_double()),
                               static_cast<int>(wy * z - in.call({cv, "canvasy", 0}).to_double())};
  };
  const auto event = [&](const char* seq, std::pair<int, int> at, int state) {
    in.call({"event", "generate", cv, seq, "-x", at.first, "-y", at.second, "-state", state});
  };
  // A filter node in the middle of the view.
  const double cw = in.call({"winfo", "width", cv}).to_double(), ch = in.call({"winfo", "height", cv}).to_double();
  const auto [mx, my] = ed->_c2w(cw / 2, ch / 2);
  std::string id;
  double best = 1e300;
  for (const auto& [nid, n] : ed->model.nodes) {
    if (n["type"] != "filter") continue;
    const double dx = n["x"].get<double>() + 60 - mx, dy = n["y"].get<double>() + 50 - my;
    if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, id = nid;
  }
  const Json& n = *ed->model.nodes.find(id);
  const auto start = px(n["x"].get<double>() + 60, n["y"].get<double>() + 50);

  // One node dragged.
  event("<ButtonPress-1>", start, 0);
  in.update();
  const Spread one = per_event(in, 100, [&](int i) {
    event("<B1-Motion>", {start.first + 2 + i % 7, start.second + (i % 2 ? 3 : -3)}, 256);
  });
  auto t0 = Clock::now();
  event("<ButtonRelease-1>", start, 256);
  in.update();
  const double one_release = ms_since(t0);
  // The reference: the node's items moved and its wires' lines given new
  // points by ready commands, alternately, as the drag does.
  std::vector<std::vector<tk::Obj>> node_moves[2];
  for (const std::string& item : in.call({cv, "find", "withtag", "node_" + id}).strings()) {
    node_moves[0].push_back({cv, "move", item, 2, 3});
    node_moves[1].push_back({cv, "move", item, -2, -3});
  }
  for (const Json& c : ed->model.conns) {
    if (c["src"] != id && c["dst"] != id) continue;
    const std::vector<std::string> lines = in.call({cv, "find", "withtag", "conn_" + c["id"].get<std::string>()}).strings();
    const auto pts = *diagram::editor_wire_coords(ed->model, c, z);
    std::vector<tk::Obj> there(pts.begin(), pts.end()), back;
    for (size_t k = 0; k < pts.size(); ++k) back.emplace_back(pts[k] + (k % 2 ? 3 : 2));
    for (const std::string& line : lines) {
      node_moves[0].push_back({cv, "coords", line, tk::Obj::list(std::span<const tk::Obj>(back))});
      node_moves[1].push_back({cv, "coords", line, tk::Obj::list(std::span<const tk::Obj>(there))});
    }
  }
  const Spread one_ref = per_event(in, 100, [&](int i) {
    for (const auto& w : node_moves[i % 2]) in.call(std::span<const tk::Obj>(w));
  });
  std::printf("7a. drag of one filter node through the bindings, shown: mean %.2f ms, worst %.2f ms over 100 motions, release %.2f ms  (its items and wires moved by ready commands: mean %.2f ms, worst %.2f ms; ratio of means %.2f)\n",
              one.mean, one.worst, one_release, one_ref.mean, one_ref.worst, one.mean / one_ref.mean);
  verdict("one-node drag motion ms (worst)", one.worst, 16);

  // A rubber band over every node.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const auto& [nid, m] : ed->model.nodes) {
    x0 = std::min(x0, m["x"].get<double>());
    y0 = std::min(y0, m["y"].get<double>());
    x1 = std::max(x1, m["x"].get<double>() + m["w"].get<double>());
    y1 = std::max(y1, m["y"].get<double>() + m["h"].get<double>());
  }
  const auto from = px(x0 - 20, y0 - 20), to = px(x1 + 20, y1 + 20);
  event("<ButtonPress-1>", from, 0);
  in.update();
  const Spread band = per_event(in, 100, [&](int i) {
    event("<B1-Motion>", {from.first + (to.first - from.first) * (i + 1) / 100, from.second + (to.second - from.second) * (i + 1) / 100}, 256);
  });
  t0 = Clock::now();
  event("<ButtonRelease-1>", to, 256);
  in.update();
  const double band_release = ms_since(t0);
  const size_t selected = ed->model._sel_set.size();
  // The reference: a rectangle of the band's size moved by ready commands,
  // and the same outlines set by ready commands.
  const long long rect = in.call({cv, "create", "rectangle", 0, 0, 1, 1, "-outline", "#58a6ff"}).to_wide();
  const double ox = in.call({cv, "canvasx", 0}).to_double(), oy = in.call({cv, "canvasy", 0}).to_double();
  const Spread band_ref = per_event(in, 100, [&](int i) {
    in.call({cv, "coords", rect, from.first + ox, from.second + oy, from.first + ox + (to.first - from.first) * (i + 1) / 100.0,
             from.second + oy + (to.second - from.second) * (i + 1) / 100.0});
  });
  in.call({cv, "delete", rect});
  in.update();
  // And four lines, each edge shown before the next one moves, as the band does.
  std::vector<long long> edges;
  for (int k = 0; k < 4; ++k) edges.push_back(in.call({cv, "create", "line", 0, 0, 1, 1, "-fill", "#58a6ff"}).to_wide());
  const Spread edges_ref = per_event(in, 100, [&](int i) {
    const double ax = from.first + ox, ay = from.second + oy;
    const double bx = ax + (to.first - from.first) * (i + 1) / 100.0, by = ay + (to.second - from.second) * (i + 1) / 100.0;
    const double lines[4][4] = {{ax, ay, bx, ay}, {bx, ay, bx, by}, {ax, by, bx, by}, {ax, ay, ax, by}};
    for (int k = 0; k < 4; ++k) {
      in.call({cv, "coords", edges[static_cast<size_t>(k)], lines[k][0], lines[k][1], lines[k][2], lines[k][3]});
      in.update_idletasks();
    }
  });
  for (long long e : edges) in.call({cv, "delete", e});
  in.update();
  std::vector<std::vector<tk::Obj>> outlines;
  for (const auto& [nid, m] : ed->model.nodes) {
    const std::vector<std::string> items = in.call({cv, "find", "withtag", "node_" + nid}).strings();
    for (size_t k : {size_t{1}, size_t{2}})
      if (k < items.size()) outlines.push_back({cv, "itemconfigure", items[k], "-outline", "#ffa500", "-width", 2});
  }
  t0 = Clock::now();
  for (const auto& w : outlines) in.call(std::span<const tk::Obj>(w));
  in.update();
  const double outline_ref = ms_since(t0);
  std::printf("7b. rubber band over all %zu nodes, shown: motions mean %.2f ms, worst %.2f ms over 100; release (selects %zu, panel, outlines) %.2f ms  (one rectangle of the band's size moved by ready commands: mean %.2f ms, worst %.2f ms; four edge lines moved by ready commands, each shown: mean %.2f ms, worst %.2f ms; the same %zu outlines set by ready commands %.2f ms)\n",
              ed->model.nodes.size(), band.mean, band.worst, selected, band_release, band_ref.mean, band_ref.worst,
              edges_ref.mean, edges_ref.worst, outlines.size(), outline_ref);
  verdict("rubber band ms per event (worst of motions and release)", std::max(band.worst, band_release), 16);

  // The whole selection dragged.
  ed->_select(std::nullopt);
  ed->model._sel_set.clear();
  for (const auto& [nid, m] : ed->model.nodes) ed->model._sel_set.insert(nid);
  ed->model._sel = id;
  ed->_redraw();
  in.update();
  t0 = Clock::now();
  event("<ButtonPress-1>", start, 0);
  in.update();
  const double all_press = ms_since(t0);
  const Spread all = per_event(in, 100, [&](int i) {
    event("<B1-Motion>", {start.first + 2 + i % 7, start.second + (i % 2 ? 3 : -3)}, 256);
  });
  t0 = Clock::now();
  event("<ButtonRelease-1>", {start.first + 8, start.second + 3}, 256);
  in.update();
  const double all_release = ms_since(t0);
  const Spread all_ref = per_event(in, 100, [&](int) { in.call({cv, "move", "all", 1, 1}); });
  std::printf("7c. drag of all %zu selected nodes, shown: press %.2f ms, motions mean %.2f ms, worst %.2f ms over 100, release %.2f ms  (every item moved by one ready command: mean %.2f ms, worst %.2f ms; ratio of means %.2f)\n",
              ed->model.nodes.size(), all_press, all.mean, all.worst, all_release, all_ref.mean, all_ref.worst,
              all.mean / all_ref.mean);
  verdict("whole-selection drag ms per event (worst)", std::max({all.worst, all_press, all_release}), 16);
  ed->_redraw();

  // Typing in the expression bar.
  const std::string entry = ed->expr_entry.path();
  const std::string text = ed->expr_var.str();
  in.call({entry, "delete", 0, "end"});
  in.call({entry, "insert", 0, text.substr(0, text.size() / 2)});
  in.update();
  const std::string keys = text.substr(text.size() / 2, 60);
  const Spread typing = per_event(in, static_cast<int>(keys.size()), [&](int i) {
    in.call({entry, "insert", "end", std::string(1, keys[static_cast<size_t>(i)])});
  });
  const std::string bare = ".bare_entry";
  in.call({"entry", bare});
  in.call({"pack", bare});
  in.call({bare, "insert", 0, text.substr(0, text.size() / 2)});
  in.update();
  const Spread typing_ref = per_event(in, static_cast<int>(keys.size()), [&](int i) {
    in.call({bare, "insert", "end", std::string(1, keys[static_cast<size_t>(i)])});
  });
  in.call({"destroy", bare});
  std::printf("8. a key in the expression bar (%zu-character text parsed, status shown): mean %.3f ms, worst %.3f ms over %zu keys  (the key in a bare entry: mean %.3f ms, worst %.3f ms; ratio of means %.2f)\n",
              text.size(), typing.mean, typing.worst, keys.size(), typing_ref.mean, typing_ref.worst,
              typing.mean / typing_ref.mean);
  verdict("key in the expression bar ms (worst)", typing.worst, 10);
  ed->_update_expr();

  // The live pretty view while the editor redraws as fast as it can.
  ed->_preview_popup();
  in.update();
  const auto view = diagram::_preview_win();
  pump_until(in, [&] { return !in.call({view->pcv.path(), "find", "all"}).strings().empty(); });
  in.update();
  const auto last_item = [&] {
    const auto all_items = in.call({view->pcv.path(), "find", "all"}).strings();
    return all_items.empty() ? 0LL : std::stoll(all_items.back());
  };
  const long long per_paint = static_cast<long long>(in.call({view->pcv.path(), "find", "all"}).strings().size());
  const long long first = last_item();
  int redraws = 0;
  t0 = Clock::now();
  while (ms_since(t0) < 1000) {
    ed->_redraw();
    in.update();
    ++redraws;
  }
  const double spent = ms_since(t0);
  const long long paints = per_paint ? (last_item() - first) / per_paint : 0;
  std::printf("9. live pretty view: %lld paints for %d editor redraws in %.0f ms (at most %d allowed)\n", paints,
              redraws, spent, static_cast<int>(spent / diagram::kPrettyRefreshInterval) + 1);
  std::printf("   target: at most one paint per 100 ms -> %s\n",
              paints <= static_cast<long long>(spent / diagram::kPrettyRefreshInterval) + 1 ? "met" : "MISSED");
  view->_on_close();
  in.update();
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

  gestures(in, ed);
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
