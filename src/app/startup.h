#pragma once
// Start-up: the fixed order in which the process prepares itself, the root
// window, drag-and-drop support and the main block with its fatal path.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tk/tk.h"

namespace app {

// The Tk root window and what start-up learnt about it.
struct Root {
  std::unique_ptr<tk::Interp> interp;
  bool dnd_available = false;  // tkdnd was loaded into this interpreter
  // tkdnd is loaded once the window has shown (load_dnd_after_first_frame):
  // the window is built as one that takes drops.
  bool dnd_pending = false;
};

// A new interpreter with Tk loaded; its root window "." has the class "Brisquel".
// Throws tk::Error when Tk cannot start (no display).
Root create_root();

// Loads tkdnd into the root's interpreter and records whether that worked.
// Never throws for a missing or broken extension.
struct DndOptions {
  std::vector<std::string> extension_dirs;  // added to auto_path when they exist
  std::string package = "tkdnd";
};
DndOptions default_dnd_options();
void enable_dnd(Root& root, const DndOptions& options = default_dnd_options());

// Module set-up steps before any window: crash handlers, log files, TLS trust,
// the updates folder path and the theme settings. Throws on an unexpected failure.
void module_setup();

class BrisquelApp;

// Runs `fn` a moment after the window's first frame: once the work already
// waiting for an idle moment (the first layout and drawing) is done, plus a
// pause in which the first events are handled without waiting for it. For
// start-up work the first frame does not need. Owned by the root window.
void after_first_frame(tk::Interp& in, std::function<void()> fn);

// Loads tkdnd after the window's first frame (which does not wait for it) and
// then registers the window's drop targets, or turns the drop zone off if it
// did not load. `root.dnd_pending` was set before `app` was built.
void load_dnd_after_first_frame(Root& root, BrisquelApp& app, DndOptions options = default_dnd_options());

// The workspace named on the command line opens this long after the event
// loop has started, into the finished window.
inline constexpr int kWorkspaceDelayMs = 100;
void schedule_workspace(BrisquelApp& app, const std::string& path);

// The whole program: module set-up, then the main block. Returns the exit status.
int run(int argc, char** argv);

// The text of the fatal error box: the error, a fixed sentence, the crash-log path.
std::string fatal_message(const std::string& error, const std::string& log_path);

}  // namespace app
