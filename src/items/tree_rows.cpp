#include "items/tree_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "items/path_cells.h"
#include "platform/text.h"

namespace items {
namespace {

// Up to this many rows leave the widget in the call that deletes them.
constexpr size_t kDeletedAtOnce = 1000;

// A display text as a new object. Plain ASCII (no NUL) is shown as it is,
// so most names skip the copy through display_text.
tk::Obj shown_word(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 0 || b >= 0x80) return tk::shown(bytes);
  }
  return tk::Obj::wrap(Tcl_NewStringObj(bytes.data(), static_cast<int>(bytes.size())));
}

}  // namespace

TreeRows::TreeRows(tk::Interp& in, std::string tree) : in_(in), tree_(std::move(tree)) {}

std::string TreeRows::id_text(uint64_t id) {
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "r%llu", static_cast<unsigned long long>(id));
  return std::string(buf, static_cast<size_t>(n));
}

uint64_t TreeRows::number_of(std::string_view id) const {
  if (id.size() < 2 || id[0] != 'r' || id[1] == '0') return 0;
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(id.data() + 1, id.data() + id.size(), n);
  if (ec != std::errc() || end != id.data() + id.size()) return 0;
  if (n < base_ || n - base_ >= recs_.size()) return 0;
  return n;
}

bool TreeRows::alive(uint64_t id) const {
  for (;;) {
    if (id < base_ || id - base_ >= recs_.size() || !known(id)) return false;
    const Rec& r = rec(id);
    if (r.gone) return false;
    if (r.parent == 0) return true;
    id = r.parent;
  }
}

uint64_t TreeRows::find(std::string_view p, uint32_t hash, size_t* at) const {
  if (cells_.empty()) return 0;
  const size_t mask = cells_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Cell& c = cells_[i];
    if (c.slot == kFree) return 0;
    if (c.hash != hash) continue;
    const uint64_t id = cbase_ + c.slot;
    if (path(id) == p) {
      if (at) *at = i;
      return id;
    }
  }
}

void TreeRows::index_add(uint64_t id, uint32_t hash) {
  // At most three quarters of the cells are in use, so probes stay short and
  // always reach a free cell. Ids are kept as offsets from the oldest record
  // at the last rebuild: one too far from it rebuilds the cells from there.
  if ((indexed_ + 1) * 4 > cells_.size() * 3 || id - cbase_ >= kFree)
    index_rebuild(std::max({size_t{16}, (indexed_ + 1) * 2, cells_.size()}));
  const size_t mask = cells_.size() - 1;
  size_t i = hash & mask;
  while (cells_[i].slot != kFree) i = (i + 1) & mask;
  cells_[i] = Cell{hash, static_cast<uint32_t>(id - cbase_)};
  ++indexed_;
}

void TreeRows::index_erase(size_t at) {
  free_cell(cells_, at, kFree);
  --indexed_;
}

void TreeRows::index_erase(uint64_t id, uint32_t hash) {
  const size_t mask = cells_.size() - 1;
  const uint32_t slot = static_cast<uint32_t>(id - cbase_);
  for (size_t i = hash & mask; cells_[i].slot != kFree; i = (i + 1) & mask) {
    if (cells_[i].slot == slot) return index_erase(i);
  }
}

// Moves the cells to a table of at least `cells` cells (a power of two),
// their ids counted from the oldest record. The stored hashes spare hashing
// paths again.
void TreeRows::index_rebuild(size_t cells) {
  size_t size = 16;
  while (size < cells) size *= 2;
  std::vector<Cell> old(size);
  old.swap(cells_);
  const uint64_t from = cbase_;
  cbase_ = base_;
  const size_t mask = size - 1;
  for (const Cell& c : old) {
    if (c.slot == kFree) continue;
    size_t i = c.hash & mask;
    while (cells_[i].slot != kFree) i = (i + 1) & mask;
    cells_[i] = Cell{c.hash, static_cast<uint32_t>(from + c.slot - cbase_)};
  }
}

uint64_t TreeRows::live_id(std::string_view p) const {
  const uint64_t id = find(p, ItemTree::hash_of(p));
  return id != 0 && alive(id) ? id : 0;
}

const TreeRows::Rec* TreeRows::rec_of(std::string_view id) const {
  const uint64_t n = number_of(id);
  return n != 0 && alive(n) ? &rec(n) : nullptr;
}

const std::string* TreeRows::path_of(std::string_view id) const {
  const uint64_t n = number_of(id);
  return n != 0 && alive(n) ? &path(n) : nullptr;
}

std::string TreeRows::id_of(std::string_view path) const {
  const uint64_t id = live_id(path);
  return id == 0 ? std::string() : id_text(id);
}

void TreeRows::kill(uint64_t id) {
  Rec& r = rec(id);
  const uint32_t rows = r.below + 1;
  live_ -= rows;
  if (r.parent == 0) --top_count_;
  for (uint64_t up = r.parent; up != 0; up = rec(up).parent) rec(up).below -= rows;
  r.gone = true;
}

void TreeRows::forget(uint64_t id) {
  if (!known(id)) return;
  Rec& r = rec(id);
  std::string& p = paths_[r.path];
  index_erase(id, ItemTree::hash_of(p));
  std::string().swap(p);
  free_paths_.push_back(r.path);
  r.path = kNoPath;
}

void TreeRows::shrink_index() {
  // Most rows gone: the cells shrink with them.
  if (cells_.size() > 64 && indexed_ * 8 < cells_.size()) index_rebuild(indexed_ * 2);
}

void TreeRows::let_spares_go() {
  for (size_t k = spare_at_; k < spare_.size(); ++k) doomed_.push_back(Doomed{spare_[k], true});
  std::vector<uint64_t>().swap(spare_);
  spare_at_ = 0;
}

void TreeRows::forget_all() {
  // Spares taken after this would have no path to hold: they go too.
  let_spares_go();
  // The records stay while rows are still to leave the widget: the slices
  // read whether a row is a folder from them. The paths go whole, to be
  // freed a slice at a time.
  if (paths_.size() > kDeletedAtOnce) {
    dropped_.push_back(std::move(paths_));
    paths_ = {};
  } else {
    paths_.clear();
  }
  std::vector<uint32_t>().swap(free_paths_);
  pbase_ = base_ + recs_.size();
  std::vector<Cell>().swap(cells_);
  indexed_ = 0;
  live_ = 0;
  top_count_ = 0;
}

// After a widget error: the paths of rows that are no longer mirrored.
void TreeRows::forget_dead() {
  for (uint64_t id = std::max(pbase_, base_); id - base_ < recs_.size(); ++id)
    if (known(id) && !alive(id)) forget(id);
}

void TreeRows::drop_focus() {
  // The arrow keys and a shift-click would go on from a hidden row.
  const tk::Obj focus = in_.call({tree_, "focus"});
  if (!focus.view().empty() && !rec_of(focus.view())) in_.call({tree_, "focus", ""});
}

void TreeRows::drop_selection() {
  // The widget's selection leaves detached rows out (asking for it walks the
  // rows still attached, asking before the detach would walk every row), but
  // the focus may stay on one.
  drop_focus();
  std::vector<tk::Obj> off;
  for (const auto& k : in_.call({tree_, "selection"}).elements())
    if (!rec_of(k.view())) off.push_back(k);
  if (!off.empty()) in_.call({tree_, "selection", "remove", tk::Obj::list(off)});
}

void TreeRows::give_up(uint64_t holder) {
  // A gone row whose path is not yet forgotten gives it up. The model never
  // gives a path two rows; should it ever, the newer row wins the path and
  // the older one leaves the mirror (not the widget).
  if (alive(holder)) kill(holder);
  forget(holder);
}

void TreeRows::drop_front() {
  // The records of the oldest rows go once those rows are gone from the mirror
  // and from the widget, and no spare may be taken again.
  if (!doomed_.empty() || spares() > 0) return;
  while (!recs_.empty() && !known(base_)) {
    recs_.pop_front();
    ++base_;
  }
  if (recs_.empty()) recs_ = {};
}

void TreeRows::apply(const TreeChange& change) {
  if (!change.deleted.empty()) {
    delete_rows(change.deleted);
    drop_front();
  }
  if (!change.added.empty()) insert_rows(change.added);
}

void TreeRows::delete_rows(const std::vector<std::string>& paths) {
  // Every top-level row going (Clear All, restoring a list): the mirror drops
  // everything at once.
  size_t tops = 0;
  for (const auto& p : paths) {
    const uint64_t id = live_id(p);
    if (id != 0 && rec(id).parent == 0) ++tops;
  }
  if (tops == top_count_ && tops > 0) {
    const bool few = live_ <= kDeletedAtOnce;
    const tk::Obj all = in_.call({tree_, "children", ""});
    forget_all();
    if (few) {
      in_.call({tree_, "delete", all});
      return;
    }
    in_.call({tree_, "detach", all});
    drop_selection();
    for (const auto& k : all.elements()) {
      if (const uint64_t n = number_of(k.view())) doomed_.push_back(Doomed{n, !rec(n).is_dir});
    }
    return;
  }

  // A row with few rows below it is forgotten with them at once; the
  // descendants' ids come from the widget (ids are ours, never paths), each
  // put after its parent, so that from the back rows go before the rows above
  // them. A row with many below it is left to delete_some.
  // A file row below a folder becomes a spare.
  std::vector<tk::Obj> now, later, spared;
  std::vector<Doomed> walked, large;
  std::vector<uint64_t> stack;
  for (const auto& p : paths) {
    const uint64_t id = live_id(p);
    if (id == 0) continue;  // went along with an earlier deleted row
    if (!rec(id).is_dir && rec(id).parent != 0) {
      kill(id);
      forget(id);
      spared.emplace_back(id_text(id));
      spare_.push_back(id);
      continue;
    }
    const bool many = rec(id).below >= kDeletedAtOnce;
    kill(id);
    if (many) {
      later.emplace_back(id_text(id));
      large.push_back(Doomed{id, !rec(id).is_dir});
      continue;
    }
    now.emplace_back(id_text(id));
    stack.assign(1, id);
    while (!stack.empty()) {
      const uint64_t cur = stack.back();
      stack.pop_back();
      if (rec(cur).is_dir) {
        const tk::Obj kids = in_.call({tree_, "children", id_text(cur)});
        // A spare made earlier in this call is still below its folder until
        // the detach below: it is not one of the folder's rows any more.
        for (const auto& k : kids.elements()) {
          if (const uint64_t n = number_of(k.view()); n != 0 && known(n)) stack.push_back(n);
        }
      }
      forget(cur);
      walked.push_back(Doomed{cur, true});
    }
  }
  // Many small ones together leave in slices too.
  if (walked.size() > kDeletedAtOnce) {
    later.insert(later.end(), now.begin(), now.end());
    large.insert(large.begin(), walked.begin(), walked.end());
    now.clear();
  }
  if (!later.empty()) {
    in_.call({tree_, "detach", tk::Obj::list(later)});
    doomed_.insert(doomed_.end(), large.begin(), large.end());
    drop_selection();
  }
  if (!spared.empty()) {
    // A detached row keeps its selected state, left out of what the
    // selection says: a spare leaves the selection (and the focus) before it
    // goes out of sight, or it would bring them back with the row it shows
    // next. Only these rows: asking for the selection walks every row.
    const tk::Obj list = tk::Obj::list(spared);
    drop_focus();
    in_.call({tree_, "selection", "remove", list});
    in_.call({tree_, "detach", list});
  }
  shrink_index();
  if (!now.empty()) in_.call({tree_, "delete", tk::Obj::list(now)});
}

size_t TreeRows::free_some(size_t budget) {
  size_t done = 0;
  while (done < budget && !dropped_.empty()) {
    std::deque<std::string>& d = dropped_.front();
    for (; done < budget && !d.empty(); ++done) d.pop_back();
    if (d.empty()) dropped_.pop_front();
  }
  return done;
}

void TreeRows::delete_some(size_t budget) {
  std::vector<tk::Obj> batch;
  try {
    while (!doomed_.empty() && batch.size() < budget) {
      if (!doomed_.back().open) {
        doomed_.back().open = true;
        const tk::Obj kids = in_.call({tree_, "children", id_text(doomed_.back().id)});
        bool any = false;
        for (const auto& k : kids.elements()) {
          if (const uint64_t n = number_of(k.view())) {
            doomed_.push_back(Doomed{n, !rec(n).is_dir});
            any = true;
          }
        }
        if (any) continue;
      }
      forget(doomed_.back().id);
      batch.emplace_back(id_text(doomed_.back().id));
      doomed_.pop_back();
    }
    // Each row of the batch has none below it any more.
    if (!batch.empty()) in_.call({tree_, "delete", tk::Obj::list(batch)});
  } catch (const tk::Error&) {
    doomed_.clear();
    forget_dead();
    shrink_index();
    drop_front();
    throw;
  }
  shrink_index();
  drop_front();
}

// Reads the index cells of both paths of every move before any move is made.
// The reads do not wait for one another, so their misses overlap; a prefetch
// a few moves ahead did not bring them in time, and the cell was where a move
// waited most. Reading the records and paths ahead the same way gained nothing
// more.
void TreeRows::preload(const std::vector<ItemTree::RowMove>& moved) const {
  if (cells_.empty()) return;
  const size_t mask = cells_.size() - 1;
  uint32_t sink = 0;
  for (const ItemTree::RowMove& m : moved) sink += cells_[m.before_hash & mask].slot + cells_[m.after_hash & mask].slot;
  asm volatile("" : : "r"(sink));
}

void TreeRows::move_rows(const std::vector<ItemTree::RowMove>& moved) {
  // The mirror first, all the moves together, then the widget, from the
  // moves alone. `shown[k]`: the row of moved[k], or 0.
  shown_.assign(moved.size(), 0);
  preload(moved);
  for (size_t k = 0; k < moved.size(); ++k) {
    const ItemTree::RowMove& m = moved[k];
    size_t at = 0;
    const uint64_t id = find(m.before, m.before_hash, &at);
    if (id == 0 || !alive(id)) continue;
    // The row's cell moves to the new path's hash; its path changes in place.
    index_erase(at);
    if (const uint64_t holder = find(m.after, m.after_hash)) give_up(holder);
    index_add(id, m.after_hash);
    platform::assign_with_room(path(id), m.after);
    shown_[k] = id;
  }

  // The widget's rows in the order of their ids, which is the order Tk made
  // them in, a row moved twice in its order of moves. In the order the moves
  // come (several threads' moves in turn) each call finds the row, and the
  // texts it lets go, far from the last: the calls take about twice as long,
  // and the texts made meanwhile end up as scattered as the calls were, which
  // slows every later change of those rows too.
  by_id_.clear();
  for (size_t k = 0; k < moved.size(); ++k)
    if (shown_[k] != 0) by_id_.push_back(static_cast<uint32_t>(k));
  std::sort(by_id_.begin(), by_id_.end(),
            [&](uint32_t a, uint32_t b) { return shown_[a] != shown_[b] ? shown_[a] < shown_[b] : a < b; });

  Tcl_Interp* ip = in_.raw();
  const tk::Obj w(tree_), item("item"), opt_text("-text"), opt_values("-values"), folder("Folder"), file("File"),
      inside("(inside)"), del("\u2715");
  for (const uint32_t k : by_id_) {
    const ItemTree::RowMove& m = moved[k];
    const std::string_view after = m.after;
    char digits[24];
    digits[0] = 'r';
    const auto end = std::to_chars(digits + 1, digits + sizeof digits, shown_[k]).ptr;
    const tk::Obj id_word = tk::Obj::wrap(Tcl_NewStringObj(digits, static_cast<int>(end - digits)));
    const tk::Obj name = shown_word(after.substr(after.size() - m.name_size));
    const tk::Obj path_text = shown_word(after);
    Tcl_Obj* vals[4] = {m.is_dir ? folder.get() : file.get(), inside.get(), path_text.get(), del.get()};
    const tk::Obj values = tk::Obj::wrap(Tcl_NewListObj(4, vals));
    Tcl_Obj* objv[7] = {w.get(), item.get(), id_word.get(), opt_text.get(), name.get(), opt_values.get(), values.get()};
    if (Tcl_EvalObjv(ip, 7, objv, TCL_EVAL_GLOBAL) != TCL_OK) throw tk::Error(Tcl_GetStringResult(ip));
  }
}

void TreeRows::reserve(size_t more) {
  // Grown by doubling: a reserve for every slice of rows would rebuild the
  // whole index each time.
  if (const size_t need = indexed_ + more; need * 4 > cells_.size() * 3)
    index_rebuild(std::max(need * 4 / 3 + 1, 2 * cells_.size()));
}

void TreeRows::insert_rows(const std::vector<Row>& rows) {
  Tcl_Interp* ip = in_.raw();
  // Words shared by every row.
  const tk::Obj w(tree_), insert("insert"), end("end"), opt_id("-id"), opt_text("-text"),
      opt_values("-values"), opt_tags("-tags"), top_parent(""), folder("Folder"), file("File"),
      inside("(inside)"), del("\u2715"), tag_normal("normal"), tag_missing("missing"), move("move"),
      item("item"), opt_open("-open"), closed("0");
  // Rows come in runs under one parent: keep the parent's word while it lasts.
  const std::string* last_parent = nullptr;
  tk::Obj parent_word = top_parent;
  uint64_t parent_id = 0;
  std::string last_mode;
  tk::Obj mode_word;
  bool have_mode = false;

  reserve(rows.size());
  for (const Row& row : rows) {
    const bool top = row.depth == 0;
    if (top) {
      parent_word = top_parent;
      parent_id = 0;
      last_parent = nullptr;
    } else if (!last_parent || *last_parent != row.parent) {
      parent_id = live_id(row.parent);
      if (parent_id == 0) throw tk::Error("item tree: no row for the parent of a new row");
      parent_word = tk::Obj(id_text(parent_id));
      last_parent = &row.parent;
    }
    if (top && (!have_mode || last_mode != row.mode_text)) {
      have_mode = true;
      last_mode = row.mode_text;
      mode_word = tk::shown(row.mode_text);
    }

    // A row below a folder takes a spare when there is one. Top-level rows
    // carry tags and spares none, so they are always new.
    const bool spare = !top && spares() > 0;
    const uint64_t id = spare ? spare_[spare_at_] : base_ + recs_.size();
    const tk::Obj id_word(id_text(id));
    const tk::Obj name = shown_word(row.name);
    const tk::Obj path_text = shown_word(row.path);
    Tcl_Obj* vals[4] = {row.is_dir ? folder.get() : file.get(), top ? mode_word.get() : inside.get(),
                        path_text.get(), del.get()};
    const tk::Obj values = tk::Obj::wrap(Tcl_NewListObj(4, vals));

    if (spare) {
      // Put back in sight at the end of its new parent, with the new row's
      // texts; a folder's row starts closed, as a new one does.
      Tcl_Obj* put[5] = {w.get(), move.get(), id_word.get(), parent_word.get(), end.get()};
      Tcl_Obj* set[9] = {w.get(), item.get(), id_word.get(), opt_text.get(), name.get(), opt_values.get(),
                         values.get(), opt_open.get(), closed.get()};
      if (Tcl_EvalObjv(ip, 5, put, TCL_EVAL_GLOBAL) != TCL_OK ||
          Tcl_EvalObjv(ip, row.is_dir ? 9 : 7, set, TCL_EVAL_GLOBAL) != TCL_OK)
        throw tk::Error(Tcl_GetStringResult(ip));
      if (++spare_at_ == spare_.size()) {
        spare_.clear();
        spare_at_ = 0;
      }
    } else {
      Tcl_Obj* objv[12] = {w.get(),       insert.get(), parent_word.get(), end.get(),
                           opt_id.get(),  id_word.get(), opt_text.get(),   name.get(),
                           opt_values.get(), values.get(), opt_tags.get(),
                           (row.missing ? tag_missing : tag_normal).get()};
      const int objc = top ? 12 : 10;
      if (Tcl_EvalObjv(ip, objc, objv, TCL_EVAL_GLOBAL) != TCL_OK)
        throw tk::Error(Tcl_GetStringResult(ip));
    }

    const uint32_t hash = ItemTree::hash_of(row.path);
    if (const uint64_t holder = find(row.path, hash)) give_up(holder);
    uint32_t at;
    if (free_paths_.empty()) {
      at = static_cast<uint32_t>(paths_.size());
      platform::assign_with_room(paths_.emplace_back(), row.path);
    } else {
      at = free_paths_.back();
      free_paths_.pop_back();
      platform::assign_with_room(paths_[at], row.path);
    }
    if (spare)
      rec(id) = Rec{parent_id, 0, at, row.is_dir, false};
    else
      recs_.push_back(Rec{parent_id, 0, at, row.is_dir, false});
    index_add(id, hash);
    ++live_;
    if (top) ++top_count_;
    for (uint64_t up = parent_id; up != 0; up = rec(up).parent) ++rec(up).below;
  }
}

}  // namespace items
