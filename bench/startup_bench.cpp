// Start-up time from exec to the main window mapped, median of N runs under a
// private Xvfb, for brisquel and for a minimal Tk program measured in the same run.
//
//   startup_bench [runs]        (default 20)

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/app_runner.h"
#include "support/xvfb.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

using testing_support::send_close_request;
using testing_support::window_title;

int ignore(Display*, XErrorEvent*) { return 0; }

struct Times {
  double mapped = -1;  // exec to the titled window mapped
  double closed = -1;  // exec to the end of the process, after a close request sent at once:
                       // the event loop must be running, so the window is fully built
};

// One run: times from posix_spawn, in milliseconds.
Times one_run(Display* d, const std::string& exe, const std::string& title,
               const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  for (const auto& e : extra_env) env_store.push_back(e);
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = exe;
  char* argv[] = {arg0.data(), nullptr};

  XSync(d, True);  // drop old events
  pid_t pid;
  const auto start = Clock::now();
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  // Done when a top-level window is mapped and carries the title, whichever
  // comes last (Tk maps the root before the program names it).
  double ms = -1;
  Window mapped = 0;
  const auto deadline = start + std::chrono::seconds(30);
  while (Clock::now() < deadline && !mapped) {
    while (XPending(d) && !mapped) {
      XEvent ev;
      XNextEvent(d, &ev);
      Window w = 0;
      if (ev.type == MapNotify) {
        w = ev.xmap.window;
        XSelectInput(d, w, PropertyChangeMask);
      } else if (ev.type == PropertyNotify) {
        w = ev.xproperty.window;
      }
      if (!w) continue;
      XWindowAttributes a;
      if (window_title(d, w) == title && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        mapped = w;
      }
    }
    if (!mapped) usleep(200);
  }
  Times t;
  t.mapped = ms;
  if (mapped) send_close_request(d, mapped);
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (mapped) t.closed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      return t;
    }
    usleep(300);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  testing_support::Xvfb xvfb;
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  Display* d = XOpenDisplay(xvfb.display().c_str());
  if (!d) return 2;
  XSetErrorHandler(ignore);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);

  testing_support::TempDir appdata;
  const std::vector<std::string> env{"APPDATA=" + appdata.path()};
  // One warm-up of each, so both start from a warm file cache.
  one_run(d, MIN_TK_EXE, "MinTk", env);
  one_run(d, BRISQUEL_EXE, "Brisquel", env);
  std::vector<double> ref_map, app_map, ref_close, app_close;
  for (int i = 0; i < runs; ++i) {
    const Times r = one_run(d, MIN_TK_EXE, "MinTk", env);
    const Times a = one_run(d, BRISQUEL_EXE, "Brisquel", env);
    if (r.mapped < 0 || a.mapped < 0 || r.closed < 0 || a.closed < 0) {
      std::fprintf(stderr, "a window never appeared or a program did not close\n");
      return 1;
    }
    ref_map.push_back(r.mapped);
    app_map.push_back(a.mapped);
    ref_close.push_back(r.closed);
    app_close.push_back(a.closed);
  }
  const double rm = median(ref_map), am = median(app_map);
  const double rc = median(ref_close), ac = median(app_close);
  std::printf("start-up, median of %d runs (minimal Tk program / brisquel / ratio, target < 1.5):\n", runs);
  std::printf("  exec to titled window mapped:      %8.2f ms  %8.2f ms  %5.2f\n", rm, am, am / rm);
  std::printf("  exec to close handled (window built, loop running, exited):\n");
  std::printf("                                     %8.2f ms  %8.2f ms  %5.2f\n", rc, ac, ac / rc);
  XCloseDisplay(d);
  return 0;
}
