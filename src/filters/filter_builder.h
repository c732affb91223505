#pragma once
// The filters tab as far as the rename pipeline needs it so far: the scope
// choice. The tab mirrors a FilterState (owned by the main window) and writes
// every choice through to it as it is made.

#include <string>
#include <vector>

#include "filters/filter_state.h"
#include "filters/predicate.h"
#include "tk/guard.h"
#include "tk/tk.h"
#include "ui/panel_host.h"

namespace filters {

// What the filters tab asks of the program around it.
class FilterBuilderHost : public virtual ui::PanelHost {
 public:
  // Recomputes the live preview window when one is open.
  virtual void refresh_live_preview() = 0;
};

class FilterBuilder {
 public:
  // Builds the tab's content inside `parent` (a frame of the main window),
  // showing `state`.
  FilterBuilder(tk::Interp& in, const std::string& parent, FilterState& state, FilterBuilderHost& host);
  // Destroys the tab's widgets.
  ~FilterBuilder();

  tk::Widget frame;
  tk::Var scope;  // "only files", "only folders" or "files and folders"
  tk::Widget scope_box;

  // The scope of the state.
  Scope current_scope() const { return state_.scope(); }
  // The filter predicate of the state, as it stands now.
  PredicateFn get_filter_func() const { return state_.predicate(); }
  // Called with the rename targets of each Preview; asks the main window to
  // refresh its live preview.
  void update_counts_display(const std::vector<RenameTarget>& targets);

 private:
  tk::Interp& in_;
  FilterState& state_;
  FilterBuilderHost& host_;
  tk::Lifetime life_;  // last: ends first
};

}  // namespace filters
