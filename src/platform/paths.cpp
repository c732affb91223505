/*
 * Finds the program's folders and does the path text work they rest on. The lookups read the
 * environment, the password database or /proc, then build their results through join_path and
 * dir_name, which work on text alone. A failed lookup comes back as empty or relative text that
 * the next step accepts: with no readable executable, resource_dir gives "./resources".
 */
#include "platform/paths.h"

#include "platform/fs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace platform {
namespace {

std::string env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string();
}

}  // namespace

bool is_frozen() { return true; }
bool is_packaged() { return is_frozen(); }

std::string executable_path() {
  std::vector<char> buf(512);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
    // may hold only part of the path. Only a shorter result is taken; otherwise the buffer doubles
    // from 512 bytes, up to a last try at 1 MiB.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    if (buf.size() >= (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string executable_dir() {
  const std::string exe = executable_path();
  return exe.empty() ? std::string(".") : dir_name(exe);
}

std::string home_dir() {
  std::string home = env_nonempty("HOME");
  if (!home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  // A user without an entry gives 0 with a null `result`, hence both tests. `pw_dir` points into
  // `buf`, so it is copied out on return.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return {};
}

std::string appdata_dir() {
  if (std::string base = env_nonempty("APPDATA"); !base.empty()) return join_path(base, "Brisquel");
  if (std::string base = env_nonempty("XDG_CONFIG_HOME"); !base.empty()) return join_path(base, "Brisquel");
  return join_path(join_path(home_dir(), ".config"), "Brisquel");
}

std::string get_appdata_path(std::string_view sub) {
  const std::string folder = appdata_dir();
  if (!exists_lstat(folder)) {
    std::error_code ec;
    if (!create_directories(folder, ec)) return std::string(sub);
  }
  return join_path(folder, sub);
}

std::string resource_dir() { return join_path(executable_dir(), "resources"); }

std::string get_resource_path(std::string_view rel) {
  std::string candidate = join_path(resource_dir(), rel);
  return exists_lstat(candidate) ? candidate : std::string(rel);
}

std::string join_path(std::string_view a, std::string_view b) {
  if (!b.empty() && b.front() == '/') return std::string(b);
  if (a.empty()) return std::string(b);
  std::string out(a);
  // `a` is not empty here, so back() is valid. An empty `b` leaves a trailing slash: "a" and ""
  // give "a/".
  if (out.back() != '/') out += '/';
  out += b;
  return out;
}

// Unlike split_path, this keeps trailing slashes in play: "a/b/" gives "a/b", not "a".
std::string dir_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Drop the run of slashes before the last component ("a//b" -> "a").
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "/";
  return std::string(path.substr(0, end));
}

std::string base_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

PathParts split_path(std::string_view path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::string_view trimmed = path.substr(0, end);
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return {{}, trimmed};
  std::string_view folder = trimmed.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  // Taken from `trimmed`, so the view still points into the caller's text. "/" alone gives folder
  // "/" and an empty name.
  if (folder.empty()) folder = trimmed.substr(0, 1);  // the root
  return {folder, trimmed.substr(slash + 1)};
}

}  // namespace platform
