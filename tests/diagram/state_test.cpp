// Diagram records: kinds and port geometry, wire curves, dump and restore
// (byte-exact round trips, counters, extra keys) and damaged records.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "diagram/compile.h"
#include "diagram/expr_text.h"
#include "diagram/layout.h"
#include "diagram/model.h"
#include "diagram/paint.h"
#include "diagram_fixture.h"
#include "filters/logic.h"

namespace {

using diagram::DiagramModel;
using diagram::Json;
using diagram_test::node;

// Nearly all of these tests push JSON through a DiagramModel: a record goes in by
// _restore_diagram, which reports ok and a list of notes, and comes out by _diagram_dump. Results
// are mostly compared as serialized text, so key order and the difference between 2 and 2.0 count
// as well as the values. Restore also sets the counters _nid and _cid, from which _new_nid and
// _new_cid take the next free ids, so those checks must follow a restore. The first two tests need
// no model and check the kind table, port positions and curve points as plain numbers. The last
// one hands restored models on to painting, expression text, compilation and layout.
std::string text(const Json& j) { return j.dump(2, ' ', true); }

TEST(DiagramKinds, SizesTitlesAndPorts) {
  // These sizes and input counts are also what restore fills in for a node that lacks them, so a
  // change here changes the expected dumps of the damaged records below.
  const struct {
    const char* type;
    int w, h, in;
    const char* title;
  } kinds[] = {{"filter", 192, 98, 0, "[F] Filter"},
               {"and", 118, 66, 2, "[&] AND"},
               {"or", 118, 66, 2, "[|] OR"},
               {"not", 118, 56, 1, "[!] NOT"},
               {"result", 138, 52, 1, "[>] RESULT"}};
  for (const auto& k : kinds) {
    const diagram::NodeKind* found = diagram::find_kind(k.type);
    ASSERT_TRUE(found) << k.type;
    EXPECT_EQ(found->w, k.w);
    EXPECT_EQ(found->h, k.h);
    EXPECT_EQ(found->in_count, k.in);
    EXPECT_EQ(diagram::NICE(k.type), k.title);
  }
  // An unknown kind yields an empty result, not a fallback title. The damaged records below use
  // the same "gate" as a type that makes restore drop the node.
  EXPECT_FALSE(diagram::NICE("gate"));
  EXPECT_EQ(diagram::HH, 26);
  EXPECT_EQ(diagram::PR, 8);

  using P = std::pair<double, double>;
  // The output port sits in the middle of the right edge: x = 10 + 118 and y = 20 + 56 / 2.
  EXPECT_EQ(diagram::_out_pos(node("n1", "not", "", Json::object(), 10, 20)), P(128, 48));
  Json gate = node("n2", "and");
  // Input ports divide the left edge evenly, port i at h * (i + 1) / (in_count + 1): 66 * 1 / 3 =
  // 22 and 66 * 2 / 3 = 44. With three inputs and height 84 the step becomes 84 / 4 = 21.
  EXPECT_EQ(diagram::_in_pos(gate, 0), P(0, 22.0));
  EXPECT_EQ(diagram::_in_pos(gate, 1), P(0, 44.0));
  gate["in_count"] = 3;
  gate["h"] = 84;
  EXPECT_EQ(diagram::_in_pos(gate, 0), P(0, 21.0));
  EXPECT_EQ(diagram::_in_pos(gate, 1), P(0, 42.0));
  EXPECT_EQ(diagram::_in_pos(gate, 2), P(0, 63.0));
  // A filter has in_count 0, yet asking for port 0 still gives the middle of the edge, as if it
  // had one input: 7 + 98 / 2 = 56.
  EXPECT_EQ(diagram::_in_pos(node("n3", "filter", "f", Json::object(), 5, 7), 0), P(5, 56));
  Json odd = node("n4", "filter");
  odd["h"] = 67;
  // Half of an odd height is rounded down: 67 / 2 gives 33, not 33.5.
  EXPECT_EQ(diagram::_out_pos(odd).second, 33);
}

TEST(DiagramKinds, BezierCurve) {
  const auto flat = diagram::_bezier_curve(0, 0, 100, 0);
  // The default is 22 segments, hence 23 points, stored flat as x, y, x, y. Even indexes hold x
  // and odd ones y, and index 22 is the x of the middle point.
  ASSERT_EQ(flat.size(), 46u);
  EXPECT_EQ(flat[0], 0);
  EXPECT_EQ(flat[44], 100);
  for (size_t i = 1; i < flat.size(); i += 2) EXPECT_EQ(flat[i], 0);
  // Half way: (x1 + 3 cx1 + 3 cx2 + x2) / 8 with the controls (55, 0) and (45, 0).
  EXPECT_DOUBLE_EQ(flat[22], (0 + 3 * 55 + 3 * 45 + 100) / 8.0);

  const auto wide = diagram::_bezier_curve(0, 0, 400, 50);  // bend 180: controls (180, 0), (220, 50)
  // The middle point comes to (1600 / 8, 200 / 8) = (200, 25), the centre between both ends,
  // because the two controls lie symmetrically.
  EXPECT_DOUBLE_EQ(wide[22], (0 + 3 * 180 + 3 * 220 + 400) / 8.0);
  EXPECT_DOUBLE_EQ(wide[23], (0 + 3 * 0 + 3 * 50 + 50) / 8.0);
  EXPECT_EQ(wide[44], 400);
  EXPECT_EQ(wide[45], 50);

  const auto back = diagram::_bezier_curve(300, 0, 0, 0, 22, true);
  bool turned = false;
  // Looks for two neighbouring points whose x rises, leaving out the very first step. A plain
  // curve from 300 to 0 that only ran left would have none.
  for (size_t i = 2; i + 2 < back.size(); i += 2) turned |= back[i + 2] > back[i];
  EXPECT_TRUE(turned);  // runs left, turns right, then left again
  // A single segment leaves just the two end points, with no curve point between them.
  EXPECT_EQ(diagram::_bezier_curve(1, 2, 3, 4, 1), (std::vector<double>{1, 2, 3, 4}));
}

TEST(DiagramState, DumpRestoreDumpIsByteIdentical) {
  // Integers and reals, non-ASCII texts, a node with an extra key and its
  // keys in an unusual order.
  const Json record = Json::parse(R"({
    "version": 1,
    "nodes": [
      {"id": "n1", "type": "filter", "x": 10, "y": 20.5, "w": 192, "h": 98, "label": "f1",
       "in_count": 0, "data": {"filter_type": "Size", "op": "max", "val": 1024.0, "not": true}},
      {"type": "and", "id": "n2", "x": 300.0, "y": -4, "w": 118, "h": 84, "label": "[&] AND",
       "in_count": 3, "data": {}, "note": "gr\u00fc\u00dfe \u65e5\u672c"},
      {"id": "n3", "type": "result", "x": 1e3, "y": 0.1, "w": 138, "h": 52, "label": "[>] RESULT",
       "in_count": 1, "data": {}}
    ],
    "conns": [
      {"id": "c1", "src": "n1", "src_p": 0, "dst": "n2", "dst_p": 2},
      {"id": "c2", "src": "n2", "src_p": 0, "dst": "n3", "dst_p": 0}
    ]
  })");
  DiagramModel m;
  const auto r = m._restore_diagram(record);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.notes.empty());
  const Json dumped = m._diagram_dump();
  // The comparison is with the parsed record, not with the literal, so 1e3 may be spelled
  // differently in the dump. What must survive is the number's type (300.0 stays real, 10 stays
  // integer), the key order of each node and the extra key "note".
  EXPECT_EQ(text(dumped), text(record));
  DiagramModel again;
  again._restore_diagram(dumped);
  EXPECT_EQ(text(again._diagram_dump()), text(record));
  // The model holds copies: changing it leaves the record alone.
  (*m.nodes.find("n1"))["x"] = 99;
  EXPECT_EQ(record["nodes"][0]["x"], 10);
}

TEST(DiagramState, CountersExtraKeysAndConverterRecords) {
  DiagramModel m;
  m._restore_diagram(Json::parse(R"({"nodes": [
      {"id": "n2", "type": "filter", "x": 0, "y": 0, "w": 192, "h": 98, "label": "a", "in_count": 0, "data": {}},
      {"id": "n7", "type": "result", "x": 0, "y": 0, "w": 138, "h": 52, "label": "R", "in_count": 1, "data": {}},
      {"id": "n", "type": "not", "x": 0, "y": 0, "w": 118, "h": 56, "label": "N", "in_count": 1, "data": {}},
      {"id": "n9x", "type": "not", "x": 0, "y": 0, "w": 118, "h": 56, "label": "N", "in_count": 1, "data": {}},
      {"id": "N12", "type": "not", "x": 0, "y": 0, "w": 118, "h": 56, "label": "N", "in_count": 1, "data": {}},
      {"id": 40, "type": "not", "x": 0, "y": 0, "w": 118, "h": 56, "label": "N", "in_count": 1, "data": {}}],
    "conns": [{"id": "c3", "src": "n2", "dst": "n7", "dst_p": 0, "item": 5, "colour": "red"},
              {"id": "c10", "src": "n", "src_p": 0, "dst": 40, "dst_p": 0}]})"));
  // Only a string made of the lower-case prefix and digits alone moves the counter. "n", "n9x",
  // "N12" and the number 40 are passed over, which leaves 7 from "n7".
  EXPECT_EQ(m._nid, 7);
  // Ids are compared by number: as text "c10" would sort before "c3" and the next id could
  // collide.
  EXPECT_EQ(m._cid, 10);
  EXPECT_EQ(m.nodes.size(), 6u);  // the oddly named ones are kept
  EXPECT_EQ(m.conns[0]["colour"], "red");  // kept in the model ...
  EXPECT_EQ(m.conns[0]["item"], nullptr);
  EXPECT_EQ(m._new_nid(), "n8");
  EXPECT_EQ(m._new_cid(), "c11");
  const Json dumped = m._diagram_dump();
  // A wire is written with these five keys in this order, whatever the record held, and its
  // missing src_p has become 0. Nodes differ: they keep unknown keys such as "note" above.
  EXPECT_EQ(dumped["conns"][0].dump(), R"({"id":"c3","src":"n2","src_p":0,"dst":"n7","dst_p":0})");  // ... not written
  // A numeric id stays a number, and the wire is kept because its dst matches the node whose id is
  // the number 40.
  EXPECT_EQ(dumped["conns"][1]["dst"], 40);

  // The expression converter's records carry items and item: neither is
  // written back.
  const Json converted = Json::parse(R"({"version": 1, "nodes": [
      {"id": "n1", "type": "result", "x": 1, "y": 2, "w": 138, "h": 52, "label": "[>] RESULT", "in_count": 1,
       "data": {}, "items": []}], "conns": []})");
  DiagramModel c;
  c._restore_diagram(converted);
  EXPECT_EQ(c._diagram_dump().dump(),
            R"({"version":1,"nodes":[{"id":"n1","type":"result","x":1,"y":2,"w":138,"h":52,"label":"[>] RESULT",)"
            R"("in_count":1,"data":{}}],"conns":[]})");

  // Two entries with one id: the later values at the earlier place.
  DiagramModel d;
  d._restore_diagram(diagram_test::state({node("n1", "filter", "a"), node("n2", "result"), node("n1", "filter", "b")}));
  ASSERT_EQ(d.nodes.size(), 2u);
  EXPECT_EQ(d.nodes.at(0).second["label"], "b");

  DiagramModel e;
  // A counter left from earlier use must not survive a restore. An empty object is a valid record
  // of an empty diagram, so both counters go back to 0.
  e._nid = 5;
  EXPECT_TRUE(e._restore_diagram(Json::object()).ok);
  EXPECT_TRUE(e.nodes.empty());
  EXPECT_EQ(e._nid, 0);
  EXPECT_EQ(e._cid, 0);
  EXPECT_EQ(e._diagram_dump().dump(), R"({"version":1,"nodes":[],"conns":[]})");
}

// Damaged records: what is kept, repaired and dropped, as the next dump shows.
TEST(DiagramState, DamagedRecordsAreRepairedOrDropped) {
  const struct {
    const char* what;
    const char* record;
    // A repaired field keeps its place in the node, while a missing one is appended, which is why
    // "y" ends up last in n2. in_count is held within 0 to 100: 5000 becomes 100 and -3 becomes 0.
    // Wires are judged against the nodes that were kept, so one from a dropped node goes too. New
    // wire ids start after the highest recorded one: with c7 present, the wire without an id
    // becomes c8, though it stands earlier in the list, and the second c7 becomes c9.
    const char* dump;  // nodes and conns of the dump, compact
  } cases[] = {
      {"entries that are no records",
       R"({"nodes": [5, "n1", null, [], {"id": "n1", "type": "result", "x": 0, "y": 0, "w": 1, "h": 2,
           "label": "R", "in_count": 1, "data": {}}], "conns": [7, "c1"]})",
       R"([{"id":"n1","type":"result","x":0,"y":0,"w":1,"h":2,"label":"R","in_count":1,"data":{}}] [])"},
      {"nodes without usable id or type, and their wires",
       R"({"nodes": [{"type": "filter"}, {"id": null, "type": "and"}, {"id": {"a": 1}, "type": "or"},
           {"id": "n4", "type": "gate"}, {"id": "n5"}, {"id": "n6", "type": "not"}],
           "conns": [{"id": "c1", "src": "n4", "dst": "n6", "dst_p": 0}]})",
       R"([{"id":"n6","type":"not","x":0,"y":0,"w":118,"h":56,"label":"[!] NOT","in_count":1,"data":{}}] [])"},
      {"missing and mistyped fields from the kind table",
       R"({"nodes": [{"id": "n1", "type": "filter", "label": "f1"},
           {"id": "n2", "type": "filter", "x": "left", "w": "big", "h": null, "label": 3, "in_count": "0",
            "data": "pdf"},
           {"id": "n3", "type": "and", "in_count": 5000, "label": ["x"]}, {"id": "n4", "type": "or", "in_count": -3},
           {"id": "n5", "type": "and", "in_count": 2.0}]})",
       R"([{"id":"n1","type":"filter","label":"f1","x":0,"y":0,"w":192,"h":98,"in_count":0,"data":{}},)"
       R"({"id":"n2","type":"filter","x":0,"w":192,"h":98,"label":"f2","in_count":0,"data":{},"y":0},)"
       R"({"id":"n3","type":"and","in_count":100,"label":"[&] AND","x":0,"y":0,"w":118,"h":66,"data":{}},)"
       R"({"id":"n4","type":"or","in_count":0,"x":0,"y":0,"w":118,"h":66,"label":"[|] OR","data":{}},)"
       R"({"id":"n5","type":"and","in_count":2,"x":0,"y":0,"w":118,"h":66,"label":"[&] AND","data":{}}] [])"},
      {"wires to nowhere, into missing ports, without or with repeated ids",
       R"({"nodes": [{"id": "n1", "type": "not", "x": 0, "y": 0, "w": 1, "h": 1, "label": "N", "in_count": 1,
            "data": {}}],
           "conns": [{"id": "c1", "src": "n1", "dst": "n9", "dst_p": 0}, {"id": "c2", "dst": "n1", "dst_p": 0},
            {"id": "c3", "src": "n1", "dst": "n1", "dst_p": 1}, {"id": "c4", "src": "n1", "dst": "n1", "dst_p": "0"},
            {"id": "c5", "src": "n1", "dst": "n1", "dst_p": -1},
            {"src": "n1", "dst": "n1", "dst_p": 0, "src_p": "a"}, {"id": "c7", "src": "n1", "dst": "n1", "dst_p": 0},
            {"id": "c7", "src": "n1", "src_p": 0, "dst": "n1", "dst_p": 0}]})",
       R"([{"id":"n1","type":"not","x":0,"y":0,"w":1,"h":1,"label":"N","in_count":1,"data":{}}] )"
       R"([{"id":"c8","src":"n1","src_p":0,"dst":"n1","dst_p":0},{"id":"c7","src":"n1","src_p":0,"dst":"n1","dst_p":0},)"
       R"({"id":"c9","src":"n1","src_p":0,"dst":"n1","dst_p":0}])"},
      {"lists that are no lists", R"({"nodes": "n1", "conns": {"id": "c1"}})", R"([] [])"},
  };
  for (const auto& c : cases) {
    DiagramModel m;
    const auto r = m._restore_diagram(Json::parse(c.record));
    // Damage inside a record still counts as success. The notes tell that something was changed,
    // and ok turns false only when the record is no object, as checked further down.
    EXPECT_TRUE(r.ok) << c.what;
    EXPECT_FALSE(r.notes.empty()) << c.what;
    const Json d = m._diagram_dump();
    EXPECT_EQ(d["nodes"].dump() + " " + d["conns"].dump(), c.dump) << c.what;
    // Ids handed out later never meet a restored one.
    EXPECT_FALSE(m.nodes.contains(m._new_nid())) << c.what;
  }

  // Not a diagram record at all: the model stays as it was.
  DiagramModel m;
  m._restore_diagram(diagram_test::state({node("n3", "result")}));
  for (const char* bad : {"[]", "null", "\"diagram\"", "7"}) {
    const auto r = m._restore_diagram(Json::parse(bad));
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_EQ(m.nodes.size(), 1u) << bad;
    // A refused record must leave the counter alone too, or the next new id could repeat "n3".
    EXPECT_EQ(m._nid, 3) << bad;
  }

  // Counters stay above every numbered id, even past the largest counted one.
  DiagramModel big;
  big._restore_diagram(Json::parse(R"({"nodes": [
      {"id": "n99999999999999999999", "type": "result"}, {"id": "n1000000000000001", "type": "not"}]})"));
  const std::string next = big._new_nid();
  EXPECT_FALSE(big.nodes.contains(next));
  // The 20-digit number is too large for 64 bits and has no influence on the next id, which
  // follows the other node's number instead.
  EXPECT_EQ(next, "n1000000000000002");
}

// Randomly damaged copies of a sound record: restore never throws, and what
// it keeps can be dumped, drawn, laid out, written as an expression and
// compiled without tripping over a record.
TEST(DiagramState, RandomDamageNeverBreaksWhatIsRestored) {
  const Json sound = Json::parse(R"({"version": 1, "nodes": [
      {"id": "n1", "type": "filter", "x": 80, "y": 40, "w": 192, "h": 98, "label": "f1", "in_count": 0,
       "data": {"filter_type": "File Type", "ext": "pdf", "not": false}},
      {"id": "n2", "type": "filter", "x": 80, "y": 145, "w": 192, "h": 98, "label": "f2", "in_count": 0,
       "data": {}},
      {"id": "n3", "type": "not", "x": 330, "y": 145, "w": 118, "h": 56, "label": "[!] NOT", "in_count": 1,
       "data": {}},
      {"id": "n4", "type": "and", "x": 580, "y": 92, "w": 118, "h": 66, "label": "[&] AND", "in_count": 2,
       "data": {}},
      {"id": "n5", "type": "result", "x": 768, "y": 99, "w": 138, "h": 52, "label": "[>] RESULT", "in_count": 1,
       "data": {}}],
    "conns": [{"id": "c1", "src": "n2", "src_p": 0, "dst": "n3", "dst_p": 0},
              {"id": "c2", "src": "n1", "src_p": 0, "dst": "n4", "dst_p": 0},
              {"id": "c3", "src": "n3", "src_p": 0, "dst": "n4", "dst_p": 1},
              {"id": "c4", "src": "n4", "src_p": 0, "dst": "n5", "dst_p": 0}]})");
  // One or more values of each JSON type, so a field can receive the wrong type as well as a wrong
  // value of the right type, such as -7 for a port.
  const Json junk[] = {nullptr, 0, -7, 2.5, "", "n1", true, Json::array(), Json::object(), 1e300};
  // With a fixed seed and plain remainders instead of library distributions, the same 500 records
  // arise on every platform, so a failure can be repeated.
  std::mt19937 rng(11);
  for (int round = 0; round < 500; ++round) {
    Json rec = sound;
    for (int k = 0; k < 4; ++k) {
      Json& list = rec[rng() % 2 ? "nodes" : "conns"];
      if (list.empty()) continue;
      Json& entry = list[rng() % list.size()];
      // About one step in five replaces the whole entry. The others erase or overwrite a single
      // field, and several steps may hit the same entry.
      if (rng() % 5 == 0) {
        entry = junk[rng() % std::size(junk)];
        continue;
      }
      // An earlier step may have turned this entry into junk or erased its last key. It then has
      // no field to pick, and the remainder by its size would divide by zero.
      if (!entry.is_object() || entry.empty()) continue;
      auto it = entry.begin();
      std::advance(it, static_cast<long>(rng() % entry.size()));
      // The key is copied because erasing the field destroys the string that the iterator refers
      // to.
      const std::string key = it.key();
      if (rng() % 2)
        entry.erase(key);
      else
        entry[key] = junk[rng() % std::size(junk)];
    }
    DiagramModel m;
    ASSERT_NO_THROW(m._restore_diagram(rec)) << rec.dump();
    const Json dumped = m._diagram_dump();
    DiagramModel again;
    // One restore must repair everything: its dump goes through a second restore without a single
    // note and comes out unchanged.
    EXPECT_TRUE(again._restore_diagram(dumped).notes.empty()) << rec.dump();
    EXPECT_EQ(text(again._diagram_dump()), text(dumped));
    EXPECT_NO_THROW(diagram::diagram_display_list(m.nodes, m.conns, 1.0,
                                                  diagram::derive_editor_colours(ui::THEMES()[0].colours), "Dark"))
        << rec.dump();
    // Missing wires or inputs are no problem for the expression text, even where the compilation
    // below refuses the same graph.
    const diagram::GraphExpr expr = diagram::graph_expression(m);
    EXPECT_TRUE(expr.problem.empty()) << expr.problem;
    try {
      diagram::_build_graph_func(m);
    } catch (const diagram::CompileError& e) {
      // Refusing an incomplete graph is a proper outcome here. A message about a damaged record is
      // not, since restore should have repaired or dropped it, and an exception of any other type
      // fails the test.
      EXPECT_EQ(std::string(e.what()).find("Damaged"), std::string::npos) << e.what();
    } catch (const filters::LogicSyntaxError&) {
    }
    // Layout gets its own copy of the nodes, so positions it writes do not reach the restored
    // model.
    diagram::NodeMap copy = m.nodes;
    EXPECT_NO_THROW(diagram::_prettify_layout(copy, m.conns));
  }
}

}  // namespace
