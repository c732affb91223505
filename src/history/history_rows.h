#pragma once
// The rows of the history tab's tree: the applied history newest first (a
// batch row with its members below it, or a single rename's row), then the
// redo queue under one group row. Each row of the applied history maps to the
// entry, and for a batch member to the member, that restore acts on. Every
// batch and single rename says whether its entries still exist where the
// history has taken them (present paths, see present_paths.h).
//
// The tree widget mirrors HistoryTree: after a refresh it shows row(0) ..
// row(size() - 1) in that order, each under its parent() (none for -1), batch
// rows and the redo group open. Row identifiers are the widget's business; it
// keeps the shown index of each row to find its target().

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/undo_manager.h"

namespace history {

// What a row of the applied history stands for: the entry at `position` of the
// undo stack (0 the oldest) and, for a batch member, the member's index in the
// whole batch.
struct RowTarget {
  size_t position = 0;
  std::optional<size_t> member;
  bool operator==(const RowTarget&) const = default;
};

enum class RowKind : unsigned char { batch, member, single, redo_group, redo_batch, redo_single };

struct HistoryRow {
  RowKind kind = RowKind::single;
  std::string text;  // the tree column
  std::string from, to, time, status;
  std::optional<RowTarget> target;  // none for the redo queue's rows

  // The row's tag: "batch", "batch_item", "done", "group" or "undo".
  std::string_view tag() const;
  // Batch rows and the redo group are shown open.
  bool open() const { return kind == RowKind::batch || kind == RowKind::redo_group; }
};

inline constexpr std::string_view kStatusExists = "✔ exists";
inline constexpr std::string_view kStatusMissing = "✘ missing";

// A copy of both stacks of a history, made a slice at a time on the GUI
// thread (so that a long history never holds it), for building its rows on
// another thread. A copy is of one revision: when the history changes before
// the copy is done, start() it again.
class HistoryCopy {
 public:
  // Starts a copy of `um` as it is now.
  void start(const UndoManager& um);
  // Copies about `budget` renames more (an entry at least); true when the copy
  // is complete. `um` must be the history given to start(), unchanged since.
  bool step(const UndoManager& um, size_t budget);
  // One slice of the copy on the GUI thread, of about `slice_ms`: the
  // renames it takes follow the pace of the slices before. When `um` changed
  // since start(), the copy starts over from it. True when complete.
  bool step_slice(const UndoManager& um, double slice_ms);
  // Whether `um` changed since start().
  bool stale(const UndoManager& um) const { return um.revision() != revision_; }
  std::uint64_t revision() const { return revision_; }
  // The copy, once step() said it is complete; the copier is empty after.
  HistoryStacks take();

 private:
  std::uint64_t revision_ = 0;
  HistoryStacks copy_;
  bool redo_side_ = false;  // copying the redo side now
  size_t entry_ = 0;        // the next entry of that side to copy
  size_t member_ = 0;       // within a long batch, the next member
  size_t budget_ = 4096;    // renames per slice (step_slice)
};

// The search box's text as a query: white space at both ends removed, then
// lower-cased with full Unicode case mapping (bytes that are not UTF-8 stay).
std::string search_query(std::string_view text);

class HistoryTree {
 public:
  // Brings the rows in line with `um` and the disk, showing what `query`
  // selects (already a search_query; empty shows everything). The texts and
  // present paths are rebuilt only when the history changed since the last
  // refresh; whether each present path exists is asked again every time, once
  // per distinct path (lstat: a dangling link exists).
  //
  // A batch is shown with the members whose old or new name (lower-cased)
  // contains the query, or without members when only the batch's own text
  // matches; a single rename when one of its names matches. The redo queue is
  // always shown whole. match_count() counts the member and single rows shown.
  void refresh(const UndoManager& um, std::string_view query = {});
  // A new query over the same history, for the search box: the rows are
  // selected again and the statuses are those of the last refresh, so a
  // keystroke does not wait for the disk. When the history changed meanwhile
  // this is a refresh.
  void search(const UndoManager& um, std::string_view query);

  // Building away from the GUI thread, where a long history would hold it:
  // build() makes the rows of a copy of the stacks (HistoryCopy) and checks
  // the disk, touching nothing else; adopt() then takes such rows over as the
  // rows of `um` at `revision` (the revision the copy was made at), as a new
  // generation, and selects `query`; `built` is left with the rows held
  // before, to be freed where that holds nobody up. The result is what
  // refresh(um, query) gives for the same stacks and disk.
  void build(const HistoryStacks& stacks);
  void adopt(HistoryTree& built, const UndoManager& um, std::uint64_t revision, std::string_view query);
  // The same, keeping the rows `built` selects (select() or take() on it).
  void adopt(HistoryTree& built, const UndoManager& um, std::uint64_t revision);

  // What a query selects, worked out a part at a time so that a long history
  // never holds the window: start_select(), then select_some() until it says
  // the selection is complete, then take() it. The rows shown stay as they
  // were until take(); the tree must not be rebuilt meanwhile.
  class Selection {
   public:
    const std::string& query() const { return query_; }
    bool complete() const { return done_; }

   private:
    friend class HistoryTree;
    struct Shown {
      std::uint32_t row;
      int parent;
    };
    std::string query_;
    size_t at_ = 0;                   // the next row to look at
    std::vector<Shown> shown_;
    size_t matches_ = 0;
    int batch_ = -1;                  // shown index of the open batch row, or -1
    size_t batch_members_ = 0;        // members shown under it so far
    int group_ = -1;                  // shown index of the redo group, or -1
    bool done_ = false;
  };
  Selection start_select(std::string query) const;
  // Looks at about `rows` rows more; true when the selection is complete.
  bool select_some(Selection& s, size_t rows) const;
  // The complete selection `s` becomes what the tree shows.
  void take(Selection&& s);
  // Selects `query` at once.
  void select(std::string_view query);
  // The query the rows shown were selected by.
  const std::string& query() const { return query_; }

  size_t size() const { return shown_.size(); }
  const HistoryRow& row(size_t i) const { return rows_[shown_[i].row]; }
  // Every row of the history, shown or not, in tree order (the rows of an
  // empty query), and the index among them of shown row `i`. A member row
  // follows its batch row; the redo rows follow the redo group.
  size_t all_size() const { return rows_.size(); }
  const HistoryRow& all_row(size_t r) const { return rows_[r]; }
  size_t all_index(size_t i) const { return shown_[i].row; }
  // The kind of every row, in tree order (as all_row(r).kind).
  const std::vector<RowKind>& kinds() const { return kinds_; }
  // Whether the rows were built from `um` as it is now (its revision).
  bool current(const UndoManager& um) const { return built_for_ == &um && built_revision_ == um.revision(); }
  // Changes each time the rows are built anew (a refresh after the history
  // changed); the same between refreshes that only check the disk or searches.
  std::uint64_t generation() const { return generation_; }
  // The shown index of the row's parent, or -1 for a top-level row.
  int parent(size_t i) const { return shown_[i].parent; }
  // The row map: what restore acts on for shown row `i`; none for the redo
  // queue's rows and for indices past the end.
  std::optional<RowTarget> target(size_t i) const;

  // "Undo: 3  Redo: 1" (entries, a batch counting once).
  const std::string& stack_text() const { return stack_text_; }
  // "2 match(es) for \"abc\"" with a query, empty without one.
  const std::string& match_text() const { return match_text_; }
  size_t match_count() const { return match_count_; }
  // A few rows (at most kLongest) with the longest texts, longest first: the
  // width the tree column needs is found by measuring these.
  static constexpr size_t kLongest = 8;
  const std::vector<std::uint32_t>& longest() const { return longest_; }

 private:
  void rebuild(const std::vector<HistoryEntry>& applied, const std::vector<HistoryEntry>& queued);
  void check_disk();

  const UndoManager* built_for_ = nullptr;
  std::uint64_t built_revision_ = 0;
  std::uint64_t generation_ = 0;
  size_t undo_count_ = 0;  // the entries on each side when the rows were built
  size_t redo_count_ = 0;

  std::vector<HistoryRow> rows_;        // every row, in tree order
  std::vector<RowKind> kinds_;          // per row: its kind
  std::vector<std::string> key_a_;      // per row: lower-cased old name (a batch: its text)
  std::vector<std::string> key_b_;      // per row: lower-cased new name
  std::vector<std::uint32_t> checks_;   // per row r, path ids checks_[check_at_[r] .. check_at_[r + 1])
  std::vector<std::uint32_t> check_at_;
  std::deque<std::string> paths_;       // distinct present paths
  std::vector<char> exists_;            // per path, from the last check

  using Shown = Selection::Shown;
  std::vector<Shown> shown_;
  std::string query_;
  std::vector<std::uint32_t> longest_;
  std::string stack_text_;
  std::string match_text_;
  size_t match_count_ = 0;
};

}  // namespace history
