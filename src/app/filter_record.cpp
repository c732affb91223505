// The filters tab as the record that workspaces and the filter export hold.
// The window's filter model is the scope alone for now: the record carries
// the scope and an empty expression, and restoring one takes its scope.

#include <string>

#include "app/brisquel_app.h"
#include "filters/filter_tab.h"
#include "filters/predicate.h"

namespace app {

filters::FilterTabRecord BrisquelApp::filter_record() const {
  filters::FilterTabRecord r = filters::Json::object();
  r["scope"] = std::string(filters::scope_text(filter_state_.scope()));
  r["editor_expr"] = "";
  return r;
}

void BrisquelApp::restore_filter_record(const filters::FilterTabRecord& record) {
  // A missing or null scope is the tab's default; a text the scope choice does
  // not know lets every path pass, as the tab's own scope test does.
  filters::Scope scope = filters::Scope::only_files;
  if (const auto it = record.find("scope"); it != record.end() && !it->is_null()) {
    const std::optional<filters::Scope> known =
        it->is_string() ? filters::scope_from_text(it->get_ref<const std::string&>()) : std::nullopt;
    scope = known.value_or(filters::Scope::files_and_folders);
  }
  filter_state_.set_scope(scope);
}

}  // namespace app
