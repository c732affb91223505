#include "history/tree_mirror.h"

#include <algorithm>
#include <chrono>
#include <charconv>

namespace history {
namespace {

using Clock = std::chrono::steady_clock;

// Ids per detach or delete call, so that no single call holds the loop long.
constexpr size_t kIdsPerCall = 4096;
// Rows a delete call may take along (a batch row takes its members).
constexpr size_t kRowsPerDelete = 512;
// Ids of an earlier build let go between two looks at the clock.
constexpr size_t kIdsReleased = 16384;
// Widget calls planned at a time.
constexpr size_t kOpsPerPlan = 4096;
// Rows of a history whose first slice runs in the same event as a clear of
// the selection.
constexpr size_t kRowsWithAClear = 20000;

// What the status column shows, as a code.
unsigned char status_code(const HistoryRow& row) {
  if (row.status == kStatusExists) return 1;
  if (row.status == kStatusMissing) return 2;
  return 0;
}

bool top_kind(RowKind k) { return k == RowKind::batch || k == RowKind::single || k == RowKind::redo_group; }

tk::Obj values_of(const HistoryRow& row) {
  return tk::Obj::list({tk::shown(row.from), tk::shown(row.to), tk::shown(row.time), tk::shown(row.status)});
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

TreeMirror::TreeMirror(tk::Interp& in, std::string tree)
    : in_(in),
      tree_(std::move(tree)),
      w_(tree_),
      insert_("insert"),
      move_("move"),
      end_("end"),
      root_(""),
      o_id_("-id"),
      o_text_("-text"),
      o_values_("-values"),
      o_tags_("-tags"),
      o_open_("-open"),
      yes_(1),
      item_("item"),
      detach_("detach"),
      delete_("delete") {
  const tk::Guard g = life_.guard();
  // Closing a batch row is remembered, so that the next show opens it again.
  in_.bind(
      tree_, "<<TreeviewClose>>",
      [g, this] {
        if (!g) return;
        const std::string focus = in_.call({tree_, "focus"}).str();
        if (row_of(focus)) closed_.insert(focus);
      },
      /*add=*/true);
  // Whether anything may be selected: every selection change says so, but
  // for a clear of our own (which sends one such event when something was
  // selected).
  in_.bind(
      tree_, "<<TreeviewSelect>>",
      [g, this] {
        if (!g) return;
        if (!own_clear_) maybe_selected_ = true;
      },
      /*add=*/true);
  in_.bind(
      tree_, "<<TreeviewOpen>>",
      [g, this] {
        if (g) closed_.erase(in_.call({tree_, "focus"}).str());
      },
      /*add=*/true);
}

TreeMirror::~TreeMirror() {
  life_.end();
  if (timer_) in_.cancel(timer_);
}

bool TreeMirror::is_child(std::uint32_t r) const { return !top_[r]; }

std::uint32_t TreeMirror::child_end(std::uint32_t r) const {
  std::uint32_t e = r + 1;
  while (e < top_.size() && is_child(e)) ++e;
  return e;
}

const tk::Obj& TreeMirror::id(std::uint32_t r) {
  if (!created_[r]) {
    ids_[r] = tk::Obj(prefix_ + std::to_string(r));
    created_[r] = 1;
  }
  return ids_[r];
}

std::optional<std::uint32_t> TreeMirror::row_of(std::string_view text) const {
  if (!rows_ || text.size() <= prefix_.size() || text.substr(0, prefix_.size()) != prefix_) return std::nullopt;
  std::uint32_t r = 0;
  const char* first = text.data() + prefix_.size();
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, r);
  if (ec != std::errc() || end != last || r >= attached_.size()) return std::nullopt;
  return r;
}

std::optional<RowTarget> TreeMirror::target_of(std::string_view text) const {
  const auto r = row_of(text);
  if (!r || !attached_[*r]) return std::nullopt;
  // A member is shown only while its batch row is.
  if (is_child(*r)) {
    std::uint32_t top = *r;
    while (top > 0 && is_child(top)) --top;
    if (!attached_[top]) return std::nullopt;
  }
  return rows_->all_row(*r).target;
}

std::string TreeMirror::id_of_shown(size_t i) const {
  if (!rows_ || i >= rows_->size()) return {};
  const size_t r = rows_->all_index(i);
  if (r >= ids_.size() || !attached_[r]) return {};
  return ids_[r].str();
}

bool TreeMirror::filling() const {
  return next_op_ < ops_.size() || (rows_ && plan_at_ < rows_->size()) || !old_.empty() || !spent_ids_.empty();
}

void TreeMirror::show(const HistoryTree& rows) {
  if (!in_.exists(tree_)) return;
  // A new generation's plan takes the old rows out of the widget's tree first:
  // clearing the selection, which walks every row in it, is then quick.
  plan(rows);
  drawn_at_ = Clock::now();
  // The clear walks the rows a search keeps: with many, the first slice
  // waits for the next event.
  const bool cleared = maybe_selected_;
  if (cleared) clear_selection();
  if (!cleared || rows.all_size() <= kRowsWithAClear) run(slice_ms_);
  arm();
}

// Clearing walks every row in the widget's tree: only when something may be
// selected. The selection event this sends (when something was selected) is
// ours: it is queued before the note that ends our clear.
void TreeMirror::clear_selection() {
  in_.call({tree_, "selection", "set", tk::Obj::list(std::vector<std::string>{})});
  maybe_selected_ = false;
  own_clear_ = true;
  const tk::Guard g = life_.guard();
  in_.poster().post([g, this] {
    if (g) own_clear_ = false;
  });
}

void TreeMirror::finish() {
  if (timer_) in_.cancel(timer_);
  timer_ = 0;
  run(-1);
}

void TreeMirror::arm() {
  if (timer_ || !filling()) return;
  const tk::Guard g = life_.guard();
  const auto slice = [g, this] {
    if (!g) return;
    timer_ = 0;
    run(slice_ms_);
    arm();
  };
  // The next slice follows at once while the frame's work lasts: timers and
  // input are served in between, the drawing (which walks every row of the
  // tree) waits for the loop to be idle.
  if (ms_since(drawn_at_) < std::max<double>(kFrameMs, slice_ms_)) {
    timer_ = in_.after(0, slice, tree_);
    return;
  }
  // Then the loop draws, and the work goes on after that.
  timer_ = in_.idle(
      [g, this, slice] {
        if (!g) return;
        drawn_at_ = Clock::now();
        timer_ = in_.after(0, slice, tree_);
      },
      tree_);
}

// ------------------------------------------------------------------ planning

void TreeMirror::plan_detach(const std::vector<std::uint32_t>& rows) {
  for (size_t at = 0; at < rows.size(); at += kIdsPerCall) {
    const size_t n = std::min(kIdsPerCall, rows.size() - at);
    std::vector<tk::Obj> words;
    words.reserve(n);
    const auto first = static_cast<std::uint32_t>(detach_rows_.size());
    for (size_t k = at; k < at + n; ++k) {
      words.push_back(id(rows[k]));
      detach_rows_.push_back(rows[k]);
    }
    ops_.push_back({Op::Kind::detach, first, static_cast<std::uint32_t>(n), tk::Obj::list(words)});
  }
}

// The rows of an earlier build leave the widget's tree at once (the top level
// emptied in one call) and are deleted once the new rows are in.
void TreeMirror::start_generation(const HistoryTree& rows) {
  if (std::find(created_.begin(), created_.end(), 1) != created_.end()) {
    in_.call({tree_, "children", "", tk::Obj::list(std::vector<std::string>{})});
    // The old ids are let go after the deletions, a slice at a time too: many small objects.
    old_.push_back({std::move(ids_), std::move(created_), std::move(top_)});
  }
  ++serial_;
  prefix_ = "h" + std::to_string(serial_) + "_";
  have_generation_ = true;
  generation_ = rows.generation();
  const size_t n = rows.all_size();
  ids_ = std::vector<tk::Obj>(n);
  created_.assign(n, 0);
  attached_.assign(n, 0);
  status_.assign(n, 0);
  top_.resize(n);
  const std::vector<RowKind>& kinds = rows.kinds();
  for (size_t r = 0; r < n; ++r) top_[r] = top_kind(kinds[r]);
  closed_.clear();
}

void TreeMirror::plan(const HistoryTree& rows) {
  // Planned work that has not run is dropped; the state says what has.
  ops_.clear();
  next_op_ = 0;
  detach_rows_.clear();
  const bool fresh = !have_generation_ || generation_ != rows.generation() || ids_.size() != rows.all_size();
  if (fresh) start_generation(rows);
  rows_ = &rows;
  plan_at_ = 0;
  attach_tops_ = false;
  if (fresh) {
    attach_tops_ = true;  // nothing of this generation is in the widget yet
    return;
  }

  // The top-level rows: those shown now and those in the widget's tree now,
  // both in row order.
  std::vector<std::uint32_t> want, have;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows.parent(i) < 0) want.push_back(static_cast<std::uint32_t>(rows.all_index(i)));
  for (std::uint32_t r = 0; r < attached_.size(); ++r)
    if (attached_[r] && !is_child(r)) have.push_back(r);
  if (want == have) return;
  if (std::includes(have.begin(), have.end(), want.begin(), want.end())) {
    // Fewer rows (a longer query): those that go leave, the rest stay in order.
    std::vector<std::uint32_t> gone;
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(gone));
    plan_detach(gone);
  } else {
    plan_detach(have);
    attach_tops_ = true;
  }
}

void TreeMirror::plan_more(size_t max_ops) {
  const HistoryTree& rows = *rows_;
  while (plan_at_ < rows.size() && ops_.size() < max_ops) {
    const size_t i = plan_at_;
    if (rows.parent(i) >= 0) {  // a child whose batch row was planned in an earlier run
      ++plan_at_;
      continue;
    }
    const auto r = static_cast<std::uint32_t>(rows.all_index(i));
    const bool exists = created_[r];
    if (exists && status_[r] != status_code(rows.all_row(r))) ops_.push_back({Op::Kind::status, r, 0, {}});
    if (attach_tops_) ops_.push_back({Op::Kind::attach, r, 0, {}});
    if (exists && rows.all_row(r).open() && closed_.count(ids_[r].str()))
      ops_.push_back({Op::Kind::open, r, 0, {}});
    plan_at_ = plan_children(rows, i, r);
  }
}

// The children of top row `r` (shown at `shown`): when others than those in
// the widget are to be shown, the ones there leave and the wanted ones come in
// order.
size_t TreeMirror::plan_children(const HistoryTree& rows, size_t shown, std::uint32_t r) {
  size_t j = shown + 1;
  const std::uint32_t end = child_end(r);
  if (end == r + 1) return j;
  std::vector<std::uint32_t> want, have;
  for (; j < rows.size() && rows.parent(j) == static_cast<int>(shown); ++j)
    want.push_back(static_cast<std::uint32_t>(rows.all_index(j)));
  if (created_[r])
    for (std::uint32_t c = r + 1; c < end; ++c)
      if (attached_[c]) have.push_back(c);
  if (want == have) return j;
  plan_detach(have);
  for (const std::uint32_t c : want) ops_.push_back({Op::Kind::attach, c, r + 1, {}});
  return j;
}

// ------------------------------------------------------------------ running

void TreeMirror::run(double budget_ms) {
  if (!in_.exists(tree_)) {
    ops_.clear();
    next_op_ = 0;
    if (rows_) plan_at_ = rows_->size();
    old_.clear();
    spent_ids_.clear();
    return;
  }
  const auto t0 = Clock::now();
  const auto spent = [&] { return budget_ms >= 0 && ms_since(t0) >= budget_ms; };
  unsigned n = 0;
  for (;;) {
    if (next_op_ == ops_.size()) {
      ops_.clear();
      next_op_ = 0;
      detach_rows_.clear();
      if (!rows_ || plan_at_ >= rows_->size()) break;
      plan_more(kOpsPerPlan);
      if (spent()) return;
      continue;
    }
    exec(ops_[next_op_++]);
    if ((++n & 15) == 0 && spent()) return;
  }
  while (!old_.empty()) {
    delete_some(kRowsPerDelete);
    if (spent()) return;
  }
  while (!spent_ids_.empty()) {
    std::vector<tk::Obj>& ids = spent_ids_.back();
    ids.resize(ids.size() - std::min(ids.size(), kIdsReleased));
    if (ids.empty()) spent_ids_.pop_back();
    if (spent_ids_.empty() || spent()) return;
  }
}

void TreeMirror::exec(const Op& op) {
  switch (op.kind) {
    case Op::Kind::detach:
      in_.call({tree_, "detach", op.words});
      for (std::uint32_t k = op.row; k < op.row + op.extra; ++k) attached_[detach_rows_[k]] = 0;
      return;
    case Op::Kind::attach:
      if (attached_[op.row]) return;
      if (created_[op.row]) {
        const tk::Obj& parent = op.extra ? ids_[op.extra - 1] : root_;
        Tcl_Obj* objv[] = {w_.get(), move_.get(), ids_[op.row].get(), parent.get(), end_.get()};
        if (Tcl_EvalObjv(in_.raw(), 5, objv, TCL_EVAL_GLOBAL) != TCL_OK) throw tk::Error(Tcl_GetStringResult(in_.raw()));
      } else {
        insert_row(op.row, op.extra);
      }
      attached_[op.row] = 1;
      return;
    case Op::Kind::status:
      set_status(op.row);
      return;
    case Op::Kind::open:
      in_.call({tree_, "item", ids_[op.row], "-open", 1});
      closed_.erase(ids_[op.row].str());
      return;
  }
}

void TreeMirror::insert_row(std::uint32_t r, std::uint32_t parent_plus_one) {
  const HistoryRow& row = rows_->all_row(r);
  const tk::Obj text = tk::shown(row.text);
  const tk::Obj values = values_of(row);
  const tk::Obj tag(row.tag());
  const tk::Obj& parent = parent_plus_one ? ids_[parent_plus_one - 1] : root_;
  Tcl_Obj* objv[] = {w_.get(),     insert_.get(),  parent.get(),   end_.get(),    o_id_.get(),
                     id(r).get(),  o_text_.get(),  text.get(),     o_values_.get(), values.get(),
                     o_tags_.get(), tag.get(),     o_open_.get(),  yes_.get()};
  const int objc = row.open() ? 14 : 12;
  if (Tcl_EvalObjv(in_.raw(), objc, objv, TCL_EVAL_GLOBAL) != TCL_OK) throw tk::Error(Tcl_GetStringResult(in_.raw()));
  status_[r] = status_code(row);
}

void TreeMirror::set_status(std::uint32_t r) {
  const HistoryRow& row = rows_->all_row(r);
  in_.call({tree_, "item", ids_[r], "-values", values_of(row)});
  status_[r] = status_code(row);
}

// Deletes up to `max_rows` rows of the earlier generations. A batch row goes
// after its members, each of which is named: one that a search had taken out
// of its batch is not taken along by the batch row.
void TreeMirror::delete_some(size_t max_rows) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<tk::Obj> words;
  while (!old_.empty() && words.size() < max_rows) {
    OldRows& o = old_.front();
    if (o.at == o.ids.size() || o.top[o.at]) {
      if (o.pending_top != kNone) words.push_back(o.ids[o.pending_top]);
      o.pending_top = kNone;
      if (o.at == o.ids.size()) {
        spent_ids_.push_back(std::move(o.ids));
        old_.pop_front();
        continue;
      }
      if (o.created[o.at]) o.pending_top = o.at;
    } else if (o.created[o.at]) {
      words.push_back(o.ids[o.at]);
    }
    ++o.at;
  }
  if (!words.empty()) in_.call({tree_, "delete", tk::Obj::list(words)});
}

}  // namespace history
