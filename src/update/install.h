#pragma once
// Installing a verified download. What happens depends on the file:
//  - a ".zip" archive is extracted into the "extracted" folder and the first
//    program file inside stands for it (the archive itself when there is none);
//  - a file that is not a program file (ELF) is opened with the default handler;
//  - a program whose name marks an installer is started with the installer
//    switches and the program ends;
//  - in a built program, the relaunch script swaps the new program in for the
//    running executable once this process has ended, then starts it;
//  - otherwise (a development run) the new program is started beside this one.
// Before the process ends, the session is saved as on a normal close.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "update/archive.h"

namespace update {

inline constexpr const char* kInstallerSwitches[] = {"--silent", "--no-prompt", "--relaunch"};

enum class InstallKind { open_with_default, installer, relaunch, start_program };

// What the installation needs of the running program. from_process() fills it
// with the real thing; tests replace the parts that start or end processes.
struct InstallEnv {
  std::string updates_dir;  // where "extracted" and "relaunch.sh" go
  std::string executable;   // the running program's file
  bool frozen = true;       // a built program (always, for a C++ build)
  pid_t pid = 0;            // the process the relaunch script waits for
  // Starts a detached process; returns its pid or -1 with a reason.
  std::function<pid_t(const std::vector<std::string>& argv, std::string* error)> spawn;
  // Opens a file with the desktop's default handler.
  std::function<bool(const std::string& path, std::string* error)> open;
  // Saves what a normal close saves; runs before the process ends. When it
  // throws, nothing is started and the error reaches the caller.
  std::function<void()> save_session;
  // Ends the process at once with status 0 (never returns in production).
  std::function<void()> quit;
  ExtractLimits limits;

  static InstallEnv from_process();
};

// The branch a file takes once any archive is resolved (no side effects).
InstallKind choose_install_kind(const std::string& path, bool frozen);

// Installs the file at `path`. Returns the branch taken when the program keeps
// running (open_with_default, start_program); the installer and relaunch
// branches end with env.quit(). Throws std::runtime_error with a readable
// message for every failure (archive unreadable, executable folder not
// writable, a process that cannot be started); nothing has ended then.
InstallKind install_downloaded_update(const std::string& path, const InstallEnv& env);

// `text` in single quotes for /bin/sh, taken literally whatever it holds.
std::string shell_quote(std::string_view text);

// The relaunch script: waits (at most 60 s) for process `pid` to end, copies
// `new_program` to a fresh temporary file beside `executable`, makes it
// executable, renames it over `executable` and starts it.
std::string relaunch_script_text(const std::string& new_program, const std::string& executable, pid_t pid);

}  // namespace update
