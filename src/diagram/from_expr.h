#pragma once
// A typed logic expression turned into a diagram record: one filter node per
// distinct name (File Type "pdf", not inverted), one gate per NOT, AND and OR
// of the parsed tree, one RESULT node fed by the tree's root, the wires
// between them and first positions. Ids count from "n1" and "c1" in every
// call.

#include <optional>
#include <string_view>

#include "diagram/model.h"

namespace diagram {

// The diagram of `expr`, or nullopt when the text is absent or blank, holds no
// token, or does not parse (the parser's message is dropped). Node records
// carry "items" [] and connection records "item" null.
std::optional<DiagramState> diagram_from_expression(std::optional<std::string_view> expr);

// Gives each filter node of `fresh` whose label is that of a filter node of
// `keep` (a diagram record; anything else keeps nothing) a copy of that node's
// settings, with "not" switched off: a filter's NOT is written into the
// expression text ("NOT f1"), so the text that made `fresh` has it already.
// When `keep` has two filter nodes with one label, the later one counts.
void keep_filter_settings(DiagramState& fresh, const DiagramState& keep);

}  // namespace diagram
