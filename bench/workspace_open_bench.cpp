// A large workspace opened into the main window, as the command-line argument
// opens it: 100,000 items (existing files), 20 rules, a filter diagram of 50
// nodes and a history of 100,000 renames, under a private Xvfb, in-process.
//
// Ours: _ws_open_file from the call until the item tree is filled, the
// counters shown and idle work done (read, parse, check, items looked up, every
// part swapped in, the tree rows made). Each round opens into a fresh window,
// as a new process would.
//
// References in the same run on the same data: the core's load alone
// (read, parse, check, look up) and the cheapest fill of a bare ttk::treeview
// with the same 100,000 rows (every word built beforehand, one Tcl_EvalObjv a
// row); ours against their sum.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "app/startup.h"
#include "bench_session.h"
#include "bench_util.h"
#include "gui_bench_env.h"
#include "items/tree_rows.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/settings.h"
#include "workspace/workspace_document.h"

namespace {

using namespace bench_util;

constexpr int kFolders = 1000;
constexpr int kPerFolder = 100;
constexpr int kRounds = 3;

struct Figure {
  std::vector<double> ms;
  double best() const { return *std::min_element(ms.begin(), ms.end()); }
  double median() const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

// The items as rows of a bare treeview, every word made beforehand.
std::vector<BareRow> bare_rows(const std::vector<items::SelectedItem>& list) {
  std::vector<BareRow> rows;
  rows.reserve(list.size());
  const tk::Obj top(""), file("File"), mode("Rename"), del("\u2715");
  int next = 0;
  for (const auto& item : list)
    rows.push_back({top, tk::Obj("r" + std::to_string(++next)), tk::Obj(item.path.substr(item.path.rfind('/') + 1)),
                    tk::Obj::list({file, mode, tk::Obj(item.path), del})});
  return rows;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const PrivateDisplay display;
  const std::string base = (fs::temp_directory_path() / "bq-workspace-open-bench").string();
  fs::remove_all(base);
  make_dir(base);
  const LargeSession large = make_large_session(base, kFolders, kPerFolder);
  const std::string ws = base + "/big.vkworks";
  if (auto error = workspace::save_workspace(ws, {large.filters, large.rules, large.um, large.items})) {
    std::fprintf(stderr, "save failed: %s\n", error->c_str());
    return 2;
  }

  int status = 0;
  Figure ours, call, core, bare;
  ui::init_theme_state();
  ui::ScriptedDialogs boxes;
  ui::set_dialogs(&boxes);
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    const workspace::WorkspaceLoad load = workspace::load_workspace(ws);
    core.ms.push_back(ms_since(t0));
    if (load.status != workspace::WorkspaceLoad::Status::loaded) {
      std::fprintf(stderr, "core load failed: %s\n", load.error.c_str());
      return 3;
    }

    app::Root root = app::create_root();
    tk::Interp& in = *root.interp;
    {
      auto window = std::make_unique<app::BrisquelApp>(root);
      in.update();
      t0 = Clock::now();
      window->_ws_open_file(ws);
      call.ms.push_back(ms_since(t0));
      in.update_idletasks();
      ours.ms.push_back(ms_since(t0));
      const size_t rows = window->item_panel().tree_rows().size();
      if (rows != large.items.size() || window->um().undo_stack().size() != large.um.undo_stack().size() ||
          window->rules().rules().size() != large.rules.size() || !boxes.messages.empty()) {
        std::printf("FAIL: %zu rows, %zu history entries, %zu boxes\n", rows, window->um().undo_stack().size(),
                    boxes.messages.size());
        status = 1;
      }
      bare.ms.push_back(bare_treeview_ms(in, bare_rows(large.items)));
    }
  }
  ui::set_dialogs(nullptr);

  std::printf("workspace: %zu items, %zu rules, %zu diagram nodes, %zu renames; document %.1f MB\n",
              large.items.size(), large.rules.size(), large.filters["diagram"]["nodes"].size(),
              static_cast<size_t>(kFolders * kPerFolder), static_cast<double>(fs::file_size(ws)) / 1e6);
  std::printf("(best / median of %d rounds, ms)\n", kRounds);
  std::printf("open into the window until the tree is filled: %.0f / %.0f (target < 3000)\n", ours.best(),
              ours.median());
  std::printf("  of which the call itself: %.0f / %.0f; idle work after it: the rest\n", call.best(), call.median());
  std::printf("  ref core load (read, parse, check, look up): %.0f / %.0f\n", core.best(), core.median());
  std::printf("  ref bare treeview fill, cheapest: %.0f / %.0f\n", bare.best(), bare.median());
  std::printf("  ratio ours / (core load + bare fill): %.2f\n", ours.best() / (core.best() + bare.best()));
  fs::remove_all(base);
  return status;
}
