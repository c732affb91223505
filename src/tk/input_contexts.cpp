#include "tk/input_contexts.h"

// The window record's input-method fields are not in Tk's public header.
#include <tkInt.h>

#include <string_view>

#include "tk/tk.h"

namespace tk {
namespace {

bool takes_typed_text(const char* window_class) {
  if (!window_class) return false;
  const std::string_view c(window_class);
  return c == "Entry" || c == "Text" || c == "Spinbox" || c == "TEntry" || c == "TCombobox" ||
         c == "TSpinbox";
}

// Runs before Tk handles any event. Tk makes a context for a window the first
// time an event reaches it, unless the window is marked as looked at for the
// input method now in use: this marks it first.
int mark_untyped_windows(ClientData, XEvent* event) {
  if (event->type == GenericEvent) return 0;  // no window field
  auto* w = reinterpret_cast<TkWindow*>(Tk_IdToWindow(event->xany.display, event->xany.window));
  if (!w || !w->dispPtr) return 0;
  const bool looked_at = (w->flags & TK_CHECKED_IC) && w->ximGeneration == w->dispPtr->ximGeneration;
  if (!looked_at && !w->inputContext && !takes_typed_text(Tk_Class(reinterpret_cast<Tk_Window>(w)))) {
    w->flags |= TK_CHECKED_IC;
    w->ximGeneration = w->dispPtr->ximGeneration;
  }
  return 0;  // the event goes on as usual
}

}  // namespace

void input_contexts_only_where_typed() {
  // Generic handlers belong to the thread.
  thread_local bool installed = false;
  if (installed) return;
  Tk_CreateGenericHandler(mark_untyped_windows, nullptr);
  installed = true;
}

bool has_input_context(Interp& in, const std::string& path) {
  Tk_Window main = Tk_MainWindow(in.raw());
  if (!main) return false;
  Tk_Window w = Tk_NameToWindow(in.raw(), path.c_str(), main);
  if (!w) {
    Tcl_ResetResult(in.raw());
    return false;
  }
  return reinterpret_cast<TkWindow*>(w)->inputContext != nullptr;
}

}  // namespace tk
