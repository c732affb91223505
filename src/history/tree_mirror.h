#pragma once
// The history tab's tree widget as a mirror of a HistoryTree, brought in line
// a slice at a time so that the window never waits for a long history.
//
// Every row of the HistoryTree (shown or not) gets a widget row the first time
// it is shown, with an id of ours ("h<generation>_<index>"), and keeps it until
// the rows are built anew. A search does not delete and insert rows: it
// detaches the rows it hides and moves back the ones it shows again, which Tk
// does in constant time each. When the rows are built anew (the history
// changed) the old widget rows are detached at once and deleted after the new
// ones are in.
//
// show() plans the widget calls as it goes, a few thousand at a time, so that
// no call of it waits for the whole history; its first slice runs at once and
// the rest on timers, a slice of about kSliceMs each. Between slices timers
// and input are served; the tree is drawn (which takes longer the more rows
// it holds) about once per kFrameMs of work. A history of a few thousand rows
// is therefore shown completely before show() returns.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "history/history_rows.h"
#include "tk/guard.h"
#include "tk/tk.h"

namespace history {

class TreeMirror {
 public:
  // How long one slice of work may take, in milliseconds.
  static constexpr int kSliceMs = 8;
  // Work done between two passes of the event loop that draw the tree, in
  // milliseconds: a slice, then the next one at once, until this is spent.
  static constexpr int kFrameMs = 32;

  // Mirrors into the ttk::treeview `tree`, which must have the columns from,
  // to, time and status.
  TreeMirror(tk::Interp& in, std::string tree);
  ~TreeMirror();
  TreeMirror(const TreeMirror&) = delete;
  TreeMirror& operator=(const TreeMirror&) = delete;

  // Brings the widget in line with the rows `rows` shows now (after its
  // refresh or search). `rows` must stay alive and unchanged until the next
  // show(). The selection is cleared, and batch rows that the user closed
  // come back open.
  void show(const HistoryTree& rows);
  // Whether slices are still to run.
  bool filling() const;
  // Runs what is left now.
  void finish();
  // How long a slice may take, in milliseconds (kSliceMs unless a test
  // wants the work cut into small slices: 0 runs a few calls per slice).
  void set_slice_ms(double ms) { slice_ms_ = ms; }

  // What restore acts on for the widget row `id`: none for the redo queue's
  // rows, for rows not shown now and for ids that are not ours.
  std::optional<RowTarget> target_of(std::string_view id) const;
  // The widget id of shown row `i` of the rows last shown; empty when that row
  // is not in the widget yet.
  std::string id_of_shown(size_t i) const;

 private:
  struct Op {
    enum class Kind : unsigned char { detach, attach, status, open } kind;
    std::uint32_t row = 0;      // attach, status, open: the row; detach: first of its rows in detach_rows_
    std::uint32_t extra = 0;    // attach: parent row + 1 (0: top level); detach: how many rows
    tk::Obj words;              // detach: the list of ids
  };
  // The widget rows of an earlier generation, deleted after the new ones are
  // in: every row that was made, members before their batch row.
  struct OldRows {
    std::vector<tk::Obj> ids;
    std::vector<unsigned char> created, top;
    size_t at = 0;                           // the next row to look at
    size_t pending_top = static_cast<size_t>(-1);  // a batch row, deleted after its members
  };

  void plan(const HistoryTree& rows);
  void start_generation(const HistoryTree& rows);
  void plan_detach(const std::vector<std::uint32_t>& rows);
  // Plans the next shown rows until about `max_ops` calls wait.
  void plan_more(size_t max_ops);
  // Plans the children of top row `r` (shown at `shown`); returns the shown
  // index after them.
  size_t plan_children(const HistoryTree& rows, size_t shown, std::uint32_t r);
  // Runs ops (then deletions) until `budget_ms` is spent (negative: all).
  void run(double budget_ms);
  void arm();
  void exec(const Op& op);
  void insert_row(std::uint32_t r, std::uint32_t parent_plus_one);
  void set_status(std::uint32_t r);
  void delete_some(size_t max_rows);
  void clear_selection();

  bool is_child(std::uint32_t r) const;
  std::uint32_t child_end(std::uint32_t r) const;  // one past the last child row of top row r
  const tk::Obj& id(std::uint32_t r);
  std::optional<std::uint32_t> row_of(std::string_view id) const;

  tk::Interp& in_;
  std::string tree_;
  const HistoryTree* rows_ = nullptr;
  bool have_generation_ = false;
  std::uint64_t generation_ = 0;  // of rows_ when last mirrored
  std::uint64_t serial_ = 0;      // ours, in the ids: unique for the life of the mirror
  std::string prefix_;            // "h<serial>_"

  std::vector<tk::Obj> ids_;                // per row, once it has a widget row
  std::vector<unsigned char> created_;      // per row: has a widget row
  std::vector<unsigned char> top_;          // per row: a top-level row (batch, single, redo group)
  std::vector<unsigned char> attached_;     // per row: in the widget's tree now
  std::vector<unsigned char> status_;       // per row: the status shown (kStatus* code)
  std::vector<std::uint32_t> detach_rows_;  // rows of the planned detach ops
  std::vector<Op> ops_;
  size_t next_op_ = 0;
  size_t plan_at_ = 0;       // the next shown row to plan
  bool attach_tops_ = false;  // the top rows are attached again, in order
  std::deque<OldRows> old_;
  std::vector<std::vector<tk::Obj>> spent_ids_;  // ids of earlier builds, to let go
  std::unordered_set<std::string> closed_;  // batch rows the user closed
  bool maybe_selected_ = false;             // a row may be selected
  bool own_clear_ = false;                  // a selection event now is of our clear
  tk::TimerId timer_ = 0;
  double slice_ms_ = kSliceMs;
  std::chrono::steady_clock::time_point drawn_at_;  // when the loop last had time to draw

  // Words shared by every call.
  tk::Obj w_, insert_, move_, end_, root_, o_id_, o_text_, o_values_, o_tags_, o_open_, yes_, item_, detach_,
      delete_;
  tk::Lifetime life_;  // last: ends first
};

}  // namespace history
