#pragma once
// The scope test of the filters: which kinds of entry a run renames at all.

#include <memory>
#include <string>
#include <string_view>

#include "filters/predicate.h"
#include "platform/listing.h"

namespace filters {

// "only files": the path names an existing file (links followed); "only
// folders": an existing folder; "files and folders": any path.
bool in_scope(Scope scope, const std::string& path);

// The folders a predicate learns the kinds of entries from: those of the run
// that asks it (so that a folder the run listed is not listed again), or its
// own when none is given. A predicate holds them for as long as it lives: make
// one per run, never keep one from run to run.
using RunListings = std::shared_ptr<platform::RunListings>;

// The filter predicate with only the scope test in it. It may be called from
// several threads at once.
PredicateFn scope_predicate(Scope scope, RunListings listings = {});

// The scope test of a scope text as the filters tab holds it: that of "only
// files" or "only folders"; none (every path passes, whether it exists or not)
// for "files and folders" and for any other text a loaded record may bring.
PredicateFn scope_test(std::string_view scope_text, RunListings listings = {});

// The filter predicate of a scope text and an editor filter (empty: none): the
// scope test first; the editor filter only for the paths that pass it. What
// the editor filter throws reaches the caller. Holds both; reads nothing else.
PredicateFn compose_filter(std::string_view scope_text, PredicateFn editor, RunListings listings = {});

}  // namespace filters
