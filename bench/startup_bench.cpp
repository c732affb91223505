// Start-up time, median of N runs under a private Xvfb, for brisquel and for a
// minimal Tk program measured in the same run:
//  - exec to the titled main window mapped;
//  - exec to the first event handled: the moment the window is mapped a
//    window-manager ping (_NET_WM_PING) is sent to it, and the time is taken
//    when its answer comes back. Tk answers a ping from its event loop, so this
//    is the moment the program first handles an event the user could send;
//  - exec to the end of the process after a close request (sent once the ping
//    is answered), for reference: it adds the program's own work at close.
//
//   startup_bench [runs] [other build of brisquel...]   (runs: default 20)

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
using testing_support::send_wm_protocol;
using testing_support::window_title;

int ignore(Display*, XErrorEvent*) { return 0; }

struct Times {
  double mapped = -1;    // exec to the titled window mapped
  double answered = -1;  // exec to the answer to a ping sent when it was mapped
  double closed = -1;    // exec to the end of the process, after a close request
};

// Asks the window `w` for the window manager's ping; Tk answers by sending the
// same message back to the root window. `serial` stands in for the time stamp
// and comes back with it.
void send_ping(Display* d, Window w, long serial) {
  send_wm_protocol(d, w, "_NET_WM_PING", serial, static_cast<long>(w));
}

bool is_ping_answer(Display* d, const XEvent& ev, long serial) {
  return ev.type == ClientMessage && ev.xclient.window == DefaultRootWindow(d) &&
         ev.xclient.message_type == XInternAtom(d, "WM_PROTOCOLS", False) &&
         ev.xclient.data.l[0] == static_cast<long>(XInternAtom(d, "_NET_WM_PING", False)) &&
         ev.xclient.data.l[1] == serial;
}

// One run: times from posix_spawn, in milliseconds.
Times one_run(Display* d, const std::string& exe, const std::string& title,
               const std::vector<std::string>& extra_env) {
  static long serial = 1000;
  ++serial;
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
  const auto since_start = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  // Mapped when a top-level window is mapped and carries the title, whichever
  // comes last (Tk maps the root before the program names it).
  Times t;
  Window mapped = 0;
  const auto deadline = start + std::chrono::seconds(30);
  while (Clock::now() < deadline && t.answered < 0) {
    while (XPending(d) && t.answered < 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (mapped) {
        if (is_ping_answer(d, ev, serial)) t.answered = since_start();
        continue;
      }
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
        t.mapped = since_start();
        mapped = w;
        send_ping(d, w, serial);
      }
    }
    if (t.answered < 0) usleep(200);
  }
  if (mapped) send_close_request(d, mapped);
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (mapped) t.closed = since_start();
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
  // Further arguments: other builds of the program (an older one, say), timed
  // in the same runs, one after the other, for a head-to-head comparison.
  std::vector<std::string> exes{BRISQUEL_EXE};
  for (int i = 2; i < argc; ++i) exes.emplace_back(argv[i]);
  testing_support::Xvfb xvfb;
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  Display* d = XOpenDisplay(xvfb.display().c_str());
  if (!d) return 2;
  XSetErrorHandler(ignore);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);

  testing_support::TempDir appdata;
  const std::vector<std::string> env{"APPDATA=" + appdata.path()};
  // One warm-up of each, so all start from a warm file cache.
  one_run(d, MIN_TK_EXE, "MinTk", env);
  for (const auto& exe : exes) one_run(d, exe, "Brisquel", env);
  struct Series {
    std::vector<double> map, answer, close;
    void add(const Times& t) {
      map.push_back(t.mapped);
      answer.push_back(t.answered);
      close.push_back(t.closed);
    }
  };
  Series ref;
  std::vector<Series> app(exes.size());
  auto complete = [](const Times& t) { return t.mapped >= 0 && t.answered >= 0 && t.closed >= 0; };
  for (int i = 0; i < runs; ++i) {
    const Times r = one_run(d, MIN_TK_EXE, "MinTk", env);
    if (!complete(r)) {
      std::fprintf(stderr, "a window never appeared, never answered or a program did not close\n");
      return 1;
    }
    ref.add(r);
    for (size_t k = 0; k < exes.size(); ++k) {
      const Times a = one_run(d, exes[k], "Brisquel", env);
      if (!complete(a)) {
        std::fprintf(stderr, "a window never appeared, never answered or a program did not close\n");
        return 1;
      }
      app[k].add(a);
    }
  }
  const double rm = median(ref.map), ra = median(ref.answer), rc = median(ref.close);
  for (size_t k = 0; k < exes.size(); ++k) {
    const double am = median(app[k].map), aa = median(app[k].answer), ac = median(app[k].close);
    if (k == 0)
      std::printf("start-up, median of %d runs (minimal Tk program / brisquel / ratio):\n", runs);
    else
      std::printf("the same runs, %s (minimal Tk program / it / ratio):\n", exes[k].c_str());
    std::printf("  exec to titled window mapped:           %8.2f ms  %8.2f ms  %5.2f\n", rm, am, am / rm);
    std::printf("  exec to first event handled (target < 1.5):\n");
    std::printf("                                          %8.2f ms  %8.2f ms  %5.2f\n", ra, aa, aa / ra);
    std::printf("  exec to exit after a close request (includes the work done at close):\n");
    std::printf("                                          %8.2f ms  %8.2f ms  %5.2f\n", rc, ac, ac / rc);
  }
  XCloseDisplay(d);
  return 0;
}
