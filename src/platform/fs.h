#pragma once
// File-system operations that never lose anything: moves that refuse to replace an
// existing entry, documents written atomically, and setting a damaged document
// aside instead of overwriting it.

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// True when anything at all is at `path`, a dangling symbolic link included.
bool exists_lstat(const std::string& path);

// Creates `path` and any missing parents (mode 0777 less the umask). A folder
// that exists already, or that another process creates meanwhile, is fine.
// Returns false and sets `ec` when the folder cannot be made or something that is
// not a folder stands in its place.
bool create_directories(const std::string& path, std::error_code& ec);

enum class MoveResult {
  ok,
  exists,     // something (file, folder, link, even a dangling one) is at the target
  not_found,  // the source does not exist
  error,      // anything else; see error / message
};

struct MoveOutcome {
  MoveResult result = MoveResult::ok;
  int error = 0;        // errno of the failure; 0 on success
  std::string message;  // readable explanation naming both paths; empty on success
  bool ok() const { return result == MoveResult::ok; }
};

// Moves or renames `from` to `to` without ever replacing an entry at `to`.
// Uses renameat2(RENAME_NOREPLACE). On a file system that does not support the
// flag, a file is moved by link() + unlink() (both refuse an existing target),
// and a folder by rename() after checking that nothing is at the target.
MoveOutcome move_no_replace(const std::string& from, const std::string& to);

namespace detail {
// The path taken when the file system refuses RENAME_NOREPLACE; public for tests.
MoveOutcome move_no_replace_fallback(const std::string& from, const std::string& to);
}  // namespace detail

// The identity of the entry at a path, links not followed (lstat).
struct EntryInfo {
  dev_t dev = 0;
  ino_t ino = 0;
  bool is_dir = false;
  nlink_t nlink = 1;
};
// Nothing when no entry is at `path`.
std::optional<EntryInfo> probe_entry(const std::string& path);
// Whether `there` is the entry `own` under another spelling of its name (a
// folder that ignores case): the same device and inode, and a folder or a file
// with one link. A second hard link is another name of the data, never a
// spelling.
bool is_other_spelling(const EntryInfo& own, const EntryInfo& there);

// The one rename of the program: apply, the preview's apply, undo, redo and
// restore all move entries through it. It is move_no_replace, except when the
// target is the entry itself under another spelling of its name (a case-only
// rename on a folder that ignores case, which the kernel refuses as "exists"):
// then the entry goes through a free temporary name in its own folder
// (".brisquel-rename-<pid>-<n>") and on to the target. Nothing is replaced on
// either step; when the second step fails the entry is moved back, and the
// message says where it was left if even that fails.
MoveOutcome rename_entry(const std::string& from, const std::string& to);

namespace detail {
// What rename_entry asks of the file system: the no-replace move and the
// identity of an entry. Tests put a stand-in here that plays a folder ignoring
// case; nullptr puts the disk back. Set it only while no rename runs.
struct RenameSystem {
  std::function<MoveOutcome(const std::string& from, const std::string& to)> move;
  std::function<std::optional<EntryInfo>(const std::string& path)> probe;
};
void set_rename_system(const RenameSystem* system);
}  // namespace detail

// Writes `bytes` as the new content of `path`, atomically: a temporary file in the
// same folder is written, flushed to disk and renamed over the target, then the
// folder is flushed. The file keeps the mode of the document it replaces (a new
// one gets 0666 less the umask). When `path` is a symbolic link, the file it
// points to is replaced and the link stays. On any failure the temporary file is
// removed, the old document is untouched, and std::system_error is thrown with a
// message naming the path and the step that failed.
void write_file_atomic(const std::string& path, std::string_view bytes);

// Like write_file_atomic, but only creates: when anything exists at `path` the
// call fails with std::system_error (EEXIST) and nothing is replaced.
void create_file_atomic(const std::string& path, std::string_view bytes);

// What tells one version of a file from another without reading it: the
// device, the inode (an atomic write makes a new one), the size and the
// modification and change times to the nanosecond.
struct FileStamp {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long mtime_ns = 0;
  long long ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the entry at `path` (links followed), or nullopt when nothing
// is there (a dangling link included). Throws std::system_error naming the
// path when it cannot be looked at (no permission on a folder above it, ...).
std::optional<FileStamp> file_stamp(const std::string& path);

// The whole content of `path`. Throws std::system_error naming the path.
std::string read_file(const std::string& path);
// The same, and the stamp of the very file that was read in `stamp`.
std::string read_file(const std::string& path, FileStamp& stamp);

// Renames `path` to `path.corrupt-<local time %Y%m%d_%H%M%S>` with the no-replace
// move, adding -1, -2, ... when that name is taken, and returns the new path.
// Throws std::system_error when the entry cannot be moved.
std::string set_aside_corrupt(const std::string& path);
std::string set_aside_corrupt(const std::string& path, std::time_t when);

// Renames `path` to `<stem><suffix>` with the no-replace move, or, when that
// name is taken, to `<stem>-1<suffix>`, `<stem>-2<suffix>`, ...; returns the new
// path. Throws std::system_error when the entry cannot be moved.
std::string set_aside_as(const std::string& path, const std::string& stem, std::string_view suffix);

}  // namespace platform
