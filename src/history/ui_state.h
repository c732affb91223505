#pragma once
// Bounded undo and redo of editing state: UIStateManager keeps up to 50
// snapshots of some part of the window (the filters tab, or the change rules
// with the item list). A snapshot is any plain JSON value; it knows nothing of
// what the value means.
//
// Snapshots are immutable and share what they have in common: a new snapshot
// reuses every sub-value (a record member, an array element) that equals the
// corresponding one of the newest snapshot, so fifty snapshots of a long item
// list hold that list about once. Comparing is deep and ignores the order of a
// record's keys. A caller that can tell cheaply that a part has not changed (a
// revision counter) passes that stamp instead of building the part at all.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace history {

// Deep equality of plain data: records with the same keys and equal values in
// any key order, arrays with equal elements in the same order, scalars by
// value (an integer equals the same number written as a float; a boolean is
// never a number).
bool plain_equal(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

namespace detail {
struct StateNode;
}

// One held snapshot, or a part of one. Copies share the value; nothing can
// change it.
class StateValue {
 public:
  StateValue();  // the JSON null

  // A deep copy as a JSON value, record keys in the order they were given.
  nlohmann::ordered_json to_json() const;
  // The member `key` of a record: a null value when this is not a record or
  // has no such member. Shares the stored part (only a scalar is copied).
  StateValue member(std::string_view key) const;
  bool has_member(std::string_view key) const;
  // Element `i` of an array: a null value when this is not an array or is
  // shorter. Shares the stored part (only a scalar is copied).
  StateValue element(size_t i) const;

  // Deep equality as plain_equal; immediate when both share one value.
  friend bool operator==(const StateValue& a, const StateValue& b);
  // Whether both hold the very same stored value (equal, and kept once).
  bool shares(const StateValue& other) const { return node_ == other.node_; }

 private:
  friend class UIStateManager;
  explicit StateValue(std::shared_ptr<const detail::StateNode> node) : node_(std::move(node)) {}
  std::shared_ptr<const detail::StateNode> node_;
};

// A part of a record state for UIStateManager::push_record.
struct StatePart {
  std::string key;
  // A value that changes whenever the part may have changed and never comes
  // back for different content (a revision counter). When it equals the stamp
  // the newest snapshot's part was stored or last confirmed with, the part is
  // taken as unchanged and `build` is not called. Without a stamp the part is
  // always built and compared.
  std::optional<std::uint64_t> stamp;
  std::function<nlohmann::ordered_json()> build;
};

class UIStateManager {
 public:
  static constexpr size_t MAX_SNAPSHOTS = 50;

  // Stores a copy of `state` as the newest snapshot, unless it equals the
  // newest one: then nothing changes (the redo side stays) and false is
  // returned. A stored push empties the redo side and drops the oldest
  // snapshots beyond MAX_SNAPSHOTS. An unchanged state costs one comparison
  // and no copy.
  bool push(const nlohmann::ordered_json& state);
  // The same for a record made of `parts` (its members, in this order); a part
  // whose stamp says it is unchanged is taken from the newest snapshot without
  // being built. Exceptions from a part's build reach the caller, and then
  // nothing has changed.
  bool push_record(const std::vector<StatePart>& parts);

  // Moves the newest snapshot to the redo side and returns the one now newest
  // (the state to restore), or nothing when the undo side was empty or is empty
  // now.
  std::optional<StateValue> undo();
  // Moves the newest snapshot of the redo side back and returns it, or nothing
  // when the redo side is empty.
  std::optional<StateValue> redo();

  // More than one snapshot is held on the undo side (the newest stands for the
  // current state).
  bool can_undo() const { return undo_.size() > 1; }
  bool can_redo() const { return !redo_.empty(); }

  // Oldest first; the last element is the newest.
  const std::deque<StateValue>& undo_stack() const { return undo_; }
  const std::deque<StateValue>& redo_stack() const { return redo_; }

 private:
  bool store(StateValue value, std::vector<std::pair<std::string, std::uint64_t>> stamps);

  std::deque<StateValue> undo_;
  std::deque<StateValue> redo_;
  // The stamps the newest snapshot's parts were stored or confirmed with.
  std::vector<std::pair<std::string, std::uint64_t>> newest_stamps_;
};

}  // namespace history
