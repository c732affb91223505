/*
 * Derives a storage name from a download's address, tells program files from others by their first
 * bytes, and searches or deletes folder trees. The name goes from the raw URL through path
 * cutting, percent-decoding and a final check, with a fixed name as fallback. The search opens
 * folders by path, whereas deletion works from open folder descriptors so that it stays inside the
 * tree. File-system errors show as empty or false results, or not at all.
 */
#include "update/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <system_error>
#include <vector>

#include "items/drop_data.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "update/download.h"

namespace update {
namespace {

// The path component of a URL: after "scheme://authority", up to '?' or '#'.
std::string_view url_path(std::string_view url) {
  const size_t end = url.find_first_of("?#");
  if (end != std::string_view::npos) url = url.substr(0, end);
  const size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    url = url.substr(scheme + 3);
    const size_t slash = url.find('/');
    return slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  return url;
}

// Runs on the decoded name, so an escaped control character is caught too. Bytes from 0x80 up
// pass, which lets UTF-8 names through.
bool acceptable_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  if (name == kExtractFolderName || name == kRelaunchScriptName || name.starts_with(kPartPrefix)) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Entry names of a folder in the order the file system lists them, with
// whether each is a folder (links count as neither folder nor file).
struct Entry {
  std::string name;
  bool dir = false;
  bool file = false;
};

std::vector<Entry> list(const std::string& dir) {
  std::vector<Entry> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    Entry entry{e->d_name};
    unsigned char type = e->d_type;
    // Some file systems do not fill in d_type; lstat then supplies it without following a link.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(platform::join_path(dir, e->d_name).c_str(), &st) == 0)
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    entry.dir = type == DT_DIR;
    entry.file = type == DT_REG;
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  return out;
}

// Two passes over one listing make a program at this level win over one in a subfolder, whatever
// order the entries come in.
std::string find_in(const std::string& dir, int depth) {
  if (depth > 32) return {};
  const std::vector<Entry> entries = list(dir);
  for (const Entry& e : entries) {
    if (!e.file || lower(e.name).find("uninstall") != std::string::npos) continue;
    const std::string path = platform::join_path(dir, e.name);
    if (is_program_file(path)) return path;
  }
  for (const Entry& e : entries) {
    if (!e.dir) continue;
    std::string found = find_in(platform::join_path(dir, e.name), depth + 1);
    if (!found.empty()) return found;
  }
  return {};
}

// Takes ownership of `dirfd`: closedir closes it with the stream, and the failure path closes it
// by hand.
void remove_below(int dirfd, int depth) {
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    ::close(dirfd);
    return;
  }
  // Names are gathered before anything is deleted, because removing entries while readdir runs can
  // disturb the listing.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  const int fd = ::dirfd(d);
  for (const std::string& n : names) {
    struct stat st {};
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth < 64) {
        // O_NOFOLLOW makes the open fail if the folder has been replaced by a link since fstatat
        // looked at it.
        const int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) remove_below(sub, depth + 1);
      }
      ::unlinkat(fd, n.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, n.c_str(), 0);
    }
  }
  ::closedir(d);
}

}  // namespace

std::string filename_from_url(std::string_view url) {
  std::string name = items::percent_decode(url_path(url));
  // Cutting after decoding matters: "/a%2F..%2Fb.bin" becomes "/a/../b.bin" and ends as "b.bin". A
  // path ending in '/' leaves an empty name and so the default.
  const size_t cut = name.find_last_of("/\\:");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  return acceptable_name(name) ? name : std::string(kDefaultDownloadName);
}

bool looks_like_installer(std::string_view path) {
  const std::string name = lower(platform::base_name(path));
  for (const char* fragment : {"setup", "install"})
    if (name.find(fragment) != std::string::npos) return true;
  return false;
}

bool is_program_file(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO. Type and magic are then both read from this
  // descriptor, so they describe the same file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  std::array<char, 4> magic{};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, magic.data(), 4) == 4 &&
                  std::memcmp(magic.data(), "\x7f" "ELF", 4) == 0;
  ::close(fd);
  return ok;
}

std::string find_exe_in_dir(const std::string& dir) { return find_in(dir, 0); }

bool remove_regular_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

void remove_tree(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return;
  // A link given as `dir` is itself unlinked; its target stays.
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(dir.c_str());
    return;
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) remove_below(fd, 0);
  ::rmdir(dir.c_str());
}

}  // namespace update
