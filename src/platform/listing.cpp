#include "platform/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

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
  r.stamp = FolderStamp{r.id, int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                        int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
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

SharedListing read_shared(const std::string& path) { return std::make_shared<const FolderListing>(read_folder(path)); }

namespace {

size_t shard_index(std::string_view path, size_t shards) { return PathHash{}(path) % shards; }

// The folder's stamp now (links followed, as reading it does); nothing when it
// cannot be asked.
bool stamp_of(const std::string& path, FolderStamp& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out = FolderStamp{FolderId{st.st_dev, st.st_ino},
                    int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                    int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
  return true;
}

int64_t wall_clock_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

ListingCache::Shard& ListingCache::shard_of(std::string_view path) { return shards_[shard_index(path, kShards)]; }

SharedListing ListingCache::get(const std::string& path) {
  Shard& sh = shard_of(path);
  const auto now = std::chrono::steady_clock::now();
  FolderStamp stamp;
  if (stamp_of(path, stamp)) {
    std::lock_guard lock(sh.m);
    auto it = sh.kept.find(path);
    if (it != sh.kept.end() && it->second.trusted && it->second.listing->stamp == stamp) {
      it->second.used = now;
      return it->second.listing;
    }
  }
  const int64_t began = wall_clock_ns();
  SharedListing fresh = read_shared(path);
  {
    std::lock_guard lock(count_m_);
    ++reads_;
  }
  std::lock_guard lock(sh.m);
  if (!fresh->ok) {
    sh.kept.erase(path);
    return fresh;
  }
  const int64_t settled = settled_.count();
  const bool trusted =
      began - fresh->stamp.mtime_ns >= settled && began - fresh->stamp.ctime_ns >= settled;
  Kept& k = sh.kept[path];
  k.listing = fresh;
  k.trusted = trusted;
  k.used = now;
  return fresh;
}

void ListingCache::trim(std::chrono::steady_clock::duration age) {
  const auto cut = std::chrono::steady_clock::now() - age;
  for (Shard& sh : shards_) {
    std::lock_guard lock(sh.m);
    std::erase_if(sh.kept, [&](const auto& kv) { return kv.second.used < cut; });
  }
}

void ListingCache::clear() {
  for (Shard& sh : shards_) {
    std::lock_guard lock(sh.m);
    sh.kept.clear();
  }
}

size_t ListingCache::size() const {
  size_t n = 0;
  for (const Shard& sh : shards_) {
    std::lock_guard lock(sh.m);
    n += sh.kept.size();
  }
  return n;
}

uint64_t ListingCache::reads() const {
  std::lock_guard lock(count_m_);
  return reads_;
}

RunListings::RunListings(FolderReader source) : source_(std::move(source)) {}

SharedListing RunListings::get(std::string_view path) {
  Shard& sh = shards_[shard_index(path, kShards)];
  {
    std::lock_guard lock(sh.m);
    if (auto it = sh.got.find(path); it != sh.got.end()) return it->second;
  }
  // Read outside the lock; should two threads read one folder at once, the
  // first listing kept is the one everybody gets.
  const std::string p(path);
  SharedListing fresh = source_ ? source_(p) : read_shared(p);
  std::lock_guard lock(sh.m);
  return sh.got.try_emplace(p, std::move(fresh)).first->second;
}

SharedListing RunListings::get(const std::string& path) { return get(std::string_view(path)); }

FolderReader RunListings::reader() {
  return [this](const std::string& path) { return get(path); };
}

std::vector<std::pair<std::string, SharedListing>> RunListings::all() const {
  std::vector<std::pair<std::string, SharedListing>> out;
  for (const Shard& sh : shards_) {
    std::lock_guard lock(sh.m);
    for (const auto& kv : sh.got) out.emplace_back(kv.first, kv.second);
  }
  return out;
}

}  // namespace platform
