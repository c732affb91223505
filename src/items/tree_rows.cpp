#include "items/tree_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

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
    if (id < base_ || id - base_ >= recs_.size()) return false;
    const Rec& r = rec(id);
    if (!r.path || r.gone) return false;
    if (r.parent == 0) return true;
    id = r.parent;
  }
}

uint64_t TreeRows::live_id(std::string_view path) const {
  auto it = ids_.find(path);
  return it != ids_.end() && alive(it->second) ? it->second : 0;
}

const TreeRows::Rec* TreeRows::rec_of(std::string_view id) const {
  const uint64_t n = number_of(id);
  return n != 0 && alive(n) ? &rec(n) : nullptr;
}

const std::string* TreeRows::path_of(std::string_view id) const {
  const Rec* r = rec_of(id);
  return r ? r->path : nullptr;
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
  Rec& r = rec(id);
  if (!r.path) return;
  auto it = ids_.find(*r.path);
  if (it != ids_.end() && it->second == id) ids_.erase(it);
  r.path = nullptr;
}

void TreeRows::forget_all() {
  // The records stay while rows are still to leave the widget: the slices
  // read whether a row is a folder from them.
  for (Rec& r : recs_) r.path = nullptr;
  if (ids_.size() > kDeletedAtOnce) {
    dropped_.emplace_back().swap(ids_);
    ids_ = IdMap();
  } else {
    ids_.clear();
  }
  live_ = 0;
  top_count_ = 0;
}

// After a widget error: the paths of rows that are no longer mirrored.
void TreeRows::forget_dead() {
  for (uint64_t id = base_; id - base_ < recs_.size(); ++id)
    if (rec(id).path && !alive(id)) forget(id);
}

void TreeRows::drop_selection() {
  // The widget's selection leaves detached rows out (asking for it walks the
  // rows still attached, asking before the detach would walk every row), but
  // the focus may stay on one: the arrow keys and a shift-click would go on
  // from there, among hidden rows.
  const tk::Obj focus = in_.call({tree_, "focus"});
  if (!focus.view().empty() && !rec_of(focus.view())) in_.call({tree_, "focus", ""});
  std::vector<tk::Obj> off;
  for (const auto& k : in_.call({tree_, "selection"}).elements())
    if (!rec_of(k.view())) off.push_back(k);
  if (!off.empty()) in_.call({tree_, "selection", "remove", tk::Obj::list(off)});
}

void TreeRows::take_path(uint64_t& holder, uint64_t id) {
  // A gone row whose path is not yet forgotten gives it up. The model never
  // gives a path two rows; should it ever, the newer row wins the path and
  // the older one leaves the mirror (not the widget).
  if (alive(holder)) kill(holder);
  rec(holder).path = nullptr;
  holder = id;
}

void TreeRows::drop_front() {
  // The records of the oldest rows go once those rows are gone from the mirror
  // and from the widget.
  if (!doomed_.empty()) return;
  while (!recs_.empty() && !recs_.front().path) {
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
  std::vector<tk::Obj> now, later;
  std::vector<Doomed> walked, large;
  std::vector<uint64_t> stack;
  for (const auto& p : paths) {
    const uint64_t id = live_id(p);
    if (id == 0) continue;  // went along with an earlier deleted row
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
        for (const auto& k : kids.elements()) {
          if (const uint64_t n = number_of(k.view())) stack.push_back(n);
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
    drop_selection();
    doomed_.insert(doomed_.end(), large.begin(), large.end());
  }
  if (!now.empty()) in_.call({tree_, "delete", tk::Obj::list(now)});
}

size_t TreeRows::free_some(size_t budget) {
  size_t done = 0;
  while (done < budget && !dropped_.empty()) {
    IdMap& m = dropped_.front();
    for (; done < budget && !m.empty(); ++done) m.erase(m.begin());
    if (m.empty()) dropped_.pop_front();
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
    drop_front();
    throw;
  }
  drop_front();
}

void TreeRows::move_rows(std::vector<ItemTree::RowMove>& moved) {
  Tcl_Interp* ip = in_.raw();
  const tk::Obj w(tree_), item("item"), opt_text("-text"), opt_values("-values"), folder("Folder"), file("File"),
      inside("(inside)"), del("\u2715");
  for (ItemTree::RowMove& m : moved) {
    auto it = ids_.find(m.before);
    if (it == ids_.end() || !alive(it->second)) continue;
    const uint64_t id = it->second;
    // The row's entry takes its new path in place: no node is freed and made again.
    auto node = ids_.extract(it);
    node.key() = std::move(m.after);
    auto [nit, fresh, rest] = ids_.insert(std::move(node));
    if (!fresh) take_path(nit->second, id);
    Rec& r = rec(id);
    r.path = &nit->first;
    const std::string_view after = nit->first;
    char digits[24];
    digits[0] = 'r';
    const auto end = std::to_chars(digits + 1, digits + sizeof digits, id).ptr;
    const tk::Obj id_word = tk::Obj::wrap(Tcl_NewStringObj(digits, static_cast<int>(end - digits)));
    const tk::Obj name = shown_word(after.substr(after.size() - m.name_size));
    const tk::Obj path_text = shown_word(after);
    Tcl_Obj* vals[4] = {r.is_dir ? folder.get() : file.get(), inside.get(), path_text.get(), del.get()};
    const tk::Obj values = tk::Obj::wrap(Tcl_NewListObj(4, vals));
    Tcl_Obj* objv[7] = {w.get(), item.get(), id_word.get(), opt_text.get(), name.get(), opt_values.get(), values.get()};
    if (Tcl_EvalObjv(ip, 7, objv, TCL_EVAL_GLOBAL) != TCL_OK) throw tk::Error(Tcl_GetStringResult(ip));
  }
}

void TreeRows::reserve(size_t more) {
  // Grown by doubling: a reserve for every slice of rows would rehash the
  // whole map each time.
  if (const size_t need = ids_.size() + more; need > ids_.bucket_count() * ids_.max_load_factor())
    ids_.reserve(std::max(need, 2 * ids_.size()));
}

void TreeRows::insert_rows(const std::vector<Row>& rows) {
  Tcl_Interp* ip = in_.raw();
  // Words shared by every row.
  const tk::Obj w(tree_), insert("insert"), end("end"), opt_id("-id"), opt_text("-text"),
      opt_values("-values"), opt_tags("-tags"), top_parent(""), folder("Folder"), file("File"),
      inside("(inside)"), del("\u2715"), tag_normal("normal"), tag_missing("missing");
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

    const uint64_t id = base_ + recs_.size();
    const tk::Obj id_word(id_text(id));
    const tk::Obj name = shown_word(row.name);
    const tk::Obj path_text = shown_word(row.path);
    Tcl_Obj* vals[4] = {row.is_dir ? folder.get() : file.get(), top ? mode_word.get() : inside.get(),
                        path_text.get(), del.get()};
    const tk::Obj values = tk::Obj::wrap(Tcl_NewListObj(4, vals));

    Tcl_Obj* objv[12] = {w.get(),       insert.get(), parent_word.get(), end.get(),
                         opt_id.get(),  id_word.get(), opt_text.get(),   name.get(),
                         opt_values.get(), values.get(), opt_tags.get(),
                         (row.missing ? tag_missing : tag_normal).get()};
    const int objc = top ? 12 : 10;
    if (Tcl_EvalObjv(ip, objc, objv, TCL_EVAL_GLOBAL) != TCL_OK)
      throw tk::Error(Tcl_GetStringResult(ip));

    auto [it, fresh] = ids_.try_emplace(row.path, id);
    if (!fresh) take_path(it->second, id);
    recs_.push_back(Rec{&it->first, parent_id, 0, row.is_dir, false});
    ++live_;
    if (top) ++top_count_;
    for (uint64_t up = parent_id; up != 0; up = rec(up).parent) ++rec(up).below;
  }
}

}  // namespace items
