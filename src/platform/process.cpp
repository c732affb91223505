#include "platform/process.h"

#include "platform/paths.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {

pid_t spawn_detached(const std::vector<std::string>& argv, std::string* error) {
  if (argv.empty() || argv.front().empty()) {
    if (error) *error = "no program to start";
    return -1;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own, no blocked signals, and SIGPIPE back to its default
  // in case this process ignores it.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = "cannot start \"" + argv.front() + "\": " + std::generic_category().message(rc);
    return -1;
  }
  // Collect the child's exit status whenever it ends, so it never lingers as a zombie.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child still runs; it is reaped when this process ends.
  }
  return pid;
}

pid_t spawn_self(const std::vector<std::string>& args, std::string* error) {
  std::string exe = executable_path();
  if (exe.empty()) exe = "/proc/self/exe";
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(std::move(exe));
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_detached(argv, error);
}

bool open_with_default_app(const std::string& url_or_path, std::string* error) {
  if (url_or_path.empty()) {
    if (error) *error = "nothing to open";
    return false;
  }
  // A path starting with '-' would be read as an option.
  const std::string target = url_or_path.front() == '-' ? "./" + url_or_path : url_or_path;
  return spawn_detached({"xdg-open", target}, error) > 0;
}

}  // namespace platform
