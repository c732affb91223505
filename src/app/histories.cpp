// The main window's side of the rename history (the history tab's buttons)
// and of the two state histories: the filters tab's state, and the change
// rules with the item list, recorded by a 500 ms poll and stepped by the state
// buttons and Ctrl+Z / Ctrl+Y.

#include <string>

#include "app/brisquel_app.h"
#include "history/history_actions.h"
#include "history/state_snapshots.h"
#include "items/item_record.h"
#include "platform/log.h"
#include "ui/widgets.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

constexpr int kPollMs = 500;

}  // namespace

// ------------------------------------------------------------------ rename history

void BrisquelApp::undo() {
  if (history_tab_) history_tab_->_undo();
}

void BrisquelApp::redo() {
  if (history_tab_) history_tab_->_redo();
}

void BrisquelApp::_upd_undo_btns() {
  if (history_tab_) history_tab_->set_buttons(history::history_buttons(um_));
}

void BrisquelApp::_refresh_history_tab() {
  if (!history_tab_) return;
  if (!history_tab_shown()) {
    history_tab_->mark_stale();
    return;
  }
  history_tab_->refresh();
}

bool BrisquelApp::history_tab_shown() const {
  return shell_.nb.call({"select"}).str() == shell_.history_tab.path();
}

// ------------------------------------------------------------------ the poll

void BrisquelApp::arm_poll() {
  // The ticks end with the window: the buttons they update go with it (the
  // object may outlive its window until the program ends).
  poll_timer_ = 0;
  if (!interp().exists(".")) return;
  const tk::Guard g = life_.guard();
  poll_timer_ = interp().after(
      kPollMs,
      [g, this] {
        if (!g) return;
        poll_timer_ = 0;
        _poll_snapshots();
      },
      ".");
}

bool BrisquelApp::poll_pending() const { return poll_timer_ != 0 && root_.interp->pending(poll_timer_); }

void BrisquelApp::_poll_snapshots() {
  if (poll_timer_) interp().cancel(poll_timer_);
  poll_timer_ = 0;
  const history::PollResult r =
      history::poll_snapshots(filter_sm_, [this] { return filter_to_dict(); }, change_sm_, change_source());
  // The chain goes on whatever happened to this tick.
  arm_poll();
  for (const std::string& error : r.errors) platform::log_error(error);
  if (r.filter_stored) _upd_filter_btns();
  if (r.change_stored) _upd_change_btns();
}

void BrisquelApp::_snapshot_filter() {
  if (history::snapshot_filter(filter_sm_, filter_to_dict())) _upd_filter_btns();
}

void BrisquelApp::_snapshot_change() {
  if (history::snapshot_change(change_sm_, change_source())) _upd_change_btns();
}

// The rules are read every time (a few records); the items only when their
// revision says they changed since the newest snapshot.
history::ChangeStateSource BrisquelApp::change_source() const {
  return {[this] { return rules_.to_dict(); }, item_tree_.list().revision(),
          [this] { return items::to_json(item_tree_.items()); }};
}

// ------------------------------------------------------------------ steps

void BrisquelApp::step_filter(bool undo) {
  // A change made since the last poll is a state of its own: recorded first,
  // it is what the step goes back from (and what a redo brings back).
  _snapshot_filter();
  const auto step = undo ? history::filter_undo(filter_sm_) : history::filter_redo(filter_sm_);
  if (!step) return;
  filter_from_dict(step->state.to_json());
  _upd_filter_btns();
  set_status(step->status);
}

void BrisquelApp::step_change(bool undo) {
  _snapshot_change();
  const auto step = undo ? history::change_undo(change_sm_) : history::change_redo(change_sm_);
  if (!step) return;
  json cd = json::object();
  cd["changes"] = history::restored_rules(step->state);
  _restore_cb(cd);
  // The window shows the newest snapshot (just recorded): an unchanged item
  // list is left as it is, with its expansion.
  if (history::items_differ(*step)) _restore_items(history::restored_items(step->state));
  _upd_change_btns();
  set_status(step->status);
}

void BrisquelApp::_filter_undo() { step_filter(true); }
void BrisquelApp::_filter_redo() { step_filter(false); }
void BrisquelApp::_change_undo() { step_change(true); }
void BrisquelApp::_change_redo() { step_change(false); }

void BrisquelApp::_restore_cb(const json& cd) { rules_.from_dict(cd); }

void BrisquelApp::_restore_items(const json& items) { item_panel_->replace_items(items::items_from_json(items)); }

void BrisquelApp::_upd_change_btns() {
  const history::StateButtons b = history::state_buttons(change_sm_);
  ui::set_button_enabled(interp(), shell_.undo_btn.path(), b.undo);
  ui::set_button_enabled(interp(), shell_.redo_btn.path(), b.redo);
}

void BrisquelApp::_upd_filter_btns() {
  if (!filters_panel_) return;
  const history::StateButtons b = history::state_buttons(filter_sm_);
  filters_panel_->set_state_buttons(b.undo, b.redo);
}

}  // namespace app
