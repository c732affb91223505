#pragma once
// The item list: the items in the order they were added (no two with the same
// path) and the set of paths the user removed from inside listed folders.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "items/item_record.h"
#include "platform/listing.h"

namespace items {

using platform::PathHash;
using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;

// Paths removed from listed folders. An excluded path excludes itself and
// everything below it: P is excluded when P is in the set, or when P begins
// with a member followed by '/'. Comparison is exact and case-sensitive.
class Exclusions {
 public:
  void add(std::string path) { paths_.insert(std::move(path)); }
  void clear() { paths_.clear(); }
  bool empty() const { return paths_.empty(); }
  size_t size() const { return paths_.size(); }
  bool contains(std::string_view path) const { return !paths_.empty() && paths_.find(path) != paths_.end(); }
  const PathSet& paths() const { return paths_; }

  // The prefix test, done by looking up `path` and each of its ancestors
  // (every prefix that ends just before a '/'), so it costs one probe per
  // component whatever the number of exclusions.
  bool is_excluded(std::string_view path) const;
  // Whether some ancestor of `path` (not `path` itself) is excluded.
  bool has_excluded_ancestor(std::string_view path) const;
  // Whether every entry listed in `folder` (joined as join_path does) is
  // excluded because of an exclusion at or above the folder.
  bool excludes_all_below(std::string_view folder) const;

 private:
  PathSet paths_;
};

class ItemList {
 public:
  const std::vector<SelectedItem>& items() const { return items_; }
  const Exclusions& exclusions() const { return excluded_; }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  bool contains(std::string_view path) const { return paths_.find(path) != paths_.end(); }
  // The item with this path, or null.
  const SelectedItem* find(std::string_view path) const;

  // Appends the item unless its path is already an item (then nothing changes,
  // whatever the other item's is_dir and mode). Returns whether it was added.
  bool add(SelectedItem item);
  // Removes the item with this path; the others keep their order and every
  // exclusion stays. Returns whether there was one.
  bool remove(std::string_view path);
  // Forgets every item but keeps the exclusions (workspace loading and
  // restoring a change state start this way).
  void clear_items();
  // Changes whenever the items change (not the exclusions) and never comes
  // back to an earlier value: a poll compares it to tell an unchanged list
  // without reading it.
  std::uint64_t revision() const { return revision_; }
  // Records a path removed from inside a listed folder.
  void exclude(std::string path) { excluded_.add(std::move(path)); }
  bool is_excluded(std::string_view path) const { return excluded_.is_excluded(path); }
  // Clear All: empties the items and the exclusions. The only operation that
  // forgets exclusions.
  void clear();

 private:
  std::vector<SelectedItem> items_;
  PathSet paths_;
  Exclusions excluded_;
  std::uint64_t revision_ = 0;
};

}  // namespace items
