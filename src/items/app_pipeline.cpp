// The rename pipeline of the main window: the targets of the items, the
// preview window and its live refresh, and "Apply All".
//
// The work itself is in the core (targets, plan, apply_pairs); this file reads
// the panels, asks and reports.

#include <iostream>
#include <utility>

#include "app/brisquel_app.h"
#include "changes/change_builder.h"
#include "changes/rule_list.h"
#include "filters/filter_builder.h"
#include "items/preview_window.h"
#include "ui/dialogs.h"

namespace app {
namespace {

constexpr const char* kNoItems = "No items selected!";

// The preview data of the current items, filters and rules.
items::PreviewData current_preview(const BrisquelApp& app) {
  const items::PredicateFn accept = app.filters_panel->get_filter_func();
  std::vector<items::UnreadFolder> unread;
  items::PreviewData data = items::preview_data(app._build_targets(&unread), accept, app.rename_function());
  data.unread = std::move(unread);
  return data;
}

}  // namespace

std::vector<items::RenameTarget> BrisquelApp::_build_targets(std::vector<items::UnreadFolder>* unread) const {
  return items::build_targets(item_tree.list(), filters_panel->current_scope(), unread);
}

items::NameFn BrisquelApp::rename_function() const {
  if (!changes_panel) return {};
  return [rules = changes_panel->rules()](std::string_view stem, std::string_view ext, const std::string& path) {
    return changes::apply_all(rules, stem, ext, path);
  };
}

void BrisquelApp::preview_changes() {
  if (item_tree.items().empty()) {
    ui::dialogs().show_warning("Warning", kNoItems);
    return;
  }
  const items::PredicateFn accept = filters_panel->get_filter_func();
  std::vector<items::UnreadFolder> unread;
  std::vector<items::RenameTarget> targets = _build_targets(&unread);
  items::PreviewData data = items::preview_data(targets, accept, rename_function());
  data.unread = std::move(unread);
  if (!data.ok()) {
    ui::dialogs().show_error("Filter Error", data.error);
    return;
  }
  items::sort_deepest_first(targets);
  filters_panel->update_counts_display(targets);
  if (data.pairs.empty()) {
    ui::dialogs().show_info("Preview", "No items match the filters.");
    return;
  }
  items::PreviewWindow::open(interp(), ".", std::move(data), um, this);
}

void BrisquelApp::_trigger_realtime_preview() {
  const auto w = items::PreviewWindow::_instance();
  if (!w || !w->is_open() || !filters_panel) return;
  items::PreviewData data = current_preview(*this);
  if (!data.ok()) {
    // Called on every edit: a box each time would be worse than the stale view.
    std::cerr << "preview not refreshed: " << data.error << '\n';
    return;
  }
  w->refresh(std::move(data));
}

void BrisquelApp::apply_changes() {
  if (item_tree.items().empty()) {
    ui::dialogs().show_warning("Warning", kNoItems);
    return;
  }
  const items::PredicateFn accept = filters_panel->get_filter_func();
  std::vector<items::UnreadFolder> unread;
  items::RenamePlan plan = items::make_plan(_build_targets(&unread), accept, rename_function());
  if (!plan.ok()) {
    // Nothing has moved: the filter failed while the run was being planned.
    ui::dialogs().show_error("Filter Error", plan.error + "\n\nNothing was renamed.");
    return;
  }
  if (!plan.conflicts.empty() &&
      !ui::dialogs().ask_yes_no(std::string(items::kConflictTitle), items::conflict_question(plan.conflicts)))
    return;

  items::ApplyOptions options;
  options.out = &std::cout;
  items::ApplyResult result = items::apply_pairs(std::move(plan.pairs), options);
  // A folder that could not be listed is an error of the run: nothing in it was renamed.
  items::add_unread_folders(result, unread, &std::cout);
  if (auto entry = result.take_history_entry()) um.push(std::move(*entry));
  set_status(items::status_text(result));
  items::show_run_done(items::summary_text(result), result);
  _upd_undo_btns();
  _refresh_history_tab();
}

}  // namespace app
