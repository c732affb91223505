#pragma once
// The scope test of the filters: which kinds of entry a run renames at all.

#include <string>

#include "filters/predicate.h"

namespace filters {

// "only files": the path names an existing file (links followed); "only
// folders": an existing folder; "files and folders": any path.
bool in_scope(Scope scope, const std::string& path);

// The filter predicate with only the scope test in it.
PredicateFn scope_predicate(Scope scope);

}  // namespace filters
