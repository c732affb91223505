/*
 * Keeps the chosen scope, emits `changed` once a different one is stored, and builds predicates
 * from it.
 */
#include "filters/filter_state.h"

#include "filters/scope.h"

namespace filters {

void FilterState::set_scope(Scope scope) {
  if (scope == scope_) return;
  scope_ = scope;
  changed.emit();
}

PredicateFn FilterState::predicate(RunListings listings) const { return scope_predicate(scope_, std::move(listings)); }

}  // namespace filters
