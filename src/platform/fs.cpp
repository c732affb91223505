/*
 * Moves, writes and reads files through Linux system calls, replacing an existing entry only where
 * the caller asks for new content in a document. Both writers build a complete temporary file
 * beside the target and then rename it into place, one with a plain rename that replaces, the
 * other with the move that refuses. Moves report through a MoveOutcome, while reading and writing
 * throw std::system_error. rename_entry reaches the disk through a replaceable pair of functions
 * behind one atomic pointer, the only state shared between calls; create_file_atomic and
 * set_aside_as use move_no_replace directly.
 */
#include "platform/fs.h"

#include "platform/paths.h"
#include "platform/text.h"
#include "platform/timefmt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace platform {
namespace {

[[noreturn]] void throw_errno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// Takes the errno as a value because exists_lstat below may overwrite the global one.
MoveOutcome failed(int err, const std::string& from, const std::string& to) {
  MoveOutcome out;
  out.error = err;
  // ENOTEMPTY comes from rename() onto a folder that has gained an entry, as can happen in the
  // fallback; folding it into EEXIST gives callers one case to test.
  if (err == EEXIST || err == ENOTEMPTY) {
    out.result = MoveResult::exists;
    out.error = EEXIST;
    out.message = "cannot move " + quoted(from) + " to " + quoted(to) + ": the target already exists";
    return out;
  }
  // ENOENT is also what a missing target folder gives, so only a look at the source tells the two
  // apart.
  if (err == ENOENT && !exists_lstat(from)) {
    out.result = MoveResult::not_found;
    out.message = "cannot move " + quoted(from) + ": it does not exist";
    return out;
  }
  out.result = MoveResult::error;
  out.message = "cannot move " + quoted(from) + " to " + quoted(to) + ": " +
                std::generic_category().message(err);
  return out;
}

// The process umask, read without changing it (umask() itself cannot be read
// without setting it, which would race with other threads).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        // The number is octal and stoul skips the blank before it: "0022" gives 022, and a new
        // file then gets 0666 & ~022 = 0644.
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
      } catch (...) {
        break;
      }
    }
  }
  return 022;
}

// Closes the descriptor on every way out of a scope, exceptions included; setting fd to -1 gives
// up ownership.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Returns 0 or the errno. write() may accept fewer bytes than asked, so the loop goes on from
// where it stopped.
int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// A temporary file beside `target`, holding `bytes`, flushed, with `mode`, closed.
// Returns its path; throws (leaving nothing behind) on failure.
std::string write_temp_beside(const std::string& target, std::string_view bytes, mode_t mode) {
  std::string name = base_name(target);
  if (name.size() > 200) name.resize(200);  // keep the temporary name within NAME_MAX
  // The leading dot and the ending add 12 bytes, so the name is at most 212 of the usual 255. It
  // must be in the target's folder because rename() cannot cross file systems.
  std::string tmp = join_path(dir_name(target), "." + name + ".tmp-XXXXXX");
  FdCloser file;
  // mkostemp replaces the X's in place, so from here on tmp holds the real name.
  file.fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (file.fd < 0) throw_errno(errno, "cannot write " + quoted(target) + " (creating a temporary file)");
  auto fail = [&](int err, const char* step) {
    ::unlink(tmp.c_str());
    throw_errno(err, "cannot write " + quoted(target) + " (" + step + ")");
  };
  if (int err = write_all(file.fd, bytes)) fail(err, "writing");
  // fchmod ignores the umask, so the caller must already have taken it off the mode.
  if (::fchmod(file.fd, mode) != 0) fail(errno, "setting permissions");
  // The content must be on disk before the rename; otherwise a crash could leave the final name on
  // an incomplete file.
  if (::fsync(file.fd) != 0) fail(errno, "flushing to disk");
  const int fd = file.fd;
  // Ownership ends before close(), so that the destructor cannot close the same number a second
  // time if this throws.
  file.fd = -1;
  if (::close(fd) != 0) fail(errno, "closing");
  return tmp;
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is done; some file systems cannot flush a folder
  ::close(fd);
}

}  // namespace

bool exists_lstat(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool create_directories(const std::string& path, std::error_code& ec) {
  ec.clear();
  if (path.empty()) {
    ec.assign(ENOENT, std::generic_category());
    return false;
  }
  size_t pos = 0;
  for (;;) {
    // Starting at pos + 1 skips a leading slash: "/a/b" makes "/a", then "/a/b" when no further
    // slash is found.
    pos = path.find('/', pos + 1);
    const std::string prefix = path.substr(0, pos);
    // EEXIST is let through even when a file has the name; the next mkdir or the final stat then
    // reports it.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      ec.assign(errno, std::generic_category());
      return false;
    }
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  // stat() followed links, so a link to a folder counts as a folder.
  if (!S_ISDIR(st.st_mode)) {
    ec.assign(ENOTDIR, std::generic_category());
    return false;
  }
  return true;
}

MoveOutcome move_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  // These errors mean that the flag or the call is not supported, not that this move was refused.
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return detail::move_no_replace_fallback(from, to);
  return failed(err, from, to);
}

std::optional<EntryInfo> probe_entry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return EntryInfo{st.st_dev, st.st_ino, S_ISDIR(st.st_mode), st.st_nlink};
}

bool is_other_spelling(const EntryInfo& own, const EntryInfo& there) {
  // The link count is tested for files only: a folder cannot have a second hard link, but its
  // count often includes its subfolders.
  return own.dev == there.dev && own.ino == there.ino && (there.is_dir || there.nlink == 1);
}

namespace {

// Null means the real disk. Only the pointer is stored, so the object set must outlive its use.
std::atomic<const detail::RenameSystem*> g_rename_system{nullptr};

MoveOutcome system_move(const std::string& from, const std::string& to) {
  const detail::RenameSystem* sys = g_rename_system.load(std::memory_order_acquire);
  return sys ? sys->move(from, to) : move_no_replace(from, to);
}

std::optional<EntryInfo> system_probe(const std::string& path) {
  const detail::RenameSystem* sys = g_rename_system.load(std::memory_order_acquire);
  return sys ? sys->probe(path) : probe_entry(path);
}

constexpr int kTemporaryNames = 100;

// `from` to `to`, where `to` is `from` under another spelling: through a free
// temporary name in the same folder.
MoveOutcome move_through_temporary(const std::string& from, const std::string& to, const MoveOutcome& refused) {
  const std::string folder(split_path(from).folder);
  const std::string prefix = ".brisquel-rename-" + std::to_string(::getpid()) + "-";
  for (int n = 0; n < kTemporaryNames; ++n) {
    const std::string tmp = join_path(folder, prefix + std::to_string(n));
    const MoveOutcome first = system_move(from, tmp);
    // Another entry has this temporary name; nothing has moved yet, so the next number is tried.
    if (first.result == MoveResult::exists) continue;
    if (!first.ok()) return first;
    MoveOutcome second = system_move(tmp, to);
    if (second.ok()) return second;
    // The entry now sits under the temporary name, so it is moved back; the result stays the
    // failure of the second step either way.
    if (!system_move(tmp, from).ok()) second.message += "; the entry was left at " + quoted(tmp);
    return second;
  }
  return refused;
}

}  // namespace

MoveOutcome rename_entry(const std::string& from, const std::string& to) {
  MoveOutcome moved = system_move(from, to);
  if (moved.result != MoveResult::exists) return moved;
  const auto own = system_probe(from);
  const auto there = system_probe(to);
  // Either entry may have vanished since the refusal; without both identities the refusal stands.
  if (!own || !there || !is_other_spelling(*own, *there)) return moved;
  return move_through_temporary(from, to, moved);
}

void detail::set_rename_system(const RenameSystem* system) {
  g_rename_system.store(system, std::memory_order_release);
}

MoveOutcome detail::move_no_replace_fallback(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return failed(errno, from, to);
  if (S_ISDIR(st.st_mode)) {
    // mkdir claims the name atomically (it fails on anything there, a dangling
    // link included); rename may then replace only that empty folder of ours.
    // Should something be put into it meanwhile, rename fails and it stays.
    if (::mkdir(to.c_str(), 0700) != 0) return failed(errno, from, to);
    if (::rename(from.c_str(), to.c_str()) != 0) {
      // rmdir may change errno, so it is saved first.
      const int err = errno;
      ::rmdir(to.c_str());
      return failed(err, from, to);
    }
    return {};
  }
  // link() never replaces its target and does not follow a symbolic link source.
  if (::link(from.c_str(), to.c_str()) != 0) return failed(errno, from, to);
  // For a moment both names lead to the same file, so stopping here loses no data.
  if (::unlink(from.c_str()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());  // the same inode; the file stays at `from`
    return failed(err, from, to);
  }
  return {};
}

void write_file_atomic(const std::string& path, std::string_view bytes) {
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    // Renaming over the link would replace the link itself, so the target becomes the resolved
    // path and the temporary file goes beside the real file.
    if (real) target = real.get();
  }
  mode_t mode = 0666 & ~current_umask();
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  const std::string tmp = write_temp_beside(target, bytes, mode);
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw_errno(err, "cannot write " + quoted(path) + " (replacing the old file)");
  }
  sync_folder(dir_name(target));
}

void create_file_atomic(const std::string& path, std::string_view bytes) {
  // This early check only spares writing the temporary file; the no-replace move below decides if
  // something appears meanwhile.
  if (exists_lstat(path)) throw_errno(EEXIST, "cannot create " + quoted(path));
  const std::string tmp = write_temp_beside(path, bytes, 0666 & ~current_umask());
  const MoveOutcome moved = move_no_replace(tmp, path);
  if (!moved.ok()) {
    ::unlink(tmp.c_str());
    throw_errno(moved.error ? moved.error : EIO, "cannot create " + quoted(path));
  }
  sync_folder(dir_name(path));
}

namespace {

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.ctime_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

std::string read_open_file(int fd, const std::string& path, size_t expected) {
  std::string out;
  // The size is only a hint: reading goes on to the end of the file, so one that grew, or reports
  // size 0, is still read whole.
  out.reserve(expected + 1);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "cannot read " + quoted(path));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return stamp_of(st);
  // ENOTDIR means that a parent in the path is not a folder, so nothing can be there either.
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  throw_errno(errno, "cannot look at " + quoted(path));
}

std::string read_file(const std::string& path) {
  FileStamp ignored;
  return read_file(path, ignored);
}

std::string read_file(const std::string& path, FileStamp& stamp) {
  FdCloser file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) throw_errno(errno, "cannot read " + quoted(path));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) throw_errno(errno, "cannot read " + quoted(path));
  // The stamp is taken from the open descriptor, so a rename over the path cannot pair it with
  // another file's content, and before reading, so that a write during the read can still show
  // against a later stamp.
  stamp = stamp_of(st);
  return read_open_file(file.fd, path, S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0);
}

std::string set_aside_corrupt(const std::string& path) { return set_aside_corrupt(path, std::time(nullptr)); }

std::string set_aside_corrupt(const std::string& path, std::time_t when) {
  return set_aside_as(path, path + ".corrupt-" + format_local_time(when, "%Y%m%d_%H%M%S"), "");
}

std::string set_aside_as(const std::string& path, const std::string& stem, std::string_view suffix) {
  // Tries the plain stem, then -1 to -9999, before giving up with EEXIST.
  for (int n = 0; n < 10000; ++n) {
    std::string name = n == 0 ? stem : stem + "-" + std::to_string(n);
    name += suffix;
    const MoveOutcome moved = move_no_replace(path, name);
    if (moved.ok()) return name;
    // Only a taken name is worth another try; any other failure would repeat.
    if (moved.result != MoveResult::exists)
      throw_errno(moved.error ? moved.error : EIO, "cannot set " + quoted(path) + " aside");
  }
  throw_errno(EEXIST, "cannot set " + quoted(path) + " aside");
}

}  // namespace platform
