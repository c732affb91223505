#include "items/item_tree.h"

#include <sys/stat.h>

#include <algorithm>

namespace items {

namespace {

bool exists_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool exists_lstat(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_dir_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const ItemTree::Node* ItemTree::row(std::string_view path) const {
  auto it = rows_.find(path);
  return it == rows_.end() ? nullptr : &it->second;
}

void ItemTree::insert_row(Row&& row, TreeChange& change) {
  Node node{row.parent, row.name, row.is_dir, row.sealed, row.depth, {}};
  if (row.depth > 0) {
    auto parent = rows_.find(row.parent);
    if (parent == rows_.end()) return;  // cannot happen: rows come after their parent
    parent->second.children.push_back(row.path);
  }
  rows_.emplace(row.path, std::move(node));
  change.added.push_back(std::move(row));
}

void ItemTree::erase_subtree(const std::string& path) {
  auto it = rows_.find(path);
  if (it == rows_.end()) return;
  const std::vector<std::string> children = std::move(it->second.children);
  rows_.erase(it);
  for (const auto& c : children) erase_subtree(c);
}

void ItemTree::erase_row(const std::string& path, TreeChange& change) {
  auto it = rows_.find(path);
  if (it == rows_.end()) return;
  if (it->second.depth > 0) {
    auto parent = rows_.find(it->second.parent);
    if (parent != rows_.end()) {
      auto& sibs = parent->second.children;
      sibs.erase(std::find(sibs.begin(), sibs.end(), path));
    }
  }
  erase_subtree(path);
  change.deleted.push_back(path);
}

bool ItemTree::list_below(const std::string& folder, bool deep, int depth, const std::vector<FolderId>& ancestors,
                          TreeChange& change) {
  std::vector<Row> rows;
  const bool entered = list_folder_into(folder, deep, depth, list_.exclusions(), ancestors,
                                        [this](const std::string& p) { return rows_.count(p) != 0; }, rows);
  for (Row& r : rows) insert_row(std::move(r), change);
  return entered;
}

bool ItemTree::add_item(SelectedItem item, TreeChange& change) {
  if (list_.contains(item.path)) return false;
  if (has_row(item.path)) erase_row(item.path, change);  // a listed entry becomes an item

  Row top;
  top.path = item.path;
  top.name = row_name(item.path);
  top.is_dir = item.is_dir;
  top.depth = 0;
  top.mode_text = mode_column_text(item.mode);
  top.missing = !exists_following_links(item.path);
  const Listing how = listing_of(item);
  list_.add(std::move(item));
  const bool list_it = !top.missing && how != Listing::none;
  const std::string path = top.path;
  insert_row(std::move(top), change);
  if (list_it) list_below(path, how == Listing::deep, 1, {}, change);
  return true;
}

void ItemTree::remove_row(const std::string& path, TreeChange& change) {
  auto it = rows_.find(path);
  if (it == rows_.end()) return;
  if (it->second.depth == 0)
    list_.remove(path);
  else
    list_.exclude(path);
  erase_row(path, change);
}

void ItemTree::clear(TreeChange& change) {
  for (const auto& item : list_.items()) change.deleted.push_back(item.path);
  rows_.clear();
  list_.clear();
}

void ItemTree::replace_items(const std::vector<SelectedItem>& items, TreeChange& change) {
  for (const auto& item : list_.items()) change.deleted.push_back(item.path);
  rows_.clear();
  list_.clear_items();
  for (const auto& item : items) add_item(item, change);
}

TreeChange ItemTree::sync() {
  TreeChange change;
  std::vector<FolderId> chain;
  for (const auto& item : list_.items()) {
    const Listing how = listing_of(item);
    if (how == Listing::none) continue;
    chain.clear();
    sync_node(item.path, how == Listing::deep, chain, change);
  }
  return change;
}

void ItemTree::sync_node(const std::string& path, bool deep, std::vector<FolderId>& chain, TreeChange& change) {
  auto self_it = rows_.find(path);
  if (self_it == rows_.end() || self_it->second.sealed) return;
  Node& self = self_it->second;  // element references survive rehashing
  const FolderListing listing = read_folder(path);
  if (listing.ok && std::find(chain.begin(), chain.end(), listing.id) != chain.end()) return;  // a loop
  if (listing.ok) chain.push_back(listing.id);

  // Removal pass. A child row's path is this folder's path joined with the
  // entry's name, so the name is the rest of the path after the joint, and
  // the sorted listing answers whether the entry still exists (as lstat
  // would). Recursing changes only rows below the child, never `self.children`.
  const size_t joint = path.size() + (path.empty() || path.back() == '/' ? 0 : 1);
  std::vector<bool> shown(listing.entries.size(), false);
  std::vector<std::string> gone;
  for (const std::string& child : self.children) {
    const Entry* entry = nullptr;
    bool exists;
    if (listing.ok) {
      const std::string_view name = std::string_view(child).substr(std::min(joint, child.size()));
      auto e = std::lower_bound(listing.entries.begin(), listing.entries.end(), name,
                                [](const Entry& x, std::string_view n) { return x.name < n; });
      exists = e != listing.entries.end() && e->name == name;
      if (exists) {
        entry = &*e;
        shown[static_cast<size_t>(e - listing.entries.begin())] = true;
      }
    } else {
      // The folder cannot be read, but its entries may still be reachable.
      exists = exists_lstat(child);
    }
    if (!exists)
      gone.push_back(child);
    else if (deep && (entry ? entry->is_dir : is_dir_following_links(child)))
      sync_node(child, deep, chain, change);
  }
  for (const auto& child : gone) erase_row(child, change);

  // Addition pass: entries without a row, in name order, after the rows there are.
  if (!listing.ok) return;
  if (!list_.exclusions().excludes_all_below(path)) {
    const int depth = self.depth;
    for (size_t i = 0; i < listing.entries.size(); ++i) {
      if (shown[i]) continue;
      const Entry& e = listing.entries[i];
      std::string child = child_path(path, e.name);
      if (rows_.count(child) || list_.exclusions().contains(child)) continue;
      insert_row(Row{child, path, e.name, e.is_dir, depth + 1, {}, false, false}, change);
      if (!deep || !e.is_dir) continue;
      if (depth + 1 >= kMaxDepth || !list_below(child, true, depth + 2, chain, change))
        rows_.find(child)->second.sealed = true;
    }
  }
  chain.pop_back();
}

}  // namespace items
