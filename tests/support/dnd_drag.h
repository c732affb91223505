#pragma once
// Real XDND drags for end-to-end tests: a second X client (dnd_source.tcl, a Tk
// window with tkdnd) offers files, and xdotool moves the pointer from it onto
// the window under test, so the drop goes through the X server exactly as one
// from a file manager would.
//
// Under Xvfb there is no window manager: windows sit where their geometry puts
// them, and the pointer has to move in steps for the XDND messages to flow.

#include <sys/types.h>

#include <X11/Xlib.h>
#undef None  // clashes with GoogleTest

#include <optional>
#include <string>
#include <vector>

#include "support/xvfb.h"

namespace testing_support {

// The folder holding dnd_source.tcl and dnd_target.tcl.
std::string dnd_support_dir();

// A tclsh8.6 script run as its own X client on `display`, with a UTF-8 locale.
// Killed on destruction if still running.
class ScriptProcess {
 public:
  ScriptProcess(const std::string& display, const std::string& script,
                const std::vector<std::string>& args);
  ~ScriptProcess();
  ScriptProcess(const ScriptProcess&) = delete;
  ScriptProcess& operator=(const ScriptProcess&) = delete;

  // Exit status, or nullopt on time-out (the process keeps running).
  std::optional<int> wait_exit(int timeout_ms);
  bool running();
  pid_t pid() const { return pid_; }
  // What the script wrote to stdout and stderr so far.
  std::string output() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;  // root coordinates
  int cx() const { return x + width / 2; }
  int cy() const { return y + height / 2; }
};

// Where `w` is on the screen; nullopt when it is gone.
std::optional<Rect> window_rect(Display* dpy, Window w);
// Waits for a mapped top-level window titled `title`; 0 on time-out.
Window wait_for_titled_window(Display* dpy, const std::string& title, int timeout_ms);

// Presses button 1 at `from`, moves to `to` in small steps with pauses,
// hovers there so the target answers, then releases. Throws when xdotool fails.
void xdotool_drag(const std::string& display, int from_x, int from_y, int to_x, int to_y);

struct DragOutcome {
  bool reported = false;  // the source ended its drag and said how
  bool accepted = false;  // the last XdndStatus from the target accepted the drop
  std::string action;     // the action it accepted with (copy, ...)
  bool finished = false;  // the target answered the drop with XdndFinished
  std::string report;     // the source's report as written (a Tcl dict)
};

struct DragSourceOptions {
  std::string title = "bq drag source";
  // Where the source window goes; keep it clear of the target.
  int x = 20, y = 20, width = 200, height = 120;
  // true: file:// URIs percent-encoded as file managers send them;
  // false: tkdnd's own form, file://PATH with nothing escaped.
  bool encode_uris = true;
  // true: the list travels as an X property of type text/uri-list (file
  // managers); false: as UTF8_STRING (tkdnd's own drag source).
  bool uri_list_property = true;
};

// The drag source process, shown and ready to be dragged once constructed.
class DragSource {
 public:
  // Throws when the source window does not appear.
  DragSource(const std::string& display, const std::vector<std::string>& paths,
             const DragSourceOptions& options = {});
  ~DragSource();
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  Window window() const { return window_; }
  // Drags the offered files from the middle of the source window to the root
  // point (x, y) and waits for the source to say how the drag ended.
  DragOutcome drag_to(int x, int y);
  // The same, onto the middle of the top-level window titled `title`.
  DragOutcome drag_to_window(const std::string& title);
  std::string output() const { return process_ ? process_->output() : std::string(); }

 private:
  std::string display_;
  Display* dpy_ = nullptr;
  TempDir dir_;
  std::optional<ScriptProcess> process_;
  Window window_ = 0;
};

}  // namespace testing_support
