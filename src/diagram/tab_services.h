#pragma once
// The diagram operations that the filters tab is given: compiling a stored
// diagram, and making the diagram of a typed expression that keeps the
// settings of the filters the tab's diagram already has.

#include "filters/filter_tab.h"

namespace diagram {

filters::DiagramServices filter_tab_services();

}  // namespace diagram
