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

}  // namespace diagram
