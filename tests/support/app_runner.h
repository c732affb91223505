#pragma once
// Starts the real brisquel binary for end-to-end tests: a copy of the binary and
// its resources in a temporary folder (so its crash log and output logs land
// there), APPDATA in another temporary folder, and a display of our choice.

#include <sys/types.h>

#include <X11/Xlib.h>
#undef None  // clashes with GoogleTest

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/xvfb.h"

namespace testing_support {

struct AppOptions {
  std::string display;                    // empty: no DISPLAY at all
  std::map<std::string, std::string> env;  // extra variables
  std::vector<std::string> args;
  std::string working_dir;                // empty: the install folder
};

class AppRun {
 public:
  // Copies `exe` (and the resources beside it) into a fresh install folder.
  explicit AppRun(const std::string& exe);
  ~AppRun();

  const std::string& install_dir() const { return install_.path(); }
  const std::string& appdata() const { return appdata_.path(); }
  std::string installed_exe() const;

  void start(const AppOptions& options);
  // Waits for a top-level window whose title is `title`; 0 on time-out.
  Window wait_for_window(const std::string& title, int timeout_ms);
  // Sends the window manager's close request (WM_DELETE_WINDOW).
  void close_window(Window w);
  // Exit status, or nullopt on time-out (the process is then killed).
  std::optional<int> wait_exit(int timeout_ms);
  pid_t pid() const { return pid_; }

 private:
  TempDir install_;
  TempDir appdata_;
  std::string exe_name_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  Display* dpy_ = nullptr;
};

// Finds a top-level window by title on an open display; 0 when there is none.
Window find_window(Display* dpy, const std::string& title);
// Sends a window-manager protocol message (WM_PROTOCOLS) to `w`.
void send_wm_protocol(Display* dpy, Window w, const char* protocol, long data1, long data2 = 0);
void send_close_request(Display* dpy, Window w);
// The WM_NAME of a window, empty when it has none.
std::string window_title(Display* dpy, Window w);

}  // namespace testing_support
