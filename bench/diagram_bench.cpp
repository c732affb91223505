// Diagrams of 500 distinct filter names (about 1,100 nodes and wires):
//
// 1. diagram_from_expression + _prettify_layout, against diagram_from_expression
//    alone (what the layout adds).
// 2. paint_diagram_static onto a canvas under a private Xvfb, up to the
//    drawing being shown, against creating the very same canvas items from a
//    prepared list of commands (what Tk alone needs for them).
// 3. The pretty view on that diagram: one zoom notch (repaint, zoom label,
//    centring, shown), against scaling the canvas items in place with
//    `scale`, Tk's own cheapest zoom.
// Best of several runs each; the references are measured in the same run.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "diagram_bench_util.h"
#include "diagram/colours.h"
#include "diagram/from_expr.h"
#include "diagram/layout.h"
#include "diagram/paint.h"
#include "diagram/paint_tk.h"
#include "diagram/pretty_view.h"
#include "diagram/view_math.h"
#include "gui_bench_env.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace {

using namespace bench_util;
using diagram::Json;

constexpr int kNames = 500;
constexpr int kRuns = 7;

// 500 distinct names joined by AND, OR and NOT in random groups.
std::string expression() { return random_expression(kNames, 500, true); }

struct Laid {
  diagram::NodeMap nodes;
  diagram::ConnList conns;
};

Laid laid_out(const std::string& expr) {
  Json state = *diagram::diagram_from_expression(expr);
  Laid d;
  for (Json& n : state["nodes"]) {
    const std::string id = n["id"];
    d.nodes.put(id, std::move(n));
  }
  for (Json& c : state["conns"]) d.conns.push_back(std::move(c));
  diagram::_prettify_layout(d.nodes, d.conns);
  return d;
}

}  // namespace

int main() {
  DiagramBenchWindows windows;
  tk::Interp& in = *windows.interp;
  const std::string expr = expression();

  // 1. From the expression to a laid-out diagram.
  double best_build = 1e300, best_convert = 1e300;
  size_t count = 0;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = Clock::now();
    const auto state = diagram::diagram_from_expression(expr);
    best_convert = std::min(best_convert, ms_since(t0));
    t0 = Clock::now();
    const Laid d = laid_out(expr);
    best_build = std::min(best_build, ms_since(t0));
    count = d.nodes.size() + (state ? 0 : 1);
  }
  const Laid d = laid_out(expr);
  std::printf("diagram: %d names, %zu nodes, %zu wires, best of %d runs\n", kNames, count, d.conns.size(), kRuns);
  std::printf("1. diagram_from_expression + _prettify_layout: %7.2f ms  (conversion alone %.2f ms; ratio %.2f)\n",
              best_build, best_convert, best_build / best_convert);
  std::printf("   target: under 100 ms -> %s\n", best_build < 100 ? "met" : "MISSED");

  // 2. Painting onto a canvas, until it is shown.
  in.call({"canvas", ".c", "-width", 1200, "-height", 800});
  in.call({"pack", ".c"});
  in.update();
  const auto items = diagram::diagram_display_list(d.nodes, d.conns, 1.0, diagram::editor_colours(), ui::ACTIVE_THEME());
  const auto commands = ready_commands(in, ".c", items);  // the same items as ready-made words
  double best_paint = 1e300, best_bare = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    in.call({".c", "delete", "all"});
    in.update();
    auto t0 = Clock::now();
    for (const auto& w : commands) in.call(std::span<const tk::Obj>(w));
    in.update();
    best_bare = std::min(best_bare, ms_since(t0));
    in.call({".c", "delete", "all"});
    in.update();
    t0 = Clock::now();
    diagram::paint_diagram_static(in, ".c", d.nodes, d.conns, 1.0);
    in.update();
    best_paint = std::min(best_paint, ms_since(t0));
  }
  std::printf("2. paint_diagram_static, %zu canvas items, shown: %7.2f ms  (the same items from ready commands %.2f ms; ratio %.2f)\n",
              items.size(), best_paint, best_bare, best_paint / best_bare);
  std::printf("   target: under 150 ms -> %s\n", best_paint < 150 ? "met" : "MISSED");

  // 3. One zoom notch in the pretty view.
  Json state = *diagram::diagram_from_expression(expr);
  diagram::show_diagram_preview_dialog(in, ".", state);
  const auto view = diagram::_preview_win();
  for (int i = 0; i < 100 && in.call({view->pcv.path(), "find", "all"}).elements().empty(); ++i) {
    in.update();
    ::usleep(5000);
  }
  double best_zoom = 1e300, best_scale = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    view->z_reset_100();
    in.update();
    auto t0 = Clock::now();
    view->zmul(diagram::kZoomButtonStep);
    in.update();
    best_zoom = std::min(best_zoom, ms_since(t0));
    t0 = Clock::now();
    in.call({view->pcv.path(), "scale", "all", 0, 0, diagram::kZoomButtonStep, diagram::kZoomButtonStep});
    in.update();
    best_scale = std::min(best_scale, ms_since(t0));
  }
  std::printf("3. pretty view, one zoom notch (+, 100%% -> 114%%), shown: %7.2f ms  (canvas scale in place %.2f ms; ratio %.2f)\n",
              best_zoom, best_scale, best_zoom / best_scale);
  std::printf("   target: under 100 ms -> %s\n", best_zoom < 100 ? "met" : "MISSED");
  view->win.destroy();
  return 0;
}
