#include "filters/scope.h"

#include <sys/stat.h>

namespace filters {

bool in_scope(items::Scope scope, const std::string& path) {
  if (scope == items::Scope::files_and_folders) return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return scope == items::Scope::only_files ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

items::PredicateFn scope_predicate(items::Scope scope) {
  if (scope == items::Scope::files_and_folders) return {};  // no test: everything passes
  return [scope](const std::string& path) { return in_scope(scope, path); };
}

}  // namespace filters
