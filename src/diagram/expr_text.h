#pragma once
// The logic expression a diagram means, written backwards from its RESULT
// node over the labels of its filter nodes, and the one-line summary of a
// filter node's settings.
//
// Markers stand for what the diagram lacks: "(empty)" when nothing enters
// RESULT, "NOT (?)" for a NOT gate without input, "?" for an open gate port
// and for unknown kinds, "..." for a node met again on the same path (a
// cycle). The markers make the text fail to parse, which is how a compile
// learns of them.

#include <string>

#include "diagram/model.h"
#include "filters/logic.h"

namespace diagram {

// The longest expression text built from a diagram, in bytes. A lattice of
// gates that share inputs doubles the text with every level; beyond this the
// text is given up.
inline constexpr size_t kMaxExprText = filters::kMaxExpressionText;

struct GraphExpr {
  // The expression; the empty text when there is no RESULT node or when
  // `problem` is set.
  std::string text;
  // Why no text could be made: the text would be too long, or a record lacks
  // what the walk reads (a wire from a node that is not there ...). Empty
  // otherwise.
  std::string problem;
};

// The expression of the diagram. Never throws; never recurses; stops once
// the text passes kMaxExprText.
GraphExpr graph_expression(const DiagramModel& m);
// Its text alone (the empty text on any problem).
std::string _graph_to_expr(const DiagramModel& m);

// The status shown beside the expression: no text in "#aaa" for "" and
// "(empty)", "✔ Valid" in "#3fb950" when the text parses, "⚠ " and the
// parser's message (or the problem) in the theme's error colour otherwise.
struct ExprStatus {
  std::string text;
  std::string colour;
};
ExprStatus expr_status(const GraphExpr& expr);
// The same for a text typed into the expression entry (not yet loaded): a
// text over kMaxExprText is too long.
ExprStatus typed_expr_status(std::string_view text);

// The summary drawn on a filter node: "NOT " when inverted, then "Size ≥ 500 B",
// "2000-01-01 → 2099-12-31", "Regex /^IMG/" or ".pdf". Never fails.
std::string _fd_short(const FilterNodeData& data);

}  // namespace diagram
