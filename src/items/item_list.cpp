/*
 * Keeps items in a vector for their order and their paths in a hash set for lookup, so a change to
 * one must be matched in the other and raise the revision.
 */
#include "items/item_list.h"

#include <algorithm>

namespace items {

bool Exclusions::has_excluded_ancestor(std::string_view path) const {
  if (paths_.empty()) return false;
  // For "/a/b" this probes "" and "/a", not "/a/b" itself.
  for (size_t i = path.find('/'); i != std::string_view::npos; i = path.find('/', i + 1))
    if (contains(path.substr(0, i))) return true;
  return false;
}

bool Exclusions::is_excluded(std::string_view path) const {
  if (paths_.empty()) return false;
  return contains(path) || has_excluded_ancestor(path);
}

bool Exclusions::excludes_all_below(std::string_view folder) const {
  if (paths_.empty()) return false;
  // An entry's path is the folder, a '/' unless the folder ends in one, and
  // the name; its ancestors are the prefixes before each of those slashes.
  if (!folder.empty() && folder.back() != '/' && contains(folder)) return true;
  // A folder ending in '/' is covered here: "/a/" gets "/a" probed.
  return has_excluded_ancestor(folder);
}

const SelectedItem* ItemList::find(std::string_view path) const {
  if (!contains(path)) return nullptr;
  for (const auto& item : items_)
    if (item.path == path) return &item;
  return nullptr;
}

bool ItemList::add(SelectedItem item) {
  // The set takes its copy of the path before the item is moved from.
  if (!paths_.insert(item.path).second) return false;
  items_.push_back(std::move(item));
  ++revision_;
  return true;
}

bool ItemList::remove(std::string_view path) {
  auto it = paths_.find(path);
  if (it == paths_.end()) return false;
  paths_.erase(it);
  // Needs no end check, since a path in the set has its item here.
  items_.erase(std::find_if(items_.begin(), items_.end(), [&](const SelectedItem& i) { return i.path == path; }));
  ++revision_;
  return true;
}

void ItemList::clear_items() {
  items_.clear();
  paths_.clear();
  ++revision_;
}

void ItemList::clear() {
  clear_items();
  excluded_.clear();
}

}  // namespace items
