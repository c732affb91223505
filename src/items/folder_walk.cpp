#include "items/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

FolderListing read_folder(const std::string& path) {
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
  struct Raw {
    std::string name;
    unsigned char type;
  };
  std::vector<Raw> raw;
  for (;;) {
    errno = 0;
    const dirent* de = ::readdir(dir);
    if (!de) break;
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    raw.push_back(Raw{n, de->d_type});
  }
  if (errno != 0) {  // the listing broke off: treat the folder as unreadable
    r.error = errno;
    ::closedir(dir);
    return r;
  }
  r.entries.reserve(raw.size());
  const int dfd = ::dirfd(dir);
  for (auto& e : raw) {
    Entry out{std::move(e.name), false, false};
    unsigned char type = e.type;
    if (type == DT_UNKNOWN) {
      struct stat ls {};
      if (::fstatat(dfd, out.name.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone: skip it alone
      type = S_ISLNK(ls.st_mode) ? DT_LNK : S_ISDIR(ls.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
      out.is_dir = true;
    } else if (type == DT_LNK) {
      out.is_link = true;
      struct stat ts {};
      out.is_dir = ::fstatat(dfd, out.name.c_str(), &ts, 0) == 0 && S_ISDIR(ts.st_mode);
    }
    r.entries.push_back(std::move(out));
  }
  ::closedir(dir);
  std::sort(r.entries.begin(), r.entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  r.ok = true;
  return r;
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
struct ListWalk {
  const Exclusions& excluded;
  bool deep;
  const SkipFn& skip;
  std::vector<Row>& out;
  std::vector<FolderId> chain;
  FolderIdSet entered;

  // Lists the entries of `folder`, whose listing is `listing`, as rows at
  // `depth`. The caller has checked that no exclusion lies at or above the
  // folder's entries, so an entry is excluded only when its own path is.
  void list(const std::string& folder, const FolderListing& listing, int depth) {
    chain.push_back(listing.id);
    entered.insert(listing.id);
    for (const Entry& e : listing.entries) {
      std::string path = child_path(folder, e.name);
      if (excluded.contains(path)) continue;
      if (skip && skip(path)) continue;
      const size_t index = out.size();
      out.push_back(Row{path, folder, e.name, e.is_dir, depth, {}, false, false});
      if (!deep || !e.is_dir) continue;
      if (depth >= kMaxDepth) {
        out[index].sealed = true;
        continue;
      }
      const FolderListing sub = read_folder(path);
      if (!sub.ok) continue;  // unreadable: the row stays, without children
      if (e.is_link ? entered.count(sub.id) != 0 : contains(chain, sub.id)) {
        out[index].sealed = true;
        continue;
      }
      list(path, sub, depth + 1);
    }
    chain.pop_back();
  }
};

}  // namespace

bool list_folder_into(const std::string& folder, bool deep, int depth, const Exclusions& excluded,
                      const std::vector<FolderId>& ancestors, const SkipFn& skip, std::vector<Row>& out) {
  const FolderListing listing = read_folder(folder);
  if (!listing.ok) return true;
  if (contains(ancestors, listing.id)) return false;
  if (excluded.excludes_all_below(folder)) return true;
  ListWalk walk{excluded, deep, skip, out, ancestors, FolderIdSet(ancestors.begin(), ancestors.end())};
  walk.list(folder, listing, depth);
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
      const FolderListing sub = read_folder(path);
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
  const FolderListing listing = read_folder(item.path);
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
