/*
 * Runs a copy of the program as a child process and watches it through a separate X connection.
 * The constructor fills the install folder, start builds the environment and spawns, and the wait
 * functions poll the child and the window tree. pid_ ties them together: it is positive only while
 * there is a child to reap, and goes back to -1 once waitpid has collected it. The free functions
 * for finding and messaging windows work on any open display.
 */
#include "support/app_runner.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {
namespace fs = std::filesystem;

std::string window_title(Display* dpy, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(dpy, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

namespace {
// Depth-first search that checks titles at depths 0 to 4, since a window manager may put the
// program's window inside frames of its own. A window with the right title that is not viewable
// does not count, but its children are still searched.
Window search(Display* dpy, Window w, const std::string& title, int depth) {
  if (window_title(dpy, w) == title) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) return w;
  }
  if (depth > 3) return 0;
  Window root_ret, parent_ret, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(dpy, w, &root_ret, &parent_ret, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = search(dpy, children[i], title, depth + 1);
    if (children) XFree(children);
  }
  return found;
}

// Xlib's default handler ends the process on an error, and a window can vanish between being
// listed and being queried.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }
}  // namespace

Window find_window(Display* dpy, const std::string& title) {
  auto old = XSetErrorHandler(ignore_x_errors);
  Window w = search(dpy, DefaultRootWindow(dpy), title, 0);
  // Errors arrive asynchronously; the sync brings in those still on their way before the old
  // handler is back in place.
  XSync(dpy, False);
  XSetErrorHandler(old);
  return w;
}

void send_wm_protocol(Display* dpy, Window w, const char* protocol, long data1, long data2) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, protocol, False));
  // With format 32 Xlib takes the data as longs, even where a long has 64 bits. The meaning of
  // data1 and data2 depends on the protocol; for a close request data1 is the timestamp.
  ev.xclient.data.l[1] = data1;
  ev.xclient.data.l[2] = data2;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
}

void send_close_request(Display* dpy, Window w) { send_wm_protocol(dpy, w, "WM_DELETE_WINDOW", CurrentTime); }

AppRun::AppRun(const std::string& exe) {
  const fs::path src(exe);
  exe_name_ = src.filename().string();
  fs::copy_file(src, fs::path(install_.path()) / exe_name_);
  const fs::path res = src.parent_path() / "resources";
  if (fs::exists(res))
    fs::copy(res, fs::path(install_.path()) / "resources", fs::copy_options::recursive);
}

// A child that was already reaped has pid_ at -1, so a process id the system may have reused is
// not killed here.
AppRun::~AppRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (dpy_) XCloseDisplay(dpy_);
}

std::string AppRun::installed_exe() const { return install_.path() + "/" + exe_name_; }

void AppRun::start(const AppOptions& o) {
  // Later assignments win: the inherited variables, then the fixed ones, then o.env, which can
  // therefore replace even APPDATA.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Dropped so that an empty o.display really means no DISPLAY, whatever the test itself runs
  // under.
  env.erase("DISPLAY");
  env.erase("BRISQUEL_FAULT");
  env.erase("BRISQUEL_CRASH_DIR");
  env["APPDATA"] = appdata_.path();
  // The start-up update check asks a closed port on this machine, never the network.
  env["BRISQUEL_UPDATE_ENDPOINT"] = "https://127.0.0.1:1/check";
  if (!o.display.empty()) env["DISPLAY"] = o.display;
  for (const auto& [k, v] : o.env) env[k] = v;
  std::vector<std::string> kvs;
  for (const auto& [k, v] : env) kvs.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp points into the strings of kvs, so kvs must stay unchanged until the spawn; the branch
  // below rebuilds both.
  for (auto& s : kvs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{installed_exe()};
  // Only the presence of the variable counts, and the child does not get to see it. setpriv
  // switches user and group and then execs the program, so pid_ is still the program's own id.
  if (o.env.count("BQ_RUN_AS_NOBODY")) {
    env.erase("BQ_RUN_AS_NOBODY");
    kvs.clear();
    for (const auto& [k, v] : env) kvs.push_back(k + "=" + v);
    envp.clear();
    for (auto& s : kvs) envp.push_back(s.data());
    envp.push_back(nullptr);
    args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", installed_exe()};
  }
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string wd = o.working_dir.empty() ? install_.path() : o.working_dir;
  posix_spawn_file_actions_addchdir_np(&fa, wd.c_str());
  const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) throw std::runtime_error(std::string("cannot start brisquel: ") + std::strerror(rc));
  if (!o.display.empty()) dpy_ = XOpenDisplay(o.display.c_str());
}

Window AppRun::wait_for_window(const std::string& title, int timeout_ms) {
  if (!dpy_) return 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (Window w = find_window(dpy_, title)) return w;
    int status;
    // The status can be collected only once, so it is kept in exit_status_ for a later wait_exit.
    // A death by signal becomes 128 plus its number: SIGSEGV (11) gives 139.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {  // died before showing anything
      pid_ = -1;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

void AppRun::close_window(Window w) { send_close_request(dpy_, w); }

std::optional<int> AppRun::wait_exit(int timeout_ms) {
  if (pid_ < 0) return exit_status_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The kill is followed by a blocking waitpid so that no zombie is left, and by pid_ = -1 so that
  // the destructor leaves it alone.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return std::nullopt;
}

}  // namespace testing_support
