/*
 * Passes filter and change records to their state managers and reads stored states back for
 * restoring. A step pairs the state to restore with the snapshot that was newest before it, which
 * lets the caller compare the two item lists. The managers belong to the caller, and nothing is
 * kept here between calls.
 */
#include "history/state_snapshots.h"

#include <exception>

namespace history {
namespace {

using json = nlohmann::ordered_json;

// Call this only inside a catch handler: the bare throw raises the current exception again to
// learn its type, and without one it would end the program.
std::string what_failed(const char* snapshot) {
  std::string what = std::string("cannot take the ") + snapshot + " snapshot: ";
  try {
    throw;
  } catch (const std::exception& e) {
    return what + e.what();
  } catch (...) {
    return what + "unknown error";
  }
}

std::optional<StateStep> step(UIStateManager& sm, bool undo, const char* status) {
  // Copied before the manager moves, since afterwards the newest snapshot may be a different one.
  // An empty stack gives a default value.
  StateValue previous = sm.undo_stack().empty() ? StateValue() : sm.undo_stack().back();
  std::optional<StateValue> state = undo ? sm.undo() : sm.redo();
  if (!state) return std::nullopt;
  return StateStep{std::move(*state), std::move(previous), status};
}

json array_or_empty(json list) { return list.is_array() ? std::move(list) : json::array(); }

}  // namespace

json change_state(json change_list, json items) {
  json state = json::object();
  state["cd"] = std::move(change_list);
  state["items"] = std::move(items);
  return state;
}

bool snapshot_filter(UIStateManager& filter_sm, const json& filter_record) { return filter_sm.push(filter_record); }

bool snapshot_change(UIStateManager& change_sm, const ChangeStateSource& source) {
  // The keys and their order match change_state, and the restoring functions look up the same
  // names. The rule list carries no revision, so it is built and compared each time.
  return change_sm.push_record({{"cd", std::nullopt, source.change_list}, {"items", source.items_revision, source.items}});
}

PollResult poll_snapshots(UIStateManager& filter_sm, const std::function<json()>& filter_record,
                          UIStateManager& change_sm, const ChangeStateSource& change_source) {
  PollResult r;
  try {
    // The record is built inside the try block, so an exception from the callback is reported too
    // and the change snapshot still gets its turn.
    r.filter_stored = snapshot_filter(filter_sm, filter_record());
  } catch (...) {
    r.errors.push_back(what_failed("filter"));
  }
  try {
    r.change_stored = snapshot_change(change_sm, change_source);
  } catch (...) {
    r.errors.push_back(what_failed("change"));
  }
  return r;
}

std::optional<StateStep> filter_undo(UIStateManager& sm) { return step(sm, true, "Filter state undone"); }
std::optional<StateStep> filter_redo(UIStateManager& sm) { return step(sm, false, "Filter state redone"); }
std::optional<StateStep> change_undo(UIStateManager& sm) { return step(sm, true, "Change state undone"); }
std::optional<StateStep> change_redo(UIStateManager& sm) { return step(sm, false, "Change state redone"); }

json restored_rules(const StateValue& change_state) {
  return array_or_empty(change_state.member("cd").member("changes").to_json());
}

json restored_items(const StateValue& change_state) { return array_or_empty(change_state.member("items").to_json()); }

bool items_differ(const StateStep& step) { return !(step.state.member("items") == step.previous.member("items")); }

StateButtons state_buttons(const UIStateManager& sm) { return {sm.can_undo(), sm.can_redo()}; }

ButtonLook change_button_look(bool enabled) {
  if (enabled) return {true, "accent", "#fff"};
  return {false, "entry_bg", "#555"};
}

}  // namespace history
