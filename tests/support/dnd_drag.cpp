/*
 * Performs real drag and drop between X clients. A DragSource runs a Tcl script that shows a
 * window offering the given paths; drag_to moves the pointer from that window to the target with
 * xdotool, then waits for the report file the script leaves and parses it into a DragOutcome.
 * ScriptProcess owns the child process and its output file, while the window helpers poll the
 * display for titles and positions. The source window has to be up before a drag, which the
 * constructor sees to.
 */
#include "support/dnd_drag.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/app_runner.h"

extern char** environ;

namespace testing_support {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Going through a map replaces inherited DISPLAY and LC_ALL values instead of adding a second
// entry of the same name.
std::vector<std::string> environment_for(const std::string& display) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["DISPLAY"] = display;
  // Tcl decodes argv with the locale's encoding; paths are UTF-8.
  env["LC_ALL"] = "C.UTF-8";
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Starts argv[0] (looked up in PATH) with output to `log` (or /dev/null).
pid_t spawn(const std::vector<std::string>& args, const std::string& display,
            const std::string& log) {
  // argv needs writable char pointers, so they point into this copy, which lives until the spawn
  // has returned.
  std::vector<std::string> args_copy = args;
  std::vector<char*> argv;
  for (auto& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment_for(display);
  std::vector<char*> envp;
  for (auto& kv : env) envp.push_back(kv.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string out = log.empty() ? "/dev/null" : log;
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The actions run in order: descriptor 1 must already be the log when it is duplicated to 2, so
  // that both streams end up in the same file.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  return pid;
}

// Turns milliseconds into the decimal seconds "sleep" takes. The padding to three digits matters:
// 30 becomes "0.030", where an unpadded "0.30" would be ten times as long.
std::string seconds(int ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%03d", ms / 1000, ms % 1000);
  return buf;
}

}  // namespace

std::string dnd_support_dir() {
  // CMake hands the compiler absolute source paths.
  return fs::path(__FILE__).parent_path().string();
}

// ---------------------------------------------------------------- processes

ScriptProcess::ScriptProcess(const std::string& display, const std::string& script,
                             const std::vector<std::string>& args) {
  std::vector<std::string> argv{"tclsh8.6", script};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, display, dir_ / "output.txt");
}

ScriptProcess::~ScriptProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Looks at least once, even with a time-out of 0. Unlike AppRun::wait_exit it leaves the process
// running on time-out, and it remembers the status, so that repeated calls after the end give the
// same answer.
std::optional<int> ScriptProcess::wait_exit(int timeout_ms) {
  if (pid_ < 0) return status_;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < end);
  return std::nullopt;
}

// Not a pure query: it reaps a process that has ended. For one still alive it takes about 20 ms,
// the one sleep in wait_exit.
bool ScriptProcess::running() { return !wait_exit(0).has_value(); }

std::string ScriptProcess::output() const { return read_all(dir_ / "output.txt"); }

// ---------------------------------------------------------------- windows

std::optional<Rect> window_rect(Display* dpy, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the window's origin is translated to root coordinates, the ones the pointer is moved in.
  if (!XTranslateCoordinates(dpy, w, a.root, 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect{x, y, a.width, a.height};
}

// Checks before it looks at the clock, so a time-out of 0 still makes one search.
Window wait_for_titled_window(Display* dpy, const std::string& title, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    if (Window w = find_window(dpy, title)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < end);
  return 0;
}

// ---------------------------------------------------------------- the drag

void xdotool_drag(const std::string& display, int from_x, int from_y, int to_x, int to_y) {
  // One xdotool run with its own pauses: each motion reaches the source, which
  // turns it into XdndPosition and waits for the target's XdndStatus.
  std::vector<std::string> a{"xdotool"};
  auto move = [&](int x, int y, int pause_ms) {
    a.insert(a.end(), {"mousemove", std::to_string(x), std::to_string(y), "sleep", seconds(pause_ms)});
  };
  move(from_x, from_y, 150);
  a.insert(a.end(), {"mousedown", "1", "sleep", "0.150"});
  // tkdnd starts the drag once the pointer has moved more than 3 pixels with
  // the button down, still inside the source.
  for (int d : {2, 5, 8, 12}) move(from_x + d, from_y + d, 60);
  // Where the four small moves above left the pointer; starting the path elsewhere would make it
  // jump.
  const int sx = from_x + 12, sy = from_y + 12;
  const double dist = std::hypot(to_x - sx, to_y - sy);
  // About one motion per 20 pixels, and at least 4: a distance of 500 gives 25 steps of 30 ms, a
  // distance of 50 gives 4 instead of 2. The last step lands exactly on the target, because i
  // equals steps there.
  const int steps = std::max(4, static_cast<int>(dist / 20));
  for (int i = 1; i <= steps; ++i)
    move(sx + (to_x - sx) * i / steps, sy + (to_y - sy) * i / steps, 30);
  // Hover: the source repeats XdndPosition every 200 ms until the target has
  // answered; release only after several answers could have come back.
  for (int i = 0; i < 8; ++i) move(to_x + (i % 2), to_y, 120);
  // The hover above shifts by one pixel each time, so that every move is a real motion, and lasts
  // about a second (8 times 120 ms). It ends on i = 7, so the button is released at to_x + 1.
  a.insert(a.end(), {"mouseup", "1"});

  const pid_t pid = spawn(a, display, "");
  // Blocks until xdotool has played the whole sequence, so on return the button is up again.
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("xdotool failed");
}

DragSource::DragSource(const std::string& display, const std::vector<std::string>& paths,
                       const DragSourceOptions& o)
    : display_(display) {
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) throw std::runtime_error("cannot open display " + display);
  std::ostringstream geometry;
  geometry << o.width << 'x' << o.height << '+' << o.x << '+' << o.y;
  std::vector<std::string> args{"-title",  o.title,
                                "-geometry", geometry.str(),
                                "-encode", o.encode_uris ? "uri" : "none",
                                "-wire", o.uri_list_property ? "uri-list" : "utf8",
                                "-report", dir_ / "report.txt",
                                "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  process_.emplace(display, dnd_support_dir() + "/dnd_source.tcl", args);
  // Waiting here means that a finished constructor guarantees a source window that has been seen
  // on screen; drag_to relies on window_.
  window_ = wait_for_titled_window(dpy_, o.title, 30000);
  if (!window_)
    throw std::runtime_error("the drag source window did not appear: " + process_->output());
}

DragSource::~DragSource() {
  // Kills and reaps the script before the members are destroyed, among them the folder it writes
  // its report to.
  process_.reset();
  if (dpy_) XCloseDisplay(dpy_);
}

DragOutcome DragSource::drag_to(int x, int y) {
  const std::string report = dir_ / "report.txt";
  std::error_code ec;
  // The report's existence is the sign that a drag is over, so one left by an earlier drag would
  // end the wait below at once with old results.
  fs::remove(report, ec);
  // Asked afresh for each drag, since the window may have been moved since the last one.
  const std::optional<Rect> from = window_rect(dpy_, window_);
  if (!from) throw std::runtime_error("the drag source window is gone");
  xdotool_drag(display_, from->cx(), from->cy(), x, y);

  DragOutcome out;
  // After the drop the source waits for XdndFinished, up to tkdnd's own 10 s.
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end && !fs::exists(report) && process_->running())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Looked up again because the wait also ends when the source exits or time runs out. Without a
  // report the outcome goes back with reported not set, and no exception is thrown.
  if (!fs::exists(report)) return out;
  out.reported = true;
  out.report = read_all(report);
  std::istringstream lines(out.report);
  std::string key, value;
  // Reads pairs of words split by white space, so "accepted 1" sets accepted. Unknown keys are
  // skipped here but stay readable in out.report.
  while (lines >> key >> value) {
    if (key == "accepted") out.accepted = value == "1";
    if (key == "action") out.action = value;
    if (key == "finished") out.finished = value == "1";
  }
  return out;
}

DragOutcome DragSource::drag_to_window(const std::string& title) {
  const Window target = wait_for_titled_window(dpy_, title, 30000);
  if (!target) throw std::runtime_error("no window titled " + title);
  const std::optional<Rect> r = window_rect(dpy_, target);
  if (!r) throw std::runtime_error("the window titled " + title + " is gone");
  // The drop goes to whatever lies on top at this point, so the target must not be covered there.
  return drag_to(r->cx(), r->cy());
}

}  // namespace testing_support
