#pragma once
// The item list together with the rows of the item tree, kept in step. The
// tree widget mirrors this model: every operation returns a TreeChange, the
// list of row deletions and insertions that brings the widget from the old
// state to the new one, and the widget does nothing else to its rows.
//
// Rows are identified by their path: an item's own row by the item's path,
// each listed entry by its child path. A path owns at most one row, so
//  - a listed entry whose path already has a row (an item of its own, say) is
//    left out of the listing; it is listed again once that row is gone;
//  - an item whose path is shown as a listed entry takes that path over: the
//    entry's row (with everything below it) is deleted and the item's row is
//    appended at the top level.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "items/folder_walk.h"
#include "items/item_list.h"
#include "items/item_record.h"
#include "platform/listing.h"

namespace items {

struct TreeChange {
  // Rows to delete, in order; each takes every row below it along.
  std::vector<std::string> deleted;
  // Rows to insert, in order; each goes at the end of its parent's children
  // (at the end of the top level when `depth` is 0).
  std::vector<Row> added;
  bool empty() const { return deleted.empty() && added.empty(); }
};

class ItemTree {
 public:
  struct Node {
    std::string parent;  // empty for an item's row
    std::string name;
    bool is_dir = false;
    bool sealed = false;  // a folder row whose contents are shown elsewhere
    int depth = 0;
    std::vector<std::string> children;  // child row paths, in tree order
  };

  const ItemList& list() const { return list_; }
  const std::vector<SelectedItem>& items() const { return list_.items(); }
  bool is_excluded(std::string_view path) const { return list_.is_excluded(path); }

  // Whether the items handed in still have to be looked up on the disk, or
  // were just found there (a workspace's items are looked up while it is read).
  enum class OnDisk { check, found };

  // Adds an item with its row and, for a folder listed in a contents mode that
  // exists now, the rows of its listing. Nothing happens when the path is
  // already an item. Returns whether it was added.
  bool add_item(SelectedItem item, TreeChange& change, OnDisk on_disk = OnDisk::check);

  // Adding a large folder in two halves, so that it is read on another thread
  // and its rows made a slice at a time. The listing of a folder item that
  // would give more than `limit` rows is left to the caller in `due`; the
  // item and its own row are added at once either way.
  struct ListingDue {
    std::string folder;
    bool deep = false;
  };
  bool add_item(SelectedItem item, TreeChange& change, OnDisk on_disk, size_t limit, std::optional<ListingDue>& due);
  // The rows that list `due` under its item's row as add_item would make them
  // now, folders read through `read` (the disk when empty). Any thread, as
  // scan_sync.
  std::vector<Row> list_rows(const ListingDue& due, const FolderReader& read = {}) const;
  // Appends `rows` from `at` on until `budget` rows were looked at, moving the
  // rows it adds into `applied` (for the widget). A row whose path has a row
  // already or is excluded, or whose parent has no row at the depth above
  // it, is left out with everything below it. Returns true once all are done.
  bool apply_rows(std::vector<Row>& rows, size_t& at, size_t budget, TreeChange& applied);
  // The click on a row's delete column: an item's row removes the item (the
  // exclusions below it stay); a listed entry's row excludes its path. Either
  // way the row goes with everything below it. Unknown paths change nothing.
  void remove_row(const std::string& path, TreeChange& change);
  // Clear All: no items, no rows, no exclusions.
  void clear(TreeChange& change);
  // Rows that go many at a time (a large folder's rows, every row) are gone
  // from the tree at once: nothing finds them, counts them or lists below
  // them any more. Their memory is given back a slice at a time through
  // tidy(), by the owner, so that no single call frees them all.
  bool tidying() const { return !sweep_.empty() || !graves_.empty(); }
  // Whether a scan (scan_sync, on another thread) holds the tree to compare
  // it with the disk right now: a change made meanwhile waits for it to end,
  // which at 300,000 rows takes tens of milliseconds.
  bool comparing() const;
  // Frees the memory of up to `budget` gone rows and says of how many. Rows
  // still in the index are left alone while a scan holds the tree (this
  // would wait for the scan).
  size_t tidy(size_t budget);
  // Workspace loading and restoring a change state: every item and row goes,
  // the exclusions stay, and `items` are added in order (duplicates skipped).
  void replace_items(const std::vector<SelectedItem>& items, TreeChange& change, OnDisk on_disk = OnDisk::check);

  // One tick of the file-system sync: for every folder item listed in a
  // contents mode, rows of entries that no longer exist (lstat: a dangling
  // link still exists) are deleted, and entries without a row that are not
  // excluded are appended in name order after the existing rows; a new folder
  // inside a deep item comes with its whole listing. Deep items are followed
  // through the folder rows the tree has. Item rows are never touched. An
  // unchanged disk gives an empty change. (scan_sync, then apply_sync whole.)
  TreeChange sync();

  // The sync in two halves, so that the disk and the comparison can be left
  // to another thread and the rows changed a slice at a time.
  //
  // What a scan found: the change that brings the rows in line with the disk,
  // the generation of the tree it was worked out against, and, when the
  // change is not empty, the counters read from the same listings.
  struct SyncFound {
    TreeChange change;
    uint64_t generation = 0;
    Counts counts;
  };
  // Works the change out without changing the tree, folders read through
  // `cache` when given. It may run on any thread, also while this tree is
  // changed on its own thread: changes wait for the comparison, never for the
  // disk. The change is for the tree of `generation`.
  SyncFound scan_sync(platform::ListingCache* cache = nullptr) const;
  // Every change of the rows or the items moves it on.
  uint64_t generation() const { return generation_; }
  // How far a found change has been applied.
  struct SyncCursor {
    size_t deleted = 0;
    size_t added = 0;
  };
  // Applies the next `budget` deletions or additions of `found` from `at`
  // on and adds what it did to `applied` (for the widget). A row whose place
  // has gone meanwhile (its parent, an exclusion, a row with its path) is left
  // out. Returns true once all of `found` is applied.
  bool apply_sync(const TreeChange& found, SyncCursor& at, size_t budget, TreeChange& applied);

  // Renames made on disk (before, after; in the order they were made), shown
  // by the rows that had the old paths: such a row takes the new path and
  // name in place (copied into the room its path has), and the rows below it
  // take the new folder into their paths. An item's own row is left as it is,
  // and so is a row whose old path has no row; a row whose new path is
  // excluded or has a row already goes (into `removed`). Applies the renames
  // from `at` on until `budget` rows were touched, and adds the rows it moved
  // to `moved`, in order. Returns true once all are done.
  struct RowMove {
    // The paths: those of the rename that moved the row (`renames` must
    // outlive the move), or for a row below it, paths `RowMoves::held` holds.
    std::string_view before, after;
    size_t name_size = 0;  // the name is the end of `after`
    bool is_dir = false;
    uint32_t before_hash = 0, after_hash = 0;  // hash_of the two paths
  };
  struct RowMoves {
    std::vector<RowMove> rows;
    std::deque<std::string> held;  // the paths of the rows below a moved row
    bool empty() const { return rows.empty(); }
    void clear() {
      rows.clear();
      held.clear();
    }
  };
  using Renames = std::vector<std::pair<std::string_view, std::string_view>>;
  bool apply_renames(const Renames& renames, size_t& at, size_t budget, RowMoves& moved, TreeChange& removed);

  // The counters, read from the disk now (see count_item), through `read`
  // when given.
  Counts counts(const FolderReader& read = {}) const { return count_items(list_, read); }

  // The row with this path, or null. The node stays valid, and follows the
  // row's changes, until the row is removed.
  const Node* row(std::string_view path) const;
  bool has_row(std::string_view path) const { return find(path) != kNoRow; }
  size_t row_count() const { return indexed_ - buried_; }

  // The hash the index keys paths by; the moves carry it, so the widget's
  // mirror can key them the same way without hashing them again.
  static uint32_t hash_of(std::string_view path);

 private:
  static constexpr uint32_t kNoRow = UINT32_MAX;

  // A row as the model keeps it, with one copy of its path: the name is the
  // end of the path, and the parent and the children are slot numbers.
  struct Slot {
    std::string path;          // empty while the slot is free
    uint32_t parent = kNoRow;  // kNoRow for an item's row
    uint32_t name_size = 0;
    int depth = 0;
    bool is_dir = false;
    bool sealed = false;
    // Gone, its memory not yet given back: still in the index, but find()
    // passes it over.
    bool buried = false;
    std::vector<uint32_t> children;  // in tree order
  };

  // The index from paths to slots: open addressing with linear probing over
  // cells that hold a slot number and the path's hash.
  struct Cell {
    uint32_t slot = kNoRow;  // kNoRow: free
    uint32_t hash = 0;
  };
  static constexpr uint32_t kErased = kNoRow - 1;  // a freed slot, while slots are renumbered
  uint32_t find(std::string_view path) const;
  // The same with the path's hash_of, worked out already.
  uint32_t find(std::string_view path, uint32_t hash) const;
  void index_add(uint32_t id);
  void index_add(uint32_t id, uint32_t hash);
  void index_remove(uint32_t id);
  void index_remove(uint32_t id, uint32_t hash);
  void index_reserve(size_t rows);
  void index_rebuild(size_t cells);

  uint32_t add_slot(const Row& row, uint32_t parent);
  void insert_row(Row&& row, TreeChange& change);
  void erase_row(uint32_t id, TreeChange& change);
  void erase_subtree(uint32_t id);
  size_t bury(uint32_t id);
  void sweep(uint32_t id);
  void drop_rows();
  void seal(uint32_t id);
  bool list_below(const std::string& folder, bool deep, int depth, const std::vector<FolderId>& ancestors,
                  TreeChange& change, size_t limit = SIZE_MAX, bool* over = nullptr);
  bool add_item_locked(SelectedItem item, TreeChange& change, OnDisk on_disk, size_t limit = SIZE_MAX,
                       std::optional<ListingDue>* due = nullptr);
  void scan_node(uint32_t id, bool deep, std::vector<FolderId>& chain, platform::RunListings& run,
                 TreeChange& change) const;
  void shrink();
  // The slot takes `path` (hashed to `new_hash`; its path now hashes to
  // `old_hash`) and gives back its old path.
  std::string move_slot(uint32_t id, std::string path, uint32_t old_hash, uint32_t new_hash);
  void refresh_node(uint32_t id);

  ItemList list_;
  std::deque<Slot> slots_;  // a deque, so slots stay in place as it grows
  std::vector<uint32_t> free_slots_;
  std::vector<Cell> cells_;  // a power of two of them, or none
  size_t indexed_ = 0;       // cells holding a slot
  // Buried slots still to free (their subtrees with them), and how many
  // slots are buried.
  std::vector<uint32_t> sweep_;
  size_t buried_ = 0;
  // Everything a Clear All or a replace dropped, freed by tidy() from the back.
  struct Grave {
    std::deque<Slot> slots;
    std::vector<Cell> cells;
  };
  std::deque<Grave> graves_;
  // The nodes row() has handed out, by slot, kept in step with their rows.
  mutable std::unordered_map<uint32_t, Node> nodes_;
  uint64_t generation_ = 0;
  // Held shared by a scan while it compares, and exclusively by every change.
  mutable std::shared_mutex scan_m_;
};

}  // namespace items
