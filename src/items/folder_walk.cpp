#include "items/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <unordered_set>

namespace items {

namespace {

struct FolderIdHash {
  size_t operator()(const FolderId& id) const noexcept {
    return std::hash<uint64_t>{}(static_cast<uint64_t>(id.ino) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(id.dev));
  }
};
using FolderIdSet = std::unordered_set<FolderId, FolderIdHash>;

bool contains(const std::vector<FolderId>& ids, const FolderId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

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

// read_folder, with the sort optional: the counters do not need the order.
FolderListing read_entries(const std::string& path, bool sorted) {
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

}  // namespace

FolderListing read_folder(const std::string& path) { return read_entries(path, true); }

const Entry* find_entry(const std::vector<Entry>& entries, std::string_view name) {
  const auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                   [](const Entry& e, std::string_view n) { return e.name < n; });
  return it != entries.end() && it->name == name ? &*it : nullptr;
}

std::string child_path(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out += folder;
  if (!folder.empty() && folder.back() != '/') out += '/';
  out += name;
  return out;
}

namespace {

// One listing walk. Every folder it enters is remembered: a real subfolder is
// entered unless it is one of its own ancestors (only a bind mount can do
// that); a link to a folder is followed only to a folder not entered before.
//
// The walk first reads the folders and plans the rows, then makes them all at
// once: the rows are the bulk of the memory a listing takes, and knowing their
// number lets their vector be sized once instead of growing by doubling.
struct ListWalk {
  const Exclusions& excluded;
  bool deep;
  const SkipFn& skip;
  std::vector<FolderId> chain;
  FolderIdSet entered;

  // A row to make: the entry, the folder it is in (an index into `folders`),
  // its depth, and whether it is a sealed folder row.
  struct Planned {
    Entry* entry;
    uint32_t folder;
    int depth;
    bool sealed;
  };
  std::vector<Planned> plan;
  std::vector<std::string> folders;    // paths of the listed folders, in walk order
  std::deque<FolderListing> listings;  // their listings (a deque keeps entries in place)

  // Plans the rows of the entries of folders[folder], whose listing is
  // `listing`, at `depth`. The caller has checked that no exclusion lies at or
  // above the folder's entries, so an entry is excluded only when its own path is.
  void walk(uint32_t folder, FolderListing& listing, int depth) {
    chain.push_back(listing.id);
    entered.insert(listing.id);
    for (Entry& e : listing.entries) {
      std::string path = child_path(folders[folder], e.name);
      if (excluded.contains(path)) continue;
      if (skip && skip(path)) continue;
      const size_t index = plan.size();
      plan.push_back(Planned{&e, folder, depth, false});
      if (!deep || !e.is_dir) continue;
      if (depth >= kMaxDepth) {
        plan[index].sealed = true;
        continue;
      }
      FolderListing sub = read_folder(path);
      if (!sub.ok) continue;  // unreadable: the row stays, without children
      if (e.is_link ? entered.count(sub.id) != 0 : contains(chain, sub.id)) {
        plan[index].sealed = true;
        continue;
      }
      folders.push_back(std::move(path));
      listings.push_back(std::move(sub));
      walk(static_cast<uint32_t>(folders.size() - 1), listings.back(), depth + 1);
    }
    chain.pop_back();
  }

  // Appends the planned rows to `out`. Names move out of the listings.
  void make_rows(std::vector<Row>& out) {
    const size_t need = out.size() + plan.size();
    if (need > out.capacity()) out.reserve(std::max(need, 2 * out.capacity()));
    for (const Planned& p : plan) {
      const std::string& folder = folders[p.folder];
      Row& row = out.emplace_back();
      row.path = child_path(folder, p.entry->name);
      row.parent = folder;
      row.name = std::move(p.entry->name);
      row.is_dir = p.entry->is_dir;
      row.depth = p.depth;
      row.sealed = p.sealed;
    }
  }
};

}  // namespace

bool list_folder_into(const std::string& folder, bool deep, int depth, const Exclusions& excluded,
                      const std::vector<FolderId>& ancestors, const SkipFn& skip, std::vector<Row>& out) {
  FolderListing listing = read_folder(folder);
  if (!listing.ok) return true;
  if (contains(ancestors, listing.id)) return false;
  if (excluded.excludes_all_below(folder)) return true;
  ListWalk walk{excluded, deep, skip, ancestors, FolderIdSet(ancestors.begin(), ancestors.end()), {}, {}, {}};
  walk.folders.push_back(folder);
  walk.walk(0, listing, depth);
  walk.make_rows(out);
  return true;
}

std::vector<Row> list_folder_rows(const std::string& folder, bool deep, const Exclusions& excluded) {
  std::vector<Row> rows;
  list_folder_into(folder, deep, 1, excluded, {}, SkipFn(), rows);
  return rows;
}

namespace {

struct CountWalk {
  const Exclusions& excluded;
  bool deep;
  Counts counts;
  std::vector<FolderId> chain;

  void count(const std::string& folder, const FolderListing& listing) {
    chain.push_back(listing.id);
    const bool check = !excluded.empty();
    for (const Entry& e : listing.entries) {
      std::string path;
      if (check || (deep && e.is_dir && !e.is_link)) {
        path = child_path(folder, e.name);
        if (check && excluded.contains(path)) continue;
      }
      if (!e.is_dir) {
        ++counts.files;
        continue;
      }
      ++counts.folders;
      // Links to folders are counted but never entered.
      if (!deep || e.is_link || chain.size() >= static_cast<size_t>(kMaxDepth)) continue;
      const FolderListing sub = read_entries(path, false);
      if (sub.ok && !contains(chain, sub.id)) count(path, sub);
    }
    chain.pop_back();
  }
};

}  // namespace

Counts count_item(const SelectedItem& item, const Exclusions& excluded) {
  const Listing how = listing_of(item);
  if (how == Listing::none) return item.is_dir ? Counts{0, 1} : Counts{1, 0};
  if (excluded.excludes_all_below(item.path)) return {};
  const FolderListing listing = read_entries(item.path, false);
  if (!listing.ok) return {};
  CountWalk walk{excluded, how == Listing::deep, {}, {}};
  walk.count(item.path, listing);
  return walk.counts;
}

Counts count_items(const ItemList& list) {
  Counts total;
  for (const auto& item : list.items()) total += count_item(item, list.exclusions());
  return total;
}

}  // namespace items
