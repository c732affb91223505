#pragma once
// Whether a set of folders is still exactly as it was when each was watched:
// an inotify instance with one watch per folder, set before the folder is
// read, that any later change spoils for good.
//
// A change is any event the kernel reports for a watched folder or an entry
// in it (an entry created, deleted, moved in or out, its data or attributes
// changed, a file closed after writing, the folder itself deleted or moved),
// and a lost event (the kernel's queue overflowed). A watch that could not be
// set (the per-user limit, the cap given here, a folder that cannot be
// opened) and a folder on a file system whose changes the local kernel does
// not all see (network and FUSE file systems) spoil the set as well: nothing
// can then be promised about it.
//
// A folder is watched through the open folder itself, so the watch is on
// exactly the folder its identity names; unchanged() also checks that each
// watched path still leads to that folder (an ancestor renamed or a mount
// made on top of it sends no event to the folder).

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/listing.h"

namespace platform {

class FolderWatch {
 public:
  enum class Spoiled { no, event, overflow, limit, unwatchable, remote, moved };

  // At most `max_watches` folders are watched; one more spoils the set. The
  // default leaves most of the user's inotify watches to other programs.
  explicit FolderWatch(size_t max_watches = default_max_watches());
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches the folder at `path` (links followed) from now on and returns
  // its identity; nothing (and the set is spoiled) when it cannot be
  // watched. A folder watched already is not watched twice. Any thread.
  std::optional<FolderId> add(const std::string& path);
  // Spoils the set by the caller's own finding (a listing of another folder
  // than the one watched, say).
  void spoil(Spoiled why);

  // Whether nothing watched changed: takes the events that came so far, and
  // with `check_paths` looks again at every watched path. Once spoiled, the
  // set stays spoiled. Any thread.
  bool unchanged(bool check_paths = true);
  Spoiled spoiled() const { return spoiled_.load(); }
  size_t watched() const;

  // Half of fs.inotify.max_user_watches, at most 1,000,000.
  static size_t default_max_watches();
  // Whether the file system of this folder sees to its own changes so that
  // the kernel may miss some (NFS, SMB/CIFS, FUSE and the like).
  static bool remote_file_system(int folder_fd);

 private:
  void drain();

  int fd_ = -1;
  size_t max_;
  std::atomic<Spoiled> spoiled_{Spoiled::no};
  mutable std::mutex m_;
  std::vector<std::pair<std::string, FolderId>> paths_;
  FolderIdSet ids_;
};

}  // namespace platform
