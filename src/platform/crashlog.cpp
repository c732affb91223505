#include "platform/crashlog.h"

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/timefmt.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kOpening = "===== Brisquel crash ";
constexpr std::string_view kOpeningEnd = " =====\n";
constexpr std::string_view kClosing = "===== end of report =====\n";
constexpr std::string_view kBacktraceHeading = "Backtrace (most recent call first):\n";

std::string demangle(const char* name) {
  if (!name) return "unknown";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

// std::throw_with_nested wraps the thrown type; the log names the type the
// program threw.
std::string exception_kind(const char* mangled) {
  std::string kind = demangle(mangled);
  constexpr std::string_view wrapper = "std::_Nested_exception<";
  if (kind.rfind(wrapper, 0) == 0 && kind.back() == '>')
    kind = kind.substr(wrapper.size(), kind.size() - wrapper.size() - 1);
  return kind;
}

std::string final_line(std::string_view kind, std::string_view message) {
  std::string line(kind);
  if (!message.empty()) {
    line += ": ";
    line += message;
  }
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

int write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

int open_append(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// Appends a whole entry around `report` in one write. Returns the path written.
std::string append_entry(const std::string& report) {
  try {
    std::string entry;
    entry.reserve(report.size() + 128);
    entry += kOpening;
    entry += now_iso8601_local();
    entry += kOpeningEnd;
    entry += report;
    entry += kClosing;

    std::string path = crash_log_path();
    int fd = open_append(path);
    if (fd < 0) {
      const std::string folder = appdata_dir();
      std::error_code ec;
      create_directories(folder, ec);
      std::string fallback = join_path(folder, kCrashLogName);
      if (fallback != path) {
        path = std::move(fallback);
        fd = open_append(path);
      }
    }
    if (fd < 0) return {};
    const bool ok = write_all(fd, entry.data(), entry.size()) == 0;
    ::close(fd);
    return ok ? path : std::string();
  } catch (...) {
    return {};
  }
}

std::string backtrace_section(std::string_view backtrace_text) {
  if (backtrace_text.empty()) return {};
  std::string out(kBacktraceHeading);
  out += backtrace_text;
  if (out.back() != '\n') out += '\n';
  return out;
}

// One exception of a chain, with what identifies it as thrown: the address of
// the thrown object (when the handler can see it) and its type.
struct Caught {
  ExceptionInfo info;
  const void* object = nullptr;
  const std::type_info* type = nullptr;
};

void collect_chain(const std::exception_ptr& p, std::vector<Caught>& chain, int depth) {
  if (!p || depth > 32) return;
  const std::type_info* type = nullptr;
  try {
    std::rethrow_exception(p);
  } catch (...) {
    type = abi::__cxa_current_exception_type();
  }
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    chain.push_back({{exception_kind(typeid(e).name()), e.what()}, dynamic_cast<const void*>(&e), type});
    if (auto* nested = dynamic_cast<const std::nested_exception*>(&e); nested && nested->nested_ptr())
      collect_chain(nested->nested_ptr(), chain, depth + 1);
  } catch (const char* text) {
    chain.push_back({{"const char*", text ? text : ""}, nullptr, type});
  } catch (const std::string& text) {
    chain.push_back({{"std::string", text}, &text, type});
  } catch (...) {
    chain.push_back({{type ? exception_kind(type->name()) : std::string("unknown exception"), ""}, nullptr, type});
  }
}

// ---- the stack where an exception was thrown -------------------------------
// Where the toolchain allows it, every throw on a thread notes its stack, for
// the last few throws of that thread: by the time a handler logs the exception
// the stack has been unwound, and the frames that threw are gone.

constexpr int kThrowFrames = 64;
constexpr unsigned kThrowSites = 8;

struct ThrowSite {
  const void* object;
  const std::type_info* type;
  int frames;
  void* pcs[kThrowFrames];
};

thread_local ThrowSite t_sites[kThrowSites];
thread_local unsigned t_next_site = 0;


// The stack noted when the exception was thrown, most recent throw first:
// matched by the thrown object's address when it is known, else by its type.
// Nothing when no throw of it on this thread was noted (thrown elsewhere, or
// by a toolchain whose throws we do not see).
const ThrowSite* throw_site(const Caught& c) {
  for (unsigned k = 1; k <= kThrowSites; ++k) {
    const ThrowSite& site = t_sites[(t_next_site - k) % kThrowSites];
    if (site.frames <= 0 || !c.type || !site.type || *site.type != *c.type) continue;
    if (c.object && site.object != c.object) continue;
    return &site;
  }
  return nullptr;
}

// Frames as current_backtrace() writes them, from `first` on.
std::string format_frames(void* const* frames, int n, int first) {
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  int shown = 0;
  for (int i = first; i < n; ++i) {
    std::string line = symbols ? symbols.get()[i] : "?";
    // "file(mangled+0x1f) [0x...]": demangle the name between '(' and '+'.
    const size_t open = line.find('(');
    const size_t plus = open == std::string::npos ? open : line.find_first_of("+)", open);
    if (plus != std::string::npos && plus > open + 1) {
      const std::string name = line.substr(open + 1, plus - open - 1);
      line = line.substr(0, open + 1) + demangle(name.c_str()) + line.substr(plus);
    }
    out += "  #" + std::to_string(shown++) + " " + line + "\n";
  }
  return out;
}

// ---- fatal signals ---------------------------------------------------------
// Everything the handler needs is prepared at installation; inside it only
// async-signal-safe calls are made.

std::atomic_flag g_reported = ATOMIC_FLAG_INIT;
char g_log_path[4096];
char g_fallback_dir[4096];
char g_fallback_path[4096];
long g_utc_offset = 0;  // seconds east of UTC at installation

bool copy_to(char (&dst)[4096], const std::string& src) {
  if (src.size() >= sizeof dst) {
    dst[0] = '\0';
    return false;
  }
  std::memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

void sig_write(int fd, const char* s) {
  if (s) write_all(fd, s, std::strlen(s));
}

// Writes `v` as decimal with at least `width` digits.
void sig_write_num(int fd, unsigned long long v, int width) {
  char buf[32];
  int i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
    --width;
  } while (v > 0 || width > 0);
  write_all(fd, buf + i, sizeof buf - static_cast<size_t>(i));
}

void sig_write_hex(int fd, uintptr_t v) {
  char buf[2 + 2 * sizeof v];
  int i = sizeof buf;
  do {
    buf[--i] = "0123456789abcdef"[v & 0xf];
    v >>= 4;
  } while (v > 0);
  buf[--i] = 'x';
  buf[--i] = '0';
  write_all(fd, buf + i, sizeof buf - static_cast<size_t>(i));
}

// The local time of now as YYYY-MM-DDTHH:MM:SS.ffffff, from the offset noted at
// installation (localtime_r is not async-signal-safe).
void sig_write_time(int fd) {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  long long secs = static_cast<long long>(ts.tv_sec) + g_utc_offset;
  long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  long long rem = secs - days * 86400;
  // Civil date from days since 1970-01-01.
  long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2);
  sig_write_num(fd, static_cast<unsigned long long>(y), 4);
  sig_write(fd, "-");
  sig_write_num(fd, static_cast<unsigned long long>(m), 2);
  sig_write(fd, "-");
  sig_write_num(fd, static_cast<unsigned long long>(d), 2);
  sig_write(fd, "T");
  sig_write_num(fd, static_cast<unsigned long long>(rem / 3600), 2);
  sig_write(fd, ":");
  sig_write_num(fd, static_cast<unsigned long long>(rem / 60 % 60), 2);
  sig_write(fd, ":");
  sig_write_num(fd, static_cast<unsigned long long>(rem % 60), 2);
  sig_write(fd, ".");
  sig_write_num(fd, static_cast<unsigned long long>(ts.tv_nsec / 1000), 6);
}

const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "fatal signal";
  }
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  if (!g_reported.test_and_set()) {
    int fd = g_log_path[0] ? ::open(g_log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666) : -1;
    if (fd < 0 && g_fallback_path[0]) {
      ::mkdir(g_fallback_dir, 0777);
      fd = ::open(g_fallback_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd >= 0) {
      write_all(fd, kOpening.data(), kOpening.size());
      sig_write_time(fd);
      write_all(fd, kOpeningEnd.data(), kOpeningEnd.size());
      write_all(fd, kBacktraceHeading.data(), kBacktraceHeading.size());
      // Frame 0 is this handler; number the rest like current_backtrace() does.
      void* frames[64];
      const int n = ::backtrace(frames, 64);
      for (int i = 1; i < n; ++i) {
        sig_write(fd, "  #");
        sig_write_num(fd, static_cast<unsigned long long>(i - 1), 0);
        sig_write(fd, " ");
        ::backtrace_symbols_fd(frames + i, 1, fd);
      }
      sig_write(fd, "Signal: ");
      sig_write(fd, signal_text(sig));
      if (info && sig != SIGABRT) {
        sig_write(fd, " at address ");
        sig_write_hex(fd, reinterpret_cast<uintptr_t>(info->si_addr));
      }
      sig_write(fd, "\n");
      write_all(fd, kClosing.data(), kClosing.size());
      ::close(fd);
    }
  }
  // Let the signal do what it would have done without us.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

[[noreturn]] void on_terminate() noexcept {
  if (!g_reported.test_and_set()) {
    try {
      if (std::current_exception())
        log_current_exception();
      else
        log_crash("std::terminate", "called without an active exception", current_backtrace(1));
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

// Called by __cxa_throw below (not declared in the header: nothing else calls it).
__attribute__((noinline)) void note_throw_site(const void* object, const std::type_info* type) noexcept {
  ThrowSite& site = t_sites[t_next_site++ % kThrowSites];
  site.object = object;
  site.type = type;
  site.frames = ::backtrace(site.pcs, kThrowFrames);
}

std::string crash_log_dir() {
  if (const char* dir = std::getenv("BRISQUEL_CRASH_DIR"); dir && *dir) return dir;
  std::string exe_dir = executable_dir();
  if (::access(exe_dir.c_str(), W_OK) == 0) return exe_dir;
  std::string folder = appdata_dir();
  std::error_code ec;
  create_directories(folder, ec);
  return folder;
}

std::string crash_log_path() { return join_path(crash_log_dir(), kCrashLogName); }

std::string log_crash(std::string_view kind, std::string_view message, std::string_view backtrace_text) {
  try {
    return append_entry(backtrace_section(backtrace_text) + final_line(kind, message));
  } catch (...) {
    return {};
  }
}

ExceptionInfo describe_current_exception() {
  try {
    std::vector<Caught> chain;
    collect_chain(std::current_exception(), chain, 0);
    return chain.empty() ? ExceptionInfo{} : chain.front().info;
  } catch (...) {
    return {};
  }
}

__attribute__((noinline)) std::string log_current_exception() {
  try {
    std::vector<Caught> chain;
    collect_chain(std::current_exception(), chain, 0);
    // The stack where the earliest error of the chain was thrown, which holds
    // the frames that threw and, above them, the one that caught; where no
    // throw was noted, the stack here, where it was caught.
    std::string frames;
    for (auto it = chain.rbegin(); it != chain.rend() && frames.empty(); ++it)
      if (const ThrowSite* site = throw_site(*it)) frames = format_frames(site->pcs, site->frames, 2);
    if (frames.empty()) frames = current_backtrace(1);
    std::string report = backtrace_section(frames);
    if (chain.empty()) chain.push_back({{"unknown exception", ""}});
    // The earliest error first, as it happened.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (it != chain.rbegin())
        report += "\nThe above exception was the direct cause of the following exception:\n\n";
      report += final_line(it->info.kind, it->info.message);
    }
    return append_entry(report);
  } catch (...) {
    return {};
  }
}

__attribute__((noinline)) std::string current_backtrace(int skip) {
  void* frames[128];
  const int n = ::backtrace(frames, 128);
  return format_frames(frames, n, 1 + (skip > 0 ? skip : 0));
}

void install_crash_handlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  try {
    copy_to(g_log_path, crash_log_path());
    const std::string fallback_dir = appdata_dir();
    if (copy_to(g_fallback_dir, fallback_dir))
      copy_to(g_fallback_path, join_path(fallback_dir, kCrashLogName));
  } catch (...) {
  }
  const std::time_t now = std::time(nullptr);
  struct tm tm {};
  if (::localtime_r(&now, &tm)) g_utc_offset = tm.tm_gmtoff;

  // The first backtrace() loads the unwinder; do it now, not inside a handler.
  void* warm[4];
  ::backtrace(warm, 4);

  std::set_terminate(on_terminate);

  const size_t stack_size = std::max<size_t>(static_cast<size_t>(SIGSTKSZ), 128 * 1024);
  if (void* stack = std::malloc(stack_size)) {  // kept for the life of the process
    stack_t ss {};
    ss.ss_sp = stack;
    ss.ss_size = stack_size;
    ::sigaltstack(&ss, nullptr);
  }
  struct sigaction sa {};
  sa.sa_sigaction = on_fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

std::string redirect_std_streams() {
  try {
    std::string name = base_name(executable_path());
    if (name.empty()) name = "brisquel";
    auto redirect_into = [&](const std::string& folder) {
      const int out = ::open(join_path(folder, name + ".out.txt").c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (out < 0) return false;
      const int err = ::open(join_path(folder, name + ".err.txt").c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (err < 0) {
        ::close(out);
        return false;
      }
      std::fflush(stdout);
      std::fflush(stderr);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      ::close(out);
      ::close(err);
      // glibc only re-reads the buffering mode when it is given a buffer.
      static char line_buffer[BUFSIZ];
      std::setvbuf(stdout, line_buffer, _IOLBF, sizeof line_buffer);
      return true;
    };
    const std::string folder = crash_log_dir();
    if (redirect_into(folder)) return folder;
    const std::string fallback = appdata_dir();
    std::error_code ec;
    if (fallback != folder && create_directories(fallback, ec) && redirect_into(fallback)) return fallback;
  } catch (...) {
  }
  return {};
}

}  // namespace platform

#if defined(__GLIBCXX__) && defined(__GLIBC__)
namespace platform {
void note_throw_site(const void* object, const std::type_info* type) noexcept;
}

// Every C++ throw of the process passes here (the program's own and those
// inside the C++ library, which calls it through its PLT): the stack is noted,
// then the library's own __cxa_throw does the throwing.
// Declared as <cxxabi.h> declares it, in its namespace, so that it is the
// same function as the one the compiler calls for a throw.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void(_GLIBCXX_CDTOR_CALLABI* destroy)(void*)) {
  using Throw = void (*)(void*, std::type_info*, void(_GLIBCXX_CDTOR_CALLABI*)(void*));
  static const Throw real = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  if (!real) std::abort();  // no library to throw with: nothing sensible is left
  platform::note_throw_site(object, type);
  real(object, type, destroy);
  __builtin_unreachable();
}
}  // namespace __cxxabiv1
#endif
