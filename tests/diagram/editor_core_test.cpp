// The editor's core without a window: ids and filter labels, adding and
// deleting nodes, the selection, hit tests, palette places and entries, the
// editing history, the zoom and fit arithmetic and the editor's display list.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "diagram/colours.h"
#include "diagram/history.h"
#include "diagram/paint.h"
#include "diagram/palette.h"
#include "diagram/view_math.h"
#include "diagram_fixture.h"
#include "ui/theme.h"

namespace {

using diagram::CanvasItem;
using diagram::DiagramModel;
using diagram::Json;
using diagram_test::node;
using diagram_test::wire;

// The ids come out in the order the model holds its nodes. The tests compare that order too,
// because it is also the stacking order: a later node lies on top.
std::vector<std::string> ids(const DiagramModel& m) {
  std::vector<std::string> out;
  for (const auto& [id, n] : m.nodes) out.push_back(id);
  return out;
}

// Wire ids in stored order, so a comparison also shows that deleting wires leaves the others in
// their places.
std::vector<std::string> wire_ids(const DiagramModel& m) {
  std::vector<std::string> out;
  for (const Json& c : m.conns) out.push_back(c["id"]);
  return out;
}

TEST(EditorModel, IdsAndFilterLabels) {
  DiagramModel m;
  // Asking for an id uses it up even if no node is added. The two taken here are the reason why
  // the first node added below is n3.
  EXPECT_EQ(m._new_nid(), "n1");
  EXPECT_EQ(m._new_nid(), "n2");
  EXPECT_EQ(m._new_cid(), "c1");

  // `next` is the lowest numbered name that no filter has. Gaps are filled: with f1 and f3 present
  // the answer is f2. "f02" is a name of its own and does not stand in the way of f3.
  const struct {
    std::vector<std::pair<std::string, std::string>> nodes;  // type, label
    const char* next;
  } cases[] = {
      {{}, "f1"},
      {{{"filter", "f1"}, {"filter", "f3"}}, "f2"},
      {{{"filter", "size"}, {"filter", "f2"}}, "f1"},  // f1 renamed away
      {{{"and", "f1"}, {"filter", "f2"}}, "f1"},       // a gate's label is not looked at
      {{{"filter", "f1"}, {"filter", "f2"}, {"filter", "f02"}}, "f3"},
  };
  for (const auto& c : cases) {
    DiagramModel k;
    int i = 0;
    for (const auto& [type, label] : c.nodes) {
      const std::string id = "n" + std::to_string(++i);
      // The node helper writes a gate's title over the label it is given, so the label is set
      // again on the stored record. Otherwise the case of a gate labelled "f1" would not be
      // tested.
      k.nodes.put(id, node(id, type, label));
      (*k.nodes.find(id))["label"] = label;
    }
    EXPECT_EQ(k._filter_label(), c.next);
  }

  // New nodes: the kind's size, inputs and title, keys in their order, data copied.
  Json data = {{"filter_type", "Size"}, {"val", 5}};
  // The settings are passed by pointer and changed right after the call. The node must still show
  // 5, which proves that it holds its own copy.
  const std::string f = m._add_node("filter", 10, 20, &data);
  data["val"] = 6;
  const std::string g = m._add_node("and", 1.5, 2);
  const std::string r = m._add_node("result", 0, 0, &data);
  EXPECT_EQ(f, "n3");
  const Json& fn = *m.nodes.find(f);
  // The text is compared because it fixes what a comparison of values could miss: the order of the
  // keys and the positions written as reals (10.0) beside whole-number sizes.
  EXPECT_EQ(fn.dump(), R"({"id":"n3","type":"filter","x":10.0,"y":20.0,"w":192,"h":98,"label":"f1","in_count":0,)"
                       R"("data":{"filter_type":"Size","val":5},"items":[]})");
  EXPECT_EQ((*m.nodes.find(g))["label"], "[&] AND");
  // A gate added without settings gets an empty record rather than null.
  EXPECT_EQ((*m.nodes.find(g))["data"], Json::object());
  EXPECT_EQ((*m.nodes.find(g))["in_count"], 2);
  EXPECT_EQ((*m.nodes.find(r))["h"], 52);
  EXPECT_EQ((*m.nodes.find(r))["data"], data);  // a RESULT node keeps what it is given
  // An unknown kind is refused after its id has been drawn. n3 to n5 exist, the failed call used
  // up n6, and so the next node is n7. A gap in the numbers does no harm.
  EXPECT_THROW(m._add_node("gate", 0, 0), diagram::DiagramError);
  EXPECT_EQ(m._nid, 6);  // the counter moved on all the same
  EXPECT_EQ(m._add_node("not", 0, 0), "n7");
}

class EditModel : public ::testing::Test {
 protected:
  // RESULT n1 <- AND n4 <- (f n2, f n3); NOT n5 <- n3.
  EditModel()
      : m(diagram_test::model({node("n1", "result"), node("n2", "filter", "f1"), node("n3", "filter", "f2"),
                               node("n4", "and"), node("n5", "not")},
                              {wire("c1", "n2", "n4", 0), wire("c2", "n3", "n4", 1), wire("c3", "n4", "n1"),
                               wire("c4", "n3", "n5")})) {}
  // Tests that edit the graph copy this model first, so each table case starts from the same graph
  // and selection.
  DiagramModel m;
};

TEST_F(EditModel, DeleteNodesAndTheSelection) {
  using D = DiagramModel::Deleted;
  DiagramModel k = m;
  // Deleting one node reports three different outcomes, so a refused RESULT can be told from an id
  // that does not exist.
  EXPECT_EQ(k.delete_node("n9"), D::no_such_node);
  EXPECT_EQ(k.delete_node("n1"), D::refused_result);
  k._select("n3");
  // n3 feeds both gates, so c2 and c4 go with it; a wire left behind would name a missing node. It
  // was also the selection, which must not keep a deleted id.
  EXPECT_EQ(k.delete_node("n3"), D::deleted);
  EXPECT_EQ(ids(k), (std::vector<std::string>{"n1", "n2", "n4", "n5"}));
  EXPECT_EQ(wire_ids(k), (std::vector<std::string>{"c1", "c3"}));
  EXPECT_FALSE(k._sel);
  EXPECT_TRUE(k._sel_set.empty());

  // A set decides what is deleted, and an empty set falls back to the primary selection. RESULT
  // survives and stays selected if it was. In the first case the primary n2 is deleted, so no
  // primary is left although n1 remains in the set. The return value tells whether any node went.
  const struct {
    const char* name;
    std::optional<std::string> sel;
    std::set<std::string> sel_set;
    bool changed;
    std::vector<std::string> left, wires;
    std::optional<std::string> sel_after;
    std::set<std::string> set_after;
  } cases[] = {
      {"RESULT and two filters", "n2", {"n1", "n2", "n3"}, true, {"n1", "n4", "n5"}, {"c3"}, std::nullopt, {"n1"}},
      {"no set: the primary one", "n4", {}, true, {"n1", "n2", "n3", "n5"}, {"c4"}, std::nullopt, {}},
      {"no set, RESULT primary", "n1", {}, false, {"n1", "n2", "n3", "n4", "n5"}, {"c1", "c2", "c3", "c4"}, "n1", {}},
      {"only RESULT", "n1", {"n1"}, false, {"n1", "n2", "n3", "n4", "n5"}, {"c1", "c2", "c3", "c4"}, "n1", {"n1"}},
      {"nothing", std::nullopt, {}, false, {"n1", "n2", "n3", "n4", "n5"}, {"c1", "c2", "c3", "c4"}, std::nullopt, {}},
      {"RESULT primary in a set", "n1", {"n1", "n5"}, true, {"n1", "n2", "n3", "n4"}, {"c1", "c2", "c3"}, "n1", {"n1"}},
  };
  for (const auto& c : cases) {
    DiagramModel d = m;
    // The two fields are written directly instead of through _select, which allows combinations
    // such as a primary selection with an empty set.
    d._sel = c.sel;
    d._sel_set = c.sel_set;
    EXPECT_EQ(d.delete_selected_nodes(), c.changed) << c.name;
    EXPECT_EQ(ids(d), c.left) << c.name;
    EXPECT_EQ(wire_ids(d), c.wires) << c.name;
    EXPECT_EQ(d._sel, c.sel_after) << c.name;
    EXPECT_EQ(d._sel_set, c.set_after) << c.name;
  }
}

TEST_F(EditModel, SelectTable) {
  // With `append` a click toggles. Removing n3 from {n2, n3} makes the remaining n2 primary;
  // removing the last member leaves none. Appending nothing keeps the set and takes n3 of {n3, n4}
  // as primary, while selecting nothing without `append` clears both.
  const struct {
    std::set<std::string> before;
    std::optional<std::string> nid;
    bool append;
    std::optional<std::string> sel;
    std::set<std::string> after;
  } cases[] = {
      {{"n2", "n4"}, "n3", false, "n3", {"n3"}},
      {{"n2"}, "n3", true, "n3", {"n2", "n3"}},
      {{"n2", "n3"}, "n3", true, "n2", {"n2"}},
      {{"n2"}, "n2", true, std::nullopt, {}},
      {{"n2", "n3"}, std::nullopt, false, std::nullopt, {}},
      {{"n3", "n4"}, std::nullopt, true, "n3", {"n3", "n4"}},
      {{}, std::nullopt, true, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    DiagramModel d = m;
    d._sel_set = c.before;
    d._select(c.nid, c.append);
    EXPECT_EQ(d._sel, c.sel) << c.nid.value_or("null") << c.append;
    EXPECT_EQ(d._sel_set, c.after) << c.nid.value_or("null") << c.append;
  }
  DiagramModel d = m;
  d._select("n4");
  EXPECT_TRUE(d.is_selected("n4"));
  // Clearing the set leaves _sel in place. Either one is enough to count as selected, so code that
  // deselects has to clear both.
  d._sel_set.clear();
  EXPECT_TRUE(d.is_selected("n4"));  // the primary selection alone
  EXPECT_FALSE(d.is_selected("n2"));
}

TEST_F(EditModel, FilterNodesForTheNamesOfATypedExpression) {
  // A name gets one new node however often it occurs, and names are case-sensitive: F1 is added
  // although f1 exists. Unfinished or empty text adds nothing and raises no error.
  const struct {
    const char* text;
    std::vector<std::string> labels;  // of the new nodes, at x 80, 300, ...
  } cases[] = {
      {"f1 AND f9", {"f9"}},
      {"f9 OR f9 OR f10", {"f9", "f10"}},
      {"  F1  ", {"F1"}},
      {"f1 AND", {}},
      {"", {}},
      {"f1 AND (f2 OR NOT f1)", {}},
  };
  for (const auto& c : cases) {
    DiagramModel d = m;
    const auto added = d.add_missing_filters(c.text);
    // An ASSERT, because the loop below indexes the labels by the number of nodes added.
    ASSERT_EQ(added.size(), c.labels.size()) << c.text;
    for (size_t i = 0; i < added.size(); ++i) {
      const Json& n = *d.nodes.find(added[i]);
      EXPECT_EQ(n["label"], c.labels[i]) << c.text;
      // Places are counted by new nodes, not by names in the text: f9 lies at 80 and f10 at 300,
      // in one row.
      EXPECT_EQ(n["x"], 80.0 + 220.0 * static_cast<double>(i)) << c.text;
      EXPECT_EQ(n["y"], 100.0) << c.text;
      EXPECT_EQ(n["data"], (Json{{"filter_type", "File Type"}, {"ext", "pdf"}, {"not", false}})) << c.text;
    }
  }
  EXPECT_TRUE(m.has_result());
  DiagramModel none;
  EXPECT_FALSE(none.has_result());
}

TEST(EditorModel, HitTests) {
  // a: filter at (0, 0) 192 x 98; b: AND at (150, 50), drawn above a; r: RESULT.
  DiagramModel m = diagram_test::model({node("a", "filter", "f1", Json::object(), 0, 0),
                                        node("b", "and", "", Json::object(), 150, 50),
                                        node("r", "result", "", Json::object(), 400, 0)});
  // All four edges belong to the node: r spans 400 to 538, and 538 hits where 538.01 does not. The
  // point (192, 98) is a's corner but lies inside b, which is on top; (192, 49) is just above b,
  // whose top edge is at 50.
  const struct {
    double x, y;
    std::optional<std::string> node;
  } nodes[] = {
      {0, 0, "a"},     {192, 98, "b"},   {192, 49, "a"},     {-0.01, 10, std::nullopt}, {100, 98.01, std::nullopt},
      {160, 60, "b"},  // the overlap: the node on top
      {538, 52, "r"},  {538.01, 52, std::nullopt},
  };
  for (const auto& c : nodes) EXPECT_EQ(m._hit_node(c.x, c.y), c.node) << c.x << "," << c.y;

  using diagram::PortHit;
  // Inputs divide the left edge evenly: b is 66 high with two inputs, so they lie 22 and 44 below
  // its top, at 72 and 94. The output is at half the height of the right edge, 50 + 33 = 83. A hit
  // reaches 12 units from the port's centre, the limit included.
  const struct {
    double x, y;
    std::optional<PortHit> port;
  } ports[] = {
      {192, 49, PortHit{"a", "out", 0}},
      {192 + 12, 49, PortHit{"a", "out", 0}},  // exactly PR + 4 away
      {192 + 12.01, 49, std::nullopt},
      {150, 72, PortHit{"b", "in", 0}},  // b's first input at 50 + 22
      {150, 94, PortHit{"b", "in", 1}},
      {268, 83, PortHit{"b", "out", 0}},
      {538, 26, std::nullopt},             // RESULT has no output port to hit
      {400, 26, PortHit{"r", "in", 0}},
      {160, 50, std::nullopt},
  };
  for (const auto& c : ports) EXPECT_EQ(m._hit_port(c.x, c.y), c.port) << c.x << "," << c.y;

  // Overlapping ports of two nodes: the node on top wins, even when the other
  // port is nearer.
  DiagramModel o = diagram_test::model({node("A", "not", "", Json::object(), 0, 0),
                                        node("B", "not", "", Json::object(), 125, 0)});
  // A's output at (118, 28), B's input at (125, 28).
  EXPECT_EQ(o._hit_port(119, 28), (PortHit{"B", "in", 0}));
  // Three inputs: the lowest is index 2.
  Json three = node("g", "and");
  // Port places come from the height and the count, so both are set together: 84 with three inputs
  // puts them at 21, 42 and 63.
  three["in_count"] = 3;
  three["h"] = 84;
  DiagramModel t = diagram_test::model({three});
  EXPECT_EQ(t._hit_port(0, 63), (PortHit{"g", "in", 2}));
  // The hit radius is in world units, whatever the zoom shows.
  EXPECT_TRUE(t._hit_port(0, 63 + 12));
  EXPECT_FALSE(t._hit_port(0, 63 + 12.5));
}

TEST(EditorPalette, PlacesAndEntries) {
  // Places run diagonally from 70 left of and above the given point in steps of 28, and start over
  // after six. The sixth lies at 500 - 70 + 5 * 28 = 570, and index 6 is back at 430.
  EXPECT_EQ(diagram::palette_position(500, 300, 0), (std::pair<double, double>{430, 230}));
  EXPECT_EQ(diagram::palette_position(500, 300, 1), (std::pair<double, double>{458, 258}));
  EXPECT_EQ(diagram::palette_position(500, 300, 5), (std::pair<double, double>{570, 370}));
  EXPECT_EQ(diagram::palette_position(500, 300, 6), (std::pair<double, double>{430, 230}));

  // The suggested range starts 30 days before today and ends today. The dates cross the end of a
  // leap February and the turn of a year, where subtracting a month instead of days would give
  // other results.
  const struct {
    filters::CivilDate today;
    const char* start;
    const char* end;
  } dates[] = {
      {{2024, 3, 31}, "2024-03-01", "2024-03-31"},
      {{2024, 3, 30}, "2024-02-29", "2024-03-30"},
      {{2023, 1, 5}, "2022-12-06", "2023-01-05"},
  };
  for (const auto& d : dates) {
    const auto entries = diagram::palette_entries(d.today);
    EXPECT_EQ(entries[1].data, (Json{{"filter_type", "Date Range"}, {"start", d.start}, {"end", d.end}, {"not", false}}));
  }
  const auto entries = diagram::palette_entries({2024, 3, 31});
  // Order matters in this list: entries are picked by index, and the separator takes a place of
  // its own at index 4 between the filters and the gates.
  std::vector<std::string> labels, types;
  for (const auto& e : entries) {
    labels.push_back(e.label);
    types.push_back(e.type);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Size Filter", "Date Range Filter", "File Type Filter", "Regex Filter",
                                              "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500",
                                              "[&]  AND Gate", "[|]  OR Gate", "[!]  NOT Gate"}));
  EXPECT_EQ(types, (std::vector<std::string>{"filter", "filter", "filter", "filter", "sep", "and", "or", "not"}));
  // The starting settings let a new filter pass as much as possible or stay harmless: a minimum of
  // 0 bytes accepts any size, and an empty pattern matches any name.
  EXPECT_EQ(entries[0].data.dump(), R"({"filter_type":"Size","op":"min","val":0,"not":false})");
  EXPECT_EQ(entries[2].data.dump(), R"({"filter_type":"File Type","ext":"pdf","not":false})");
  EXPECT_EQ(entries[3].data.dump(), R"({"filter_type":"Regex","pattern":"","not":false})");
}

// A model with `n` steps recorded after the reset, each adding one node.
TEST(EditorHistory, EightyFiveStepsRedoTailCountersAndSelection) {
  DiagramModel m;
  diagram::DiagramHistory h;
  // Before the first reset there is no state to go to. Both calls have to report false and leave
  // the model alone.
  EXPECT_FALSE(h.undo(m));  // nothing yet
  EXPECT_FALSE(h.redo(m));
  m._add_node("result", 0, 0);
  // The reset records the present state as the first entry, so the first change afterwards can
  // already be undone.
  h._hist_reset(m);
  EXPECT_EQ(h.size(), 1u);
  for (int i = 1; i <= 90; ++i) {
    // The new node is selected before the step is recorded, because the selection is part of the
    // recorded state and is checked after the undos.
    m._select(m._add_node("filter", i, i));
    h._hist_after_change(m);
  }
  // The reset and 90 changes make 91 states; the history holds 85, so the six oldest are dropped.
  // The position is the index of the current state, 84, which leaves 84 steps to undo.
  EXPECT_EQ(h.size(), 85u);
  EXPECT_EQ(h.ptr(), 84u);
  int undos = 0;
  while (h.undo(m)) ++undos;
  EXPECT_EQ(undos, 84);
  // The oldest kept state is the one after the sixth change.
  EXPECT_EQ(m.nodes.size(), 7u);
  // That state holds RESULT n1 and the filters n2 to n7. The id counter and the selection return
  // along with the nodes.
  EXPECT_EQ(m._nid, 7);
  EXPECT_EQ(m._sel, "n7");
  EXPECT_EQ(m._sel_set, std::set<std::string>{"n7"});
  EXPECT_FALSE(h.undo(m));

  // Redo brings a step back with its ids; a new step cuts the redo tail.
  EXPECT_TRUE(h.redo(m));
  EXPECT_TRUE(m.nodes.contains("n8"));
  EXPECT_TRUE(h.undo(m));
  EXPECT_EQ(m._add_node("and", 0, 0), "n8");  // the id comes back with the counter
  h._hist_after_change(m);
  // The history had been undone to its oldest entry, so recording the new gate drops the 84 states
  // ahead of it. The oldest state and the new one remain.
  EXPECT_EQ(h.size(), 2u);
  EXPECT_FALSE(h.redo(m));

  // Applying gives copies: changing the graph leaves the entry as it was, and
  // canvas ids are dropped.
  m.conns.push_back(Json{{"id", "c1"}, {"src", "n7"}, {"src_p", 0}, {"dst", "n8"}, {"dst_p", 0}, {"item", 42}});
  (*m.nodes.find("n8"))["items"] = Json::array({1, 2});
  // The wire was put in by hand without drawing an id, so the counter is moved to match it.
  // Otherwise the next new wire would be called c1 as well.
  m._cid = 1;
  h._hist_after_change(m);
  // These edits are deliberately not recorded. If the entry shared its data with the model, they
  // would show up after it is applied.
  m.conns.clear();
  (*m.nodes.find("n1"))["x"] = 999;
  diagram::DiagramHistory::_hist_apply(h.at(2), m);
  // Applying a second time shows that an entry is not used up by the first.
  diagram::DiagramHistory::_hist_apply(h.at(2), m);
  EXPECT_EQ(m.conns.size(), 1u);
  EXPECT_EQ(m.conns[0]["item"], nullptr);
  EXPECT_EQ((*m.nodes.find("n8"))["items"], Json::array());
  EXPECT_EQ((*m.nodes.find("n1"))["x"], 0.0);
  EXPECT_EQ(m._cid, 1);
  // A step keeps no canvas id: it changes at every drawing.
  EXPECT_EQ(diagram::unpack_record(h.at(2).conns[0])["item"], nullptr);

  // A gesture in progress is abandoned; a rubber band is not.
  m._drag = diagram::NodeDrag{};
  m._wire = diagram::PendingWire{};
  m._pan = diagram::PanStart{};
  m._box_sel = diagram::BoxSelection{};
  // The flags were set on the live model and do not belong to the recorded state. Drag, wire and
  // pan may refer to nodes or places that the applied state no longer has.
  diagram::DiagramHistory::_hist_apply(h.at(0), m);
  EXPECT_FALSE(m._drag || m._wire || m._pan);
  EXPECT_TRUE(m._box_sel);
}

TEST(EditorHistory, UnchangedRecordsAreShared) {
  DiagramModel m;
  for (int i = 0; i < 50; ++i) m._add_node("filter", i, 0);
  diagram::DiagramHistory h;
  h._hist_reset(m);
  (*m.nodes.find("n7"))["x"] = 1000;
  h._hist_after_change(m);
  const auto& a = h.at(0);
  const auto& b = h.at(1);
  size_t shared = 0;
  // The packed records are compared place by place. Of 50 nodes one was moved, so 49 pairs are the
  // same. This keeps 85 states affordable for a large diagram.
  for (size_t i = 0; i < a.nodes.size(); ++i) shared += a.nodes[i].second == b.nodes[i].second;
  EXPECT_EQ(shared, 49u);
  // Index 6 is n7, as ids start at 1. The older entry still has the place it was created at, 6.0,
  // so the newer record did not overwrite it.
  EXPECT_EQ(diagram::unpack_record(b.nodes[6].second)["x"], 1000);
  EXPECT_EQ(diagram::unpack_record(a.nodes[6].second)["x"], 6.0);
  // Packing keeps the keys in their order and integers apart from reals.
  const Json odd = Json::parse(R"({"z": 1, "a": 1.0, "m": [true, null, "\u00e9"], "k": {"y": 2, "b": -0.5}})");
  // The texts are compared, not the values: as numbers 1 and 1.0 are equal, and a changed type
  // would go unnoticed.
  EXPECT_EQ(diagram::unpack_record(diagram::pack_record(odd)).dump(), odd.dump());
}

TEST(EditorHistory, TheFocusRule) {
  // `focus` is the class of the widget with the keyboard focus, or none. Four kinds of text field
  // keep the undo key for themselves; a Spinbox is not among them.
  const struct {
    std::optional<std::string> focus;
    bool allowed;
  } cases[] = {
      {std::nullopt, true}, {"Canvas", true}, {"Toplevel", true}, {"Button", true},  {"Text", false},
      {"Entry", false},     {"TEntry", false}, {"TCombobox", false}, {"Spinbox", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diagram::_focus_allows_diagram_undo(c.focus), c.allowed) << c.focus.value_or("none");
    DiagramModel m;
    m._add_node("result", 0, 0);
    // The focus is supplied through a callback, so the history can ask at the time a key is
    // pressed instead of keeping an old answer.
    diagram::DiagramHistory h([&] { return c.focus; });
    h._hist_reset(m);
    m._add_node("not", 0, 0);
    h._hist_after_change(m);
    using K = diagram::DiagramHistory::Key;
    // Two refusals are told apart: `ignored` means that the focus forbids the key, `nothing` that
    // no step is left. There is one change to undo, so the second press finds none. When the key
    // is ignored, the model keeps both nodes.
    EXPECT_EQ(h.on_undo_key(m), c.allowed ? K::applied : K::ignored);
    EXPECT_EQ(h.on_undo_key(m), c.allowed ? K::nothing : K::ignored);
    EXPECT_EQ(m.nodes.size(), c.allowed ? 1u : 2u);
    EXPECT_EQ(h.on_redo_key(m), c.allowed ? K::applied : K::ignored);
  }
}

TEST(EditorView, ZoomTextsEntryAndWheel) {
  // The label cuts the fraction off, the entry rounds it: 0.797 shows as 79 and 80. For 0.29 the
  // product with 100 falls just below 29 in floating point, so the label says 28. Halves go to the
  // even number: 12.5 and 11.5 both give 12.
  const struct {
    double z;
    const char* label;
    const char* entry;
  } texts[] = {
      {1.12, "112", "112"},     {1 / 1.12, "89", "89"},         {0.7971938775510203, "79", "80"},
      {0.2875, "28", "29"},     {0.29, "28", "29"},             {3.8959759925469806, "389", "390"},
      {4.0, "400", "400"},      {0.125, "12", "12"},            {0.115, "11", "12"},
  };
  for (const auto& t : texts) {
    EXPECT_EQ(diagram::zoom_percent(t.z), t.label) << t.z;
    EXPECT_EQ(diagram::zoom_entry_percent(t.z), t.entry) << t.z;
  }
  // Steps from 1.0: twelve in, then the limit; thirteen out end at 0.25.
  double z = 1.0;
  // 1.12 to the twelfth power is about 3.896, still under the limit of 4; one more step would be
  // about 4.36 and is held at 4. Outwards, twelve steps give about 0.257 and the thirteenth is
  // held at 0.25.
  for (int i = 0; i < 12; ++i) z = diagram::clamp_editor_zoom(z * diagram::kZoomWheelStep);
  EXPECT_DOUBLE_EQ(z, 3.8959759925469806);
  EXPECT_EQ(diagram::clamp_editor_zoom(z * diagram::kZoomWheelStep), 4.0);
  z = 1.0;
  for (int i = 0; i < 13; ++i) z = diagram::clamp_editor_zoom(z / diagram::kZoomWheelStep);
  EXPECT_EQ(z, 0.25);

  // The entry takes a whole percentage with an optional sign and blanks around it. What is
  // readable is clamped, so "0" and "-5" give 0.25. What is not, such as "150%" or "1.5", gives no
  // value, which differs from a zoom of zero.
  const struct {
    const char* text;
    std::optional<double> zoom;
  } entries[] = {
      {"150", 1.5}, {" 150 ", 1.5}, {"+80", 0.8},  {"29", 0.29},   {"1000", 4.0},     {"0", 0.25},
      {"-5", 0.25}, {"150%", {}},   {"1.5", {}},   {"", {}},       {"abc", {}},       {"1 5", {}},
      {"99999999999999999999999999", 4.0},  // beyond 64 bits: the largest, clamped
      {"-99999999999999999999999999", 0.25},
  };
  for (const auto& e : entries) EXPECT_EQ(diagram::editor_zoom_from_entry(e.text), e.zoom) << e.text;

  // A full notch is 120, and the sign is reversed. A smaller movement still scrolls one unit, so
  // 60 gives -1 and -119 gives 1; without that, fine-grained devices would not scroll at all.
  const struct {
    int delta, units;
  } wheel[] = {{120, -1}, {-240, 2}, {60, -1}, {-30, 1}, {0, 0}, {360, -3}, {-119, 1}};
  for (const auto& w : wheel) EXPECT_EQ(diagram::editor_scroll_units(w.delta), w.units) << w.delta;
}

TEST(EditorView, FitExamples) {
  const auto fit = [](std::initializer_list<Json> nodes, double cw, double ch) {
    return diagram::fit_zoom(diagram_test::model(nodes).nodes, cw, ch, diagram::kEditorFit);
  };
  EXPECT_DOUBLE_EQ(*fit({node("f", "filter")}, 800, 600), 1.6331360946745563);
  // A view of 1 by 1 still gives a usable zoom above 1 instead of the lower limit, so so small a
  // size is not taken at its word.
  EXPECT_DOUBLE_EQ(*fit({node("r", "result")}, 1, 1), 1.1342465753424658);
  // The drawing is over 20000 wide; fitting it into 800 would need a zoom near 0.04, so the lower
  // limit applies and part of it stays outside.
  EXPECT_EQ(fit({node("a", "filter", "", Json::object(), 0, 0), node("b", "filter", "", Json::object(), 20000, 0)},
                800, 600),
            0.25);
  // Without nodes there is nothing to fit and no zoom comes back, so callers have to check before
  // using the value.
  EXPECT_EQ(fit({}, 800, 600), std::nullopt);

  // The scroll position of a fit: a drawing that fits the view starts at the
  // region's corner; a wider one has its centre in the middle of the view
  // (not at the region's middle).
  const diagram::CentredView fits = diagram::centre_view(100, 100, 400, 300, diagram::kEditorFitPad, 800, 600);
  EXPECT_EQ(fits.frx, 0.0);
  EXPECT_EQ(fits.fry, 0.0);
  const diagram::CentredView wide = diagram::centre_view(0, 0, 3000, 2000, diagram::kEditorFitPad, 800, 600);
  // The region is the drawing with 80 of padding on each side: 3000 + 160 by 2000 + 160. `frx` and
  // `fry` are fractions of it, so x1 + frx * region_w is the left edge of the view, and half the
  // view's width of 800 further lies its centre.
  const double region_w = 3160, region_h = 2160;
  EXPECT_DOUBLE_EQ(wide.x1 + wide.frx * region_w + 400, 1500);
  EXPECT_DOUBLE_EQ(wide.y1 + wide.fry * region_h + 300, 1000);
}

class EditorPaint : public ::testing::Test {
 protected:
  // One node for each shape of picture: a negated filter, a gate with three inputs, a NOT, a gate
  // with no inputs, and RESULT. Two of the four wires name a node that does not exist, to show how
  // the painter treats damaged wiring.
  EditorPaint() {
    Json three = node("g", "and", "", Json::object(), 300, 0);
    three["in_count"] = 3;
    three["h"] = 84;
    Json none = node("o", "or", "", Json::object(), 300, 200);
    none["in_count"] = 0;
    m = diagram_test::model(
        {node("f", "filter", "f2", Json{{"not", true}, {"filter_type", "File Type"}, {"ext", "pdf"}}, 10, 20), three,
         node("n", "not", "", Json::object(), 200, 200), none, node("r", "result", "", Json::object(), 600, 10)},
        {wire("c1", "f", "g", 2), wire("c2", "g", "r"), wire("c3", "f", "ghost"), wire("c4", "ghost", "r")});
  }
  diagram::EditorPicture paint(double zoom, const ui::Theme& theme = ui::THEMES()[0]) {
    return diagram::editor_display_list(m, zoom, diagram::derive_editor_colours(theme.colours), theme.colours,
                                        theme.name);
  }
  // The result points into `items`, so the caller has to keep that vector alive and unchanged.
  // Drawing order is preserved, which lets the tests name a part of a node by its index.
  static std::vector<const CanvasItem*> tagged(const std::vector<CanvasItem>& items, const std::string& tag) {
    std::vector<const CanvasItem*> out;
    for (const CanvasItem& i : items)
      if (i.has_tag(tag)) out.push_back(&i);
    return out;
  }
  DiagramModel m;
};

TEST_F(EditorPaint, ItemsTagsAndPlaces) {
  const auto p = paint(1.0);
  const auto& items = p.items;
  // Wires to a missing node are skipped; the two drawn ones are noted.
  ASSERT_EQ(p.wires.size(), 2u);
  ASSERT_EQ(p.nodes.size(), 5u);
  // Items are laid down in one run: two wires of three items each, then the nodes one after
  // another. Node f therefore starts at 6 and, with 8 items, node g at 14. The recorded ranges
  // have to stay gapless up to the end of the list.
  EXPECT_EQ(p.nodes[0].first_item, 6u);  // after the two wires
  EXPECT_EQ(p.nodes[0].count, 8u);
  EXPECT_EQ(p.nodes[1].first_item, 14u);
  EXPECT_EQ(p.nodes[4].first_item + p.nodes[4].count, p.items.size());
  // `conn` is the index in the model's wire list, not in the list of drawn wires, so it still
  // leads to the right record when some wires are skipped.
  EXPECT_EQ(p.wires[0].conn, 0u);
  EXPECT_EQ(p.wires[1].conn, 1u);
  EXPECT_EQ(p.wires[1].first_item, 3u);
  EXPECT_EQ(tagged(items, "conn_c3").size(), 0u);
  // Each input adds a port and a sign, so g has 8 + 3 * 2 items. RESULT has no output pair, and
  // NOT has no "+" because it takes one input. "wire" counts the glow and the line of two wires;
  // the hit lines have a tag of their own.
  const struct {
    const char* tag;
    size_t count;
  } counts[] = {{"node_f", 8}, {"node_g", 8 + 6}, {"node_n", 9}, {"node_o", 8}, {"node_r", 7},
                {"conn_c1", 3}, {"wire", 4},      {"wire_hit", 2}, {"addinput_g", 1}, {"addinput_o", 1},
                {"addinput_n", 0}, {"port_out_r", 0}, {"port_in_g_2", 1}, {"port_in_o_0", 0}};
  for (const auto& c : counts) EXPECT_EQ(tagged(items, c.tag).size(), c.count) << c.tag;
  EXPECT_EQ(items.size(), 6u + 8 + 14 + 9 + 8 + 7);

  // The wire: glow, line, hit line through the same points.
  EXPECT_EQ(items[0].tags, (std::vector<std::string>{"conn_c1", "wire"}));
  EXPECT_EQ(items[2].tags, (std::vector<std::string>{"conn_c1", "wire_hit"}));
  EXPECT_EQ(items[0].fill, "#0c3559");
  // The hit line has no colour. It is wider than the visible line and follows the same points, so
  // a click near the wire still finds it.
  EXPECT_EQ(items[2].fill, "");
  EXPECT_TRUE(items[0].round && items[1].round && !items[2].round);
  EXPECT_EQ(items[1].coords, items[2].coords);
  EXPECT_DOUBLE_EQ(items[1].coords[0], 202);  // f's output
  // Index 45 is the y of the 23rd point. The node is 84 high, so its third input lies at 84 * 3 /
  // 4 = 63.
  EXPECT_DOUBLE_EQ(items[1].coords[45], 63);  // g's third input

  // A filter's items come in a fixed order: shadow, body, header, title, label, settings, output
  // port and its sign. The indices here and in the tests below depend on it.
  const auto f = tagged(items, "node_f");
  EXPECT_EQ(f[4]->text, "NOT f2");
  EXPECT_EQ(f[4]->coords, (std::vector<double>{106, 20 + 26 + 14}));
  EXPECT_EQ(f[5]->text, "NOT .pdf");
  EXPECT_EQ(f[5]->coords, (std::vector<double>{106, 20 + 26 + 34}));
  // The settings text wraps 10 units short of the node's width of 192.
  EXPECT_DOUBLE_EQ(f[5]->wrap, 182);
  EXPECT_EQ(f[6]->tags, (std::vector<std::string>{"node_f", "port_out_f"}));
  EXPECT_EQ(f[7]->text, ">");
  EXPECT_EQ(f[7]->coords, (std::vector<double>{202 + 8 + 4, 69}));
  const auto g = tagged(items, "node_g");
  EXPECT_EQ(g[4]->text, "3 inputs");
  EXPECT_EQ(g[5]->text, "+");
  EXPECT_EQ(g[5]->tags, (std::vector<std::string>{"node_g", "addinput_g"}));
  // The "+" sits in the lower right corner, measured from the node's edges: 300 + 118 = 418 and
  // 84. It therefore moves along when a gate grows.
  EXPECT_EQ(g[5]->coords, (std::vector<double>{418 - 14, 84 - 12}));
  EXPECT_EQ(g[9]->text, "<");
  EXPECT_EQ(g[9]->anchor, "e");
  // The output pair comes before the inputs, so index 9 is the sign of the first input. It is
  // anchored at its right end so that the text grows away from the port.
  EXPECT_EQ(g[9]->coords, (std::vector<double>{300 - 8 - 4, 21}));
  EXPECT_EQ(tagged(items, "node_n")[4]->text, "1 input");
  EXPECT_EQ(tagged(items, "node_o")[4]->text, "0 inputs");
  EXPECT_EQ(tagged(items, "node_r")[4]->text, "filter output");

  // The more specific tag decides: the "+" also carries its node's tag but has to be recognised as
  // the button. The id is taken out of the tag, with "port_in_g_1" giving g without its index.
  EXPECT_EQ(diagram::item_target({"node_g", "addinput_g"}).kind, diagram::ItemTarget::Kind::add_input);
  EXPECT_EQ(diagram::item_target({"node_g", "port_in_g_1"}).id, "g");
  EXPECT_EQ(diagram::item_target({"conn_c7", "wire_hit"}).id, "c7");
  EXPECT_EQ(diagram::item_target({"pv"}).kind, diagram::ItemTarget::Kind::none);
}

TEST_F(EditorPaint, SizesFontsAndWidthsByZoom) {
  // Fonts grow far more slowly than the zoom, from 7 to 15 while the zoom grows sixteenfold. The
  // hit width and the scroll margin do scale, 10 and 250 at zoom 1, but stop at 8 and 200, so
  // wires stay easy to hit when zoomed far out.
  const struct {
    double zoom;
    int fs, label_fs, small_fs, border, border_selected, lw, glow, hit, margin;
  } cases[] = {
      {0.25, 7, 8, 7, 1, 1, 1, 5, 8, 200},  {0.5, 7, 8, 7, 1, 1, 1, 5, 8, 200},
      {0.75, 8, 9, 7, 1, 2, 1, 5, 8, 200},  {1.0, 9, 11, 8, 1, 3, 2, 6, 10, 250},
      {2.0, 11, 14, 10, 1, 3, 2, 6, 20, 500}, {4.0, 15, 19, 14, 1, 3, 2, 6, 40, 1000},
  };
  for (const auto& c : cases) {
    const diagram::EditorSizes s = diagram::editor_sizes(c.zoom);
    EXPECT_EQ(s.fs, c.fs) << c.zoom;
    EXPECT_EQ(s.label_fs, c.label_fs) << c.zoom;
    EXPECT_EQ(s.small_fs, c.small_fs) << c.zoom;
    EXPECT_EQ(s.border, c.border) << c.zoom;
    EXPECT_EQ(s.border_selected, c.border_selected) << c.zoom;
    EXPECT_EQ(s.lw, c.lw) << c.zoom;
    EXPECT_EQ(s.glow, c.glow) << c.zoom;
    EXPECT_EQ(s.hit, c.hit) << c.zoom;
    EXPECT_EQ(s.scroll_margin, c.margin) << c.zoom;

    // Selecting g alone gives one picture with both borders: f shows the normal width and g the
    // selected one. At 0.5 and below the two are equal.
    m._select("g");
    const auto items = paint(c.zoom).items;
    const auto f = tagged(items, "node_f");
    EXPECT_EQ(f[3]->font, (diagram::FontSpec{"Segoe UI", c.fs, true})) << c.zoom;
    EXPECT_EQ(f[4]->font, (diagram::FontSpec{"Consolas", c.label_fs, true})) << c.zoom;
    EXPECT_EQ(f[5]->font, (diagram::FontSpec{"Segoe UI", c.small_fs, false})) << c.zoom;
    EXPECT_EQ(f[7]->font, (diagram::FontSpec{"Consolas", c.small_fs, true})) << c.zoom;
    EXPECT_EQ(f[1]->width, c.border) << c.zoom;
    EXPECT_EQ(tagged(items, "node_g")[1]->width, c.border_selected) << c.zoom;
    EXPECT_EQ(tagged(items, "node_g")[5]->font, (diagram::FontSpec{"Segoe UI", c.fs, true})) << c.zoom;
    EXPECT_EQ(items[0].width, c.glow) << c.zoom;
    EXPECT_EQ(items[1].width, c.lw) << c.zoom;
    EXPECT_EQ(items[2].width, c.hit) << c.zoom;
    // Every coordinate scales with the zoom, the port radius too.
    EXPECT_DOUBLE_EQ(f[1]->coords[0], 10 * c.zoom) << c.zoom;
    // Item 6 is the output port, and its coordinates are a bounding box. The width of 16 is twice
    // the port's radius of 8.
    EXPECT_DOUBLE_EQ(f[6]->coords[2] - f[6]->coords[0], 16 * c.zoom) << c.zoom;
    EXPECT_DOUBLE_EQ(f[0]->coords[0], 14 * c.zoom) << c.zoom;  // the shadow, 4 z to the right
  }
}

TEST_F(EditorPaint, ColoursPerThemeAndSelection) {
  for (const ui::Theme& t : ui::THEMES()) {
    const diagram::EditorColours colours = diagram::derive_editor_colours(t.colours);
    m._select(std::nullopt);
    // The set is filled behind _select's back, leaving no primary selection, so the highlight of r
    // can come from the set alone.
    m._sel_set = {"r"};
    const auto items = paint(1.0, t).items;
    // Glow and shadow are looked up by the theme's name, while the other colours are taken or
    // derived from its palette.
    const diagram::ThemeShade shade = diagram::theme_shade(t.name);
    EXPECT_EQ(items[0].fill, shade.glow) << t.name;
    EXPECT_EQ(items[1].fill, colours.WIRE_CLR) << t.name;
    const auto f = tagged(items, "node_f");
    EXPECT_EQ(f[0]->fill, shade.shadow) << t.name;
    EXPECT_EQ(f[0]->outline, "") << t.name;
    EXPECT_EQ(f[1]->fill, t.colours.entry_bg) << t.name;
    EXPECT_EQ(f[1]->outline, t.colours.accent) << t.name;
    EXPECT_EQ(f[2]->fill, t.colours.button_bg) << t.name;
    EXPECT_EQ(f[3]->fill, t.colours.button_fg) << t.name;
    EXPECT_EQ(f[4]->fill, t.colours.fg) << t.name;
    EXPECT_EQ(f[5]->fill, t.colours.tree_fg) << t.name;
    EXPECT_EQ(f[6]->fill, colours.PORT_OUT) << t.name;
    EXPECT_EQ(f[6]->outline, "#fff") << t.name;
    EXPECT_EQ(tagged(items, "node_n")[7]->fill, colours.PORT_IN) << t.name;
    const auto r = tagged(items, "node_r");
    EXPECT_EQ(r[1]->outline, colours.SEL_CLR) << t.name;  // in the set alone
    EXPECT_EQ(r[2]->outline, colours.SEL_CLR) << t.name;
    // This is the selected border at zoom 1, the same 3 as in the size table.
    EXPECT_EQ(r[1]->width, 3) << t.name;
  }
  // A node type without colours, and a filter without settings, cannot be drawn.
  DiagramModel bad = diagram_test::model({node("x", "gate")});
  // The node helper gives an unknown type a size of 100 by 50 and no inputs, so the record is
  // otherwise complete and the type is what makes the drawing fail.
  EXPECT_THROW(diagram::editor_display_list(bad, 1, diagram::editor_colours(), ui::C(), "Dark"), diagram::DiagramError);
}

}  // namespace
