/*
 * Turns the undo and redo stacks into the flat list of rows the history tree shows, and narrows
 * that list by a query. HistoryCopy gathers both stacks in slices, so rows can be built from a
 * copy on another thread. HistoryTree::rebuild makes rows, search keys and the paths to look for,
 * check_disk fills in statuses, and a Selection records which rows are shown and under which
 * parent. Paths must be rebuilt before the disk is checked, and shown_ holds indexes into rows_,
 * so a rebuild has to be followed by a new selection. Both classes compare revisions to notice a
 * changed UndoManager.
 */
#include "history/history_rows.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "platform/text.h"
#include "history/present_paths.h"
#include "platform/fs.h"
#include "platform/parallel.h"
#include "platform/paths.h"

namespace history {
namespace {

// Plain ASCII, tested first, is folded byte by byte; other text goes through the platform's case
// mapping. Queries and row keys both pass through here, which is what lets a plain byte search
// ignore case.
std::string lowered(std::string_view s) {
  if (!platform::is_ascii(s)) return platform::map_case(s, platform::Case::lower);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// An empty needle is found in every string, so an empty query matches any key.
bool contains(const std::string& hay, std::string_view needle) { return hay.find(needle) != std::string::npos; }

std::string count_text(size_t n, const char* unit) { return std::to_string(n) + unit; }

// Rows made, or paths looked for, by one thread at a time: a history of a
// few thousand renames is done on the calling thread alone.
constexpr size_t kRowsPerThreadChunk = 4096;
// The threads for that: one core is left to the GUI thread.
unsigned threads() { return std::max(1u, platform::worker_threads() - 1); }

}  // namespace

// Records the revision that stale() compares with later, and drops whatever an earlier copy had
// gathered. The pace in budget_ is kept from copy to copy.
void HistoryCopy::start(const UndoManager& um) {
  revision_ = um.revision();
  copy_ = {};
  copy_.undo.reserve(um.undo_stack().size());
  copy_.redo.reserve(um.redo_stack().size());
  redo_side_ = false;
  entry_ = 0;
  member_ = 0;
}

// Resumes at redo_side_, entry_ and member_, which together say where the last call stopped. It
// indexes the live stacks directly, so a history changed between calls would mix two states;
// step_slice checks for that first.
bool HistoryCopy::step(const UndoManager& um, size_t budget) {
  budget = std::max<size_t>(budget, 1);
  size_t done = 0;
  for (;;) {
    const std::vector<HistoryEntry>& side = redo_side_ ? um.redo_stack() : um.undo_stack();
    std::vector<HistoryEntry>& out = redo_side_ ? copy_.redo : copy_.undo;
    // The end of a side is tested before the budget, so a call that copies the last entry with its
    // last unit of budget still reports completion at once.
    if (entry_ >= side.size()) {
      if (redo_side_) return true;
      redo_side_ = true;
      entry_ = 0;
      member_ = 0;
      continue;
    }
    if (done >= budget) return false;
    const HistoryEntry& entry = side[entry_];
    const auto* batch = std::get_if<RenameBatchOperation>(&entry);
    // A batch already begun stays on this path even when its remainder would fit, since copying it
    // whole would add it twice. With a budget of 100 and 40 used, a batch of 250 gives 60 members
    // now, 100 in the next call and 90 in the one after, which then has 10 left for further
    // entries.
    if (batch && (member_ > 0 || batch->ops.size() > budget - done)) {
      // A long batch: its members a part at a time.
      if (member_ == 0) {
        // The batch enters the copy with its timestamp and no members yet; room for all of them is
        // reserved so that later parts need not move the earlier ones.
        RenameBatchOperation head;
        head.timestamp = batch->timestamp;
        head.ops.reserve(batch->ops.size());
        out.emplace_back(std::move(head));
      }
      // Entries are appended in order, so the batch being filled is the last one in the copy.
      std::vector<RenameOperation>& into = std::get<RenameBatchOperation>(out.back()).ops;
      const size_t n = std::min(batch->ops.size() - member_, budget - done);
      const auto from = batch->ops.begin() + static_cast<std::ptrdiff_t>(member_);
      into.insert(into.end(), from, from + static_cast<std::ptrdiff_t>(n));
      member_ += n;
      done += n;
      if (member_ == batch->ops.size()) {
        ++entry_;
        member_ = 0;
      }
      continue;
    }
    out.push_back(entry);
    // An empty batch costs one unit too, so a run of them cannot slip past the budget.
    done += batch ? std::max<size_t>(batch->ops.size(), 1) : 1;
    ++entry_;
  }
}

// A changed history restarts the copy here, so callers can keep calling until the result is true
// without checking stale() themselves.
bool HistoryCopy::step_slice(const UndoManager& um, double slice_ms) {
  if (stale(um)) start(um);
  const auto t0 = std::chrono::steady_clock::now();
  const auto took = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  // Parts of the budget with a look at the clock after each: the pace of the
  // slices before says little when the machine is busy or fresh memory is
  // slow to come.
  const size_t part = std::max<size_t>(budget_ / 8, 256);
  // Counts the budget handed to step, not the renames actually copied. With budget_ at 4096 the
  // parts are 512, so a slice makes at most eight steps.
  size_t copied = 0;
  bool done = false;
  while (!done && copied < budget_) {
    done = step(um, part);
    copied += part;
    if (took() >= slice_ms) break;
  }
  // A last slice copies what is left, however little: it says nothing of the pace.
  if (!done) {
    // At most twice the last: a slice that happened to be quick says little
    // of the next, which would otherwise take the rest at once.
    budget_ = std::min(budget_ * 2, platform::next_slice_units(copied, took(), slice_ms, 256, 1 << 18));
  }
  return done;
}

// Resets the position along with the copy but leaves revision_ alone, because adopt() needs the
// revision the copy was made at.
HistoryStacks HistoryCopy::take() {
  HistoryStacks out = std::move(copy_);
  copy_ = {};
  entry_ = 0;
  member_ = 0;
  redo_side_ = false;
  return out;
}

// Text of nothing but white space gives an empty query, which shows everything. Inner blanks stay:
// "  Ab C " becomes "ab c".
std::string search_query(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return lowered(text.substr(first, last - first + 1));
}

std::string_view HistoryRow::tag() const {
  switch (kind) {
    case RowKind::batch: return "batch";
    case RowKind::member: return "batch_item";
    case RowKind::single: return "done";
    case RowKind::redo_group: return "group";
    case RowKind::redo_batch:
    case RowKind::redo_single: return "undo";
  }
  return "done";
}

void HistoryTree::refresh(const UndoManager& um, std::string_view query) {
  if (!current(um)) {
    rebuild(um.undo_stack(), um.redo_stack());
    built_for_ = &um;
    built_revision_ = um.revision();
    ++generation_;
  }
  check_disk();
  select(query);
}

void HistoryTree::search(const UndoManager& um, std::string_view query) {
  if (!current(um)) return refresh(um, query);
  select(query);
}

// Clearing built_for_ makes current() false for every manager until adopt() ties the rows to one.
// No query is selected here, so shown_ must be set by a selection before the rows are read through
// it.
void HistoryTree::build(const HistoryStacks& stacks) {
  rebuild(stacks.undo, stacks.redo);
  check_disk();
  built_for_ = nullptr;
}

void HistoryTree::adopt(HistoryTree& built, const UndoManager& um, std::uint64_t revision, std::string_view query) {
  adopt(built, um, revision);
  select(query);
}

void HistoryTree::adopt(HistoryTree& built, const UndoManager& um, std::uint64_t revision) {
  // Taken before the swap, which brings in the count of `built`. Going on from this tree's own
  // count guarantees a change: with 7 here and 0 in `built`, the result is 8, and `built` is left
  // with 7.
  const std::uint64_t generation = generation_ + 1;
  std::swap(*this, built);
  built_for_ = &um;
  built_revision_ = revision;
  generation_ = generation;
}

// Works in passes: lay out the slots in tree order, fill the rows in parallel, list the paths to
// check, then pick the longest texts. Statuses of batch and single rows are left for check_disk.
void HistoryTree::rebuild(const std::vector<HistoryEntry>& applied, const std::vector<HistoryEntry>& queued) {
  undo_count_ = applied.size();
  redo_count_ = queued.size();
  checks_.clear();
  check_at_.clear();
  paths_.clear();

  // What each row stands for, in tree order: the entry (its position on its
  // side) and the member.
  struct Slot {
    RowKind kind;
    std::uint32_t entry, member;
  };
  std::vector<Slot> slots;
  // Counts down because the newest entry is at the back of the undo stack and belongs at the top
  // of the tree. The redo side below is walked from index 0 upwards.
  for (size_t p = applied.size(); p-- > 0;) {
    const auto e = static_cast<std::uint32_t>(p);
    if (std::holds_alternative<RenameOperation>(applied[p])) {
      slots.push_back({RowKind::single, e, 0});
      continue;
    }
    slots.push_back({RowKind::batch, e, 0});
    const size_t members = std::get<RenameBatchOperation>(applied[p]).ops.size();
    for (size_t m = 0; m < members; ++m) slots.push_back({RowKind::member, e, static_cast<std::uint32_t>(m)});
  }
  if (!queued.empty()) {
    slots.push_back({RowKind::redo_group, 0, 0});
    for (size_t i = 0; i < queued.size(); ++i)
      slots.push_back({std::holds_alternative<RenameOperation>(queued[i]) ? RowKind::redo_single : RowKind::redo_batch,
                       static_cast<std::uint32_t>(i), 0});
  }

  // The rows and their search keys: each on its own, so a long history's are
  // made on several threads.
  rows_.assign(slots.size(), HistoryRow{});
  // A compact copy of the kinds, so that select_some can scan them without touching the much
  // larger rows.
  kinds_.resize(slots.size());
  for (size_t r = 0; r < slots.size(); ++r) kinds_[r] = slots[r].kind;
  key_a_.assign(slots.size(), std::string());
  key_b_.assign(slots.size(), std::string());
  const auto rename_row = [](HistoryRow& row, RowKind kind, std::string_view prefix, const RenameOperation& op) {
    row.kind = kind;
    row.from = platform::base_name(op.old_path);
    row.to = platform::base_name(op.new_path);
    row.text = std::string(prefix) + row.from + " → " + row.to;
    row.time = op.timestamp.shown_text();
  };
  // Runs on several threads at once: it writes only element r of rows_, key_a_ and key_b_, all
  // sized beforehand. Redo rows get no keys, as a query never filters them.
  const auto make_row = [&](size_t r) {
    const Slot& slot = slots[r];
    HistoryRow& row = rows_[r];
    switch (slot.kind) {
      case RowKind::single:
        rename_row(row, RowKind::single, "📄 ", std::get<RenameOperation>(applied[slot.entry]));
        row.target = RowTarget{slot.entry, std::nullopt};
        key_a_[r] = lowered(row.from);
        key_b_[r] = lowered(row.to);
        return;
      case RowKind::batch: {
        const size_t members = std::get<RenameBatchOperation>(applied[slot.entry]).ops.size();
        row.kind = RowKind::batch;
        // The number is the position on the undo stack plus one, so the oldest entry would be #1.
        // Single renames take up numbers too, and batch numbers can therefore have gaps.
        row.text = "🗂 Batch #" + std::to_string(slot.entry + 1) + " · " + count_text(members, " rename(s)");
        row.time = count_text(members, " rename(s)");
        row.target = RowTarget{slot.entry, std::nullopt};
        key_a_[r] = lowered(row.text);
        return;
      }
      case RowKind::member:
        rename_row(row, RowKind::member, "    ", std::get<RenameBatchOperation>(applied[slot.entry]).ops[slot.member]);
        row.status = "done";
        row.target = RowTarget{slot.entry, slot.member};
        key_a_[r] = lowered(row.from);
        key_b_[r] = lowered(row.to);
        return;
      case RowKind::redo_group:
        row.kind = RowKind::redo_group;
        row.text = "⟳ Redo Queue";
        row.time = count_text(queued.size(), " ops");
        return;
      case RowKind::redo_single:
        rename_row(row, RowKind::redo_single, "", std::get<RenameOperation>(queued[slot.entry]));
        // Replaces the "old → new" text that rename_row made; both names remain in the from and to
        // columns.
        row.text = "  redo #" + std::to_string(slot.entry + 1);
        row.status = "undo";
        return;
      case RowKind::redo_batch: {
        const auto& batch = std::get<RenameBatchOperation>(queued[slot.entry]);
        row.kind = RowKind::redo_batch;
        row.text = "  redo batch #" + std::to_string(slot.entry + 1);
        row.from = count_text(batch.ops.size(), " ops");
        row.time = batch.timestamp.shown_text();
        row.status = "undo";
        return;
      }
    }
  };
  platform::parallel_chunks(slots.size(), kRowsPerThreadChunk, threads(), [&](size_t b, size_t e) {
    for (size_t r = b; r < e; ++r) make_row(r);
  });

  // The present paths each batch and single rename is checked by, each
  // distinct path once.
  const PresentPaths present(applied);
  // The keys are views into paths_. That works because a deque leaves existing elements in place
  // when one is added at the end, where a growing vector could move short strings and leave the
  // views dangling.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  const auto path_id = [&](std::string_view path) {
    if (const auto it = ids.find(path); it != ids.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(paths_.size());
    ids.emplace(paths_.emplace_back(path), id);  // keyed by our own copy, which outlives `present`
    return id;
  };
  // Holds where each row's checks begin, plus a closing entry so that row r can read r + 1. A
  // single rename followed by a batch of two gives 0, 1, 3, 3, 3: one check, two checks, and none
  // for the two member rows.
  check_at_.reserve(slots.size() + 1);
  for (const Slot& slot : slots) {
    check_at_.push_back(static_cast<std::uint32_t>(checks_.size()));
    if (slot.kind == RowKind::single) {
      checks_.push_back(path_id(present.of(slot.entry)));
    } else if (slot.kind == RowKind::batch) {
      const size_t members = std::get<RenameBatchOperation>(applied[slot.entry]).ops.size();
      for (size_t m = 0; m < members; ++m) checks_.push_back(path_id(present.of(slot.entry, m)));
    }
  }
  check_at_.push_back(static_cast<std::uint32_t>(checks_.size()));

  longest_.clear();
  // Compares lengths in bytes, which only approximates the width on screen; hence several
  // candidates are kept for measuring.
  const auto longer = [this](std::uint32_t a, std::uint32_t b) { return rows_[a].text.size() > rows_[b].text.size(); };
  for (std::uint32_t r = 0; r < rows_.size(); ++r) {
    // The list is kept sorted, so a row no longer than the last of a full list can be skipped. On
    // a tie the earlier row stays.
    if (longest_.size() == kLongest && !longer(r, longest_.back())) continue;
    if (longest_.size() == kLongest) longest_.pop_back();
    longest_.insert(std::upper_bound(longest_.begin(), longest_.end(), r, longer), r);
  }
}

void HistoryTree::check_disk() {
  // One char per path, so threads can write neighbouring results without disturbing each other.
  exists_.assign(paths_.size(), 0);
  platform::parallel_chunks(paths_.size(), kRowsPerThreadChunk, threads(), [this](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) exists_[i] = platform::exists_lstat(paths_[i]);
  });
  for (size_t r = 0; r < rows_.size(); ++r) {
    const RowKind kind = rows_[r].kind;
    if (kind != RowKind::batch && kind != RowKind::single) continue;
    // A single missing path marks the whole batch missing and ends the loop. A batch without
    // members has nothing to check and counts as existing.
    bool all = true;
    for (std::uint32_t k = check_at_[r]; all && k < check_at_[r + 1]; ++k) all = exists_[checks_[k]];
    rows_[r].status = all ? kStatusExists : kStatusMissing;
  }
}

void HistoryTree::select(std::string_view query) {
  Selection s = start_select(std::string(query));
  // The budget covers all the rows, so one call completes the selection.
  select_some(s, rows_.size());
  take(std::move(s));
}

HistoryTree::Selection HistoryTree::start_select(std::string query) const {
  Selection s;
  s.query_ = std::move(query);
  return s;
}

// All progress lives in `s` and the tree is only read, so the rows on show stay valid between
// parts. A batch may straddle two calls, which is why its shown index and member count are kept in
// `s` too.
bool HistoryTree::select_some(Selection& s, size_t rows) const {
  const std::string_view query = s.query_;
  const auto matches = [&](size_t r) { return contains(key_a_[r], query) || contains(key_b_[r], query); };
  // The batch row last shown, with the members shown under it: without
  // members it stays only when its own text matches (or nothing is asked).
  const auto close_batch = [&] {
    if (s.batch_ < 0) return;
    s.matches_ += s.batch_members_;
    const std::uint32_t row = s.shown_[static_cast<size_t>(s.batch_)].row;
    // The batch row was added before its members were looked at. With none shown it is still the
    // last element, so pop_back removes exactly that row. For "abc", a batch with two matching
    // members stays and adds 2 to the count; one with no matching member stays only if its own
    // text contains "abc", and adds nothing.
    if (s.batch_members_ == 0 && !query.empty() && !contains(key_a_[row], query)) s.shown_.pop_back();
    s.batch_ = -1;
    s.batch_members_ = 0;
  };
  // At least one row is taken per call, so repeated calls reach the end even with a budget of
  // zero.
  const size_t end = std::min(rows_.size(), s.at_ + std::max<size_t>(rows, 1));
  for (; s.at_ < end; ++s.at_) {
    const size_t r = s.at_;
    const auto row = static_cast<std::uint32_t>(r);
    switch (kinds_[r]) {
      case RowKind::single:
        close_batch();
        if (query.empty() || matches(r)) {
          s.shown_.push_back({row, -1});
          ++s.matches_;
        }
        break;
      case RowKind::batch:
        close_batch();
        s.batch_ = static_cast<int>(s.shown_.size());
        s.shown_.push_back({row, -1});
        break;
      case RowKind::member:
        if (s.batch_ >= 0 && (query.empty() || matches(r))) {
          s.shown_.push_back({row, s.batch_});
          ++s.batch_members_;
        }
        break;
      case RowKind::redo_group:
        close_batch();
        s.group_ = static_cast<int>(s.shown_.size());
        s.shown_.push_back({row, -1});
        break;
      case RowKind::redo_single:
      case RowKind::redo_batch:
        if (s.group_ >= 0) s.shown_.push_back({row, s.group_});
        break;
    }
  }
  if (s.at_ < rows_.size()) return false;
  // No later row follows to close the last batch, so it is closed here. Until then `s` may hold a
  // batch row that is yet to be dropped, and should not be taken.
  close_batch();
  s.done_ = true;
  return true;
}

// Parent indexes refer to positions in the same shown list, so the list is replaced as a whole.
// `s` is left empty, ready to be dropped or reused.
void HistoryTree::take(Selection&& s) {
  shown_ = std::move(s.shown_);
  match_count_ = s.matches_;
  query_ = std::move(s.query_);
  stack_text_ = "Undo: " + std::to_string(undo_count_) + "  Redo: " + std::to_string(redo_count_);
  match_text_ = query_.empty() ? std::string()
                               : std::to_string(match_count_) + " match(es) for \"" + query_ + "\"";
  s = Selection{};
}

std::optional<RowTarget> HistoryTree::target(size_t i) const {
  if (i >= shown_.size()) return std::nullopt;
  return rows_[shown_[i].row].target;
}

}  // namespace history
