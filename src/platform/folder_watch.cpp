#include "platform/folder_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>

#include "platform/parallel.h"

namespace platform {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                           IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose contents other machines or a user-space server change
// behind the local kernel's back: inotify does not see those changes.
constexpr uint64_t kRemoteMagic[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE (sshfs, rclone, gvfs, ...)
    0x73757245,  // Coda
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x564C,      // NCP
    0x7461636F,  // OCFS2
    0x01161970,  // GFS2
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x20030528,  // OrangeFS
};

}  // namespace

FolderWatch::FolderWatch(size_t max_watches) : max_(max_watches) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) spoil(errno == EMFILE || errno == ENFILE || errno == ENOMEM ? Spoiled::limit : Spoiled::unwatchable);
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

size_t FolderWatch::default_max_watches() {
  size_t limit = 8192;
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  if (long long n = 0; in >> n && n > 0) limit = static_cast<size_t>(n);
  return std::min<size_t>(limit / 2, 1'000'000);
}

bool FolderWatch::remote_file_system(int folder_fd) {
  struct statfs s {};
  if (::fstatfs(folder_fd, &s) != 0) return true;  // cannot tell: assume the worst
  const auto magic = static_cast<uint64_t>(static_cast<uint32_t>(s.f_type));
  return std::find(std::begin(kRemoteMagic), std::end(kRemoteMagic), magic) != std::end(kRemoteMagic);
}

void FolderWatch::spoil(Spoiled why) {
  Spoiled none = Spoiled::no;
  spoiled_.compare_exchange_strong(none, why);
}

std::optional<FolderId> FolderWatch::add(const std::string& path) {
  if (spoiled_.load() != Spoiled::no) return std::nullopt;
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    spoil(Spoiled::unwatchable);
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{dir};
  struct stat st {};
  if (::fstat(dir, &st) != 0) {
    spoil(Spoiled::unwatchable);
    return std::nullopt;
  }
  if (remote_file_system(dir)) {
    spoil(Spoiled::remote);
    return std::nullopt;
  }
  const FolderId id{st.st_dev, st.st_ino};
  std::lock_guard lock(m_);
  if (!ids_.count(id)) {
    if (ids_.size() >= max_) {
      spoil(Spoiled::limit);
      return std::nullopt;
    }
    // Through the open folder: the watch is on the folder `id` names, even
    // should the path lead elsewhere by now.
    const std::string self = "/proc/self/fd/" + std::to_string(dir);
    if (::inotify_add_watch(fd_, self.c_str(), kMask) < 0) {
      spoil(errno == ENOSPC || errno == ENOMEM ? Spoiled::limit : Spoiled::unwatchable);
      return std::nullopt;
    }
    ids_.insert(id);
  }
  paths_.emplace_back(path, id);
  return id;
}

void FolderWatch::drain() {
  if (fd_ < 0) return;
  alignas(inotify_event) char buf[16384];
  bool seen = false, overflow = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;  // EAGAIN: nothing (more) came
    }
    seen = true;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->mask & IN_Q_OVERFLOW) overflow = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  // A lost event comes last in the queue; it is what the set is spoiled by.
  if (seen) spoil(overflow ? Spoiled::overflow : Spoiled::event);
}

bool FolderWatch::unchanged(bool check_paths) {
  if (spoiled_.load() != Spoiled::no) return false;
  if (check_paths) {
    std::vector<std::pair<std::string, FolderId>> paths;
    {
      std::lock_guard lock(m_);
      paths = paths_;
    }
    // A look from the kernel's cache takes a few microseconds, starting a
    // thread some tens: a thread for every 256 folders, up to one per core.
    // The press waits for this look.
    const unsigned threads =
        static_cast<unsigned>(std::clamp<size_t>(paths.size() / 256, 1, worker_threads()));
    parallel_chunks(paths.size(), std::max<size_t>(128, paths.size() / (threads * 2 + 1)), threads,
                    [&](size_t lo, size_t hi) {
                      for (size_t i = lo; i < hi && spoiled_.load() == Spoiled::no; ++i) {
                        struct stat st {};
                        if (::stat(paths[i].first.c_str(), &st) != 0 ||
                            FolderId{st.st_dev, st.st_ino} != paths[i].second)
                          spoil(Spoiled::moved);
                      }
                    });
  }
  // Events read after the paths were looked at: whatever changed before
  // that is in the queue by now.
  drain();
  return spoiled_.load() == Spoiled::no;
}

size_t FolderWatch::watched() const {
  std::lock_guard lock(m_);
  return ids_.size();
}

}  // namespace platform
