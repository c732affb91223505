#pragma once
// The filters tab as far as the rename pipeline needs it: the scope choice and
// the filter predicate made from it.

#include <string>
#include <vector>

#include "items/plan.h"
#include "items/targets.h"
#include "tk/tk.h"

namespace app {
class BrisquelApp;
}

namespace filters {

class FilterBuilder {
 public:
  // Builds the tab's content inside `parent` (a frame of the main window).
  FilterBuilder(tk::Interp& in, const std::string& parent, app::BrisquelApp* app);

  tk::Widget frame;
  tk::Var scope;  // "only files", "only folders" or "files and folders"; "only files" at start
  tk::Widget scope_box;

  // The scope as chosen now; "only files" for any other text.
  items::Scope current_scope() const;
  // The filter predicate: the scope test, with the scope read now.
  items::PredicateFn get_filter_func() const;
  // Called with the rename targets after each preview; asks the main window to
  // refresh its live preview.
  void update_counts_display(const std::vector<items::RenameTarget>& targets);

 private:
  app::BrisquelApp* app_;
};

}  // namespace filters
