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

std::string lowered(std::string_view s) {
  if (!platform::is_ascii(s)) return platform::map_case(s, platform::Case::lower);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains(const std::string& hay, std::string_view needle) { return hay.find(needle) != std::string::npos; }

std::string count_text(size_t n, const char* unit) { return std::to_string(n) + unit; }

}  // namespace

void HistoryCopy::start(const UndoManager& um) {
  revision_ = um.revision();
  copy_ = {};
  copy_.undo.reserve(um.undo_stack().size());
  copy_.redo.reserve(um.redo_stack().size());
  redo_side_ = false;
  entry_ = 0;
  member_ = 0;
}

bool HistoryCopy::step(const UndoManager& um, size_t budget) {
  budget = std::max<size_t>(budget, 1);
  size_t done = 0;
  for (;;) {
    const std::vector<HistoryEntry>& side = redo_side_ ? um.redo_stack() : um.undo_stack();
    std::vector<HistoryEntry>& out = redo_side_ ? copy_.redo : copy_.undo;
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
    if (batch && (member_ > 0 || batch->ops.size() > budget - done)) {
      // A long batch: its members a part at a time.
      if (member_ == 0) {
        RenameBatchOperation head;
        head.timestamp = batch->timestamp;
        head.ops.reserve(batch->ops.size());
        out.emplace_back(std::move(head));
      }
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
    done += batch ? std::max<size_t>(batch->ops.size(), 1) : 1;
    ++entry_;
  }
}

bool HistoryCopy::step_slice(const UndoManager& um, double slice_ms) {
  if (stale(um)) start(um);
  const auto t0 = std::chrono::steady_clock::now();
  const bool done = step(um, budget_);
  // A last slice copies what is left, however little: it says nothing of the pace.
  if (!done) {
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // At most twice the last: a slice that happened to be quick says little
    // of the next, which would otherwise take the rest at once.
    budget_ = std::min(budget_ * 2, platform::next_slice_units(budget_, took, slice_ms, 256, 1 << 18));
  }
  return done;
}

HistoryStacks HistoryCopy::take() {
  HistoryStacks out = std::move(copy_);
  copy_ = {};
  entry_ = 0;
  member_ = 0;
  redo_side_ = false;
  return out;
}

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

void HistoryTree::build(const HistoryStacks& stacks) {
  rebuild(stacks.undo, stacks.redo);
  check_disk();
  built_for_ = nullptr;
}

void HistoryTree::adopt(HistoryTree& built, const UndoManager& um, std::uint64_t revision, std::string_view query) {
  const std::uint64_t generation = generation_ + 1;
  std::swap(*this, built);
  built_for_ = &um;
  built_revision_ = revision;
  generation_ = generation;
  select(query);
}

void HistoryTree::rebuild(const std::vector<HistoryEntry>& applied, const std::vector<HistoryEntry>& queued) {
  undo_count_ = applied.size();
  redo_count_ = queued.size();
  rows_.clear();
  key_a_.clear();
  key_b_.clear();
  checks_.clear();
  check_at_.clear();
  paths_.clear();

  const PresentPaths present(applied);
  std::unordered_map<std::string_view, std::uint32_t> ids;
  const auto path_id = [&](std::string_view path) {
    if (const auto it = ids.find(path); it != ids.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(paths_.size());
    ids.emplace(paths_.emplace_back(path), id);  // keyed by our own copy, which outlives `present`
    return id;
  };
  const auto add_row = [&](HistoryRow row, std::string a, std::string b) {
    check_at_.push_back(static_cast<std::uint32_t>(checks_.size()));
    rows_.push_back(std::move(row));
    key_a_.push_back(std::move(a));
    key_b_.push_back(std::move(b));
  };
  const auto rename_row = [](RowKind kind, std::string prefix, const RenameOperation& op) {
    HistoryRow row;
    row.kind = kind;
    row.from = platform::base_name(op.old_path);
    row.to = platform::base_name(op.new_path);
    row.text = std::move(prefix) + row.from + " → " + row.to;
    row.time = op.timestamp.shown_text();
    return row;
  };

  for (size_t p = applied.size(); p-- > 0;) {
    if (const auto* op = std::get_if<RenameOperation>(&applied[p])) {
      HistoryRow row = rename_row(RowKind::single, "📄 ", *op);
      row.target = RowTarget{p, std::nullopt};
      std::string a = lowered(row.from), b = lowered(row.to);
      add_row(std::move(row), std::move(a), std::move(b));
      checks_.push_back(path_id(present.of(p)));
      continue;
    }
    const auto& batch = std::get<RenameBatchOperation>(applied[p]);
    HistoryRow head;
    head.kind = RowKind::batch;
    head.text = "🗂 Batch #" + std::to_string(p + 1) + " · " + count_text(batch.ops.size(), " rename(s)");
    head.time = count_text(batch.ops.size(), " rename(s)");
    head.target = RowTarget{p, std::nullopt};
    std::string a = lowered(head.text);
    add_row(std::move(head), std::move(a), {});
    for (size_t m = 0; m < batch.ops.size(); ++m) checks_.push_back(path_id(present.of(p, m)));
    for (size_t m = 0; m < batch.ops.size(); ++m) {
      HistoryRow row = rename_row(RowKind::member, "    ", batch.ops[m]);
      row.status = "done";
      row.target = RowTarget{p, m};
      std::string ma = lowered(row.from), mb = lowered(row.to);
      add_row(std::move(row), std::move(ma), std::move(mb));
    }
  }

  if (!queued.empty()) {
    HistoryRow group;
    group.kind = RowKind::redo_group;
    group.text = "⟳ Redo Queue";
    group.time = count_text(queued.size(), " ops");
    add_row(std::move(group), {}, {});
    for (size_t i = 0; i < queued.size(); ++i) {
      HistoryRow row;
      if (const auto* op = std::get_if<RenameOperation>(&queued[i])) {
        row = rename_row(RowKind::redo_single, "", *op);
        row.text = "  redo #" + std::to_string(i + 1);
      } else {
        const auto& batch = std::get<RenameBatchOperation>(queued[i]);
        row.kind = RowKind::redo_batch;
        row.text = "  redo batch #" + std::to_string(i + 1);
        row.from = count_text(batch.ops.size(), " ops");
        row.time = batch.timestamp.shown_text();
      }
      row.status = "undo";
      add_row(std::move(row), {}, {});
    }
  }
  check_at_.push_back(static_cast<std::uint32_t>(checks_.size()));
}

void HistoryTree::check_disk() {
  exists_.assign(paths_.size(), 0);
  for (size_t i = 0; i < paths_.size(); ++i) exists_[i] = platform::exists_lstat(paths_[i]);
  for (size_t r = 0; r < rows_.size(); ++r) {
    const RowKind kind = rows_[r].kind;
    if (kind != RowKind::batch && kind != RowKind::single) continue;
    bool all = true;
    for (std::uint32_t k = check_at_[r]; all && k < check_at_[r + 1]; ++k) all = exists_[checks_[k]];
    rows_[r].status = all ? kStatusExists : kStatusMissing;
  }
}

void HistoryTree::select(std::string_view query) {
  shown_.clear();
  match_count_ = 0;
  const auto matches = [&](size_t r) { return contains(key_a_[r], query) || contains(key_b_[r], query); };
  for (size_t r = 0; r < rows_.size();) {
    const auto row = static_cast<std::uint32_t>(r);
    switch (rows_[r].kind) {
      case RowKind::single:
        if (query.empty() || matches(r)) {
          shown_.push_back({row, -1});
          ++match_count_;
        }
        ++r;
        break;
      case RowKind::batch: {
        size_t end = r + 1;
        while (end < rows_.size() && rows_[end].kind == RowKind::member) ++end;
        const size_t at = shown_.size();
        shown_.push_back({row, -1});
        size_t members = 0;
        for (size_t m = r + 1; m < end; ++m) {
          if (!query.empty() && !matches(m)) continue;
          shown_.push_back({static_cast<std::uint32_t>(m), static_cast<int>(at)});
          ++members;
        }
        match_count_ += members;
        if (members == 0 && !query.empty() && !contains(key_a_[r], query)) shown_.pop_back();
        r = end;
        break;
      }
      case RowKind::redo_group: {
        const int at = static_cast<int>(shown_.size());
        shown_.push_back({row, -1});
        for (++r; r < rows_.size(); ++r) shown_.push_back({static_cast<std::uint32_t>(r), at});
        break;
      }
      default:
        ++r;
        break;
    }
  }
  stack_text_ = "Undo: " + std::to_string(undo_count_) + "  Redo: " + std::to_string(redo_count_);
  match_text_ = query.empty() ? std::string()
                              : std::to_string(match_count_) + " match(es) for \"" + std::string(query) + "\"";
}

std::optional<RowTarget> HistoryTree::target(size_t i) const {
  if (i >= shown_.size()) return std::nullopt;
  return rows_[shown_[i].row].target;
}

}  // namespace history
