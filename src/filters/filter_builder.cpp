#include "filters/filter_builder.h"

#include "ui/theme.h"
#include "ui/widgets.h"

namespace filters {

FilterBuilder::FilterBuilder(tk::Interp& in, const std::string& parent, FilterState& state, FilterBuilderHost& host)
    : in_(in), state_(state), host_(host) {
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();
  frame = tk::Widget(in, parent + ".bar");
  in.call({"frame", frame.path(), "-bg", std::string(c.builder_bg)});
  frame.pack({"-side", "top", "-fill", "x", "-padx", 8, "-pady", 8});
  ui::mk_lbl(in, frame.path(), "Scope:").pack({"-side", "left"});
  scope = in.var(std::string(scope_text(state_.scope())), frame.path());
  scope_box = tk::Widget(in, frame.path() + ".scope");
  in.call({"ttk::combobox", scope_box.path(), "-textvariable", scope.name(), "-state", "readonly", "-width", 18,
           "-values",
           tk::Obj::list({std::string(kScopeFiles), std::string(kScopeFolders), std::string(kScopeBoth)})});
  scope_box.pack({"-side", "left", "-padx", tk::Obj::list({8, 0})});

  // A choice goes into the state at once ("only files" for any other text);
  // a change of the state from elsewhere shows here.
  scope.on_write([g, this] {
    if (g) state_.set_scope(scope_from_text(scope.str()).value_or(Scope::only_files));
  });
  state_.changed.connect(g, [g, this] {
    if (!g) return;
    const std::string shown(scope_text(state_.scope()));
    if (scope.str() != shown) scope.set(tk::Obj(shown));
  });
}

FilterBuilder::~FilterBuilder() {
  life_.end();
  if (frame && in_.exists(frame.path())) in_.try_call({"destroy", frame.path()});
}

void FilterBuilder::update_counts_display(const std::vector<RenameTarget>&) { host_.refresh_live_preview(); }

}  // namespace filters
