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

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// A folder's identity on disk.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId&) const = default;
};

// One entry of a folder, after its kind was found out.
struct Entry {
  std::string name;
  bool is_dir = false;   // a folder, or a link to one
  bool is_link = false;  // a symbolic link (dangling ones included)
  bool is_file = false;  // a regular file, or a link to one
};

// The entries of one folder. Opening follows a link given as `path`. `ok` is
// false (and `entries` empty) when the folder cannot be read.
struct FolderListing {
  bool ok = false;
  int error = 0;  // errno of the failure
  FolderId id;
  std::vector<Entry> entries;
};

// The entries of `path`, sorted by name unless `sorted` is false (counting
// needs no order).
FolderListing read_folder(const std::string& path, bool sorted = true);

// The entry called `name` in entries sorted by name (as read_folder gives
// them), or null.
const Entry* find_entry(const std::vector<Entry>& entries, std::string_view name);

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

}  // namespace platform
