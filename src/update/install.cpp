/*
 * Takes a downloaded file, unpacks it if it is a zip, picks a way to install the outcome and
 * carries that out. Processes, session saving and the exit go through the callbacks of InstallEnv,
 * and their order is the core of the code: save, then start, then quit. A failure on the way
 * throws before the quit, so the running program stays alive. Replacing the executable is left to
 * a generated shell script that outlives this process.
 */
#include "update/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "update/config.h"
#include "update/files.h"

namespace update {
namespace {

bool has_zip_extension(const std::string& path) {
  const std::string name = platform::base_name(path);
  // Without this check the unsigned subtraction below would wrap for a short name and substr would
  // throw.
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".zip";
}

// A downloaded program has no execute bit yet: give it to its owner.
void make_user_executable(const std::string& path) {
  struct stat st {};
  // Masking with 0777 drops set-user-ID and similar bits; 0644, for example, becomes 0744.
  if (::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IXUSR))
    ::chmod(path.c_str(), (st.st_mode & 0777) | S_IXUSR);
}

void start(const InstallEnv& env, const std::vector<std::string>& argv) {
  std::string error;
  if (env.spawn(argv, &error) <= 0) throw std::runtime_error(error.empty() ? "cannot start " + argv.front() : error);
}

// The checks come before save_session and the start, so a swap that cannot work is reported while
// nothing has been launched.
void write_relaunch_script(const std::string& new_program, const InstallEnv& env) {
  if (env.executable.empty()) throw std::runtime_error("the running program's file is not known");
  const std::string exe_dir = platform::dir_name(env.executable);
  // The swap renames a file into this folder; without write access the new
  // program would never arrive and every start would offer the update again.
  if (::access(exe_dir.c_str(), W_OK) != 0)
    throw std::runtime_error("the program's folder \"" + exe_dir +
                             "\" is not writable, so the update cannot replace the program");
  std::error_code ec;
  platform::create_directories(env.updates_dir, ec);
  const std::string script = platform::join_path(env.updates_dir, kRelaunchScriptName);
  struct stat st {};
  // A missing script or a regular file from an earlier update is fine; a folder or link under that
  // name is not replaced.
  if (::lstat(script.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw std::runtime_error("\"" + script + "\" is in the way of the relaunch script");
  env.save_session();
  platform::write_file_atomic(script, relaunch_script_text(new_program, env.executable, env.pid));
  // The script is passed to sh as an argument, so it needs no execute bit. It starts by waiting
  // for env.pid, which is why it can be launched while this process still runs.
  start(env, {"/bin/sh", script});
  env.quit();
}

}  // namespace

InstallEnv InstallEnv::from_process() {
  InstallEnv env;
  env.updates_dir = UPDATES_DIR();
  env.executable = platform::executable_path();
  env.frozen = platform::is_frozen();
  env.pid = ::getpid();
  env.spawn = [](const std::vector<std::string>& argv, std::string* error) {
    return platform::spawn_detached(argv, error);
  };
  env.open = [](const std::string& path, std::string* error) { return platform::open_with_default_app(path, error); };
  // Does nothing by default; a caller with a session to keep must put its own function here.
  env.save_session = [] {};
  env.quit = [] {
    // _exit skips the C library's own flushing, so buffered stdio output would be lost without
    // this.
    std::fflush(nullptr);
    ::_exit(0);
  };
  return env;
}

InstallKind choose_install_kind(const std::string& path, bool frozen) {
  // Content is tested before the name: a text file called "setup.txt" is opened, not run as an
  // installer.
  if (!is_program_file(path)) return InstallKind::open_with_default;
  if (looks_like_installer(path)) return InstallKind::installer;
  return frozen ? InstallKind::relaunch : InstallKind::start_program;
}

InstallKind install_downloaded_update(const std::string& downloaded, const InstallEnv& env) {
  std::string path = downloaded;
  if (has_zip_extension(path)) {
    const std::string folder = platform::join_path(env.updates_dir, kExtractFolderName);
    // Leftovers of an earlier archive must go first, or find_exe_in_dir could pick an old program.
    remove_tree(folder);
    std::error_code ec;
    if (!platform::create_directories(folder, ec))
      throw std::runtime_error("the folder \"" + folder + "\" cannot be created: " + ec.message());
    extract_zip(path, folder, env.limits);
    // With no program inside, `path` still names the archive, and that is what gets classified
    // below.
    if (std::string exe = find_exe_in_dir(folder); !exe.empty()) path = std::move(exe);
  }

  const InstallKind kind = choose_install_kind(path, env.frozen);
  switch (kind) {
    case InstallKind::open_with_default: {
      std::string error;
      if (!env.open(path, &error)) throw std::runtime_error(error);
      break;
    }
    case InstallKind::installer: {
      make_user_executable(path);
      // Saving comes before the start, so a save that throws leaves no installer running.
      env.save_session();
      std::vector<std::string> argv{path};
      argv.insert(argv.end(), std::begin(kInstallerSwitches), std::end(kInstallerSwitches));
      start(env, argv);
      env.quit();
      break;
    }
    case InstallKind::relaunch:
      write_relaunch_script(path, env);
      break;
    case InstallKind::start_program:
      make_user_executable(path);
      start(env, {path});
      break;
  }
  return kind;
}

// A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote added
// and the string reopened: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string relaunch_script_text(const std::string& new_program, const std::string& executable, pid_t pid) {
  std::string s;
  s += "#!/bin/sh\n";
  s += "# Written by Brisquel to finish an update: once the running program has\n";
  s += "# ended, the new program takes the place of the old one and is started.\n";
  s += "new=" + shell_quote(new_program) + "\n";
  s += "exe=" + shell_quote(executable) + "\n";
  s += "pid=" + std::to_string(pid) + "\n";
  s += "i=0\n";
  // Signal 0 delivers nothing and only tests whether the process exists.
  s += "while kill -0 \"$pid\" 2>/dev/null; do\n";
  s += "  i=$((i + 1))\n";
  // 600 rounds of 0.1 s make the 60 s limit; after that the script gives up with the old program
  // untouched.
  s += "  [ \"$i\" -gt 600 ] && exit 1\n";
  s += "  sleep 0.1\n";
  s += "done\n";
  // The temporary file sits beside the executable so that mv is a rename within one folder: the
  // old file stays complete until the new one replaces it.
  s += "tmp=$(mktemp \"$exe.new.XXXXXX\") || exit 1\n";
  s += "if cp -- \"$new\" \"$tmp\" && chmod 755 \"$tmp\" && mv -f -- \"$tmp\" \"$exe\"; then\n";
  s += "  exec \"$exe\"\n";
  s += "fi\n";
  s += "rm -f -- \"$tmp\"\n";
  s += "exit 1\n";
  return s;
}

}  // namespace update
