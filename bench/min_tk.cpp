// The smallest Tk program: create the root, map it, exit.
#include <tcl.h>
#include <tk.h>

int main(int, char** argv) {
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* in = Tcl_CreateInterp();
  if (Tcl_Init(in) != TCL_OK || Tk_Init(in) != TCL_OK) return 1;
  Tcl_Eval(in, "wm title . MinTk; update");
  // Stay until the window is closed, like the real program.
  Tk_MainLoop();
  return 0;
}
