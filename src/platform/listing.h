#pragma once
// Reading one folder: its entries with their kinds, sorted by name, and a
// per-folder cache for runs that ask about the entries of one folder after
// another (the rename plan's name listings, the filters' scope test).
//
// Names are bytes, kept exactly as the folder gives them, and ordered as byte
// strings (for UTF-8 that is code-point order). Nothing here reports an error
// beyond the listing's own `ok`/`error`: an entry that vanishes between the
// listing and the test of its kind is skipped alone.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

// A folder's identity on disk.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId&) const = default;
};
struct FolderIdHash {
  size_t operator()(const FolderId& id) const noexcept {
    return std::hash<uint64_t>{}(static_cast<uint64_t>(id.ino) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(id.dev));
  }
};
using FolderIdSet = std::unordered_set<FolderId, FolderIdHash>;

// One entry of a folder, after its kind was found out.
struct Entry {
  std::string name;
  bool is_dir = false;   // a folder, or a link to one
  bool is_link = false;  // a symbolic link (dangling ones included)
  bool is_file = false;  // a regular file, or a link to one
};

// When a folder last changed, as its own status tells: creating, removing or
// renaming an entry in it moves its modification and change times on.
struct FolderStamp {
  FolderId id;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FolderStamp&) const = default;
};

// The entries of one folder. Opening follows a link given as `path`. `ok` is
// false (and `entries` empty) when the folder cannot be read. `stamp` is the
// folder's status taken before its entries were read.
struct FolderListing {
  bool ok = false;
  int error = 0;  // errno of the failure
  FolderId id;
  FolderStamp stamp;
  std::vector<Entry> entries;
};

// The entries of `path`, sorted by name unless `sorted` is false (counting
// needs no order).
FolderListing read_folder(const std::string& path, bool sorted = true);

// The entry called `name` in entries sorted by name (as read_folder gives
// them), or null.
const Entry* find_entry(const std::vector<Entry>& entries, std::string_view name);

// A sorted listing that several readers (and threads) share; never changed.
using SharedListing = std::shared_ptr<const FolderListing>;

// Where a run gets its folder listings from: the disk, a cache, or a run's
// own record of what it read. Must be safe to call from several threads when
// the run shares its work out.
using FolderReader = std::function<SharedListing(const std::string& path)>;

// read_folder(path), sorted, as a shared listing.
SharedListing read_shared(const std::string& path);

// Hash of path texts that can be probed with a string_view. It is deliberately
// not noexcept: libstdc++ then keeps each element's hash code, so walking a
// bucket compares stored codes instead of hashing long paths again.
struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Something worked out once per folder path (its listing, say) and kept for
// the rest of a run, with the folder asked last at hand: a run asks about the
// entries of one folder after another.
template <class T>
class PerFolder {
 public:
  // The value for `folder`; `make(folder)` gives it the first time.
  template <class Make>
  T& get(std::string_view folder, Make&& make) {
    if (!last_ || last_key_ != folder) {
      auto it = values_.find(folder);
      if (it == values_.end()) it = values_.emplace(std::string(folder), make(folder)).first;
      last_key_ = it->first;  // nodes stay put when the map grows
      last_ = &it->second;
    }
    return *last_;
  }

 private:
  std::unordered_map<std::string, T, PathHash, std::equal_to<>> values_;
  std::string_view last_key_;
  T* last_ = nullptr;
};

// Listings kept from one read to the next and trusted while the folder's
// stamp says that nothing in it changed: a folder that did not change costs
// one stat instead of a listing. A change made in the same clock tick as the
// read could leave the stamp as it was, so a listing is trusted only once the
// folder's times are `settled` (kSettled unless told) older than the moment the read began; until
// then the folder is read again every time. Folders that cannot be read are
// not kept. Safe to use from several threads at once.
class ListingCache {
 public:
  static constexpr std::chrono::seconds kSettled{3};
  explicit ListingCache(std::chrono::nanoseconds settled = kSettled) : settled_(settled) {}

  // The entries of `path` as they are now (sorted): the kept listing when the
  // folder's stamp is that of the kept one and the kept one is trusted, else a
  // new listing, kept for the next time.
  SharedListing get(const std::string& path);
  // Forgets listings not asked for during the last `age`.
  void trim(std::chrono::steady_clock::duration age);
  void clear();
  size_t size() const;
  // Listings read from the disk so far (for tests and benchmarks).
  uint64_t reads() const;

 private:
  struct Kept {
    SharedListing listing;
    bool trusted = false;
    std::chrono::steady_clock::time_point used;
  };
  struct Shard {
    mutable std::mutex m;
    std::unordered_map<std::string, Kept, PathHash, std::equal_to<>> kept;
  };
  static constexpr size_t kShards = 16;
  Shard& shard_of(std::string_view path);
  std::chrono::nanoseconds settled_;
  std::array<Shard, kShards> shards_;
  mutable std::mutex count_m_;
  uint64_t reads_ = 0;
};

// The folders of one run (a preview, a plan, a sync scan): each folder is read
// once, through `source` (the disk when empty), and every later question of
// the run about it gets that same listing. Safe to use from several threads.
class RunListings {
 public:
  explicit RunListings(FolderReader source = {});
  SharedListing get(const std::string& path);
  SharedListing get(std::string_view path);
  // A reader over this run, for the functions that take one.
  FolderReader reader();
  // Every folder read so far, with its listing.
  std::vector<std::pair<std::string, SharedListing>> all() const;

 private:
  struct Shard {
    mutable std::mutex m;
    std::unordered_map<std::string, SharedListing, PathHash, std::equal_to<>> got;
  };
  static constexpr size_t kShards = 16;
  FolderReader source_;
  std::array<Shard, kShards> shards_;
};

}  // namespace platform
