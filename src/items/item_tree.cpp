#include "items/item_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "items/path_cells.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "platform/text.h"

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

uint32_t ItemTree::hash_of(std::string_view path) {
  const uint64_t h = std::hash<std::string_view>{}(path);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t ItemTree::find(std::string_view path) const { return find(path, hash_of(path)); }

uint32_t ItemTree::find(std::string_view path, uint32_t hash) const {
  if (cells_.empty()) return kNoRow;
  const size_t mask = cells_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Cell& c = cells_[i];
    if (c.slot == kNoRow) return kNoRow;
    if (c.hash != hash) continue;
    const Slot& s = slots_[c.slot];
    if (!s.buried && s.path == path) return c.slot;
  }
}

// Adds the slot `id`, whose path has no slot yet.
void ItemTree::index_add(uint32_t id) { index_add(id, hash_of(slots_[id].path)); }

void ItemTree::index_add(uint32_t id, uint32_t hash) {
  // At most three quarters of the cells are in use, so probes stay short and
  // always reach a free cell.
  if ((indexed_ + 1) * 4 > cells_.size() * 3) index_rebuild(std::max<size_t>(16, (indexed_ + 1) * 2));
  const size_t mask = cells_.size() - 1;
  size_t i = hash & mask;
  while (cells_[i].slot != kNoRow) i = (i + 1) & mask;
  cells_[i] = Cell{id, hash};
  ++indexed_;
}

void ItemTree::index_remove(uint32_t id) { index_remove(id, hash_of(slots_[id].path)); }

void ItemTree::index_remove(uint32_t id, uint32_t hash) {
  const size_t mask = cells_.size() - 1;
  size_t hole = hash & mask;
  while (cells_[hole].slot != id) {
    if (cells_[hole].slot == kNoRow) return;
    hole = (hole + 1) & mask;
  }
  free_cell(cells_, hole, kNoRow);
  --indexed_;
}

// Makes room for `rows` rows in all without growing again.
void ItemTree::index_reserve(size_t rows) {
  if (rows * 4 > cells_.size() * 3) index_rebuild(rows * 4 / 3 + 1);
}

// Moves the indexed slots to a table of at least `cells` cells (a power of
// two). The stored hashes spare hashing paths again.
void ItemTree::index_rebuild(size_t cells) {
  size_t size = 16;
  while (size < cells) size *= 2;
  std::vector<Cell> old(size);
  old.swap(cells_);
  const size_t mask = size - 1;
  for (const Cell& c : old) {
    if (c.slot == kNoRow) continue;
    size_t i = c.hash & mask;
    while (cells_[i].slot != kNoRow) i = (i + 1) & mask;
    cells_[i] = c;
  }
}

const ItemTree::Node* ItemTree::row(std::string_view path) const {
  const uint32_t id = find(path);
  if (id == kNoRow) return nullptr;
  auto [it, fresh] = nodes_.try_emplace(id);
  if (fresh) {
    const Slot& s = slots_[id];
    Node& n = it->second;
    if (s.parent != kNoRow) n.parent = slots_[s.parent].path;
    n.name = s.path.substr(s.path.size() - s.name_size);
    n.is_dir = s.is_dir;
    n.sealed = s.sealed;
    n.depth = s.depth;
    n.children.reserve(s.children.size());
    for (uint32_t c : s.children) n.children.push_back(slots_[c].path);
  }
  return &it->second;
}

// Takes a free slot for `row` under the slot `parent` (kNoRow for an item's
// row), indexes it and appends it to the parent's children.
uint32_t ItemTree::add_slot(const Row& row, uint32_t parent) {
  uint32_t id;
  if (!free_slots_.empty()) {
    id = free_slots_.back();
    free_slots_.pop_back();
  } else {
    id = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[id];
  platform::assign_with_room(s.path, row.path);
  s.parent = parent;
  s.name_size = static_cast<uint32_t>(std::min(row.name.size(), row.path.size()));
  s.depth = row.depth;
  s.is_dir = row.is_dir;
  s.sealed = row.sealed;
  s.buried = false;
  s.children.clear();
  index_add(id);
  if (parent != kNoRow) {
    slots_[parent].children.push_back(id);
    if (!nodes_.empty())
      if (auto n = nodes_.find(parent); n != nodes_.end()) n->second.children.push_back(row.path);
  }
  return id;
}

void ItemTree::insert_row(Row&& row, TreeChange& change) {
  uint32_t parent = kNoRow;
  if (row.depth > 0) {
    parent = find(row.parent);
    if (parent == kNoRow) return;  // cannot happen: rows come after their parent
  }
  add_slot(row, parent);
  change.added.push_back(std::move(row));
}

void ItemTree::seal(uint32_t id) {
  slots_[id].sealed = true;
  if (auto n = nodes_.find(id); n != nodes_.end()) n->second.sealed = true;
}

namespace {
// A subtree of up to this many rows is freed in the call that removes it.
constexpr size_t kFreedAtOnce = 2000;
}  // namespace

void ItemTree::erase_subtree(uint32_t id) {
  Slot& s = slots_[id];
  if (s.buried) {
    s.buried = false;
    --buried_;
  }
  index_remove(id);
  nodes_.erase(id);
  const std::vector<uint32_t> children = std::move(s.children);
  s.children = {};
  std::string().swap(s.path);
  free_slots_.push_back(id);
  for (uint32_t c : children) erase_subtree(c);
}

void ItemTree::erase_row(uint32_t id, TreeChange& change) {
  const uint32_t parent = slots_[id].parent;
  if (parent != kNoRow) {
    auto& sibs = slots_[parent].children;
    sibs.erase(std::find(sibs.begin(), sibs.end(), id));
    if (auto n = nodes_.find(parent); n != nodes_.end()) std::erase(n->second.children, slots_[id].path);
  }
  change.deleted.push_back(slots_[id].path);
  // Found by nothing from here on; a large subtree is freed later, by tidy().
  if (bury(id) <= kFreedAtOnce)
    erase_subtree(id);
  else
    sweep_.push_back(id);
}

// Marks the slot and every slot below it gone, and says how many there are.
size_t ItemTree::bury(uint32_t id) {
  size_t n = 0;
  std::vector<uint32_t> stack{id};
  while (!stack.empty()) {
    Slot& s = slots_[stack.back()];
    if (!nodes_.empty()) nodes_.erase(stack.back());
    stack.pop_back();
    s.buried = true;
    ++n;
    stack.insert(stack.end(), s.children.begin(), s.children.end());
  }
  buried_ += n;
  return n;
}

size_t ItemTree::tidy(size_t budget) {
  size_t done = 0;
  // What Clear All or a replace dropped is no longer the tree's: no lock.
  while (done < budget && !graves_.empty()) {
    Grave& g = graves_.front();
    std::vector<Cell>().swap(g.cells);
    for (; done < budget && !g.slots.empty(); ++done) g.slots.pop_back();
    if (g.slots.empty()) graves_.pop_front();
  }
  if (done >= budget || sweep_.empty()) return done;
  // Buried slots are still indexed: the index is changed under the lock, and
  // not while a scan compares.
  std::unique_lock lock(scan_m_, std::try_to_lock);
  if (!lock) return done;
  for (; done < budget && !sweep_.empty(); ++done) {
    const uint32_t id = sweep_.back();
    sweep_.pop_back();
    Slot& s = slots_[id];
    sweep_.insert(sweep_.end(), s.children.begin(), s.children.end());
    index_remove(id);
    std::vector<uint32_t>().swap(s.children);
    std::string().swap(s.path);
    s.buried = false;
    --buried_;
    free_slots_.push_back(id);
  }
  if (sweep_.empty()) {
    std::vector<uint32_t>().swap(sweep_);
    shrink();
  }
  return done;
}

void ItemTree::drop_rows() {
  nodes_.clear();
  if (slots_.size() > kFreedAtOnce) {
    // Handed to tidy() whole.
    Grave& g = graves_.emplace_back();
    g.slots.swap(slots_);
    g.cells.swap(cells_);
  } else {
    slots_.clear();
  }
  std::vector<Cell>().swap(cells_);
  std::vector<uint32_t>().swap(free_slots_);
  std::vector<uint32_t>().swap(sweep_);
  indexed_ = 0;
  buried_ = 0;
}

bool ItemTree::list_below(const std::string& folder, bool deep, int depth, const std::vector<FolderId>& ancestors,
                          TreeChange& change, size_t limit, bool* over) {
  // The walk appends its rows straight to the change; they are then indexed
  // in order. Rows come in walk order, so a row's parent is nearly always the
  // parent of the row before it: remembering it saves most lookups.
  std::vector<Row>& added = change.added;
  const size_t first = added.size();
  const bool entered = list_folder_into(folder, deep, depth, list_.exclusions(), ancestors,
                                        [this](const std::string& p) { return find(p) != kNoRow; }, added, {},
                                        limit, over);
  index_reserve(indexed_ + (added.size() - first));
  uint32_t parent = kNoRow;
  size_t kept = first;
  for (size_t i = first; i < added.size(); ++i) {
    Row& row = added[i];
    if (parent == kNoRow || slots_[parent].path != row.parent) {
      parent = find(row.parent);
      if (parent == kNoRow) continue;  // cannot happen: rows come after their parent
    }
    add_slot(row, parent);
    if (kept != i) added[kept] = std::move(row);
    ++kept;
  }
  added.erase(added.begin() + static_cast<std::ptrdiff_t>(kept), added.end());
  return entered;
}

bool ItemTree::add_item(SelectedItem item, TreeChange& change, OnDisk on_disk) {
  std::unique_lock lock(scan_m_);
  return add_item_locked(std::move(item), change, on_disk);
}

bool ItemTree::add_item(SelectedItem item, TreeChange& change, OnDisk on_disk, size_t limit,
                        std::optional<ListingDue>& due) {
  std::unique_lock lock(scan_m_);
  return add_item_locked(std::move(item), change, on_disk, limit, &due);
}

bool ItemTree::add_item_locked(SelectedItem item, TreeChange& change, OnDisk on_disk, size_t limit,
                               std::optional<ListingDue>* due) {
  if (list_.contains(item.path)) return false;
  ++generation_;
  // A listed entry becomes an item.
  if (const uint32_t shown = find(item.path); shown != kNoRow) erase_row(shown, change);

  Row top;
  top.path = item.path;
  top.name = row_name(item.path);
  top.is_dir = item.is_dir;
  top.depth = 0;
  top.mode_text = mode_column_text(item.mode);
  top.missing = on_disk == OnDisk::found ? false : !exists_following_links(item.path);
  const Listing how = listing_of(item);
  list_.add(std::move(item));
  const bool list_it = !top.missing && how != Listing::none;
  const std::string path = top.path;
  insert_row(std::move(top), change);
  if (list_it) {
    bool over = false;
    list_below(path, how == Listing::deep, 1, {}, change, due ? limit : SIZE_MAX, &over);
    if (over && due) *due = ListingDue{path, how == Listing::deep};
  }
  return true;
}

void ItemTree::remove_row(const std::string& path, TreeChange& change) {
  std::unique_lock lock(scan_m_);
  const uint32_t id = find(path);
  if (id == kNoRow) return;
  ++generation_;
  if (slots_[id].depth == 0)
    list_.remove(path);
  else
    list_.exclude(path);
  erase_row(id, change);
  shrink();
}

void ItemTree::clear(TreeChange& change) {
  std::unique_lock lock(scan_m_);
  ++generation_;
  for (const auto& item : list_.items()) change.deleted.push_back(item.path);
  drop_rows();
  list_.clear();
}

void ItemTree::replace_items(const std::vector<SelectedItem>& items, TreeChange& change, OnDisk on_disk) {
  std::unique_lock lock(scan_m_);
  ++generation_;
  for (const auto& item : list_.items()) change.deleted.push_back(item.path);
  drop_rows();
  list_.clear_items();
  for (const auto& item : items) add_item_locked(item, change, on_disk);
}

TreeChange ItemTree::sync() {
  SyncFound found = scan_sync();
  TreeChange applied;
  SyncCursor at;
  apply_sync(found.change, at, SIZE_MAX, applied);
  return applied;
}

namespace {

// Reads the folders a scan or a listing will go through into `run`: the
// folder, and below a deep item every folder in it, each folder entered once
// (a link loop or a second way to the same folder is read, not entered
// again). A level at a time, its folders on several threads: what is not read
// here is read when it is asked for.
void read_ahead(platform::RunListings& run, const std::string& folder, bool deep, int depth,
                platform::FolderIdSet& entered) {
  static const unsigned threads = std::min(4u, platform::worker_threads());
  std::vector<std::string> level{folder};
  std::vector<SharedListing> got;
  for (int d = depth; !level.empty(); ++d) {
    got.assign(level.size(), nullptr);
    platform::parallel_chunks(level.size(), 8, threads, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) got[i] = run.get(level[i]);
    });
    if (!deep || d >= kMaxDepth) return;
    std::vector<std::string> next;
    for (size_t i = 0; i < level.size(); ++i) {
      if (!got[i]->ok || !entered.insert(got[i]->id).second) continue;
      for (const Entry& e : got[i]->entries)
        if (e.is_dir) next.push_back(child_path(level[i], e.name));
    }
    level.swap(next);
  }
}

}  // namespace

ItemTree::SyncFound ItemTree::scan_sync(platform::ListingCache* cache) const {
  // The disk first, without holding the tree back: the listed folders are
  // read (or found unchanged in the cache) while the tree may still change.
  std::vector<std::pair<std::string, bool>> roots;
  {
    std::shared_lock lock(scan_m_);
    for (const auto& item : list_.items())
      if (const Listing how = listing_of(item); how != Listing::none) roots.emplace_back(item.path, how == Listing::deep);
  }
  platform::RunListings run(cache ? FolderReader([cache](const std::string& p) { return cache->get(p); })
                                  : FolderReader());
  platform::FolderIdSet entered;
  for (const auto& [path, deep] : roots) read_ahead(run, path, deep, 0, entered);

  // Then the comparison, against the tree as it is now.
  SyncFound found;
  std::shared_lock lock(scan_m_);
  found.generation = generation_;
  std::vector<FolderId> chain;
  for (const auto& item : list_.items()) {
    const Listing how = listing_of(item);
    if (how == Listing::none) continue;
    const uint32_t id = find(item.path);
    if (id == kNoRow) continue;
    chain.clear();
    scan_node(id, how == Listing::deep, chain, run, found.change);
  }
  if (!found.change.empty()) found.counts = count_items(list_, run.reader());
  return found;
}

std::vector<Row> ItemTree::list_rows(const ListingDue& due, const FolderReader& read) const {
  // As a scan: the disk first, then the walk against the rows as they are.
  platform::RunListings run(read);
  platform::FolderIdSet entered;
  read_ahead(run, due.folder, due.deep, 0, entered);
  std::vector<Row> rows;
  std::shared_lock lock(scan_m_);
  list_folder_into(due.folder, due.deep, 1, list_.exclusions(), {},
                   [this](const std::string& p) { return find(p) != kNoRow; }, rows, run.reader());
  return rows;
}

bool ItemTree::apply_rows(std::vector<Row>& rows, size_t& at, size_t budget, TreeChange& applied) {
  std::unique_lock lock(scan_m_);
  // Room for all of them at the first slice: growing the index on the way
  // would rebuild it inside some later slice.
  if (at == 0) index_reserve(indexed_ + rows.size());
  const size_t before = applied.added.size();
  applied.added.reserve(before + std::min(rows.size() - at, budget));
  size_t done = 0;
  uint32_t parent = kNoRow;
  while (at < rows.size() && done < budget) {
    Row& row = rows[at];
    ++done;
    if (parent == kNoRow || slots_[parent].path != row.parent) parent = find(row.parent);
    if (row.depth == 0 || parent == kNoRow || slots_[parent].depth != row.depth - 1 || find(row.path) != kNoRow ||
        list_.exclusions().contains(row.path)) {
      // Rows come depth first: what lies below this one follows it.
      const int depth = row.depth;
      for (++at; at < rows.size() && rows[at].depth > depth; ++at) ++done;
      parent = kNoRow;
      continue;
    }
    add_slot(row, parent);
    applied.added.push_back(std::move(row));
    ++at;
  }
  if (applied.added.size() != before) ++generation_;
  return at == rows.size();
}

void ItemTree::scan_node(uint32_t id, bool deep, std::vector<FolderId>& chain, platform::RunListings& run,
                         TreeChange& change) const {
  if (slots_[id].sealed) return;
  const std::string& path = slots_[id].path;
  const SharedListing shared = run.get(path);
  const FolderListing& listing = *shared;
  if (listing.ok && std::find(chain.begin(), chain.end(), listing.id) != chain.end()) return;  // a loop
  if (listing.ok) chain.push_back(listing.id);

  // Removal pass. A child row's path is this folder's path joined with the
  // entry's name, so the name is the rest of the path after the joint, and
  // the sorted listing answers whether the entry still exists (as lstat
  // would). The children are usually in listing order, so the entry after
  // the last one found is tried first.
  const auto& entries = listing.entries;
  const size_t joint = path.size() + (path.empty() || path.back() == '/' ? 0 : 1);
  std::vector<bool> shown(entries.size(), false);
  size_t next = 0;
  std::vector<uint32_t> gone;
  for (const uint32_t child : slots_[id].children) {
    const std::string& child_path_text = slots_[child].path;
    const Entry* entry = nullptr;
    bool exists;
    if (listing.ok) {
      const std::string_view name = std::string_view(child_path_text).substr(std::min(joint, child_path_text.size()));
      size_t at = next;
      if (at >= entries.size() || entries[at].name != name)
        at = static_cast<size_t>(std::lower_bound(entries.begin(), entries.end(), name,
                                                  [](const Entry& x, std::string_view n) { return x.name < n; }) -
                                 entries.begin());
      exists = at < entries.size() && entries[at].name == name;
      if (exists) {
        entry = &entries[at];
        shown[at] = true;
        next = at + 1;
      }
    } else {
      // The folder cannot be read, but its entries may still be reachable.
      exists = exists_lstat(child_path_text);
    }
    if (!exists)
      gone.push_back(child);
    else if (deep && (entry ? entry->is_dir : is_dir_following_links(child_path_text)))
      scan_node(child, deep, chain, run, change);
  }
  for (const uint32_t child : gone) change.deleted.push_back(slots_[child].path);

  // Addition pass: entries without a row, in name order, after the rows there are.
  if (!listing.ok) return;
  if (!list_.exclusions().excludes_all_below(path)) {
    const int depth = slots_[id].depth;
    const SkipFn has_row = [this](const std::string& p) { return find(p) != kNoRow; };
    const FolderReader read = run.reader();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (shown[i]) continue;
      const Entry& e = entries[i];
      std::string child = child_path(path, e.name);
      if (find(child) != kNoRow || list_.exclusions().contains(child)) continue;
      if (!deep || !e.is_dir) {
        change.added.push_back(Row{std::move(child), path, e.name, e.is_dir, depth + 1, {}, false, false});
        continue;
      }
      change.added.push_back(Row{child, path, e.name, e.is_dir, depth + 1, {}, false, false});
      const size_t at = change.added.size() - 1;
      if (depth + 1 >= kMaxDepth ||
          !list_folder_into(child, true, depth + 2, list_.exclusions(), chain, has_row, change.added, read))
        change.added[at].sealed = true;
    }
  }
  chain.pop_back();
}

bool ItemTree::apply_sync(const TreeChange& found, SyncCursor& at, size_t budget, TreeChange& applied) {
  std::unique_lock lock(scan_m_);
  size_t done = 0;
  const size_t before = applied.deleted.size() + applied.added.size();
  for (; at.deleted < found.deleted.size() && done < budget; ++at.deleted, ++done) {
    const uint32_t id = find(found.deleted[at.deleted]);
    if (id != kNoRow && slots_[id].depth > 0) erase_row(id, applied);
  }
  if (at.added < found.added.size() && done < budget)
    index_reserve(indexed_ + std::min(found.added.size() - at.added, budget - done));
  uint32_t parent = kNoRow;
  for (; at.added < found.added.size() && done < budget; ++at.added, ++done) {
    const Row& row = found.added[at.added];
    if (row.depth == 0) continue;
    if (parent == kNoRow || slots_[parent].path != row.parent) {
      parent = find(row.parent);
      if (parent == kNoRow) continue;  // its folder went meanwhile
    }
    if (find(row.path) != kNoRow || list_.exclusions().contains(row.path)) continue;
    add_slot(row, parent);
    applied.added.push_back(row);
  }
  if (applied.deleted.size() + applied.added.size() != before) ++generation_;
  const bool finished = at.deleted == found.deleted.size() && at.added == found.added.size();
  if (finished) shrink();
  return finished;
}

std::string ItemTree::move_slot(uint32_t id, std::string path, uint32_t old_hash, uint32_t new_hash) {
  index_remove(id, old_hash);
  std::string old = std::exchange(slots_[id].path, std::move(path));
  index_add(id, new_hash);
  return old;
}

// A handed-out node takes its row's texts again, in place.
void ItemTree::refresh_node(uint32_t id) {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return;
  const Slot& s = slots_[id];
  Node& n = it->second;
  n.parent = s.parent != kNoRow ? slots_[s.parent].path : std::string();
  n.name = s.path.substr(s.path.size() - s.name_size);
  n.children.clear();
  for (const uint32_t c : s.children) n.children.push_back(slots_[c].path);
}

bool ItemTree::comparing() const {
  std::unique_lock lock(scan_m_, std::try_to_lock);
  return !lock.owns_lock();
}

bool ItemTree::apply_renames(const Renames& renames, size_t& at, size_t budget, RowMoves& moved,
                             TreeChange& removed) {
  std::unique_lock lock(scan_m_);
  size_t done = 0;
  bool changed = false;
  std::vector<uint32_t> below, touched;
  // The hashes of the two paths of the renames this call may reach, each path
  // hashed once for the lookup and for the index; then the index cells they
  // start at are read all together, so that their misses overlap (a prefetch
  // a few renames ahead did not bring them in time).
  const size_t last = std::min(renames.size(), at + budget);
  struct Hashes {
    uint32_t before = 0, after = 0;
  };
  std::vector<Hashes> hashes(last - at);
  for (size_t k = at; k < last; ++k) hashes[k - at] = {hash_of(renames[k].first), hash_of(renames[k].second)};
  if (!cells_.empty()) {
    const size_t mask = cells_.size() - 1;
    uint32_t sink = 0;
    for (const Hashes& h : hashes) sink += cells_[h.before & mask].slot + cells_[h.after & mask].slot;
    asm volatile("" : : "r"(sink));
  }
  const size_t first = at;
  for (; at < last && done < budget; ++at) {
    const auto& [before, after] = renames[at];
    const auto [before_hash, after_hash] = hashes[at - first];
    ++done;
    const uint32_t id = find(before, before_hash);
    if (id == kNoRow || slots_[id].depth == 0 || before == after) continue;
    changed = true;
    const uint32_t parent = slots_[id].parent;
    const platform::PathParts parts = platform::split_path(after);
    if (find(after, after_hash) != kNoRow || list_.is_excluded(after) || parts.folder != slots_[parent].path) {
      erase_row(id, removed);
      continue;
    }
    // The slot's path changes in place, into the room it has; the move
    // points at the two paths of the rename.
    const size_t name_size = parts.name.size(), before_size = before.size();
    index_remove(id, before_hash);
    platform::assign_with_room(slots_[id].path, after);
    index_add(id, after_hash);
    const std::string& now = slots_[id].path;
    slots_[id].name_size = static_cast<uint32_t>(name_size);
    moved.rows.push_back({before, after, name_size, slots_[id].is_dir, before_hash, after_hash});
    // The rows below take the new folder into their paths.
    touched.assign(1, id);
    below.assign(slots_[id].children.begin(), slots_[id].children.end());
    while (!below.empty()) {
      const uint32_t c = below.back();
      below.pop_back();
      std::string path = now;
      path.append(slots_[c].path, before_size);
      const uint32_t hash = hash_of(path), old_hash = hash_of(slots_[c].path);
      const std::string& old = moved.held.emplace_back(move_slot(c, path, old_hash, hash));
      const std::string& now_c = moved.held.emplace_back(std::move(path));
      moved.rows.push_back({old, now_c, slots_[c].name_size, slots_[c].is_dir, old_hash, hash});
      below.insert(below.end(), slots_[c].children.begin(), slots_[c].children.end());
      touched.push_back(c);
      ++done;
    }
    if (!nodes_.empty()) {
      refresh_node(parent);
      for (const uint32_t t : touched) refresh_node(t);
    }
  }
  if (changed) ++generation_;
  return at == renames.size();
}

// Gives memory back once most slots are free: the live slots are renumbered
// in order, and the index is rebuilt at the size they need.
void ItemTree::shrink() {
  // Buried slots keep their numbers until they are freed.
  if (buried_ > 0) return;
  if (free_slots_.size() >= 4096 && free_slots_.size() > indexed_) {
    std::vector<uint32_t> remap(slots_.size(), kNoRow);
    for (const uint32_t f : free_slots_) remap[f] = kErased;
    uint32_t n = 0;
    for (uint32_t i = 0; i < slots_.size(); ++i)
      if (remap[i] != kErased) remap[i] = n++;
    std::deque<Slot> packed;
    for (uint32_t i = 0; i < slots_.size(); ++i) {
      if (remap[i] == kErased) continue;
      Slot& s = slots_[i];
      if (s.parent != kNoRow) s.parent = remap[s.parent];
      for (uint32_t& c : s.children) c = remap[c];
      packed.push_back(std::move(s));
    }
    slots_.swap(packed);
    std::vector<uint32_t>().swap(free_slots_);
    // Handed-out nodes keep their addresses: they move by node handle.
    std::unordered_map<uint32_t, Node> nodes;
    while (!nodes_.empty()) {
      auto handle = nodes_.extract(nodes_.begin());
      handle.key() = remap[handle.key()];
      nodes.insert(std::move(handle));
    }
    nodes_.swap(nodes);
    for (Cell& c : cells_)
      if (c.slot != kNoRow) c.slot = remap[c.slot];
  }
  if (cells_.size() > 64 && indexed_ * 8 < cells_.size()) index_rebuild(std::max<size_t>(16, indexed_ * 2));
}

}  // namespace items
