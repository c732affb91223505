// A typed expression turned into a diagram, and the layered auto layout.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "diagram/from_expr.h"
#include "diagram/layout.h"
#include "diagram_fixture.h"

namespace {

using diagram::Json;
using diagram::NodeMap;
using diagram_test::node;

// "id type label x y" per node, "src>dst:port" per wire.
std::string summary(const Json& state) {
  // The numbers go through dump() unrounded, so a coordinate stored as 80.0 instead of 80 changes
  // the text and fails the comparison.
  std::string out;
  for (const Json& n : state["nodes"])
    out += n["id"].get<std::string>() + " " + n["type"].get<std::string>() + " " + n["label"].get<std::string>() +
           " " + n["x"].dump() + " " + n["y"].dump() + "\n";
  // Wires follow the nodes in stored order, so a test that compares this text also pins the order
  // in which wires are created.
  for (const Json& c : state["conns"])
    out += c["id"].get<std::string>() + " " + c["src"].get<std::string>() + ">" + c["dst"].get<std::string>() + ":" +
           c["dst_p"].dump() + "\n";
  return out;
}

// Nodes and wires are numbered operands first. A filter without an earlier row takes the next one,
// 105 lower (40, 145, 250). A NOT sits 105 below its operand, 250 + 105 = 355. A two-input gate
// takes the middle of its operands, (145 + 355) / 2 = 250 for OR and (40 + 250) / 2 = 145 for AND.
// RESULT's x is 830 + 118 + 70 = 1018, where 118 is the gate's width.
TEST(DiagramFromExpression, WorkedExample) {
  const auto state = diagram::diagram_from_expression("f1 AND (f2 OR NOT f3)");
  ASSERT_TRUE(state);
  // Gates stand one column of 250 apart per level, the root furthest right;
  // RESULT 70 right of the root gate.
  EXPECT_EQ(summary(*state),
            "n1 filter f1 80 40\n"
            "n2 filter f2 80 145\n"
            "n3 filter f3 80 250\n"
            "n4 not [!] NOT 330 355\n"
            "n5 or [|] OR 580 250\n"
            "n6 and [&] AND 830 145\n"
            "n7 result [>] RESULT 1018 152\n"
            "c1 n3>n4:0\nc2 n2>n5:0\nc3 n4>n5:1\nc4 n1>n6:0\nc5 n5>n6:1\nc6 n6>n7:0\n");
  // The records, key by key.
  EXPECT_EQ((*state)["nodes"][0].dump(),
            R"({"id":"n1","type":"filter","x":80,"y":40,"w":192,"h":98,"label":"f1","in_count":0,)"
            R"("data":{"filter_type":"File Type","ext":"pdf","not":false},"items":[]})");
  // A gate carries the same keys as a filter in the same order, with empty data and its number of
  // inputs in in_count.
  EXPECT_EQ((*state)["nodes"][5].dump(),
            R"({"id":"n6","type":"and","x":830,"y":145,"w":118,"h":66,"label":"[&] AND","in_count":2,)"
            R"("data":{},"items":[]})");
  // The item key is present but null, because nothing has been drawn for the wire yet.
  EXPECT_EQ((*state)["conns"][0].dump(), R"({"id":"c1","src":"n3","src_p":0,"dst":"n4","dst_p":0,"item":null})");
  // This holds only while Json keeps insertion order; a type that sorted its keys would put conns
  // before version.
  EXPECT_EQ(state->begin().key(), "version");
  EXPECT_EQ((*state)["version"], 1);
}

// A repeated name gives one filter node wired to both ports, while F1 and f1 stay two nodes.
// Chains group to the left, so a OR b is a gate of its own feeding port 0 of the next. A middle
// that falls between two integers is cut, (40 + 145) / 2 = 92. RESULT's drop depends on what feeds
// it: 23 below a filter's y, 7 below an AND or OR, 2 below a NOT.
TEST(DiagramFromExpression, Table) {
  const struct {
    const char* expr;
    const char* summary;
  } cases[] = {
      {"f1", "n1 filter f1 80 40\nn2 result [>] RESULT 342 63\nc1 n1>n2:0\n"},
      {"f1 OR f1", "n1 filter f1 80 40\nn2 or [|] OR 330 40\nn3 result [>] RESULT 518 47\nc1 n1>n2:0\nc2 n1>n2:1\nc3 n2>n3:0\n"},
      {"NOT NOT f1",
       "n1 filter f1 80 40\nn2 not [!] NOT 330 145\nn3 not [!] NOT 580 250\nn4 result [>] RESULT 768 252\n"
       "c1 n1>n2:0\nc2 n2>n3:0\nc3 n3>n4:0\n"},
      {"a OR b OR c",
       "n1 filter a 80 40\nn2 filter b 80 145\nn3 or [|] OR 330 92\nn4 filter c 80 250\nn5 or [|] OR 580 171\n"
       "n6 result [>] RESULT 768 178\nc1 n1>n3:0\nc2 n2>n3:1\nc3 n3>n5:0\nc4 n4>n5:1\nc5 n5>n6:0\n"},
      {"f2 AND f1", "n1 filter f2 80 40\nn2 filter f1 80 145\nn3 and [&] AND 330 92\nn4 result [>] RESULT 518 99\n"
                    "c1 n1>n3:0\nc2 n2>n3:1\nc3 n3>n4:0\n"},
      {"F1 AND f1", "n1 filter F1 80 40\nn2 filter f1 80 145\nn3 and [&] AND 330 92\nn4 result [>] RESULT 518 99\n"
                    "c1 n1>n3:0\nc2 n2>n3:1\nc3 n3>n4:0\n"},
  };
  for (const auto& c : cases) {
    // The assertion has to come before the dereference, since a failed parse returns an empty
    // result; the streamed expression tells which row failed.
    const auto state = diagram::diagram_from_expression(c.expr);
    ASSERT_TRUE(state) << c.expr;
    EXPECT_EQ(summary(*state), c.summary) << c.expr;
  }
  // Keywords in any case give the same diagram.
  EXPECT_EQ(*diagram::diagram_from_expression("f1 and f2"), *diagram::diagram_from_expression("  f1 AND f2 "));
  EXPECT_EQ(*diagram::diagram_from_expression("f1 And f2"), *diagram::diagram_from_expression("f1 AND f2"));

  // Absent, blank and malformed text all end in the same empty result, with no exception and no
  // partial diagram. The rows cover a lone operator, a name made of digits, a missing operand, an
  // open bracket and two names or two operators in a row.
  for (auto none : {std::optional<std::string_view>(), std::optional<std::string_view>(""),
                    std::optional<std::string_view>("   "), std::optional<std::string_view>("&&"),
                    std::optional<std::string_view>("123"), std::optional<std::string_view>("f1 AND"),
                    std::optional<std::string_view>("(f1"), std::optional<std::string_view>("f1 f2"),
                    std::optional<std::string_view>("f1 AND OR f2")})
    EXPECT_FALSE(diagram::diagram_from_expression(none)) << none.value_or("(absent)");
}

TEST(DiagramFromExpression, CallsShareNothingAndDepthIsBounded) {
  auto a = *diagram::diagram_from_expression("f1 OR f2");
  const auto b = *diagram::diagram_from_expression("f1 OR f2");
  EXPECT_EQ(a, b);
  // Editing one filter's data must reach neither its sibling in the same diagram nor the diagram
  // of another call, which it would if the default settings were one shared object.
  a["nodes"][0]["data"]["ext"] = "txt";
  EXPECT_EQ(a["nodes"][1]["data"]["ext"], "pdf");
  EXPECT_EQ(b["nodes"][0]["data"]["ext"], "pdf");

  std::string deep;
  // 999 NOTs around one name are the deepest text accepted here. They give 999 gates, one filter
  // and RESULT, so 1001 nodes; one more NOT is refused.
  for (int i = 0; i < 999; ++i) deep += "NOT ";
  const auto state = diagram::diagram_from_expression(deep + "f");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["nodes"].size(), 1001u);
  EXPECT_FALSE(diagram::diagram_from_expression("NOT " + deep + "f"));  // too deep: like any parse failure
}

// ------------------------------------------------------------------ layout

NodeMap nodes_of(std::initializer_list<Json> list) {
  // Each record is stored under its own id, in the order listed. The expected strings below rely
  // on the map iterating in that order and not by sorted id.
  NodeMap m;
  for (const Json& n : list) m.put(n["id"].get<std::string>(), n);
  return m;
}

std::string positions(const NodeMap& nodes) {
  std::string out;
  for (const auto& [id, n] : nodes) out += id + "(" + n["x"].dump() + "," + n["y"].dump() + ") ";
  return out;
}

// The layout gets by with the two end ids, so these wires carry no id, port or item.
Json link(const std::string& src, const std::string& dst) { return Json{{"src", src}, {"dst", dst}}; }

TEST(DiagramLayout, WorkedExamples) {
  // With no nodes at all, a wire naming unknown ids must neither add a node nor fail.
  NodeMap empty;
  diagram::_prettify_layout(empty, {link("a", "b")});
  EXPECT_TRUE(empty.empty());

  // A single node lands in the same place whatever its type, including a type the program does not
  // know.
  for (const char* type : {"filter", "result", "mystery"}) {
    NodeMap one = nodes_of({node("n1", type)});
    diagram::_prettify_layout(one, {});
    EXPECT_EQ(positions(one), "n1(70,92) ") << type;
  }

  // Columns start at x 70 and are 250 apart. Rows are 124 apart and centred on y 92, so a column
  // of two uses 30 and 154. Both filters stay in column 0 although f1 feeds the AND directly,
  // while f2 reaches it through the NOT.
  NodeMap example = nodes_of({node("f1", "filter", "f1"), node("f2", "filter", "f2"), node("nt", "not"),
                              node("and", "and"), node("res", "result")});
  const diagram::ConnList wires = {link("f2", "nt"), link("nt", "and"), link("f1", "and"), link("and", "res")};
  // The copy taken before the call shows that the layout leaves the wires as they were.
  const diagram::ConnList before = wires;
  diagram::_prettify_layout(example, wires);
  EXPECT_EQ(positions(example), "f1(70,154) f2(70,30) nt(320,92) and(570,92) res(820,92) ");
  EXPECT_EQ(wires, before);
  // Apart from x and y the record is unchanged, key order included, as the text comparison would
  // show.
  EXPECT_EQ(example.find("f1")->dump(),
            R"({"id":"f1","type":"filter","x":70,"y":154,"w":192,"h":98,"label":"f1","in_count":0,"data":{}})");

  // Rows within the column follow the label as text, so f10 comes between f1 and f2. Three rows
  // around 92 reach up to -32, so y may be negative.
  NodeMap labels = nodes_of({node("a", "filter", "f2"), node("b", "filter", "f10"), node("c", "filter", "f1"),
                             node("or", "or"), node("res", "result")});
  diagram::_prettify_layout(labels, {link("a", "or"), link("b", "or"), link("c", "or"), link("or", "res")});
  EXPECT_EQ(positions(labels), "a(70,216) b(70,92) c(70,-32) or(320,92) res(570,92) ");

  // The unwired filter a shares column 0 but goes below the wired b, although its label sorts
  // first.
  NodeMap loose = nodes_of({node("a", "filter", "a"), node("b", "filter", "b"), node("res", "result")});
  diagram::_prettify_layout(loose, {link("b", "res")});
  EXPECT_EQ(positions(loose), "a(70,154) b(70,30) res(320,92) ");

  // A record without a type or coordinates is still placed, and wires with an unknown or absent
  // end are skipped. With no usable wire left, both nodes share column 0.
  NodeMap bare = nodes_of({node("n1", "result"), Json{{"id", "n2"}}});
  diagram::_prettify_layout(bare, {link("n1", "nowhere"), Json{{"src", "n1"}}});
  EXPECT_EQ(positions(bare), "n1(70,30) n2(70,154) ");
}

TEST(DiagramLayout, CyclesFinish) {
  // No start node: the first node alone starts, what it does not reach stays in column 0.
  NodeMap loop = nodes_of({node("r", "result"), node("g1", "and", "g1"), node("g2", "and", "g2")});
  (*loop.find("g1"))["label"] = "g1";
  (*loop.find("g2"))["label"] = "g2";
  // The first node, r, has no outgoing wire and so reaches nothing, which leaves all three nodes
  // stacked in column 0.
  diagram::_prettify_layout(loop, {link("g1", "g2"), link("g2", "g1"), link("g1", "r")});
  EXPECT_EQ(positions(loop), "r(70,216) g1(70,-32) g2(70,92) ");

  // A cycle behind a filter: its closing wire is left out of the columns.
  NodeMap behind = nodes_of({node("f", "filter"), node("g1", "and"), node("g2", "or"), node("r", "result")});
  // The wire g2 to g1 closes the loop. Without it the chain f, g1, g2, r fills four columns, 70 to
  // 820 in steps of 250.
  diagram::_prettify_layout(behind, {link("f", "g1"), link("g1", "g2"), link("g2", "g1"), link("g2", "r")});
  EXPECT_EQ(positions(behind), "f(70,92) g1(320,92) g2(570,92) r(820,92) ");

  // Dense random graphs full of cycles.
  std::mt19937 rng(3);
  // The fixed seed makes a failing graph repeatable. Ends are drawn freely, so a wire may loop on
  // its own node or repeat another.
  for (int round = 0; round < 20; ++round) {
    NodeMap m;
    for (int i = 0; i < 200; ++i) m.put("n" + std::to_string(i), node("n" + std::to_string(i), "and"));
    diagram::ConnList conns;
    for (int i = 0; i < 800; ++i)
      conns.push_back(link("n" + std::to_string(rng() % 200), "n" + std::to_string(rng() % 200)));
    diagram::_prettify_layout(m, conns);
    // No exact positions are known for these graphs, so only general rules are checked: integer
    // coordinates and no column left of 70. A lower bound on y would be wrong, since tall columns
    // go negative.
    for (const auto& [id, n] : m) {
      EXPECT_TRUE(n["x"].is_number_integer());
      EXPECT_TRUE(n["y"].is_number_integer());
      EXPECT_GE(n["x"].get<long long>(), 70);
    }
  }
}

// Random acyclic graphs with repeated wires, laid out by a plain reference of
// the algorithm (make_layout_goldens.py): the same positions.
TEST(DiagramLayout, AgreesWithTheReferenceOnAcyclicGraphs) {
  std::ifstream in(LAYOUT_GOLDENS);
  // A stream that failed to open tests false, so a missing file is reported with its path instead
  // of as a parse error.
  ASSERT_TRUE(in) << LAYOUT_GOLDENS;
  std::stringstream buf;
  buf << in.rdbuf();
  const Json graphs = Json::parse(buf.str());
  // Pinning the number of graphs keeps an emptied file from passing with a loop that never runs.
  ASSERT_EQ(graphs.size(), 6u);
  for (const Json& g : graphs) {
    NodeMap m;
    std::string expected;
    // A golden node is an array of id, type, label, x and y; the first three build the input and
    // the last two the expected text.
    for (const Json& n : g["nodes"]) {
      const std::string id = n[0];
      Json rec = node(id, n[1].get<std::string>());
      rec["label"] = n[2];
      m.put(id, rec);
      // This must match the format of positions() character for character, and relies on the map
      // keeping the order in which the nodes were put.
      expected += id + "(" + n[3].dump() + "," + n[4].dump() + ") ";
    }
    diagram::ConnList conns;
    for (const Json& c : g["conns"]) conns.push_back(link(c[0], c[1]));
    diagram::_prettify_layout(m, conns);
    EXPECT_EQ(positions(m), expected);
  }
}

}  // namespace
