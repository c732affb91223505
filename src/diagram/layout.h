#pragma once
// The layered auto layout: the graph reads from left to right. Nodes without
// incoming wires stand in column 0; every other node one column right of the
// rightmost of its predecessors (the longest wire path); columns are ordered
// by kind and label, then by seven rounds of crossing reduction, and each is
// centred on the line y = 92.

#include "diagram/model.h"

namespace diagram {

// Writes new integer "x" and "y" into every record of `nodes`, in place, and
// changes nothing else. Reads each record's "type" and "label" and the "src"
// and "dst" of each connection (a connection naming no node is skipped).
// Finishes on every graph: wire cycles are broken at their back edges (found
// by a depth-first walk from the start nodes) before the columns are counted,
// which leaves the columns of a graph without cycles as they were.
void _prettify_layout(NodeMap& nodes, const ConnList& conns);

}  // namespace diagram
