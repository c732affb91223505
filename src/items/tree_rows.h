#pragma once
// The item tree widget's rows, kept as a mirror of ItemTree.
//
// Rows in the widget carry generated ids ("r1", "r2", ...) that are never
// reused, so two rows can never meet on one id whatever their paths are. The
// paths live here, in both directions: a click on a row finds the model path
// through its id, and nothing ever reads a path back out of the widget.
//
// apply() takes the TreeChange of one model operation and brings the widget in
// line with it: the deleted rows, then the new rows. A few rows leave the
// mirror and the widget at once. A row with many rows below it is gone from
// the mirror at once too (size(), path_of() and id_of() no longer know it or
// anything below it, as each row knows the row above it and how many rows
// are below it), but it is only detached (out of sight) and left to
// delete_some(), which deletes those rows from the widget and forgets their
// paths a slice at a time: one `delete` of 100,000 rows, or forgetting them
// one by one, takes a tenth of a second or more. Rows that go out of sight
// also leave the widget's selection and focus at once.
// A file row that goes (not a top-level one) is only detached too, and kept
// as a spare: the next new row below a folder takes it, with its new texts,
// instead of a new widget row. Another program renaming many files makes the
// sync delete and insert as many rows; widget rows made and freed in such
// numbers leave Tk's memory scattered, and every later change of those rows
// costs more (twice as much after a few rounds, where rows kept and changed
// in place stay as fast as new). Taking a spare is also cheaper than a new
// row and a delete. Spares no new row took are deleted once let go
// (let_spares_go), as the detached rows are.
// New rows go in with one Tcl_EvalObjv per row on words built once and shared
// (the widget path, "insert", "end", the option names, the Type and Mode
// texts); only the id, name, values list and path text are new objects.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "items/item_list.h"
#include "items/item_tree.h"
#include "tk/tk.h"

namespace items {

class TreeRows {
 public:
  TreeRows(tk::Interp& in, std::string tree);
  TreeRows(const TreeRows&) = delete;
  TreeRows& operator=(const TreeRows&) = delete;

  // Deletions first (each takes its descendants along), then insertions in
  // order. Throws tk::Error when the widget refuses a call; rows handled
  // before that stay mirrored correctly.
  void apply(const TreeChange& change);

  // Rows that took a new path (and name) in place: the same ids, their
  // texts and Path column changed. Rows not mirrored are passed over. The
  // paths are found through the hashes the moves carry. The mirror takes
  // every move before the widget is changed: on a widget error it is ahead
  // of the texts the widget shows, never of the model.
  void move_rows(const std::vector<ItemTree::RowMove>& moved);

  // The model path of a row id; null for an id that is not one of ours or
  // whose row is gone.
  const std::string* path_of(std::string_view id) const;
  // The row id of a path; empty when the path has no row.
  std::string id_of(std::string_view path) const;
  // Rows currently mirrored.
  size_t size() const { return live_; }
  // Whether deleted rows are still in the widget, detached, or their paths
  // still to forget.
  bool deleting() const { return !doomed_.empty() || !dropped_.empty() || spares() > 0; }
  bool detached() const { return !doomed_.empty(); }
  // Whether paths dropped whole are still to free.
  bool freeing() const { return !dropped_.empty(); }
  // Detached file rows waiting for new rows to take them.
  size_t spares() const { return spare_.size() - spare_at_; }
  // The spares are deleted as the detached rows are, by delete_some.
  void let_spares_go();
  // Deletes up to `budget` of those rows from the widget, each after the
  // rows below it, and forgets their paths. On a widget error the rest are
  // left detached.
  void delete_some(size_t budget);
  // Frees up to `budget` paths the mirror dropped whole (Clear All, replaced
  // items) and says how many it freed.
  size_t free_some(size_t budget);
  // Makes room for `more` rows beyond those there are.
  void reserve(size_t more);

 private:
  static constexpr uint32_t kNoPath = UINT32_MAX;
  struct Rec {
    uint64_t parent = 0;       // id of the row above; 0 at the top level
    uint32_t below = 0;        // rows below it
    uint32_t path = kNoPath;   // its path in paths_ (indexed); kNoPath once forgotten
    bool is_dir = false;
    bool gone = false;         // deleted with the rows below it, its path not yet forgotten
  };
  // The index from paths to ids: open addressing with linear probing over
  // cells of the path's hash (ItemTree::hash_of) and the id's offset from
  // cbase_. A cell is taken out by shifting the cells after it back, so no
  // erased cells pile up however often rows move.
  struct Cell {
    uint32_t hash = 0;
    uint32_t slot = kFree;
  };
  static constexpr uint32_t kFree = UINT32_MAX;

  static std::string id_text(uint64_t id);
  // The number of a widget id whose record is kept, or 0.
  uint64_t number_of(std::string_view id) const;
  // The record of a widget id whose row is mirrored, or null.
  const Rec* rec_of(std::string_view id) const;
  Rec& rec(uint64_t id) { return recs_[id - base_]; }
  const Rec& rec(uint64_t id) const { return recs_[id - base_]; }
  // Whether the row's path is held (it may be gone from the mirror).
  bool known(uint64_t id) const { return id >= pbase_ && rec(id).path != kNoPath; }
  std::string& path(uint64_t id) { return paths_[rec(id).path]; }
  const std::string& path(uint64_t id) const { return paths_[rec(id).path]; }
  // Whether the row is mirrored: its path is known, and neither it nor a row
  // above it is gone.
  bool alive(uint64_t id) const;
  // The id of the mirrored row with this path, or 0.
  uint64_t live_id(std::string_view path) const;
  // The id of the row holding this path (mirrored or not), or 0; `at` gets
  // its cell.
  uint64_t find(std::string_view path, uint32_t hash, size_t* at = nullptr) const;
  void index_add(uint64_t id, uint32_t hash);
  void index_erase(size_t at);
  void index_erase(uint64_t id, uint32_t hash);
  void index_rebuild(size_t cells);
  void preload(const std::vector<ItemTree::RowMove>& moved) const;
  void shrink_index();
  // The row leaves the mirror with everything below it; their paths stay
  // until forget().
  void kill(uint64_t id);
  void forget(uint64_t id);
  void forget_all();
  void forget_dead();
  // The row holding a path another row takes gives it up (and leaves the
  // mirror if it was in it).
  void give_up(uint64_t holder);
  // After a detach: rows out of sight leave the focus and the selection.
  void drop_selection();
  // The focus leaves a row that is not mirrored.
  void drop_focus();
  void drop_front();
  void delete_rows(const std::vector<std::string>& paths);
  void insert_rows(const std::vector<Row>& rows);

  tk::Interp& in_;
  std::string tree_;
  std::deque<Rec> recs_;      // id - base_ -> record; records of gone rows leave the front
  uint64_t base_ = 1;         // id of recs_[0]
  // The paths of the rows, each where its record says; the places of
  // forgotten ones are taken again. The rows before pbase_ have none: their
  // paths were dropped whole.
  std::deque<std::string> paths_;
  std::vector<uint32_t> free_paths_;
  uint64_t pbase_ = 1;
  std::vector<Cell> cells_;   // a power of two of them, or none
  uint64_t cbase_ = 1;        // the id of slot 0 in the cells
  size_t indexed_ = 0;        // cells in use
  size_t live_ = 0;           // rows mirrored
  size_t top_count_ = 0;      // top-level rows mirrored
  // Rows gone from the mirror but still in the widget, detached; the last
  // goes first. `open`: the rows below it are above it here, or it has none.
  struct Doomed {
    uint64_t id;
    bool open;
  };
  std::vector<Doomed> doomed_;
  std::vector<uint64_t> shown_;  // move_rows's rows, kept for their room
  std::vector<uint32_t> by_id_;  // move_rows's moves in the order of their rows
  // Spare rows, taken from spare_at_ on (the first to go, the first taken):
  // detached, with no row below them; their records kept, their paths
  // forgotten.
  std::vector<uint64_t> spare_;
  size_t spare_at_ = 0;
  // Paths dropped whole (Clear All), freed by free_some.
  std::deque<std::deque<std::string>> dropped_;
};

}  // namespace items
