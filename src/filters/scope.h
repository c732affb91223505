#pragma once
// The scope test of the filters: which kinds of entry a run renames at all.

#include "items/plan.h"
#include "items/targets.h"

namespace filters {

// "only files": the path names an existing file (links followed); "only
// folders": an existing folder; "files and folders": any path.
bool in_scope(items::Scope scope, const std::string& path);

// The filter predicate with only the scope test in it.
items::PredicateFn scope_predicate(items::Scope scope);

}  // namespace filters
