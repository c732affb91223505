#pragma once
// The two editing histories of the main window, as plain data: the filters
// tab's state (its record itself, scope / editor_expr / diagram) and the
// change state (the rule list with the item list). What is compared and
// stored, the poll that records both, the steps back and forward with their
// status texts, and the looks of their buttons. The widgets that the records
// come from and go back to are the caller's.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/ui_state.h"

namespace history {

// The change state's record: {"cd": change_list, "items": items}, in this
// order. `change_list` is the rule list's record {"changes": [rule records]}
// (row order), `items` the item records [{"path", "is_dir", "mode"}] (list
// order). Excluded child paths, expansion and the sample line are not part of
// it.
nlohmann::ordered_json change_state(nlohmann::ordered_json change_list, nlohmann::ordered_json items);

// Where a poll reads the change state from. The rule list is built and
// compared every time (a few records); the item list only when its revision
// differs from the one the newest snapshot was stored or confirmed with.
struct ChangeStateSource {
  std::function<nlohmann::ordered_json()> change_list;
  // Changes whenever the item list changes and never comes back to an earlier
  // value (the item list's own revision counter).
  std::uint64_t items_revision = 0;
  std::function<nlohmann::ordered_json()> items;
};

// Record the state when it differs from the newest snapshot; true when it
// was stored (then the buttons are set again). Exceptions from the callbacks
// reach the caller and nothing is recorded.
bool snapshot_filter(UIStateManager& filter_sm, const nlohmann::ordered_json& filter_record);
bool snapshot_change(UIStateManager& change_sm, const ChangeStateSource& source);

// One tick of the 500 ms poll: the filter snapshot, then the change snapshot.
// Never throws: a snapshot that fails is described in `errors` (for the log)
// and the other is still taken, so the caller always arms the next tick.
struct PollResult {
  bool filter_stored = false;
  bool change_stored = false;
  std::vector<std::string> errors;
};
PollResult poll_snapshots(UIStateManager& filter_sm, const std::function<nlohmann::ordered_json()>& filter_record,
                          UIStateManager& change_sm, const ChangeStateSource& change_source);

// A step back or forward: the state to restore, the newest snapshot before
// the step (which the window showed, unless it changed since the last poll),
// and the status text. Nothing when the manager had nothing to return; then
// nothing changes at all.
struct StateStep {
  StateValue state;
  StateValue previous;
  std::string status;
};
std::optional<StateStep> filter_undo(UIStateManager& filter_sm);  // "Filter state undone"
std::optional<StateStep> filter_redo(UIStateManager& filter_sm);  // "Filter state redone"
std::optional<StateStep> change_undo(UIStateManager& change_sm);  // "Change state undone"
std::optional<StateStep> change_redo(UIStateManager& change_sm);  // "Change state redone"

// A change state read back for restoring, each as a JSON array: the rule
// records of "cd"'s "changes" (none when either is missing) and the item
// records of "items" (none when missing).
nlohmann::ordered_json restored_rules(const StateValue& change_state);
nlohmann::ordered_json restored_items(const StateValue& change_state);
// Whether the step changes the item list (a shared list answers at once), so
// that restoring the items can be left out when it does not. Only sound when
// the window's item list still equals `previous`'s.
bool items_differ(const StateStep& step);

// The enabled state of a pair of state buttons.
struct StateButtons {
  bool undo = false;
  bool redo = false;
  bool operator==(const StateButtons&) const = default;
};
StateButtons state_buttons(const UIStateManager& sm);

// The main window's "⟲ Undo State" / "⟳ Redo State" set their colours with
// their state: enabled, background from the colour table's "accent" and
// foreground "#fff"; disabled, "entry_bg" and "#555". (The filters tab's pair
// changes only its state.)
struct ButtonLook {
  bool enabled = false;
  std::string_view background_key;
  std::string_view foreground;
  bool operator==(const ButtonLook&) const = default;
};
ButtonLook change_button_look(bool enabled);

}  // namespace history
