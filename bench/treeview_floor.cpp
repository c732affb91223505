// The floors of a large tree, each in a process of its own: in a process that
// has made and destroyed other large treeviews, the same work on a treeview
// takes up to several times longer. A Tk program with a bare ttk::treeview
// with the item tree's columns, one Tcl_EvalObjv a row with every word made
// beforehand, each figure until idle work is done.
//
// Usage: treeview_floor text N
//          the name and the columns of N rows changed; prints "ms X".
//        treeview_floor rows ROOT FOLDERS PER_FOLDER
//          the rows of ROOT as the item tree shows it, for FOLDERS folders
//          "dNNNN" of PER_FOLDER files "file_NNN.txt" (as the benches make
//          them), appended; then one `delete` of the top row with all below
//          it. Prints "insert_ms X" and "delete_ms Y".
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

bool fail(Tcl_Interp* in) {
  std::fprintf(stderr, "treeview_floor: %s\n", Tcl_GetStringResult(in));
  return false;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string numbered(const char* fmt, int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, i);
  return buf;
}

bool text_change(Tcl_Interp* in, long n) {
  if (Tcl_Eval(in, "ttk::treeview .t -columns {Type Mode Path del}\npack .t -fill both -expand 1") != TCL_OK)
    return fail(in);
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
    if (!eval(in, {w, insert, top, end, o_id, ids.back(), o_text, old})) return fail(in);
    Tcl_DecrRefCount(old);
  }
  Tcl_Eval(in, "update");
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i)
    if (!eval(in, {w, item, ids[i], o_text, texts[i], o_values, values[i]})) return fail(in);
  Tcl_Eval(in, "update");
  std::printf("ms %.3f\n", ms_since(t0));
  return true;
}

bool rows(Tcl_Interp* in, const std::string& root, int folders, int per_folder) {
  if (Tcl_Eval(in,
               "ttk::treeview .t -columns {Type Mode Path del} -show {tree headings} -height 20\n"
               "pack .t -fill both -expand 1\nupdate") != TCL_OK)
    return fail(in);
  struct Row {
    Tcl_Obj *parent, *id, *text, *values;
  };
  std::vector<Row> all;
  Tcl_Obj *folder = word("Folder"), *file = word("File"), *inside = word("(inside)"), *del = word("\u2715");
  const auto values = [&](Tcl_Obj* type, Tcl_Obj* mode, const std::string& path) {
    Tcl_Obj* cells[] = {type, mode, word(path), del};
    Tcl_Obj* list = Tcl_NewListObj(4, cells);
    Tcl_IncrRefCount(list);
    return list;
  };
  int next = 0;
  const auto id = [&next] { return word("r" + std::to_string(++next)); };
  Tcl_Obj* const top_id = id();
  all.push_back({word(""), top_id, word(root.substr(root.rfind('/') + 1)), values(folder, word("Contents (Deep)"), root)});
  for (int d = 0; d < folders; ++d) {
    const std::string dname = numbered("d%04d", d), dir = root + "/" + dname;
    Tcl_Obj* const dir_id = id();
    all.push_back({top_id, dir_id, word(dname), values(folder, inside, dir)});
    for (int f = 0; f < per_folder; ++f) {
      const std::string fname = numbered("file_%03d.txt", f);
      all.push_back({dir_id, id(), word(fname), values(file, inside, dir + "/" + fname)});
    }
  }
  Tcl_Obj *w = word(".t"), *insert = word("insert"), *end = word("end"), *o_id = word("-id"), *o_text = word("-text"),
          *o_values = word("-values");
  auto t0 = std::chrono::steady_clock::now();
  for (const Row& r : all)
    if (!eval(in, {w, insert, r.parent, end, o_id, r.id, o_text, r.text, o_values, r.values})) return fail(in);
  Tcl_Eval(in, "update idletasks");
  std::printf("insert_ms %.3f\n", ms_since(t0));
  Tcl_Eval(in, "update");
  t0 = std::chrono::steady_clock::now();
  if (!eval(in, {w, word("delete"), top_id})) return fail(in);
  Tcl_Eval(in, "update idletasks");
  std::printf("delete_ms %.3f\n", ms_since(t0));
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: treeview_floor text N | treeview_floor rows ROOT FOLDERS PER_FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "text" && argc == 3) || (mode == "rows" && argc == 5))) return usage();
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* in = Tcl_CreateInterp();
  if (Tcl_Init(in) != TCL_OK || Tk_Init(in) != TCL_OK || Tcl_Eval(in, "wm title . TreeviewFloor") != TCL_OK) {
    fail(in);
    return 1;
  }
  bool ok;
  if (mode == "text") {
    const long n = std::atol(argv[2]);
    if (n <= 0) return usage();
    ok = text_change(in, n);
  } else {
    const int folders = std::atoi(argv[3]), per_folder = std::atoi(argv[4]);
    if (folders < 0 || per_folder < 0) return usage();
    ok = rows(in, argv[2], folders, per_folder);
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}
