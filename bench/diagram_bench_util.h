#pragma once
// What the diagram benchmarks share: large expressions, and a display list as
// ready canvas commands (what Tk alone needs to make the same items).

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "diagram/paint.h"
#include "gui_bench_env.h"
#include "tk/tk.h"
#include "ui/dialogs.h"

namespace bench_util {

// `names` distinct names f0, f1, ... joined by AND and OR in random groups;
// with `nots`, about one name in five under NOT.
inline std::string random_expression(int names, unsigned seed, bool nots) {
  std::mt19937 rng(seed);
  std::vector<std::string> parts;
  for (int i = 0; i < names; ++i) parts.push_back((nots && rng() % 5 == 0 ? "NOT f" : "f") + std::to_string(i));
  while (parts.size() > 1) {
    const size_t i = rng() % (parts.size() - 1);
    parts[i] = "(" + parts[i] + (rng() % 2 ? " AND " : " OR ") + parts[i + 1] + ")";
    parts.erase(parts.begin() + static_cast<long>(i) + 1);
  }
  return parts[0];
}

// The items as `cv create ...` commands made of ready words.
inline std::vector<std::vector<tk::Obj>> ready_commands(tk::Interp& in, const std::string& cv,
                                                        const std::vector<diagram::CanvasItem>& items) {
  std::vector<std::vector<tk::Obj>> commands;
  for (const diagram::CanvasItem& it : items) {
    std::vector<tk::Obj> w{cv, "create", diagram::CanvasItem::kind_name(it.kind)};
    for (double v : it.coords) w.emplace_back(v);
    w.insert(w.end(), {"-fill", it.fill, "-tags", tk::Obj::list(it.tags)});
    if (it.outline) w.insert(w.end(), {"-outline", *it.outline});
    if (it.width) w.insert(w.end(), {"-width", it.width});
    if (it.kind == diagram::CanvasItem::Kind::text)
      w.insert(w.end(), {"-text", it.text, "-font", in.font(it.font.family, it.font.size, it.font.bold ? "bold" : "")});
    commands.push_back(std::move(w));
  }
  return commands;
}

// A private X server, an interpreter on it, and message boxes that answer
// themselves.
struct DiagramBenchWindows {
  PrivateDisplay display;
  std::unique_ptr<tk::Interp> interp = tk::Interp::create();
  ui::ScriptedDialogs boxes;
  DiagramBenchWindows() { ui::set_dialogs(&boxes); }
  ~DiagramBenchWindows() { ui::set_dialogs(nullptr); }
  DiagramBenchWindows(const DiagramBenchWindows&) = delete;
  DiagramBenchWindows& operator=(const DiagramBenchWindows&) = delete;
};

}  // namespace bench_util
