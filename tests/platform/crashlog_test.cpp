/*
 * Checks the crash log first from inside the test process, by calling the logging functions and
 * comparing the file they write, and then from forked children that are made to die. Tests that
 * write a log point BRISQUEL_CRASH_DIR at a temporary folder of their own, so the file holds only
 * what that test caused. Fatal cases need a child because they end the whole process; the parent
 * waits for it, then examines the signal and the log it left. The standard streams are tested the
 * same way, since redirecting them would affect the later tests.
 */
#include "platform/crashlog.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "support/test_env.h"
#include "support/xvfb.h"

// Outside the unnamed namespace, so that they are exported and a backtrace
// names them; never cloned for a constant argument (an optimised build would
// otherwise call a local copy that has no exported name).
__attribute__((noinline, noclone)) void brisquel_test_throws_deep_inside(int levels) {
  // Level 0 throws, so a call with n levels has n + 1 frames of this function on the stack at the
  // throw.
  if (levels > 0) {
    brisquel_test_throws_deep_inside(levels - 1);
    asm volatile("" ::: "memory");  // not a tail call: every level keeps its frame
    return;
  }
  throw std::runtime_error("thrown deep inside");
}

// The range check of at() fails on an empty vector, and the exception is thrown by a helper inside
// the C++ library, so the innermost frame does not belong to this program.
__attribute__((noinline)) void brisquel_test_asks_the_library_for_too_much() {
  std::vector<int> none;
  (void)none.at(3);
  asm volatile("" ::: "memory");
}

namespace {

using testing_support::read_all;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_all;

// Matches local times with six fraction digits, such as 2001-02-03T04:05:06.000007.
const std::regex kStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6})");

// Blanks the one part that differs from run to run, so that whole logs can be compared as fixed
// text.
std::string without_stamps(const std::string& log) { return std::regex_replace(log, kStamp, "<time>"); }

// The search resumes one byte after each hit, so overlapping hits count too: "aa" is found twice
// in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST(CrashLog, AppendsEntriesAfterWhatIsThere) {
  TempDir tmp;
  ScopedEnv dir("BRISQUEL_CRASH_DIR", tmp.path().c_str());
  const std::string log = tmp / "brisquel-crash.log";
  EXPECT_EQ(platform::crash_log_dir(), tmp.path());
  EXPECT_EQ(platform::crash_log_path(), log);
  // Text already in the file shows that both reports are appended and that the file is not
  // truncated when it is opened.
  write_all(log, "from an earlier run\n");

  EXPECT_EQ(platform::log_crash("std::runtime_error", "first", ""), log);
  // This backtrace has no final line break, yet the exception must still start on its own line.
  // The first call passes an empty backtrace, for which the heading is left out as well.
  EXPECT_EQ(platform::log_crash("std::invalid_argument", "naïve «名前» \xF0\x9F\x98\x80", "  #0 frame a\n  #1 frame b"),
            log);

  EXPECT_EQ(without_stamps(read_all(log)),
            "from an earlier run\n"
            "===== Brisquel crash <time> =====\n"
            "std::runtime_error: first\n"
            "===== end of report =====\n"
            "===== Brisquel crash <time> =====\n"
            "Backtrace (most recent call first):\n"
            "  #0 frame a\n"
            "  #1 frame b\n"
            "std::invalid_argument: naïve «名前» \xF0\x9F\x98\x80\n"
            "===== end of report =====\n");
}

TEST(CrashLog, CurrentExceptionIsDescribedWithBacktrace) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string final_lines;
  } cases[] = {
      {"std exception", [] { throw std::runtime_error("disk ü full"); }, "std::runtime_error: disk ü full\n"},
      {"nested, earliest first",
       [] {
         // The inner exception is still being handled when the outer one is thrown, so it is
         // attached to it. The log prints the chain from the inside out.
         try {
           throw std::out_of_range("inner");
         } catch (...) {
           std::throw_with_nested(std::logic_error("outer"));
         }
       },
       "std::out_of_range: inner\n"
       "\nThe above exception was the direct cause of the following exception:\n\n"
       "std::logic_error: outer\n"},
      {"not a std exception", [] { throw 42; }, "int\n"},
      {"C string", [] { throw "plain text"; }, "const char*: plain text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    ScopedEnv dir("BRISQUEL_CRASH_DIR", tmp.path().c_str());
    std::string written;
    try {
      c.raise();
    } catch (...) {
      // Must be called inside the handler: outside it there is no current exception to describe.
      written = platform::log_current_exception();
    }
    ASSERT_EQ(written, tmp / "brisquel-crash.log");
    const std::string log = without_stamps(read_all(written));
    // rfind with position 0 can only match at the start, so this is a starts-with test that also
    // demands a frame #0.
    EXPECT_EQ(log.rfind("===== Brisquel crash <time> =====\nBacktrace (most recent call first):\n  #0 ", 0), 0u) << log;
    const std::string tail = c.final_lines + "===== end of report =====\n";
    // Without this guard the subtraction below would wrap around for a log shorter than the
    // expected tail.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
    EXPECT_EQ(count(log, "===== Brisquel crash"), 1u);
  }
}

// The frames that threw are gone when a handler logs the exception: the log
// shows the stack noted when it was thrown.
TEST(CrashLog, TheBacktraceIsTheStackWhereTheExceptionWasThrown) {
  // Runs one throw with a fresh folder and returns the log's text. The text is read before the
  // temporary folder is removed on return; an empty result means that nothing was written.
  const auto logged = [](const std::function<void()>& raise) {
    TempDir tmp;
    ScopedEnv dir("BRISQUEL_CRASH_DIR", tmp.path().c_str());
    std::string written;
    try {
      raise();
    } catch (...) {
      written = platform::log_current_exception();
    }
    return written.empty() ? std::string() : read_all(written);
  };
  const std::string heading = "Backtrace (most recent call first):\n";
  // Cuts out the line right after the heading, or gives an empty string when the log has no
  // backtrace.
  const auto first_frame = [&](const std::string& log) {
    const size_t at = log.find(heading);
    if (at == std::string::npos) return std::string();
    const size_t from = at + heading.size();
    return log.substr(from, log.find('\n', from) - from);
  };

  // The levels that called down to the throw are all there (the throwing
  // level itself may sit in a part of the function that has no exported name).
  std::string log = logged([] { brisquel_test_throws_deep_inside(3); });
  EXPECT_NE(first_frame(log).find("#0 "), std::string::npos) << log;
  // The calls are levels 3, 2, 1 and 0; three names remain even when the throwing level shows
  // none.
  EXPECT_GE(count(log, "brisquel_test_throws_deep_inside"), 3u) << log;
  EXPECT_NE(log.find("std::runtime_error: thrown deep inside\n"), std::string::npos) << log;

  // Thrown inside the C++ library: the stack starts there.
  log = logged([] { brisquel_test_asks_the_library_for_too_much(); });
  EXPECT_NE(first_frame(log).find("libstdc++"), std::string::npos) << log;
  EXPECT_NE(log.find("std::out_of_range: "), std::string::npos) << log;

  // A chain: the stack of the earliest error, which is the one that says why.
  log = logged([] {
    try {
      brisquel_test_throws_deep_inside(1);
    } catch (...) {
      std::throw_with_nested(std::logic_error("outer"));
    }
  });
  // The outer error is thrown after that function has been unwound, so its name can only come from
  // the stack of the inner throw.
  EXPECT_GE(count(log, "brisquel_test_throws_deep_inside"), 1u) << log;
  EXPECT_EQ(count(log, "===== Brisquel crash"), 1u);

  // Thrown on another thread and caught here: no stack of its throw was noted
  // on this thread, so the log shows where it was caught.
  std::exception_ptr elsewhere;
  // The join ends the other thread before the pointer is read here, and the exception_ptr keeps
  // the exception alive beyond that thread.
  std::thread([&] {
    try {
      brisquel_test_throws_deep_inside(0);
    } catch (...) {
      elsewhere = std::current_exception();
    }
  }).join();
  log = logged([&] { std::rethrow_exception(elsewhere); });
  EXPECT_EQ(log.find("brisquel_test_throws_deep_inside"), std::string::npos) << log;
  EXPECT_NE(first_frame(log), "") << log;
  EXPECT_NE(log.find("std::runtime_error: thrown deep inside\n"), std::string::npos) << log;
}

TEST(CrashLog, DescribesTheExceptionBeingHandled) {
  // Outside a handler there is nothing to describe, which shows as an empty kind and not as a
  // failure.
  EXPECT_EQ(platform::describe_current_exception().kind, "");
  try {
    throw std::length_error("too long");
  } catch (...) {
    const platform::ExceptionInfo info = platform::describe_current_exception();
    EXPECT_EQ(info.kind, "std::length_error");
    EXPECT_EQ(info.message, "too long");
  }
}

TEST(CrashLog, FallsBackToTheAppDataFolderAndNeverThrows) {
  TempDir tmp;
  write_all(tmp / "file", "x");
  // The chosen folder lies below a plain file, so it cannot be opened.
  ScopedEnv dir("BRISQUEL_CRASH_DIR", (tmp / "file/logs").c_str());
  {
    // Nothing has made this folder yet, so logging to the fallback has to create it along with its
    // Brisquel subfolder.
    ScopedEnv appdata("APPDATA", (tmp / "appdata").c_str());
    const std::string fallback = tmp / "appdata/Brisquel/brisquel-crash.log";
    EXPECT_EQ(platform::log_crash("E", "to the fallback", ""), fallback);
    EXPECT_NE(read_all(fallback).find("E: to the fallback\n"), std::string::npos);
  }
  {
    ScopedEnv appdata("APPDATA", (tmp / "file").c_str());
    // The starting value proves that the empty path comes from the call and is not just an
    // untouched variable.
    std::string written = "unset";
    EXPECT_NO_THROW(written = platform::log_crash("E", "lost", "  #0 x\n"));
    EXPECT_EQ(written, "");
    try {
      throw std::runtime_error("lost too");
    } catch (...) {
      EXPECT_NO_THROW(written = platform::log_current_exception());
    }
    EXPECT_EQ(written, "");
  }
  EXPECT_EQ(read_all(tmp / "file"), "x");
}

// ---- fatal failures in a child process ----------------------------------------

volatile std::uintptr_t g_zero = 0;

// Each call holds a buffer of 1024 bytes. The asm statements take its address before and after the
// inner call, so the compiler can neither drop it nor turn the recursion into a loop. A depth of 1
// << 30 would need at least 1 TiB of stack.
__attribute__((noinline)) int overflow(int n) {
  char frame[1024];
  frame[0] = static_cast<char>(n);
  asm volatile("" : : "r"(frame) : "memory");
  const int r = n > 0 ? overflow(n - 1) : 0;
  asm volatile("" : : "r"(frame) : "memory");
  return r + frame[0];
}

__attribute__((noinline)) void throw_runtime_error() { throw std::runtime_error("unhandled ü"); }
// An exception that leaves a noexcept function calls std::terminate while it is still current, so
// the terminate handler can describe it.
void escape_noexcept() noexcept { throw_runtime_error(); }

// The signal stays 0 when the child was not killed by one.
struct Child {
  int signal = 0;
  std::string log;
};

// Forks, runs the action in the child with the crash handlers installed, and returns how the child
// died and what it logged. The environment and the handlers change in the child only. An action
// that returns ends in _exit(0), which skips the test framework's cleanup and leaves the signal at
// 0.
Child crash_in_child(const std::string& dir, const std::function<void()>& action) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Deliberate crashes should leave no core files behind.
    struct rlimit no_core {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setenv("BRISQUEL_CRASH_DIR", dir.c_str(), 1);
    platform::install_crash_handlers();
    action();
    ::_exit(0);
  }
  Child out;
  int status = 0;
  // The check of pid comes first because waitpid(-1) after a failed fork would wait for any child.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  out.log = read_all(dir + "/brisquel-crash.log");
  return out;
}

TEST(CrashHandlers, OneFailureWritesExactlyOneEntryWithABacktrace) {
  struct Case {
    const char* name;
    std::function<void()> action;
    int signal;
    // Searched for anywhere in the log, so it may be just the start of a line: the address of a
    // stack overflow is not known beforehand and is left open.
    std::string final_line;
  } cases[] = {
      {"null pointer", [] { *reinterpret_cast<volatile int*>(g_zero) = 1; }, SIGSEGV,
       "Signal: SIGSEGV (invalid memory access) at address 0x0\n"},
      {"stack overflow", [] { overflow(1 << 30); }, SIGSEGV, "Signal: SIGSEGV (invalid memory access) at address 0x"},
      {"terminate with an exception in flight", [] { escape_noexcept(); }, SIGABRT,
       "std::runtime_error: unhandled ü\n"},
      {"terminate without an exception", [] { std::terminate(); }, SIGABRT,
       "std::terminate: called without an active exception\n"},
      {"abort", [] { std::abort(); }, SIGABRT, "Signal: SIGABRT (aborted)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const Child child = crash_in_child(tmp.path(), c.action);
    EXPECT_EQ(child.signal, c.signal);
    const std::string& log = child.log;
    // A failure can pass through two handlers, as when terminate goes on to abort, and must still
    // give a single report.
    EXPECT_EQ(count(log, "===== Brisquel crash "), 1u) << log;
    EXPECT_EQ(count(log, "===== end of report =====\n"), 1u) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^===== Brisquel crash \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6} =====\n)")))
        << log;
    // The heading, at least one frame, then the final line.
    const size_t heading = log.find("Backtrace (most recent call first):\n");
    const size_t last = log.find(c.final_line);
    ASSERT_NE(heading, std::string::npos) << log;
    ASSERT_NE(last, std::string::npos) << log;
    const size_t first_frame = heading + std::string("Backtrace (most recent call first):\n").size();
    EXPECT_GT(last, first_frame + 2) << log;
    EXPECT_NE(log.substr(first_frame, log.find('\n', first_frame) - first_frame), "") << log;
    // The end marker is 26 bytes long with its line break, so this position means that nothing
    // follows it.
    EXPECT_EQ(log.find("===== end of report =====\n", last), log.size() - 26) << log;
  }
}

TEST(StdStreams, GoToFreshFilesInTheLogFolder) {
  TempDir tmp;
  // The old text must be gone afterwards: unlike the crash log, these files start anew.
  write_all(tmp / "platform_tests.out.txt", "left from the last start\n");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("BRISQUEL_CRASH_DIR", tmp.path().c_str(), 1);
    // The child cannot report to the test framework of the parent, so it passes its verdict on as
    // the exit status.
    const std::string used = platform::redirect_std_streams();
    std::printf("out ü\n");      // line-buffered: on disk before _exit
    std::fprintf(stderr, "err");  // unbuffered
    ::_exit(used == tmp.path() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_all(tmp / "platform_tests.out.txt"), "out ü\n");
  EXPECT_EQ(read_all(tmp / "platform_tests.err.txt"), "err");
}

}  // namespace
