#include "items/rename_controller.h"

#include <iostream>
#include <utility>

#include "platform/log.h"
#include "ui/dialogs.h"

namespace items {
namespace {

constexpr const char* kNoItems = "No items selected!";

}  // namespace

RenameController::RenameController(tk::Interp& in, RenameHost& host, const ItemTree& items,
                                   const changes::RuleList& rules, const filters::FilterTab& filters,
                                   history::UndoManager& um, tk::Signal<>& history_changed)
    : in_(in), host_(host), items_(items), rules_(rules), filters_(filters), um_(um), history_changed_(history_changed) {}

RenameController::~RenameController() { PreviewWindow::forget(this); }

std::vector<RenameTarget> RenameController::_build_targets(std::vector<UnreadFolder>* unread) const {
  return build_targets(items_.list(), filters_.target_scope(), unread);
}

NameFn RenameController::rename_function() const {
  return [rules = rules_.rules()](std::string_view stem, std::string_view ext, const std::string& path) {
    return changes::apply_all(rules, stem, ext, path);
  };
}

PredicateFn RenameController::filter_function() const { return filters_.get_filter_func(); }

PreviewData RenameController::current_preview() const {
  std::vector<UnreadFolder> unread;
  PreviewData data = preview_data(_build_targets(&unread), filter_function(), rename_function());
  data.unread = std::move(unread);
  return data;
}

void RenameController::preview_changes() {
  if (items_.items().empty()) {
    ui::dialogs().show_warning("Warning", kNoItems);
    return;
  }
  std::vector<UnreadFolder> unread;
  std::vector<RenameTarget> targets = _build_targets(&unread);
  PreviewData data = preview_data(targets, filter_function(), rename_function());
  data.unread = std::move(unread);
  if (!data.ok()) {
    ui::dialogs().show_error("Filter Error", data.error);
    return;
  }
  sort_deepest_first(targets);
  host_.targets_previewed(targets);
  if (data.pairs.empty()) {
    ui::dialogs().show_info("Preview", "No items match the filters.");
    return;
  }
  PreviewWindow::open(in_, ".", std::move(data), *this);
}

void RenameController::_trigger_realtime_preview() {
  const auto w = PreviewWindow::_instance();
  if (!w || !w->is_open()) return;
  PreviewData data = current_preview();
  if (!data.ok()) {
    // Called on every edit: a box each time would be worse than the stale view.
    platform::log_error("preview not refreshed: " + data.error);
    return;
  }
  w->refresh(std::move(data));
}

void RenameController::apply_changes() {
  if (items_.items().empty()) {
    ui::dialogs().show_warning("Warning", kNoItems);
    return;
  }
  std::vector<UnreadFolder> unread;
  RenamePlan plan = make_plan(_build_targets(&unread), filter_function(), rename_function());
  if (!plan.ok()) {
    // Nothing has moved: the filter failed while the run was being planned.
    ui::dialogs().show_error("Filter Error", plan.error + "\n\nNothing was renamed.");
    return;
  }
  if (!plan.conflicts.empty() &&
      !ui::dialogs().ask_yes_no(std::string(kConflictTitle), conflict_question(plan.conflicts)))
    return;

  ApplyOptions options;
  options.out = &std::cout;
  const ApplyResult result = carry_out(std::move(plan.pairs), unread, options);
  host_.set_status(status_text(result));
  show_run_done(summary_text(result), result);
}

ApplyResult RenameController::apply_preview(const PreviewData& data) {
  ApplyOptions options;
  options.log = true;
  // A missing source or a taken target is counted and listed in the box, not
  // written to the output log.
  options.quiet_refusals = true;
  options.out = &std::cout;
  return carry_out(data.pairs, data.unread, options);
}

ApplyResult RenameController::carry_out(std::vector<RenamePair> pairs, const std::vector<UnreadFolder>& unread,
                                        const ApplyOptions& options) {
  ApplyResult result = apply_pairs(std::move(pairs), options);
  // A folder that could not be listed is an error of the run: nothing in it was renamed.
  add_unread_folders(result, unread, options.out);
  if (auto entry = result.take_history_entry()) {
    um_.push(std::move(*entry));
    history_changed_.emit();
  }
  return result;
}

}  // namespace items
