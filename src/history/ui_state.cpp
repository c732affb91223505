#include "history/ui_state.h"

#include <algorithm>

namespace history {

using json = nlohmann::ordered_json;

namespace detail {

// A stored value. A scalar, or a record or array that holds only scalars, is
// kept whole as `flat`; a record or array with records or arrays inside keeps
// its members or elements as nodes of their own, which later snapshots can
// share. An array's elements sit in runs of kChunk, and a run that a later
// snapshot repeats at the same place is shared whole, so a snapshot of a long
// list that grew by one element costs a pointer per run, not per element.
struct StateNode {
  static constexpr size_t kChunk = 64;
  using Ptr = std::shared_ptr<const StateNode>;
  using Chunk = std::vector<Ptr>;

  enum class Kind : unsigned char { flat, record, array };
  Kind kind = Kind::flat;
  json flat;
  std::vector<std::pair<std::string, Ptr>> members;
  std::vector<std::shared_ptr<const Chunk>> chunks;
  size_t length = 0;  // elements of an array

  const Ptr& element(size_t i) const { return (*chunks[i / kChunk])[i % kChunk]; }
};

}  // namespace detail

namespace {

using detail::StateNode;
using NodePtr = std::shared_ptr<const StateNode>;

bool is_container(const json& v) { return v.is_object() || v.is_array(); }

bool is_flat(const json& v) {
  if (!is_container(v)) return true;
  return std::none_of(v.begin(), v.end(), [](const json& child) { return is_container(child); });
}

const NodePtr& null_node() {
  static const NodePtr node = std::make_shared<const StateNode>();
  return node;
}

NodePtr flat_node(const json& v) {
  auto node = std::make_shared<StateNode>();
  node->flat = v;
  return node;
}

const NodePtr* find_member(const StateNode& node, std::string_view key) {
  for (const auto& [k, child] : node.members)
    if (k == key) return &child;
  return nullptr;
}

// Whether `node` holds a value equal to `v`.
bool node_equals(const StateNode& node, const json& v) {
  switch (node.kind) {
    case StateNode::Kind::flat:
      return plain_equal(node.flat, v);
    case StateNode::Kind::record:
      if (!v.is_object() || v.size() != node.members.size()) return false;
      for (auto it = v.begin(); it != v.end(); ++it) {
        const NodePtr* child = find_member(node, it.key());
        if (!child || !node_equals(**child, *it)) return false;
      }
      return true;
    case StateNode::Kind::array:
      if (!v.is_array() || v.size() != node.length) return false;
      for (size_t i = 0; i < v.size(); ++i)
        if (!node_equals(*node.element(i), v[i])) return false;
      return true;
  }
  return false;
}

bool nodes_equal(const NodePtr& a, const NodePtr& b) {
  if (a == b) return true;
  // A record of scalars may be held either way (whole, or by members).
  if (a->kind == StateNode::Kind::flat) return node_equals(*b, a->flat);
  if (b->kind == StateNode::Kind::flat) return node_equals(*a, b->flat);
  if (a->kind != b->kind) return false;
  if (a->kind == StateNode::Kind::record) {
    if (a->members.size() != b->members.size()) return false;
    for (const auto& [key, child] : a->members) {
      const NodePtr* other = find_member(*b, key);
      if (!other || !nodes_equal(child, *other)) return false;
    }
    return true;
  }
  if (a->length != b->length) return false;
  for (size_t c = 0; c < a->chunks.size(); ++c) {
    if (a->chunks[c] == b->chunks[c]) continue;
    if (!std::equal(a->chunks[c]->begin(), a->chunks[c]->end(), b->chunks[c]->begin(), nodes_equal)) return false;
  }
  return true;
}

NodePtr intern(const json& v, const NodePtr& prev);

// A new node for `v`, which differs from `prev` (or there is no `prev`),
// sharing every part of `prev` that `v` repeats. Array elements are matched
// by position from both ends, so an insertion or removal in one place keeps
// the elements before and after it shared.
NodePtr build(const json& v, const NodePtr& prev) {
  if (is_flat(v)) return flat_node(v);
  auto node = std::make_shared<StateNode>();
  if (v.is_object()) {
    node->kind = StateNode::Kind::record;
    const bool record = prev && prev->kind == StateNode::Kind::record;
    node->members.reserve(v.size());
    for (auto it = v.begin(); it != v.end(); ++it) {
      const NodePtr* old = record ? find_member(*prev, it.key()) : nullptr;
      node->members.emplace_back(it.key(), intern(*it, old ? *old : nullptr));
    }
    return node;
  }
  node->kind = StateNode::Kind::array;
  const StateNode* olds = prev && prev->kind == StateNode::Kind::array ? prev.get() : nullptr;
  const size_t n = v.size(), m = olds ? olds->length : 0, common = std::min(n, m);
  size_t head = 0, tail = 0;
  while (head < common && node_equals(*olds->element(head), v[head])) ++head;
  while (tail < common - head && node_equals(*olds->element(m - 1 - tail), v[n - 1 - tail])) ++tail;
  std::vector<NodePtr> elements;
  elements.reserve(n);
  for (size_t i = 0; i < head; ++i) elements.push_back(olds->element(i));
  for (size_t i = head; i < n - tail; ++i)
    elements.push_back(intern(v[i], i < m - tail ? olds->element(i) : nullptr));
  for (size_t i = n - tail; i < n; ++i) elements.push_back(olds->element(m - (n - i)));
  // Runs that hold the very elements of the old run at the same place are
  // the old run.
  node->length = n;
  node->chunks.reserve((n + StateNode::kChunk - 1) / StateNode::kChunk);
  for (size_t at = 0; at < n; at += StateNode::kChunk) {
    const size_t end = std::min(n, at + StateNode::kChunk);
    const size_t c = at / StateNode::kChunk;
    if (olds && c < olds->chunks.size() && olds->chunks[c]->size() == end - at &&
        std::equal(elements.begin() + at, elements.begin() + end, olds->chunks[c]->begin())) {
      node->chunks.push_back(olds->chunks[c]);
    } else {
      node->chunks.push_back(std::make_shared<const StateNode::Chunk>(elements.begin() + at, elements.begin() + end));
    }
  }
  return node;
}

// `prev` itself when it holds a value equal to `v`, else a new node.
NodePtr intern(const json& v, const NodePtr& prev) {
  if (prev && node_equals(*prev, v)) return prev;
  return build(v, prev);
}

json node_to_json(const StateNode& node) {
  switch (node.kind) {
    case StateNode::Kind::flat:
      return node.flat;
    case StateNode::Kind::record: {
      json out = json::object();
      for (const auto& [key, child] : node.members) out[key] = node_to_json(*child);
      return out;
    }
    case StateNode::Kind::array: {
      json out = json::array();
      out.get_ref<json::array_t&>().reserve(node.length);
      for (const auto& chunk : node.chunks)
        for (const auto& child : *chunk) out.push_back(node_to_json(*child));
      return out;
    }
  }
  return nullptr;
}

}  // namespace

bool plain_equal(const json& a, const json& b) {
  if (a.is_object() || b.is_object()) {
    if (!a.is_object() || !b.is_object() || a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !plain_equal(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array() || b.is_array()) {
    if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!plain_equal(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

StateValue::StateValue() : node_(null_node()) {}

json StateValue::to_json() const { return node_to_json(*node_); }

StateValue StateValue::member(std::string_view key) const {
  if (node_->kind == StateNode::Kind::record) {
    if (const NodePtr* child = find_member(*node_, key)) return StateValue(*child);
  } else if (node_->flat.is_object()) {
    if (const auto it = node_->flat.find(std::string(key)); it != node_->flat.end()) return StateValue(flat_node(*it));
  }
  return StateValue();
}

bool StateValue::has_member(std::string_view key) const {
  if (node_->kind == StateNode::Kind::record) return find_member(*node_, key) != nullptr;
  return node_->flat.is_object() && node_->flat.contains(std::string(key));
}

StateValue StateValue::element(size_t i) const {
  if (node_->kind == StateNode::Kind::array) return i < node_->length ? StateValue(node_->element(i)) : StateValue();
  if (node_->flat.is_array() && i < node_->flat.size()) return StateValue(flat_node(node_->flat[i]));
  return StateValue();
}

bool operator==(const StateValue& a, const StateValue& b) { return nodes_equal(a.node_, b.node_); }

bool UIStateManager::push(const json& state) {
  const NodePtr prev = undo_.empty() ? nullptr : undo_.back().node_;
  if (prev && node_equals(*prev, state)) return false;
  return store(StateValue(build(state, prev)), {});
}

bool UIStateManager::push_record(const std::vector<StatePart>& parts) {
  const NodePtr prev = undo_.empty() ? nullptr : undo_.back().node_;
  const bool record = prev && prev->kind == StateNode::Kind::record;
  const auto stamp_of = [&](const std::string& key) -> std::optional<std::uint64_t> {
    for (const auto& [k, stamp] : newest_stamps_)
      if (k == key) return stamp;
    return std::nullopt;
  };

  auto node = std::make_shared<StateNode>();
  node->kind = StateNode::Kind::record;
  node->members.reserve(parts.size());
  std::vector<std::pair<std::string, std::uint64_t>> stamps;
  for (const StatePart& part : parts) {
    const NodePtr* old = record ? find_member(*prev, part.key) : nullptr;
    if (part.stamp && old && stamp_of(part.key) == part.stamp) {
      node->members.emplace_back(part.key, *old);
    } else {
      node->members.emplace_back(part.key, intern(part.build(), old ? *old : nullptr));
    }
    if (part.stamp) stamps.emplace_back(part.key, *part.stamp);
  }
  NodePtr stored = std::move(node);
  if (prev && nodes_equal(prev, stored)) {
    newest_stamps_ = std::move(stamps);  // the parts as they are now are the newest snapshot's
    return false;
  }
  return store(StateValue(std::move(stored)), std::move(stamps));
}

bool UIStateManager::store(StateValue value, std::vector<std::pair<std::string, std::uint64_t>> stamps) {
  undo_.push_back(std::move(value));
  redo_.clear();
  while (undo_.size() > MAX_SNAPSHOTS) undo_.pop_front();
  newest_stamps_ = std::move(stamps);
  return true;
}

std::optional<StateValue> UIStateManager::undo() {
  if (undo_.empty()) return std::nullopt;
  redo_.push_back(std::move(undo_.back()));
  undo_.pop_back();
  newest_stamps_.clear();
  if (undo_.empty()) return std::nullopt;
  return undo_.back();
}

std::optional<StateValue> UIStateManager::redo() {
  if (redo_.empty()) return std::nullopt;
  undo_.push_back(std::move(redo_.back()));
  redo_.pop_back();
  newest_stamps_.clear();
  return undo_.back();
}

}  // namespace history
