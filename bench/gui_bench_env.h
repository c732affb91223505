#pragma once
// What a benchmark of the windows needs before it makes its interpreter: a
// private X server as DISPLAY and a fresh settings folder as APPDATA.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "support/xvfb.h"
#include "tk/tk.h"

namespace bench_util {

struct PrivateDisplay {
  testing_support::Xvfb xvfb;
  testing_support::TempDir appdata;
  PrivateDisplay() {
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("APPDATA", appdata.path().c_str(), 1);
  }
};

// A row of the item tree for a bare treeview: every word made beforehand.
struct BareRow {
  tk::Obj parent, id, text, values;
};

// The rows appended to a bare ttk::treeview with the item tree's columns in
// the cheapest way, one Tcl_EvalObjv a row: the time until idle work is done.
inline double bare_treeview_ms(tk::Interp& in, const std::vector<BareRow>& rows) {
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
  in.call({"destroy", ".bare"});
  in.update();
  return ms;
}

}  // namespace bench_util
