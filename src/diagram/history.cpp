#include "diagram/history.h"

#include <unordered_map>

namespace diagram {
namespace {

const Json kNoItems = Json::array();
const Json kNoItem = nullptr;

// The packed record of `prev` when it holds the same bytes, else new ones.
PackedRecord shared_or_packed(const Json& rec, const PackedRecord* prev) {
  std::vector<std::uint8_t> bytes = Json::to_cbor(rec);
  if (prev && **prev == bytes) return *prev;
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// A record as a step keeps it: what a drawing writes into the model (the
// canvas ids of a wire's line, "item") is no part of the graph, and applying
// a step puts it back empty ("items" [] on a node, "item" null on a wire, at
// the end when the key was missing). So the step holds it that way.
PackedRecord packed_as_applied(const Json& rec, const char* key, const Json& empty, const PackedRecord* prev) {
  if (!rec.is_object()) return shared_or_packed(rec, prev);
  const auto it = rec.find(key);
  if (it != rec.end() && *it == empty) return shared_or_packed(rec, prev);
  Json copy = rec;
  copy[key] = empty;
  return shared_or_packed(copy, prev);
}

// Whether two steps hold the same graph (the selection aside).
bool same_graph(const DiagramSnapshot& a, const DiagramSnapshot& b) {
  const auto same = [](const PackedRecord& x, const PackedRecord& y) { return x == y || *x == *y; };
  if (a.nodes.size() != b.nodes.size() || a.conns.size() != b.conns.size()) return false;
  for (size_t i = 0; i < a.nodes.size(); ++i)
    if (a.nodes[i].first != b.nodes[i].first || !same(a.nodes[i].second, b.nodes[i].second)) return false;
  for (size_t i = 0; i < a.conns.size(); ++i)
    if (!same(a.conns[i], b.conns[i])) return false;
  return true;
}

}  // namespace

PackedRecord pack_record(const Json& rec) {
  return std::make_shared<const std::vector<std::uint8_t>>(Json::to_cbor(rec));
}

Json unpack_record(const PackedRecord& rec) { return Json::from_cbor(*rec); }

bool _focus_allows_diagram_undo(std::optional<std::string_view> focus_class) {
  if (!focus_class) return true;
  const std::string_view c = *focus_class;
  return !(c == "Text" || c == "TEntry" || c == "Entry" || c == "TCombobox");
}

DiagramSnapshot DiagramHistory::_snapshot(const DiagramModel& m) const {
  DiagramSnapshot s;
  const DiagramSnapshot* prev = hist_.empty() ? nullptr : &hist_[ptr_];
  std::unordered_map<std::string_view, size_t> prev_index;
  if (prev)
    for (size_t i = 0; i < prev->nodes.size(); ++i) prev_index.emplace(prev->nodes[i].first, i);
  s.nodes.reserve(m.nodes.size());
  for (const auto& [id, n] : m.nodes) {
    const PackedRecord* before = nullptr;
    if (const auto it = prev_index.find(id); it != prev_index.end()) before = &prev->nodes[it->second].second;
    s.nodes.emplace_back(id, packed_as_applied(n, "items", kNoItems, before));
  }
  s.conns.reserve(m.conns.size());
  for (size_t i = 0; i < m.conns.size(); ++i)
    s.conns.push_back(
        packed_as_applied(m.conns[i], "item", kNoItem, prev && i < prev->conns.size() ? &prev->conns[i] : nullptr));
  s.sel = m._sel;
  s.sel_set = m._sel_set;
  s.nid = m._nid;
  s.cid = m._cid;
  return s;
}

bool DiagramHistory::_hist_after_change(const DiagramModel& m) {
  DiagramSnapshot s = _snapshot(m);
  // A change that changed nothing is no step.
  if (!hist_.empty() && same_graph(s, hist_[ptr_])) return false;
  if (!hist_.empty()) hist_.resize(ptr_ + 1);
  hist_.push_back(std::move(s));
  ptr_ = hist_.size() - 1;
  if (hist_.size() > kLimit) {
    const size_t extra = hist_.size() - kLimit;
    hist_.erase(hist_.begin(), hist_.begin() + static_cast<std::ptrdiff_t>(extra));
    ptr_ -= extra;
  }
  return true;
}

bool DiagramHistory::matches_current(const DiagramModel& m) const {
  return !hist_.empty() && same_graph(_snapshot(m), hist_[ptr_]);
}

void DiagramHistory::absorb(const std::string& nid, const Json& before, const Json& after) {
  if (hist_.empty()) return;
  for (auto& [id, rec] : hist_[ptr_].nodes)
    if (id == nid) {
      if (*rec == Json::to_cbor(before)) rec = pack_record(after);
      return;
    }
}

void DiagramHistory::_hist_reset(const DiagramModel& m) {
  hist_.clear();
  ptr_ = 0;
  hist_.push_back(_snapshot(m));
}

void DiagramHistory::_hist_apply(const DiagramSnapshot& snap, DiagramModel& m) {
  m._wire.reset();
  m._drag.reset();
  m._pan.reset();
  NodeMap nodes;
  for (const auto& [id, n] : snap.nodes) nodes.put(id, unpack_record(n))["items"] = Json::array();
  ConnList conns;
  conns.reserve(snap.conns.size());
  for (const auto& c : snap.conns) {
    conns.push_back(unpack_record(c));
    if (conns.back().is_object()) conns.back()["item"] = nullptr;
  }
  m.nodes = std::move(nodes);
  m.conns = std::move(conns);
  m._sel = snap.sel;
  m._sel_set = snap.sel_set;
  m._nid = snap.nid;
  m._cid = snap.cid;
}

bool DiagramHistory::undo(DiagramModel& m) {
  if (hist_.empty()) return false;
  // Edits made since the current step (the properties panel records none of
  // its own) become a step first, so that redo brings them back.
  _hist_after_change(m);
  if (ptr_ == 0) return false;
  --ptr_;
  _hist_apply(hist_[ptr_], m);
  return true;
}

bool DiagramHistory::redo(DiagramModel& m) {
  if (hist_.empty() || ptr_ + 1 >= hist_.size()) return false;
  ++ptr_;
  _hist_apply(hist_[ptr_], m);
  return true;
}

bool DiagramHistory::focus_allows() const {
  return _focus_allows_diagram_undo(focus_ ? focus_() : std::nullopt);
}

DiagramHistory::Key DiagramHistory::on_undo_key(DiagramModel& m) {
  if (!focus_allows()) return Key::ignored;
  return undo(m) ? Key::applied : Key::nothing;
}

DiagramHistory::Key DiagramHistory::on_redo_key(DiagramModel& m) {
  if (!focus_allows()) return Key::ignored;
  return redo(m) ? Key::applied : Key::nothing;
}

}  // namespace diagram
