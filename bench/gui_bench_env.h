#pragma once
// What a benchmark of the windows needs before it makes its interpreter: a
// private X server as DISPLAY and a fresh settings folder as APPDATA; the
// main window built as the program builds it.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "app/startup.h"
#include "bench_util.h"
#include "support/xvfb.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/settings.h"

namespace bench_util {

struct PrivateDisplay {
  testing_support::Xvfb xvfb;
  testing_support::TempDir appdata;
  PrivateDisplay() {
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("APPDATA", appdata.path().c_str(), 1);
  }
};

// The main window in the default theme, its boxes answered by the scripted
// dialog service, shown and idle. `app` may be reset before the end.
struct MainWindow {
  ui::ScriptedDialogs boxes;
  app::Root root;
  std::unique_ptr<app::BrisquelApp> app;
  MainWindow() {
    ui::init_theme_state();
    ui::set_dialogs(&boxes);
    root = app::create_root();
    app = std::make_unique<app::BrisquelApp>(root);
    root.interp->update();
  }
  ~MainWindow() {
    app.reset();
    ui::set_dialogs(nullptr);
  }
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  tk::Interp& in() { return *root.interp; }
};

// A row of the item tree for a bare treeview: every word made beforehand.
struct BareRow {
  tk::Obj parent, id, text, values;
};

// The rows of a tree made by make_tree(root, folders, per_folder, file_fmt)
// added as one "contents_deep" item, for a bare treeview.
inline std::vector<BareRow> bare_rows(const std::string& root, int folders, int per_folder, const char* file_fmt) {
  std::vector<BareRow> rows;
  rows.reserve(static_cast<size_t>(folders) * (per_folder + 1) + 1);
  const tk::Obj folder("Folder"), file("File"), inside("(inside)"), del("\u2715");
  auto values = [&](const tk::Obj& type, const tk::Obj& mode, const std::string& path) {
    return tk::Obj::list({type, mode, tk::Obj(path), del});
  };
  int next = 0;
  auto id = [&next] { return tk::Obj("r" + std::to_string(++next)); };
  const tk::Obj top_id = id();
  const std::string top = root.substr(root.rfind('/') + 1);
  rows.push_back({tk::Obj(""), top_id, tk::Obj(top), values(folder, tk::Obj("Contents (Deep)"), root)});
  for (int d = 0; d < folders; ++d) {
    const std::string dname = numbered("d%04d", d), dir = root + "/" + dname;
    const tk::Obj dir_id = id();
    rows.push_back({top_id, dir_id, tk::Obj(dname), values(folder, inside, dir)});
    for (int f = 0; f < per_folder; ++f) {
      const std::string fname = numbered(file_fmt, f);
      rows.push_back({dir_id, id(), tk::Obj(fname), values(file, inside, dir + "/" + fname)});
    }
  }
  return rows;
}

// The rows appended to a bare ttk::treeview with the item tree's columns in
// the cheapest way, one Tcl_EvalObjv a row: the time until idle work is done.
// With `delete_ms`, also the time one `delete` of the first row (with all
// below it) takes until idle work is done.
inline double bare_treeview_ms(tk::Interp& in, const std::vector<BareRow>& rows, double* delete_ms = nullptr) {
  in.call({"toplevel", ".bare"});
  in.call({"ttk::treeview", ".bare.t", "-columns", tk::Obj::list({"Type", "Mode", "Path", "del"}), "-show",
           tk::Obj::list({"tree", "headings"}), "-height", 20});
  in.call({"pack", ".bare.t", "-fill", "both", "-expand", 1});
  in.update();
  const tk::Obj w(".bare.t"), insert("insert"), end("end"), o_id("-id"), o_text("-text"), o_values("-values");
  Tcl_Interp* ip = in.raw();
  const auto t0 = Clock::now();
  for (const BareRow& r : rows) {
    Tcl_Obj* objv[] = {w.get(),    insert.get(), r.parent.get(), end.get(),      o_id.get(),
                       r.id.get(), o_text.get(), r.text.get(),   o_values.get(), r.values.get()};
    if (Tcl_EvalObjv(ip, 10, objv, TCL_EVAL_GLOBAL) != TCL_OK) {
      std::fprintf(stderr, "bare insert failed: %s\n", Tcl_GetStringResult(ip));
      std::exit(2);
    }
  }
  in.update_idletasks();
  const double ms = ms_since(t0);
  if (delete_ms && !rows.empty()) {
    in.update();
    const auto t1 = Clock::now();
    in.call({".bare.t", "delete", rows.front().id});
    in.update_idletasks();
    *delete_ms = ms_since(t1);
  }
  in.call({"destroy", ".bare"});
  in.update();
  return ms;
}

// Whether the item tree widget itself shows `path`: its row's name and Path
// column are those of the path (not only the model).
inline bool tree_shows(app::BrisquelApp& app, tk::Interp& in, const std::string& path) {
  const std::string id = app.item_panel().tree_rows().id_of(path);
  if (id.empty()) return false;
  const std::string tree = app.item_panel().tree.path();
  return in.call({tree, "item", id, "-text"}).str() == path.substr(path.rfind('/') + 1) &&
         in.call({tree, "set", id, "Path"}).str() == path;
}

}  // namespace bench_util
