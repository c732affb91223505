#pragma once
// The item tree widget's rows, kept as a mirror of ItemTree.
//
// Rows in the widget carry generated ids ("r1", "r2", ...) that are never
// reused, so two rows can never meet on one id whatever their paths are. The
// paths live here, in both directions: a click on a row finds the model path
// through its id, and nothing ever reads a path back out of the widget.
//
// apply() takes the TreeChange of one model operation and brings the widget in
// line with it: one `delete` call for every deleted row, then the new rows.
// New rows go in with one Tcl_EvalObjv per row on words built once and shared
// (the widget path, "insert", "end", the option names, the Type and Mode
// texts); only the id, name, values list and path text are new objects.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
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
  // texts and Path column changed. Rows not mirrored are passed over.
  void move_rows(const std::vector<ItemTree::RowMove>& moved);

  // The model path of a row id; null for an id that is not one of ours or
  // whose row is gone.
  const std::string* path_of(std::string_view id) const;
  // The row id of a path; empty when the path has no row.
  std::string id_of(std::string_view path) const;
  // Rows currently mirrored.
  size_t size() const { return ids_.size(); }
  // Makes room for `more` rows beyond those there are.
  void reserve(size_t more);

 private:
  struct Rec {
    const std::string* path = nullptr;  // key in ids_; null once the row is gone
    bool is_dir = false;
    bool top = false;
  };
  using IdMap = std::unordered_map<std::string, uint64_t, PathHash, std::equal_to<>>;

  static std::string id_text(uint64_t id);
  // The record of a widget id, or null.
  Rec* rec_of(std::string_view id);
  const Rec* rec_of(std::string_view id) const;
  void forget(uint64_t id);
  void forget_all();
  void delete_rows(const std::vector<std::string>& paths);
  void insert_rows(const std::vector<Row>& rows);

  tk::Interp& in_;
  std::string tree_;
  IdMap ids_;                 // path -> id
  std::deque<Rec> recs_;      // id - base_ -> record; records of gone rows leave the front
  uint64_t base_ = 1;         // id of recs_[0]
  size_t top_count_ = 0;      // top-level rows
};

}  // namespace items
