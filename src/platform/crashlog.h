#pragma once
// The crash log: one plain UTF-8 file, "brisquel-crash.log", to which every failure
// that nobody handled appends one entry. It is only ever appended to. An entry is
//
//   ===== Brisquel crash 2026-12-17T02:47:37.123456 =====
//   Backtrace (most recent call first):
//   <one line per frame>
//   <kind>: <message>
//   ===== end of report =====
//
// where the backtrace part is left out when there is none. Writing an entry never
// throws; when no file can be written the entry is lost quietly.

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kCrashLogName = "brisquel-crash.log";

// The folder for the crash log and the stdout/stderr logs:
//   $BRISQUEL_CRASH_DIR when set and non-empty (an override for tests and for
//   diagnosing a machine; the folder is used as given),
//   else the folder of the executable when it is writable,
//   else the application-data folder, created when missing.
std::string crash_log_dir();
// crash_log_dir() joined with kCrashLogName. Creates nothing else.
std::string crash_log_path();

// Appends one entry. `kind` and `message` make the final line; `backtrace_text`
// (one frame per line) is written under the backtrace heading when non-empty.
// When the file in crash_log_dir() cannot be opened, the application-data
// folder is tried. Returns the path actually written, or an empty text when the
// entry was lost. Never throws.
std::string log_crash(std::string_view kind, std::string_view message, std::string_view backtrace_text);

// What the exception being handled is: its demangled type and, for a
// std::exception, what(). Empty texts when no exception is being handled.
struct ExceptionInfo {
  std::string kind;
  std::string message;
};
ExceptionInfo describe_current_exception();

// For use inside a catch block (or a terminate handler): appends an entry for
// the exception being handled, with the backtrace at the point of this call.
// Exceptions nested with std::throw_with_nested are reported too, the earliest
// first. Returns the path written, or an empty text. Never throws.
std::string log_current_exception();

// The calling thread's stack, most recent call first, one "  #N ..." line per
// frame, C++ names demangled. `skip` drops that many frames above the caller.
std::string current_backtrace(int skip = 0);

// Installs, once per process:
//  - a std::terminate handler that logs the exception in flight (or that
//    terminate was called without one) and aborts;
//  - handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that write an entry
//    using only async-signal-safe calls, then let the signal kill the process as
//    it would have. They run on an alternate stack, so a stack overflow of the
//    installing thread is reported as well.
// One failure produces one entry: the abort that follows a logged terminate does
// not log again. The log path is fixed at installation.
void install_crash_handlers();

// Sends stdout and stderr to "<exe name>.out.txt" and "<exe name>.err.txt" in
// crash_log_dir() (falling back to the application-data folder), recreated at
// each start; stdout becomes line-buffered. Returns the folder used, or an
// empty text when the streams were left as they were. Never throws.
std::string redirect_std_streams();

}  // namespace platform
