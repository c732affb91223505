#pragma once
// The scope test of the filters: which kinds of entry a run renames at all.

#include <string_view>

#include "items/plan.h"
#include "items/targets.h"

namespace filters {

// "only files": the path names an existing file (links followed); "only
// folders": an existing folder; "files and folders": any path.
bool in_scope(items::Scope scope, const std::string& path);

// The filter predicate with only the scope test in it.
items::PredicateFn scope_predicate(items::Scope scope);

// The scope test of a scope text as the filters tab holds it: that of "only
// files" or "only folders"; none (every path passes, whether it exists or not)
// for "files and folders" and for any other text a loaded record may bring.
items::PredicateFn scope_test(std::string_view scope_text);

// The filter predicate of a scope text and an editor filter (empty: none): the
// scope test first; the editor filter only for the paths that pass it. What
// the editor filter throws reaches the caller. Holds both; reads nothing else.
items::PredicateFn compose_filter(std::string_view scope_text, items::PredicateFn editor);

}  // namespace filters
