#pragma once
// A diagram compiled into the filter predicate over paths.
//
// The meaning of the wiring is the diagram's expression text (expr_text.h);
// each filter node gives, by its label, one test of a path: Size, Date Range,
// Regex or File Type, possibly inverted. The predicate evaluates the parsed
// text over those tests, left to right with short-circuit AND and OR. It is a
// snapshot: later edits of the diagram do not change it.
//
// One evaluation reads the path's metadata at most once (one stat, links
// followed) and runs each test at most once, however often its label occurs.

#include <map>
#include <stdexcept>
#include <string>

#include "diagram/model.h"
#include "filters/conditions.h"
#include "filters/filter_tab.h"

namespace diagram {

// The compilation failed: bad settings, a damaged record, an undefined,
// invalid or repeated filter name, or an expression text that is too long.
// Parse errors of the text reach the caller as filters::LogicSyntaxError.
class CompileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path tests are those of the filter conditions. A Size or Date Range
// test that cannot read the path's metadata throws FileTestError, which
// leaves the predicate.
using filters::FileTestError;
using filters::PathProbe;
using filters::path_stat_count;
using filters::kExtensionStripSet;
// The test of one filter node. A filter's "not" is not part of its test: the
// expression text already says "NOT f1" for it, and inverting the test as
// well would cancel that out.
using FilterTest = filters::ConditionTest;

// Label -> test of every filter node, in node order; a later node with the
// same label replaces an earlier one. Throws CompileError for settings that
// cannot be read (a size that is not a whole number, a date that is not
// YYYY-MM-DD) and for damaged records, even for nodes that are not wired.
using FilterTestMap = std::map<std::string, FilterTest, std::less<>>;
FilterTestMap _build_filter_funcs(const DiagramModel& m);

// The pair a compilation gives: the predicate (empty when nothing is wired
// into RESULT) and the expression text it evaluates.
using filters::CompiledFilter;

// Compiles the model. (empty predicate, "") when there is no RESULT node or
// nothing enters it. Throws filters::LogicSyntaxError when the text does not
// parse (unwired ports, cycles, too deep), CompileError "Undefined: a, x" for
// names without a filter node, "Invalid filter name: <label>" for a filter
// label that is not one name or is AND, OR or NOT, "Duplicate filter name:
// <label>" for a label two filter nodes carry, and the errors of
// _build_filter_funcs.
CompiledFilter _build_graph_func(const DiagramModel& m);

// What is wrong with the label of the filter node `nid`, in the words of the
// compilation ("Invalid filter name: <label>", "Duplicate filter name:
// <label>" when another filter node carries it too), or "" when it is a
// sound name (and for a node that is no filter).
std::string label_problem(const DiagramModel& m, const std::string& nid);

// Compiles a diagram record without an editor: its nodes (keyed by id, a
// repeated id replacing the earlier node at its place) and connections are
// copied into a bare model. The record is not changed. A record that is not a
// diagram, or a node without an id, throws CompileError.
CompiledFilter compile_from_state(const DiagramState& state);

}  // namespace diagram
