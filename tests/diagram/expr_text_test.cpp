// The expression text of a diagram, its status, and the filter summary.

#include <gtest/gtest.h>

#include <string>

#include "diagram/compile.h"
#include "diagram/expr_text.h"
#include "diagram_fixture.h"
#include "filters/logic.h"
#include "ui/theme.h"

namespace {

using diagram::DiagramModel;
using diagram::Json;
using diagram_test::model;
using diagram_test::node;
using diagram_test::wire;

// Extra data passed to a filter node to invert it. The node's text then gains a leading NOT, so f1
// becomes "NOT f1" without any NOT gate in the diagram.
const Json kNot = Json{{"not", true}};

// Looks the colour up in the current theme at each call, so expectations for failed statuses
// follow the theme, while the grey and green ones are fixed literals.
std::string error_colour() { return std::string(ui::C().error); }

// Each row is a small diagram with the text and status it must give. Text is built backwards from
// the first RESULT node: a gate joins its inputs in port order inside parentheses, and an open
// port is written as "?". In the cycle row, n1 reads n2 on port 0, n2 reads n1 again, and that
// second visit is written "..." instead of being followed, giving "((... OR f3) AND f2)".
TEST(DiagramExpr, TextAndStatusTable) {
  // The other two-input gates rely on the fixture's port count. This one needs three, so that
  // ports 0 and 2 can be wired with a gap between them, and the gap must keep its place as "(f1
  // AND ? AND f3)".
  Json and3 = node("n4", "and");
  and3["in_count"] = 3;
  const struct {
    const char* what;
    DiagramModel m;
    const char* text;
    const char* status;
  } cases[] = {
      {"no RESULT node", model({node("n1", "filter", "f1")}), "", ""},
      {"nothing wired into RESULT", model({node("n1", "result")}), "(empty)", ""},
      {"one filter", model({node("n1", "filter", "f1"), node("n2", "result")}, {wire("c1", "n1", "n2")}), "f1",
       "\u2714 Valid"},
      {"an inverted filter", model({node("n1", "filter", "f1", kNot), node("n2", "result")}, {wire("c1", "n1", "n2")}),
       "NOT f1", "\u2714 Valid"},
      {"a NOT gate without input", model({node("n1", "not"), node("n2", "result")}, {wire("c1", "n1", "n2")}),
       "NOT (?)", "\u26a0 Unexpected token: )"},
      {"an AND gate with an open port",
       model({node("n1", "filter", "f1"), node("n2", "and"), node("n3", "result")},
             {wire("c1", "n1", "n2", 0), wire("c2", "n2", "n3")}),
       "(f1 AND ?)", "\u26a0 Unexpected token: )"},
      {"nested gates keep their grouping",
       model({node("n1", "filter", "f1"), node("n2", "filter", "f2"), node("n3", "filter", "f3"), node("n4", "or"),
              node("n5", "and"), node("n6", "result")},
             {wire("c1", "n2", "n4", 0), wire("c2", "n3", "n4", 1), wire("c3", "n1", "n5", 0),
              wire("c4", "n4", "n5", 1), wire("c5", "n5", "n6")}),
       "(f1 AND (f2 OR f3))", "\u2714 Valid"},
      {"a cycle",
       model({node("n1", "and"), node("n2", "or"), node("n3", "filter", "f3"), node("n4", "filter", "f2"),
              node("n5", "result")},
             {wire("c1", "n1", "n5"), wire("c2", "n2", "n1", 0), wire("c3", "n1", "n2", 0), wire("c4", "n3", "n2", 1),
              wire("c5", "n4", "n1", 1)}),
       "((... OR f3) AND f2)", "\u26a0 Unexpected token: OR"},
      {"a filter feeding two gates is written twice",
       model({node("n1", "filter", "f1"), node("n2", "filter", "f2"), node("n3", "or"), node("n4", "and"),
              node("n5", "result")},
             {wire("c1", "n1", "n3", 0), wire("c2", "n2", "n3", 1), wire("c3", "n1", "n4", 0),
              wire("c4", "n3", "n4", 1), wire("c5", "n4", "n5")}),
       "(f1 AND (f1 OR f2))", "\u2714 Valid"},
      {"only the first RESULT node counts",
       model({node("n1", "filter", "f1"), node("n2", "result"), node("n3", "result")}, {wire("c1", "n1", "n3")}),
       "(empty)", ""},
      {"NOT of a group", model({node("n1", "filter", "f1"), node("n2", "filter", "f2"), node("n3", "and"),
                                node("n4", "not"), node("n5", "result")},
                               {wire("c1", "n1", "n3", 0), wire("c2", "n2", "n3", 1), wire("c3", "n3", "n4"),
                                wire("c4", "n4", "n5")}),
       "NOT (f1 AND f2)", "\u2714 Valid"},
      {"NOT of an inverted filter",
       model({node("n1", "filter", "f3", kNot), node("n2", "not"), node("n3", "result")},
             {wire("c1", "n1", "n2"), wire("c2", "n2", "n3")}),
       "NOT (NOT f3)", "\u2714 Valid"},
      {"three ports, the middle one open",
       model({node("n1", "filter", "f1"), node("n3", "filter", "f3"), and3, node("n5", "result")},
             {wire("c1", "n1", "n4", 0), wire("c2", "n3", "n4", 2), wire("c3", "n4", "n5")}),
       "(f1 AND ? AND f3)", "\u26a0 Unexpected token: AND"},
      {"NOTs nested around groups",
       model({node("n1", "filter", "a"), node("n2", "filter", "b"), node("n3", "filter", "c"), node("n4", "or"),
              node("n5", "not"), node("n6", "and"), node("n7", "not"), node("n8", "not"), node("n9", "result")},
             {wire("c1", "n1", "n4", 0), wire("c2", "n2", "n4", 1), wire("c3", "n4", "n5"), wire("c4", "n5", "n6", 0),
              wire("c5", "n3", "n6", 1), wire("c6", "n6", "n7"), wire("c7", "n7", "n8"), wire("c8", "n8", "n9")}),
       "NOT (NOT (NOT (a OR b) AND c))", "\u2714 Valid"},
      {"a label that brings its own parentheses",
       model({node("n1", "filter", " (x) "), node("n2", "not"), node("n3", "result")},
             {wire("c1", "n1", "n2"), wire("c2", "n2", "n3")}),
       "NOT  (x) ", "\u2714 Valid"},
      {"a gate without ports and a node of no known kind",
       model({[] {
                Json g = node("n1", "or");
                // Zero ports is a legal count and reads as "?", the same as a node of unknown
                // type. A record with no in_count at all is treated differently: it counts as
                // damaged.
                g["in_count"] = 0;
                return g;
              }(),
              node("n2", "gate"), node("n3", "and"), node("n4", "result")},
             {wire("c1", "n1", "n3", 0), wire("c2", "n2", "n3", 1), wire("c3", "n3", "n4")}),
       "(? AND ?)", "\u26a0 Unexpected token: AND"},
  };
  for (const auto& c : cases) {
    // An unfinished diagram is not a problem at this stage. Open ports, cycles and a missing
    // RESULT all leave problem empty, and it is expr_status that finds the text does not parse.
    const diagram::GraphExpr e = diagram::graph_expression(c.m);
    EXPECT_EQ(e.text, c.text) << c.what;
    EXPECT_EQ(e.problem, "") << c.what;
    EXPECT_EQ(diagram::_graph_to_expr(c.m), c.text) << c.what;
    const diagram::ExprStatus s = diagram::expr_status(e);
    EXPECT_EQ(s.text, c.status) << c.what;
    // The colour follows from the status text: grey when there is nothing to report, green after a
    // check mark, and the theme's error colour for anything else.
    const std::string colour = s.text.empty() ? "#aaa" : s.text.starts_with("\u2714") ? "#3fb950" : error_colour();
    EXPECT_EQ(s.colour, colour) << c.what;
  }
  // The grouping of a written text parses back to the tree the gates make.
  const auto tree = [](std::string_view t) { return filters::_parse(filters::_tokenize(t)); };
  // Gate text carries an outer pair of parentheses that a person typing the expression would omit.
  // Comparing the printed trees shows that the extra pair does not change the meaning.
  EXPECT_EQ(filters::_ast_pretty(tree("(f1 AND (f2 OR f3))")), filters::_ast_pretty(tree("f1 AND (f2 OR f3)")));
}

// Three kinds of damage: a wire from a node that does not exist, a filter whose data is empty, and
// a gate without in_count. Unlike an open port, these give no partial text.
TEST(DiagramExpr, DamagedRecordsGiveNoText) {
  const DiagramModel cases[] = {
      model({node("n2", "result")}, {wire("c1", "n9", "n2")}),
      model({Json{{"id", "n1"}, {"type", "filter"}, {"data", Json::object()}}, node("n2", "result")},
            {wire("c1", "n1", "n2")}),
      model({[] {
               Json n = node("n1", "and");
               n.erase("in_count");
               return n;
             }(),
             node("n2", "result")},
            {wire("c1", "n1", "n2")}),
  };
  for (const DiagramModel& m : cases) {
    // Empty text alone does not signal damage, since a diagram without a RESULT node also gives
    // it. The problem string tells the two apart.
    const diagram::GraphExpr e = diagram::graph_expression(m);
    EXPECT_EQ(e.text, "");
    EXPECT_TRUE(e.problem.starts_with("Damaged diagram")) << e.problem;
    EXPECT_EQ(diagram::expr_status(e).text, "\u26a0 " + e.problem);
    // Compiling must refuse the same diagrams that the text refuses, so a damaged diagram cannot
    // end up as a working filter.
    EXPECT_THROW(diagram::_build_graph_func(m), diagram::CompileError);
  }
}

// A lattice of gates that share their inputs doubles the text per level; a
// chain of NOT gates makes it deep. Neither hangs nor overflows the stack.
TEST(DiagramExpr, HugeAndDeepDiagrams) {
  const auto lattice = [](int levels) {
    DiagramModel m;
    m.nodes.put("n0", node("n0", "filter", "f1"));
    for (int i = 1; i <= levels; ++i) {
      const std::string id = "n" + std::to_string(i), below = "n" + std::to_string(i - 1);
      m.nodes.put(id, node(id, "and"));
      // Both ports read the same gate below, so its text is written twice. With 2 characters for
      // f1 and 7 for the parentheses and " AND ", length goes 2, 11, 29 and so on, or 2^n * 9 - 7
      // after n levels.
      m.conns.push_back(wire("a" + id, below, id, 0));
      m.conns.push_back(wire("b" + id, below, id, 1));
    }
    m.nodes.put("r", node("r", "result"));
    m.conns.push_back(wire("top", "n" + std::to_string(levels), "r"));
    return m;
  };
  // 12 levels: 2^12 * 9 - 7 characters, under the cap.
  const diagram::GraphExpr fits = diagram::graph_expression(lattice(12));
  EXPECT_EQ(fits.text.size(), 4096u * 9 - 7);
  EXPECT_EQ(diagram::expr_status(fits).text, "\u2714 Valid");
  // 14 levels would give 147449 characters, just past the cap. 60 levels could never be written
  // out, so the limit has to stop the work early and not merely check a finished string.
  for (int levels : {14, 60}) {
    const DiagramModel m = lattice(levels);
    const diagram::GraphExpr e = diagram::graph_expression(m);
    EXPECT_EQ(e.text, "");
    EXPECT_EQ(e.problem, "Expression too long (over 100000 characters)");
    EXPECT_EQ(diagram::expr_status(e).text, "\u26a0 Expression too long (over 100000 characters)");
    EXPECT_EQ(diagram::expr_status(e).colour, error_colour());
    // A try block is used because the message matters as well as the type: compiling must report
    // the same words as the status.
    try {
      diagram::_build_graph_func(m);
      ADD_FAILURE() << "compiled";
    } catch (const diagram::CompileError& err) {
      EXPECT_STREQ(err.what(), "Expression too long (over 100000 characters)");
    }
  }

  // Each NOT adds about six characters but one level of nesting, so a chain reaches the depth
  // limit long before the length cap.
  const auto chain = [](int gates) {
    DiagramModel m;
    m.nodes.put("f", node("f", "filter", "f1"));
    std::string below = "f";
    for (int i = 0; i < gates; ++i) {
      const std::string id = "g" + std::to_string(i);
      m.nodes.put(id, node(id, "not"));
      m.conns.push_back(wire("w" + id, below, id));
      below = id;
    }
    m.nodes.put("r", node("r", "result"));
    m.conns.push_back(wire("top", below, "r"));
    return m;
  };
  const diagram::GraphExpr ok = diagram::graph_expression(chain(999));
  EXPECT_EQ(diagram::expr_status(ok).text, "\u2714 Valid");
  const DiagramModel deep = chain(1500);
  // Around 9000 characters, well under the cap, so the text is still produced and only parsing it
  // fails.
  const diagram::GraphExpr too_deep = diagram::graph_expression(deep);
  EXPECT_TRUE(too_deep.text.starts_with("NOT (NOT (NOT (")) << too_deep.text.substr(0, 40);
  EXPECT_EQ(diagram::expr_status(too_deep).text, "\u26a0 Expression too deep");
  // Excess depth surfaces as the parser's LogicSyntaxError, whereas excess length surfaces as
  // CompileError. Callers of _build_graph_func have to expect both.
  EXPECT_THROW(diagram::_build_graph_func(deep), filters::LogicSyntaxError);
  // At about 120000 characters the length cap applies first, and the builder must get there
  // without exhausting the stack.
  EXPECT_EQ(diagram::graph_expression(chain(20'000)).problem, "Expression too long (over 100000 characters)");

  // A gate claiming a billion inputs (a record that was never restored).
  Json wide = node("n1", "or");
  // Every open port would add a "?" and an " OR ", so the loop over ports must also stop at the
  // cap instead of running to in_count.
  wide["in_count"] = 1'000'000'000;
  EXPECT_EQ(diagram::graph_expression(model({wide, node("n2", "result")}, {wire("c1", "n1", "n2")})).problem,
            "Expression too long (over 100000 characters)");
}

// Missing fields fall back to defaults: Size without op or val reads as at least 0 B, and an
// absent pattern or extension shows "?". A filter_type of the wrong type, or data that is not an
// object, ends as ".?" instead of failing.
TEST(DiagramExpr, FilterSummaries) {
  const struct {
    const char* data;
    const char* text;
  } cases[] = {
      {R"({})", ".?"},
      {R"({"filter_type": "Size"})", "Size \u2265 0 B"},
      {R"({"filter_type": "Size", "op": "max", "val": 500, "not": true})", "NOT Size \u2264 500 B"},
      {R"({"filter_type": "Size", "op": "min", "val": 1024.0})", "Size \u2265 1024.0 B"},
      {R"({"filter_type": "Size", "val": "12"})", "Size \u2265 12 B"},
      {R"({"filter_type": "Date Range"})", " \u2192 "},
      {R"({"filter_type": "Date Range", "start": "2000-01-01", "end": "2099-12-31"})",
       "2000-01-01 \u2192 2099-12-31"},
      {R"({"filter_type": "Regex"})", "Regex /?/"},
      {R"({"filter_type": "Regex", "pattern": "^IMG", "not": 1})", "NOT Regex /^IMG/"},
      {R"({"filter_type": "File Type", "ext": "pdf", "not": false})", ".pdf"},
      {R"({"filter_type": "Image", "ext": "jpg"})", ".jpg"},
      {R"({"filter_type": 5})", ".?"},
      {R"("not a map")", ".?"},
  };
  // Parsing from JSON text keeps the number's form, which the summary shows: 500 stays "500",
  // 1024.0 keeps its decimal, and the string "12" prints without quotes. A "not" of 1 counts as
  // true.
  for (const auto& c : cases) EXPECT_EQ(diagram::_fd_short(Json::parse(c.data)), c.text) << c.data;
}

}  // namespace
