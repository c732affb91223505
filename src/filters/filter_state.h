#pragma once
// The state of the filters tab as plain data, owned by the main window: what
// the rename pipeline, snapshots and exports read, never the tab's widgets. The
// tab mirrors it and writes every edit through to it as it happens.

#include "filters/predicate.h"
#include "filters/scope.h"
#include "tk/signal.h"

namespace filters {

class FilterState {
 public:
  Scope scope() const { return scope_; }
  // Emits `changed` when the scope is another than before.
  void set_scope(Scope scope);

  // The filter predicate of this state, as it stands now: the scope test
  // (scope_predicate), reading the folders of `listings` when given. Empty
  // when every path passes. Safe to call from several threads at once.
  PredicateFn predicate(RunListings listings = {}) const;

  // After every change of the state.
  tk::Signal<> changed;

 private:
  Scope scope_ = Scope::only_files;
};

}  // namespace filters
