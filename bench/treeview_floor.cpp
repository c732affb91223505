// The floor of a tree's text change: a Tk program doing nothing but change
// the name and the columns of N rows of a bare ttk::treeview with the item
// tree's columns, one Tcl_EvalObjv a row with every word made beforehand,
// until idle work is done.
//
// Usage: treeview_floor N
// Prints "ms X" (the text change alone), then exits. Run in a process of its
// own: in a process that has made and destroyed other large treeviews, the
// same change takes up to several times longer.
#include <tcl.h>
#include <tk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

Tcl_Obj* word(const std::string& s) {
  Tcl_Obj* o = Tcl_NewStringObj(s.data(), static_cast<int>(s.size()));
  Tcl_IncrRefCount(o);
  return o;
}

bool eval(Tcl_Interp* in, std::vector<Tcl_Obj*> objv) {
  return Tcl_EvalObjv(in, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) == TCL_OK;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 0;
  if (n <= 0) {
    std::fprintf(stderr, "usage: treeview_floor N\n");
    return 2;
  }
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* in = Tcl_CreateInterp();
  if (Tcl_Init(in) != TCL_OK || Tk_Init(in) != TCL_OK ||
      Tcl_Eval(in,
               "wm title . TreeviewFloor\n"
               "ttk::treeview .t -columns {Type Mode Path del}\n"
               "pack .t -fill both -expand 1") != TCL_OK) {
    std::fprintf(stderr, "treeview_floor: %s\n", Tcl_GetStringResult(in));
    return 1;
  }
  Tcl_Obj *w = word(".t"), *insert = word("insert"), *item = word("item"), *end = word("end"), *top = word(""),
          *o_id = word("-id"), *o_text = word("-text"), *o_values = word("-values");
  std::vector<Tcl_Obj*> ids, texts, values;
  for (long i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    ids.push_back(word("r" + k));
    texts.push_back(word("new_doc_" + k + ".txt"));
    Tcl_Obj* cells[] = {word("File"), word("(inside)"), word("/tmp/x/d/new_doc_" + k + ".txt"), word("x")};
    Tcl_Obj* list = Tcl_NewListObj(4, cells);
    Tcl_IncrRefCount(list);
    values.push_back(list);
    Tcl_Obj* old = word("file_" + k + ".txt");
    if (!eval(in, {w, insert, top, end, o_id, ids.back(), o_text, old})) {
      std::fprintf(stderr, "treeview_floor: %s\n", Tcl_GetStringResult(in));
      return 1;
    }
    Tcl_DecrRefCount(old);
  }
  Tcl_Eval(in, "update");
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i)
    if (!eval(in, {w, item, ids[i], o_text, texts[i], o_values, values[i]})) {
      std::fprintf(stderr, "treeview_floor: %s\n", Tcl_GetStringResult(in));
      return 1;
    }
  Tcl_Eval(in, "update");
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("ms %.3f\n", ms);
  std::fflush(stdout);
  return 0;
}
