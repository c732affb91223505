#include "filters/filter_builder.h"

#include "app/brisquel_app.h"
#include "filters/scope.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace filters {

FilterBuilder::FilterBuilder(tk::Interp& in, const std::string& parent, app::BrisquelApp* app) : app_(app) {
  const ui::ColourTable& c = ui::C();
  frame = tk::Widget(in, parent + ".bar");
  in.call({"frame", frame.path(), "-bg", std::string(c.builder_bg)});
  frame.pack({"-side", "top", "-fill", "x", "-padx", 8, "-pady", 8});
  ui::mk_lbl(in, frame.path(), "Scope:").pack({"-side", "left"});
  scope = in.var(std::string(items::kScopeFiles), frame.path());
  scope_box = tk::Widget(in, frame.path() + ".scope");
  in.call({"ttk::combobox", scope_box.path(), "-textvariable", scope.name(), "-state", "readonly", "-width", 18,
           "-values",
           tk::Obj::list({std::string(items::kScopeFiles), std::string(items::kScopeFolders),
                          std::string(items::kScopeBoth)})});
  scope_box.pack({"-side", "left", "-padx", tk::Obj::list({8, 0})});
}

items::Scope FilterBuilder::current_scope() const {
  return items::scope_from_text(scope.str()).value_or(items::Scope::only_files);
}

items::PredicateFn FilterBuilder::get_filter_func() const { return scope_predicate(current_scope()); }

void FilterBuilder::update_counts_display(const std::vector<items::RenameTarget>&) {
  if (app_) app_->_trigger_realtime_preview();
}

}  // namespace filters
