#include "items/folder_walk.h"

#include <algorithm>
#include <unordered_set>

namespace items {

namespace {

using platform::FolderIdSet;

bool contains(const std::vector<FolderId>& ids, const FolderId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

SharedListing read_with(const FolderReader& read, const std::string& path) {
  return read ? read(path) : platform::read_shared(path);
}

}  // namespace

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
  const FolderReader& read;
  std::vector<FolderId> chain;
  FolderIdSet entered;
  size_t limit = SIZE_MAX;  // rows and folders together
  bool over = false;

  // A row to make: the entry, the folder it is in (an index into `folders`),
  // its depth, and whether it is a sealed folder row.
  struct Planned {
    const Entry* entry;
    uint32_t folder;
    int depth;
    bool sealed;
  };
  std::vector<Planned> plan;
  std::vector<std::string> folders;     // paths of the listed folders, in walk order
  std::vector<SharedListing> listings;  // their listings, held while the rows are made

  // Plans the rows of the entries of folders[folder], whose listing is
  // `listing`, at `depth`. The caller has checked that no exclusion lies at or
  // above the folder's entries, so an entry is excluded only when its own path is.
  void walk(uint32_t folder, const FolderListing& listing, int depth) {
    chain.push_back(listing.id);
    entered.insert(listing.id);
    for (const Entry& e : listing.entries) {
      if (plan.size() + folders.size() > limit) {
        over = true;
        break;
      }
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
      SharedListing sub = read_with(read, path);
      if (!sub->ok) continue;  // unreadable: the row stays, without children
      if (e.is_link ? entered.count(sub->id) != 0 : contains(chain, sub->id)) {
        plan[index].sealed = true;
        continue;
      }
      folders.push_back(std::move(path));
      listings.push_back(sub);
      walk(static_cast<uint32_t>(folders.size() - 1), *sub, depth + 1);
      if (over) break;
    }
    chain.pop_back();
  }

  // Appends the planned rows to `out`.
  void make_rows(std::vector<Row>& out) {
    const size_t need = out.size() + plan.size();
    if (need > out.capacity()) out.reserve(std::max(need, 2 * out.capacity()));
    for (const Planned& p : plan) {
      const std::string& folder = folders[p.folder];
      Row& row = out.emplace_back();
      row.path = child_path(folder, p.entry->name);
      row.parent = folder;
      row.name = p.entry->name;
      row.is_dir = p.entry->is_dir;
      row.depth = p.depth;
      row.sealed = p.sealed;
    }
  }
};

}  // namespace

bool list_folder_into(const std::string& folder, bool deep, int depth, const Exclusions& excluded,
                      const std::vector<FolderId>& ancestors, const SkipFn& skip, std::vector<Row>& out,
                      const FolderReader& read, size_t limit, bool* over) {
  if (over) *over = false;
  const SharedListing listing = read_with(read, folder);
  if (!listing->ok) return true;
  if (contains(ancestors, listing->id)) return false;
  if (excluded.excludes_all_below(folder)) return true;
  ListWalk walk{excluded, deep, skip, read, ancestors, FolderIdSet(ancestors.begin(), ancestors.end()), limit, false, {}, {}, {}};
  walk.folders.push_back(folder);
  walk.listings.push_back(listing);
  walk.walk(0, *listing, depth);
  if (walk.over) {
    if (over) *over = true;
    return true;
  }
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
  const FolderReader& read;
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
      if (read) {
        const SharedListing sub = read(path);
        if (sub->ok && !contains(chain, sub->id)) count(path, *sub);
      } else {
        const FolderListing sub = read_folder(path, false);
        if (sub.ok && !contains(chain, sub.id)) count(path, sub);
      }
    }
    chain.pop_back();
  }
};

}  // namespace

Counts count_item(const SelectedItem& item, const Exclusions& excluded, const FolderReader& read) {
  const Listing how = listing_of(item);
  if (how == Listing::none) return item.is_dir ? Counts{0, 1} : Counts{1, 0};
  if (excluded.excludes_all_below(item.path)) return {};
  CountWalk walk{excluded, how == Listing::deep, read, {}, {}};
  if (read) {
    const SharedListing listing = read(item.path);
    if (!listing->ok) return {};
    walk.count(item.path, *listing);
  } else {
    const FolderListing listing = read_folder(item.path, false);
    if (!listing.ok) return {};
    walk.count(item.path, listing);
  }
  return walk.counts;
}

Counts count_items(const ItemList& list, const FolderReader& read) {
  Counts total;
  for (const auto& item : list.items()) total += count_item(item, list.exclusions(), read);
  return total;
}

}  // namespace items
