#include "platform/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

// The first eight bytes of a name as a big-endian number, zero-padded. Names
// never hold a zero byte, so ordering these keys orders names by their first
// eight bytes exactly as comparing the bytes does, shorter names first.
uint64_t name_prefix_key(const std::string& name) {
  uint64_t key = 0;
  const size_t n = std::min<size_t>(name.size(), 8);
  for (size_t i = 0; i < 8; ++i) key = key << 8 | (i < n ? static_cast<unsigned char>(name[i]) : 0u);
  return key;
}

// Sorts entries by name as byte strings. The sort moves small (key, index)
// pairs and compares whole names only when their first eight bytes tie; the
// entries are then moved once into their places.
void sort_by_name(std::vector<Entry>& entries) {
  const size_t n = entries.size();
  if (n < 2) return;
  struct Key {
    uint64_t prefix;
    uint32_t index;
  };
  std::vector<Key> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = Key{name_prefix_key(entries[i].name), static_cast<uint32_t>(i)};
  std::sort(keys.begin(), keys.end(), [&entries](const Key& a, const Key& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return entries[a.index].name < entries[b.index].name;
  });
  std::vector<Entry> sorted;
  sorted.reserve(n);
  for (const Key& k : keys) sorted.push_back(std::move(entries[k.index]));
  entries.swap(sorted);
}

}  // namespace

FolderListing read_folder(const std::string& path, bool sorted) {
  FolderListing r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    r.error = errno;
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.error = errno;
    ::close(fd);
    return r;
  }
  r.id = FolderId{st.st_dev, st.st_ino};
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    r.error = errno;
    ::close(fd);
    return r;
  }
  const int dfd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent* de = ::readdir(dir);
    if (!de) break;
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    // Only links and file systems that do not report the kind cost a stat.
    // The stats do not disturb the readdir position.
    unsigned char type = de->d_type;
    if (type == DT_UNKNOWN) {
      struct stat ls {};
      if (::fstatat(dfd, n, &ls, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone: skip it alone
      type = S_ISLNK(ls.st_mode) ? DT_LNK : S_ISDIR(ls.st_mode) ? DT_DIR : S_ISREG(ls.st_mode) ? DT_REG : DT_FIFO;
    }
    Entry& out = r.entries.emplace_back();
    out.name = n;
    if (type == DT_DIR) {
      out.is_dir = true;
    } else if (type == DT_REG) {
      out.is_file = true;
    } else if (type == DT_LNK) {
      out.is_link = true;
      struct stat ts {};
      if (::fstatat(dfd, n, &ts, 0) == 0) {
        out.is_dir = S_ISDIR(ts.st_mode);
        out.is_file = S_ISREG(ts.st_mode);
      }
    }
  }
  if (errno != 0) {  // the listing broke off: treat the folder as unreadable
    r.error = errno;
    r.entries.clear();
    ::closedir(dir);
    return r;
  }
  ::closedir(dir);
  if (sorted) sort_by_name(r.entries);
  r.ok = true;
  return r;
}


const Entry* find_entry(const std::vector<Entry>& entries, std::string_view name) {
  const auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                   [](const Entry& e, std::string_view n) { return e.name < n; });
  return it != entries.end() && it->name == name ? &*it : nullptr;
}

}  // namespace platform
