// The editor's mouse, settings and commands without a window: the wire
// rules, drags and their history steps, the rubber band, Shift, the right
// button's click and pan, gate inputs and the context menu's entries, the
// settings records, Apply / Clear All against a fake tab, the help content,
// and the history's rules for unchanged graphs and live edits.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "diagram/commands.h"
#include "diagram/compile.h"
#include "diagram/expr_text.h"
#include "diagram/history.h"
#include "diagram/interaction.h"
#include "diagram/rate_limit.h"
#include "diagram/settings.h"
#include "diagram_fixture.h"
#include "filters/dates.h"

namespace {

using diagram::DiagramModel;
using diagram::Json;
using diagram_test::node;
using diagram_test::wire;
using Point = std::pair<double, double>;

// Two filters, an AND gate, an OR gate and RESULT, apart from each other.
DiagramModel board() {
  // The tests below depend on these coordinates and on the empty canvas between the nodes. Moving
  // a node here can turn a press meant for empty canvas into a press on a node.
  return diagram_test::model({node("n1", "filter", "f1", Json::object(), 0, 0),
                              node("n2", "filter", "f2", Json::object(), 0, 300),
                              node("n3", "and", "", Json::object(), 400, 100),
                              node("n4", "or", "", Json::object(), 400, 400),
                              node("n5", "result", "", Json::object(), 800, 100)});
}

// The id must exist, as the lookup is dereferenced unchecked; the same holds for the two helpers
// below.
Point out_of(const DiagramModel& m, const std::string& id) { return diagram::_out_pos(*m.nodes.find(id)); }
// k counts from 0. A port's place depends on how many inputs the node draws, so the position has
// to be taken anew after inputs are added or removed.
Point in_of(const DiagramModel& m, const std::string& id, int k) {
  const Json& n = *m.nodes.find(id);
  return diagram::_in_pos(n, k, diagram::drawn_inputs(n));
}
// 40 right and 40 down from the corner falls inside the node and clear of its ports, so a press
// there starts a drag and not a wire.
Point body_of(const DiagramModel& m, const std::string& id) {
  const Json& n = *m.nodes.find(id);
  return {n["x"].get<double>() + 40, n["y"].get<double>() + 40};
}

// The editor's way with one gesture: press, motions, release, and one
// history step when the release changed the graph.
struct Gesture {
  // All points are canvas coordinates. With moves left empty the gesture is a plain click, which
  // the release treats differently from a drag.
  Point press;
  std::vector<Point> moves;
  Point release;
  bool shift = false;
};
// The release point goes only to left_release, with no motion added for it, so a test can let the
// last motion and the release differ. The history is told only when the release reports a change.
diagram::LeftRelease run(DiagramModel& m, diagram::DiagramHistory& h, const Gesture& g) {
  diagram::left_press(m, g.press.first, g.press.second, g.shift);
  for (const Point& p : g.moves) diagram::left_motion(m, p.first, p.second);
  const diagram::LeftRelease r = diagram::left_release(m, g.release.first, g.release.second);
  if (r.changed) h._hist_after_change(m);
  return r;
}

// Ids, source ports and canvas items are left out, so a comparison covers which wires exist and in
// what order; the wire test checks the other keys itself.
std::vector<std::string> wires_of(const DiagramModel& m) {
  std::vector<std::string> out;
  for (const Json& c : m.conns)
    out.push_back(c["src"].get<std::string>() + ">" + c["dst"].get<std::string>() + ":" + c["dst_p"].dump());
  return out;
}

TEST(EditorMouse, TheWireRules) {
  const DiagramModel b = board();
  // Each row drags from one point to the other over the wires in before and lists those in after.
  // A refused wire leaves the list as it was: a fed input keeps its old wire instead of being
  // rewired, whichever end the drag starts from.
  const struct {
    const char* what;
    std::vector<Json> before;
    Point from, to;
    std::vector<std::string> after;
  } cases[] = {
      {"out to in", {}, out_of(b, "n1"), in_of(b, "n3", 1), {"n1>n3:1"}},
      {"in to out is stored out to in", {}, in_of(b, "n3", 1), out_of(b, "n2"), {"n2>n3:1"}},
      {"RESULT's input from a gate's output", {}, in_of(b, "n5", 0), out_of(b, "n3"), {"n3>n5:0"}},
      {"a node to itself", {}, out_of(b, "n3"), in_of(b, "n3", 0), {}},
      {"two outputs", {}, out_of(b, "n1"), out_of(b, "n2"), {}},
      {"two inputs", {}, in_of(b, "n3", 0), in_of(b, "n5", 0), {}},
      {"away from every port", {}, out_of(b, "n1"), {200, 250}, {}},
      {"an input fed already", {wire("c1", "n1", "n3", 0)}, out_of(b, "n2"), in_of(b, "n3", 0), {"n1>n3:0"}},
      {"the same wire twice", {wire("c1", "n1", "n3", 0)}, out_of(b, "n1"), in_of(b, "n3", 0), {"n1>n3:0"}},
      {"from an input fed already", {wire("c1", "n1", "n3", 0)}, in_of(b, "n3", 0), out_of(b, "n2"), {"n1>n3:0"}},
      {"a cycle is allowed", {wire("c1", "n3", "n4", 0)}, out_of(b, "n4"), in_of(b, "n3", 0),
       {"n3>n4:0", "n4>n3:0"}},
  };
  for (const auto& c : cases) {
    // Every row gets a fresh board. The port positions taken from b stay valid because both boards
    // have the same layout.
    DiagramModel m = board();
    for (const Json& w : c.before) m.conns.push_back(w);
    // _cid is the number of the last wire id given out. With one wire present it must be 1, so
    // that the next wire becomes c2 and not a second c1.
    m._cid = static_cast<long long>(c.before.size());
    diagram::DiagramHistory h;
    // The reset leaves one step in the history, hence size 1 when nothing was made and 2 when a
    // wire was.
    h._hist_reset(m);
    const auto r = run(m, h, {c.from, {{150, 150}}, c.to});
    EXPECT_EQ(wires_of(m), c.after) << c.what;
    // In this table a gesture either adds one wire or does nothing, so a longer list means that a
    // wire was made.
    const bool made = c.after.size() > c.before.size();
    EXPECT_EQ(r.changed, made) << c.what;
    EXPECT_EQ(h.size(), made ? 2u : 1u) << c.what;
    EXPECT_FALSE(m._wire) << c.what;
    if (made) {
      std::vector<std::string> keys;
      // The key order is pinned along with the keys, and matches the wires built from a typed
      // expression.
      for (const auto& [k, v] : m.conns.back().items()) keys.push_back(k);
      EXPECT_EQ(keys, (std::vector<std::string>{"id", "src", "src_p", "dst", "dst_p", "item"})) << c.what;
      EXPECT_EQ(m.conns.back()["id"], "c" + std::to_string(c.before.size() + 1)) << c.what;
      EXPECT_EQ(m.conns.back()["src_p"], 0) << c.what;
    }
  }
  // RESULT has no output port: a press where it would be drags RESULT.
  {
    DiagramModel m = board();
    const Json& r = *m.nodes.find("n5");
    // RW is RESULT's width, so this point lies on its right edge, where another node would have
    // its output.
    EXPECT_EQ(diagram::left_press(m, r["x"].get<double>() + diagram::RW, r["y"].get<double>() + 26, false).kind,
              diagram::LeftPress::Kind::drag);
    EXPECT_FALSE(m._wire);
  }
  // A port press selects the port's node; the motion shows the temporary
  // wire and a ring over a port it may end at, also one fed already.
  DiagramModel m = board();
  m.conns.push_back(wire("c1", "n1", "n3", 0));
  // n2's output is pressed while n3's first input is already fed by c1, which sets up a wire that
  // a release there would refuse.
  diagram::left_press(m, out_of(m, "n2").first, out_of(m, "n2").second, false);
  EXPECT_EQ(m._sel, "n2");
  ASSERT_TRUE(m._wire);
  EXPECT_EQ(m._wire->src_type, "out");
  // Three pixels off on both axes still counts as the port, and the ring snaps to the port's exact
  // centre instead of the pointer.
  auto motion = diagram::left_motion(m, in_of(m, "n3", 0).first + 3, in_of(m, "n3", 0).second - 3);
  EXPECT_EQ(motion.kind, diagram::LeftMotion::Kind::wire);
  EXPECT_EQ(motion.ring, in_of(m, "n3", 0));
  // The curve is a flat list of coordinates, 23 points of x and y, beginning at the pressed
  // output.
  EXPECT_EQ(motion.curve.size(), 46u);
  EXPECT_EQ(motion.curve[0], out_of(m, "n2").first);
  motion = diagram::left_motion(m, out_of(m, "n1").first, out_of(m, "n1").second);  // output to output
  EXPECT_FALSE(motion.ring);
}

TEST(EditorMouse, DragsRecordOneStepAndNoneWhenBackAtTheStart) {
  DiagramModel m = board();
  diagram::DiagramHistory h;
  h._hist_reset(m);
  // n1 is at (0,0), so the press is at (40,40). The offsets of the motions are 5, 10 and 30 in x,
  // and the node ends at 30, not at their sum of 45, because each motion is measured from the
  // press.
  const Point a = body_of(m, "n1");
  // Moved: positions from the press positions, one step for the whole drag.
  auto r = run(m, h, {a, {{a.first + 5, a.second}, {a.first + 10, a.second + 7}, {a.first + 30, a.second + 20}},
                      {a.first + 30, a.second + 20}});
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(m.nodes.find("n1")->at("x"), 30.0);
  EXPECT_EQ(m.nodes.find("n1")->at("y"), 20.0);
  EXPECT_FALSE(m._drag);
  // Away and back to the start: no step.
  const Point b = body_of(m, "n1");
  // What counts is where the node ends compared with where it was at the press, not whether it
  // moved in between.
  r = run(m, h, {b, {{b.first + 50, b.second + 50}, b}, b});
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(h.size(), 2u);
  // A press without motion: no step, the node selected.
  r = run(m, h, {body_of(m, "n4"), {}, body_of(m, "n4")});
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(m._sel, "n4");
  // Motion and release without a gesture change nothing.
  EXPECT_EQ(diagram::left_motion(m, 0, 0).kind, diagram::LeftMotion::Kind::none);
  // Neither call may assume that a press came before; with no gesture open, both report none.
  EXPECT_EQ(diagram::left_release(m, 0, 0).kind, diagram::LeftRelease::Kind::none);
  // A dragged node deleted meanwhile (an undo) is skipped.
  diagram::left_press(m, body_of(m, "n2").first, body_of(m, "n2").second, false);
  // The drag still holds n2's id while the node is gone, so both motion and release have to look
  // the node up again and tolerate its absence.
  m.nodes.erase("n2");
  EXPECT_TRUE(diagram::left_motion(m, 0, 0).moved.empty());
  EXPECT_FALSE(diagram::left_release(m, 0, 0).changed);
}

// Fault 1: one decision per press; Shift toggles once; a press on a member of
// a multi-selection keeps the selection for the drag and narrows it only at a
// release without motion.
TEST(EditorMouse, ShiftAndMultiSelectionClicks) {
  using Sel = std::set<std::string>;
  // at_press is the selection right after the press and after the one following the release. They
  // differ where the decision waits: a click on a member narrows or toggles only at the release.
  // The dragged list counts only in rows with moved set.
  const struct {
    const char* what;
    Sel before;
    const char* pressed;
    bool shift, moved;
    Sel at_press, after;
    std::vector<std::string> dragged;
  } cases[] = {
      {"plain press on a node outside", {"n1"}, "n2", false, false, {"n2"}, {"n2"}, {"n2"}},
      {"Shift press on a node outside: in, and stays in", {"n1"}, "n2", true, false, {"n1", "n2"}, {"n1", "n2"}, {}},
      {"Shift press and drag on a node outside", {"n1"}, "n2", true, true, {"n1", "n2"}, {"n1", "n2"}, {"n1", "n2"}},
      {"Shift click on a member: out", {"n1", "n2"}, "n2", true, false, {"n1", "n2"}, {"n1"}, {}},
      {"Shift drag of a member: all move, all stay", {"n1", "n2"}, "n2", true, true, {"n1", "n2"}, {"n1", "n2"},
       {"n1", "n2"}},
      {"click on a member: it alone", {"n1", "n2", "n3"}, "n2", false, false, {"n1", "n2", "n3"}, {"n2"}, {}},
      {"drag of a member: all move, all stay", {"n1", "n2", "n3"}, "n2", false, true, {"n1", "n2", "n3"},
       {"n1", "n2", "n3"}, {"n1", "n2", "n3"}},
      {"Shift click on the only member: none", {"n2"}, "n2", true, false, {"n2"}, {}, {}},
  };
  for (const auto& c : cases) {
    DiagramModel m = board();
    // Selecting additively builds the starting set one node at a time; a plain select would keep
    // only the last.
    for (const std::string& id : c.before) m._select(id, true);
    // A copy of the whole model taken before the press gives the positions that each node is
    // compared with afterwards.
    const DiagramModel start = m;
    const Point p = body_of(m, c.pressed);
    const auto press = diagram::left_press(m, p.first, p.second, c.shift);
    EXPECT_EQ(press.kind, diagram::LeftPress::Kind::drag) << c.what;
    EXPECT_EQ(m._sel_set, c.at_press) << c.what;
    // Without this motion the release is a click, and that is what separates narrowing the
    // selection from keeping it.
    if (c.moved) diagram::left_motion(m, p.first + 11, p.second + 13);
    const auto r = diagram::left_release(m, p.first + (c.moved ? 11 : 0), p.second + (c.moved ? 13 : 0));
    EXPECT_EQ(m._sel_set, c.after) << c.what;
    // The primary selection exists exactly when the set is not empty, and it must be a member of
    // the set. Toggling out the primary node therefore has to choose another or clear it.
    EXPECT_EQ(m._sel.has_value(), !c.after.empty()) << c.what;
    if (m._sel) EXPECT_TRUE(c.after.contains(*m._sel)) << c.what;
    EXPECT_EQ(r.changed, c.moved) << c.what;
    for (const auto& [id, n] : m.nodes) {
      // Comparing x alone is enough, since the one motion shifts every dragged node by 11.
      const bool moved = n["x"] != start.nodes.find(id)->at("x");
      EXPECT_EQ(moved, std::find(c.dragged.begin(), c.dragged.end(), id) != c.dragged.end() && c.moved)
          << c.what << " " << id;
    }
  }
  // A port press with Shift toggles its node once.
  DiagramModel m = board();
  m._select("n1");
  // The press has already added n2, so the release, which is far from any port and makes no wire,
  // must not toggle it out again.
  diagram::left_press(m, out_of(m, "n2").first, out_of(m, "n2").second, true);
  EXPECT_EQ(m._sel_set, (Sel{"n1", "n2"}));
  diagram::left_release(m, 1000, 1000);
  EXPECT_EQ(m._sel_set, (Sel{"n1", "n2"}));
  // A press on the part of a node outside its rectangle (its shadow) is a
  // press on that node, not the start of a band.
  const Json& n3 = *m.nodes.find("n3");
  // The point is 2 pixels past the gate's right edge, outside its rectangle. The last argument
  // names the node whose drawing is under the pointer, and that takes precedence over a band.
  const auto shadow = diagram::left_press(m, n3["x"].get<double>() + diagram::GW + 2, n3["y"].get<double>() + 5,
                                          false, std::string("n3"));
  EXPECT_EQ(shadow.kind, diagram::LeftPress::Kind::drag);
  EXPECT_EQ(m._sel_set, Sel{"n3"});
}

TEST(EditorMouse, RubberBandInEveryDirection) {
  // n1 (0,0)-(192,98), n2 (0,300)-(192,398), n3 (400,100)-(518,166).
  const struct {
    const char* what;
    Point from, to;
    std::vector<std::string> hits;
  } cases[] = {
      {"down right", {-10, -10}, {200, 310}, {"n1", "n2"}},
      {"up left", {200, 310}, {-10, -10}, {"n1", "n2"}},
      {"down left", {200, -10}, {-10, 310}, {"n1", "n2"}},
      {"up right", {-10, 310}, {200, -10}, {"n1", "n2"}},
      {"crossing a node's side", {300, 60}, {150, 80}, {"n1"}},
      {"across two nodes", {450, 80}, {150, 120}, {"n1", "n3"}},
      {"touching an edge", {250, 250}, {192, 98}, {"n1"}},
      {"a point on a border", {400, 166}, {400, 166}, {"n3"}},
      {"nothing", {250, 200}, {300, 250}, {}},
  };
  for (const auto& c : cases) {
    DiagramModel m = board();
    // The hit test is checked directly first, so a failure here points at the geometry and one
    // further down at the gesture.
    EXPECT_EQ(diagram::band_hits(m.nodes, c.from.first, c.from.second, c.to.first, c.to.second), c.hits) << c.what;
    // A press that lands on a node would start a drag, so such a row ends with the check of
    // band_hits.
    if (m._hit_node(c.from.first, c.from.second)) continue;  // a press there is no band
    // Selecting n5 first makes the selection change in every row, also the one that hits nothing,
    // and shows that a plain band replaces the old selection.
    m._select("n5");
    diagram::DiagramHistory h;
    h._hist_reset(m);
    // The last motion does not count: the band ends where the button is let go.
    const auto r = run(m, h, {c.from, {{5000, 5000}}, c.to});
    EXPECT_EQ(r.kind, diagram::LeftRelease::Kind::band) << c.what;
    EXPECT_TRUE(r.selection_changed) << c.what;
    EXPECT_EQ(m._sel_set, std::set<std::string>(c.hits.begin(), c.hits.end())) << c.what;
    // A changed selection is not a changed graph, so no step is recorded.
    EXPECT_EQ(h.size(), 1u) << c.what;
    EXPECT_FALSE(m._box_sel) << c.what;
  }
  // With Shift the band adds to the selection; a plain click on empty canvas
  // empties it.
  DiagramModel m = board();
  m._select("n5");
  diagram::left_press(m, -10, -10, true);
  EXPECT_EQ(m._sel_set, std::set<std::string>{"n5"});  // not touched at the press
  ASSERT_TRUE(m._box_sel);
  // The band covers (-10,-10) to (200,200). That takes n1 but not n2, which starts at y 300, and
  // n5 stays because Shift was down at the press.
  diagram::left_release(m, 200, 200);
  EXPECT_EQ(m._sel_set, (std::set<std::string>{"n1", "n5"}));
  // Press and release on one empty spot form a band of no size that hits nothing, which is how a
  // plain click clears the selection.
  diagram::left_press(m, 250, 220, false);
  diagram::left_release(m, 250, 220);
  EXPECT_TRUE(m._sel_set.empty());
  EXPECT_FALSE(m._sel);
}

// Fault 2: a right press that pans leaves the wire under it; a click
// (released within 6 pixels on both axes) deletes it.
TEST(EditorMouse, RightButtonClickOrPan) {
  // The axes are judged separately: (5,5) is a click although it is about 7 pixels away in a
  // straight line, while 6 on one axis alone is already a pan.
  const struct {
    int dx, dy;
    bool click;
  } cases[] = {{0, 0, true}, {5, 5, true}, {-5, 5, true}, {6, 0, false}, {0, -6, false}, {100, 100, false}};
  for (const auto& c : cases) {
    DiagramModel m = board();
    // The wire under the pointer is remembered at the press. The release hands it back only for a
    // click, so a pan can never lead to a deletion.
    diagram::right_press(m, 50, 60, std::string("c1"));
    ASSERT_TRUE(m._pan);
    const auto r = diagram::right_release(m, 50 + c.dx, 60 + c.dy);
    EXPECT_EQ(r.click, c.click) << c.dx << "," << c.dy;
    EXPECT_EQ(r.wire.has_value(), c.click) << c.dx << "," << c.dy;
    EXPECT_FALSE(m._pan);
  }
  // A release after the pan was dropped (an undo) is no click.
  DiagramModel m = board();
  // With no pan open there is no press to measure from, so the release must not be taken for a
  // click at distance 0.
  EXPECT_FALSE(diagram::right_release(m, 0, 0).click);
}

TEST(EditorMouse, GateInputsWiresAndTheContextMenu) {
  DiagramModel m = board();
  m.conns = {wire("c1", "n1", "n3", 0), wire("c2", "n2", "n3", 1)};
  // The AND gate starts with two inputs, so five more make seven. Its height grows by 18 for each,
  // 5 * 18 = 90.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(diagram::add_input_port(m, "n3"));
  EXPECT_EQ(m.nodes.find("n3")->at("in_count"), 7);
  EXPECT_EQ(m.nodes.find("n3")->at("h"), diagram::GH + 90.0);
  // Port 6 is the last of the seven, counted from 0. Removing that port must take this wire along,
  // or the wire would point at a port that no longer exists.
  m.conns.push_back(wire("c3", "n4", "n3", 6));
  EXPECT_TRUE(diagram::remove_input_port(m, "n3"));
  EXPECT_EQ(wires_of(m), (std::vector<std::string>{"n1>n3:0", "n2>n3:1"}));
  EXPECT_EQ(m.nodes.find("n3")->at("in_count"), 6);
  // The loop ends only because the call refuses to go below two inputs and returns false.
  while (diagram::remove_input_port(m, "n3")) {
  }
  EXPECT_EQ(m.nodes.find("n3")->at("in_count"), 2);
  EXPECT_EQ(m.nodes.find("n3")->at("h"), static_cast<double>(diagram::GH));
  // A node with a fixed number of inputs and an id that is not in the diagram are both refused by
  // returning false.
  EXPECT_FALSE(diagram::remove_input_port(m, "n5"));  // RESULT: one input
  EXPECT_FALSE(diagram::add_input_port(m, "n404"));
  // Fault 6: deleting a wire that is not there changes nothing.
  EXPECT_FALSE(diagram::delete_conn(m, "c9"));
  EXPECT_TRUE(diagram::delete_conn(m, "c1"));
  EXPECT_EQ(wires_of(m), (std::vector<std::string>{"n2>n3:1"}));

  // Only the labels are compared, in menu order.
  const auto labels = [](const Json& n) {
    std::vector<std::string> out;
    for (const auto& e : diagram::context_entries(n)) out.push_back(e.label);
    return out;
  };
  // The entry that removes an input appears only while there are more than two, so a gate with
  // three is needed to see it.
  Json three = node("n9", "or");
  three["in_count"] = 3;
  EXPECT_EQ(labels(node("n1", "filter", "big files")), std::vector<std::string>{"Delete  [big files]"});
  EXPECT_EQ(labels(node("n6", "not")), std::vector<std::string>{"Delete  [[!] NOT]"});
  EXPECT_EQ(labels(node("n7", "result")), std::vector<std::string>{"Delete  [[>] RESULT]"});
  EXPECT_EQ(labels(node("n8", "and")), (std::vector<std::string>{"Delete  [[&] AND]", "+ Add input port"}));
  EXPECT_EQ(labels(three), (std::vector<std::string>{"Delete  [[|] OR]", "+ Add input port", "- Remove last input"}));
}

TEST(EditorMouse, GestureSizesByZoom) {
  // Sizes grow with the zoom, with fractions cut, but have a floor. A radius of 10 becomes 40 at
  // zoom 4 and 15 at 1.5, yet stays at 8 at 0.25, where plain scaling would give 2.5. The ring
  // width at 1.5 is 4 and not 4.5.
  const struct {
    double z;
    int band, wire, ring, radius;
  } cases[] = {{1.0, 1, 2, 3, 10}, {4.0, 6, 8, 12, 40}, {0.25, 1, 1, 2, 8}, {1.5, 2, 3, 4, 15}};
  for (const auto& c : cases) {
    const auto s = diagram::gesture_sizes(c.z);
    EXPECT_EQ(s.band_width, c.band) << c.z;
    EXPECT_EQ(s.wire_width, c.wire) << c.z;
    EXPECT_EQ(s.ring_width, c.ring) << c.z;
    EXPECT_EQ(s.ring_radius, c.radius) << c.z;
  }
}

// Fault 7 among them: a value beyond 64 bits stores nothing.
TEST(EditorSettings, SizeValuesParseTable) {
  constexpr long long kMax = std::numeric_limits<long long>::max(), kMin = std::numeric_limits<long long>::min();
  // An optional sign and ASCII digits form a value, with blanks allowed around them but not
  // inside. Other digits, such as the Arabic-Indic pair, are refused. The 64-bit limits themselves
  // still parse, while one step beyond either gives no value instead of a wrapped or clamped one.
  const struct {
    const char* text;
    std::optional<long long> value;
  } cases[] = {
      {"42", 42},
      {"  42 \t", 42},
      {"-5", -5},
      {"+5", 5},
      {"0", 0},
      {"007", 7},
      {"4 2", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      {"\u0661\u0662", std::nullopt},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(diagram::parse_size_value(c.text), c.value) << c.text;

  // The operator and the value go in together, only with a whole number.
  Json d = {{"filter_type", "Size"}, {"op", "max"}, {"val", 2048}};
  EXPECT_EQ(diagram::size_fields(d).op, "max");
  EXPECT_EQ(diagram::size_fields(d).val, "2048");
  // A refused value must leave the operator alone too: storing min first and then failing on 12abc
  // would pair the new operator with the old 2048.
  EXPECT_FALSE(diagram::store_size(d, "min", "12abc"));
  EXPECT_FALSE(diagram::store_size(d, "min", "99999999999999999999"));
  EXPECT_EQ(d, (Json{{"filter_type", "Size"}, {"op", "max"}, {"val", 2048}}));
  // The text is parsed before it is stored, so the record holds the number 10 and not the typed
  // string with its blanks.
  EXPECT_TRUE(diagram::store_size(d, "min", " 10 "));
  EXPECT_EQ(d["op"], "min");
  EXPECT_EQ(d["val"], 10);
  // An empty record shows these defaults; reading the fields takes the record as it is and does
  // not fill them in.
  EXPECT_EQ(diagram::size_fields(Json::object()).op, "min");
  EXPECT_EQ(diagram::size_fields(Json::object()).val, "0");
}

TEST(EditorSettings, TypesDatesExtensionsPatternsAndNames) {
  using E = diagram::SettingsEditor;
  // The type only picks which panel is shown. An unknown type falls back to the file type panel
  // while its own name is still displayed, so opening such a node does not rewrite it.
  EXPECT_EQ(diagram::settings_editor_for("Size"), E::size);
  EXPECT_EQ(diagram::settings_editor_for("Date Range"), E::date_range);
  EXPECT_EQ(diagram::settings_editor_for("Regex"), E::regex);
  EXPECT_EQ(diagram::settings_editor_for("File Type"), E::file_type);
  EXPECT_EQ(diagram::settings_editor_for("Colour"), E::file_type);  // kept in the record as it is
  EXPECT_EQ(diagram::shown_filter_type(Json::object()), "File Type");
  EXPECT_EQ(diagram::shown_filter_type(Json{{"filter_type", "Colour"}}), "Colour");

  // Keys of another type stay when the type changes.
  Json d = {{"filter_type", "Size"}, {"op", "min"}, {"val", 5}};
  // Changing the type replaces filter_type alone. Settings of the former type stay, so they are
  // there again if the user switches back.
  diagram::store_filter_type(d, "Regex");
  // Blanks are part of a pattern, so unlike a name or a size it is stored exactly as typed.
  diagram::store_pattern(d, " ^IMG ");
  EXPECT_EQ(d, (Json{{"filter_type", "Regex"}, {"op", "min"}, {"val", 5}, {"pattern", " ^IMG "}}));
  EXPECT_EQ(diagram::pattern_field(Json::object()), "");

  // Today is passed in, which keeps the default dates independent of the day the test runs.
  const filters::CivilDate today{2024, 3, 5};
  EXPECT_EQ(diagram::date_fields(Json::object(), today).start, "2024-03-05");
  EXPECT_EQ(diagram::date_fields(Json::object(), today).end, "2024-03-05");
  EXPECT_EQ(diagram::date_fields(Json{{"start", "2000-01-01"}}, today).start, "2000-01-01");

  // choice is the listed entry and custom the text beside it. An extension such as mp3 fills both,
  // jpg leaves the text empty, and a stored custom is the choice itself and not an extension to
  // show.
  const struct {
    Json data;
    const char* choice;
    const char* custom;
  } exts[] = {
      {Json::object(), "pdf", ""},
      {Json{{"ext", "jpg"}}, "jpg", ""},
      {Json{{"ext", "mp3"}}, "mp3", "mp3"},
      {Json{{"ext", "custom"}}, "custom", ""},
  };
  for (const auto& e : exts) {
    EXPECT_EQ(diagram::ext_fields(e.data).choice, e.choice) << e.data;
    EXPECT_EQ(diagram::ext_fields(e.data).custom, e.custom) << e.data;
  }
  Json f = Json::object();
  // All leading dots are dropped but inner ones stay, so ..tar.gz becomes tar.gz. The typed text
  // matters only when the choice is custom.
  diagram::store_ext(f, "custom", "..tar.gz");
  EXPECT_EQ(f["ext"], "tar.gz");
  diagram::store_ext(f, "custom", "");
  EXPECT_EQ(f["ext"], "");
  diagram::store_ext(f, "png", "ignored");
  EXPECT_EQ(f["ext"], "png");

  // NOT: absent is false; each toggle stores a boolean.
  Json n = Json::object();
  // The call returns the new state. After two toggles the key remains with false instead of being
  // removed, so the record differs from one never touched.
  EXPECT_TRUE(diagram::toggle_not(n));
  EXPECT_FALSE(diagram::toggle_not(n));
  EXPECT_EQ(n, (Json{{"not", false}}));

  // Outer blanks are trimmed and the inner one stays, although a name with a blank will not
  // compile. Blank text gives no label at all, which a caller can tell from a valid one.
  EXPECT_EQ(diagram::typed_label("  big files \t"), "big files");
  EXPECT_EQ(diagram::typed_label(" \n "), std::nullopt);
}

// Fault 5: the panel's note on a name, in the compilation's words.
TEST(EditorSettings, NameProblems) {
  // Both holders of a shared name are flagged, not just the second. Keywords are refused in any
  // case, hence Not. A gate and an unknown id have no name to check and give an empty note.
  const DiagramModel m = diagram_test::model({node("n1", "filter", "f1"), node("n2", "filter", "f1"),
                                              node("n3", "filter", "big files"), node("n4", "filter", "Not"),
                                              node("n5", "filter", "ok_1"), node("n6", "and")});
  const struct {
    const char* id;
    const char* problem;
  } cases[] = {{"n1", "Duplicate filter name: f1"}, {"n2", "Duplicate filter name: f1"},
               {"n3", "Invalid filter name: big files"}, {"n4", "Invalid filter name: Not"},
               {"n5", ""}, {"n6", ""}, {"n404", ""}};
  for (const auto& c : cases) EXPECT_EQ(diagram::label_problem(m, c.id), c.problem) << c.id;
}

// The filters tab as the commands see it.
struct FakeTab : diagram::EditorTab {
  void set_editor_filter(filters::FilterPredicate p, const std::string& expr, const diagram::DiagramState& s) override {
    // Throwing before any member is touched is what lets the tests check that a refused Apply
    // leaves the former filter in place.
    if (!refuse.empty()) throw std::runtime_error(refuse);
    predicate = std::move(p);
    text = expr;
    state = s;
    ++installs;
  }
  void clear_editor_filter() override {
    predicate = {};
    text.clear();
    state = nullptr;
    ++clears;
  }
  filters::FilterPredicate predicate;
  // A recognisable starting text, here and in state, makes an untouched tab distinguishable from a
  // cleared one.
  std::string text = "previous";
  Json state = "previous";
  int installs = 0, clears = 0;
  // Text put here makes set_editor_filter throw it as the error message; empty means that the tab
  // accepts.
  std::string refuse;
};

TEST(EditorCommands, ApplyAgainstAFakeTab) {
  const Json ft = {{"filter_type", "File Type"}, {"ext", "pdf"}};
  // An empty title marks a row that must apply. The rows for the shared name and for the keyword
  // go wrong over n2, which is wired to nothing, so every filter in the diagram is checked and not
  // just those that reach RESULT.
  const struct {
    const char* what;
    DiagramModel model;
    const char* title;
    const char* message;
    const char* refuse;
  } cases[] = {
      {"nothing wired into RESULT", diagram_test::model({node("n1", "filter", "f1", ft), node("n2", "result")}),
       "Empty", "Nothing connected to RESULT.", ""},
      {"no RESULT node", diagram_test::model({node("n1", "filter", "f1", ft)}), "Empty",
       "Nothing connected to RESULT.", ""},
      {"an open gate port",
       diagram_test::model({node("n1", "filter", "f1", ft), node("n2", "and"), node("n3", "result")},
                           {wire("c1", "n1", "n2"), wire("c2", "n2", "n3")}),
       "Error", "Unexpected token: )", ""},
      {"two filters with one name",
       diagram_test::model({node("n1", "filter", "f1", ft), node("n2", "filter", "f1", ft), node("n3", "result")},
                           {wire("c1", "n1", "n3")}),
       "Error", "Duplicate filter name: f1", ""},
      {"a keyword as a name",
       diagram_test::model({node("n1", "filter", "f1", ft), node("n2", "filter", "Or", ft), node("n3", "result")},
                           {wire("c1", "n1", "n3")}),
       "Error", "Invalid filter name: Or", ""},
      {"a size that is no number",
       diagram_test::model({node("n1", "filter", "f1", {{"filter_type", "Size"}, {"val", "lots"}}),
                            node("n2", "result")},
                           {wire("c1", "n1", "n2")}),
       "Error", "Invalid size in filter f1: \"lots\" (a whole number of bytes is needed)", ""},
      {"the tab refuses", diagram_test::model({node("n1", "filter", "f1", ft), node("n2", "result")},
                                              {wire("c1", "n1", "n2")}),
       "Error", "the tab is busy", "the tab is busy"},
      {"a sound diagram", diagram_test::model({node("n1", "filter", "f1", ft), node("n2", "result")},
                                              {wire("c1", "n1", "n2")}),
       "", "", ""},
  };
  for (const auto& c : cases) {
    FakeTab tab;
    tab.refuse = c.refuse;
    // Errors, including the exception thrown by the tab, come back as a title and a message; none
    // may escape from this call.
    const auto out = diagram::apply_to_tab(c.model, tab);
    EXPECT_EQ(out.title, c.title) << c.what;
    EXPECT_EQ(out.message, c.message) << c.what;
    EXPECT_EQ(out.applied, std::string(c.title).empty()) << c.what;
    if (out.applied) {
      EXPECT_EQ(tab.installs, 1) << c.what;
      EXPECT_EQ(tab.text, "f1") << c.what;
      // The tab receives the full diagram along with the expression, so that the diagram can be
      // restored and not merely its text.
      EXPECT_EQ(tab.state, c.model._diagram_dump()) << c.what;
      // Calling the predicate on two paths shows that it is the compiled filter and not just some
      // callable: the extension pdf passes and txt does not.
      EXPECT_TRUE(tab.predicate("/x/a.pdf")) << c.what;
      EXPECT_FALSE(tab.predicate("/x/a.txt")) << c.what;
    } else {
      // The tab keeps what it had.
      EXPECT_EQ(tab.installs, 0) << c.what;
      EXPECT_EQ(tab.text, "previous") << c.what;
      EXPECT_EQ(tab.state, "previous") << c.what;
    }
  }
}

// Fault 3 and one step for Clear All; undo brings the whole diagram back.
TEST(EditorCommands, ClearAllKeepsEveryResultAndUndoes) {
  // Two RESULT nodes are present, and both must survive with their positions, not just the first
  // or the one that is wired.
  DiagramModel m = diagram_test::model(
      {node("n1", "filter", "f1"), node("n2", "result", "", Json::object(), 10, 20), node("n3", "and"),
       node("n4", "result", "", Json::object(), 30, 40)},
      {wire("c1", "n1", "n3"), wire("c2", "n3", "n2")});
  // The counters are set to the highest ids in use, as they would be had the nodes and wires been
  // added one by one.
  m._nid = 4;
  m._cid = 2;
  m._select("n1");
  m._select("n2", true);
  diagram::DiagramHistory h;
  // The reset comes after the selection, because the step stores the selection too and the undo at
  // the end must bring it back.
  h._hist_reset(m);
  const Json before = m._diagram_dump();
  EXPECT_TRUE(diagram::clear_all(m));
  EXPECT_TRUE(h._hist_after_change(m));
  std::vector<std::string> left;
  for (const auto& [id, n] : m.nodes) left.push_back(id);
  EXPECT_EQ(left, (std::vector<std::string>{"n2", "n4"}));
  EXPECT_TRUE(m.conns.empty());
  EXPECT_EQ(m.nodes.find("n4")->at("x"), 30.0);
  EXPECT_TRUE(m._sel_set.empty());
  EXPECT_FALSE(m._sel);
  // The id counter does not restart: n4 is still in use, and the next node has to become n5 rather
  // than clash with a survivor.
  EXPECT_EQ(m._nid, 4);
  // Nothing more to clear: no change, no step.
  EXPECT_FALSE(diagram::clear_all(m));
  EXPECT_FALSE(h._hist_after_change(m));
  // The one undo restores nodes, wires and counters together, as the equal dump shows.
  ASSERT_TRUE(h.undo(m));
  EXPECT_EQ(m._diagram_dump(), before);
  EXPECT_EQ(m._sel_set, (std::set<std::string>{"n1", "n2"}));
}

// Faults 4 and 6: history steps.
TEST(EditorHistoryRules, LiveEditsBeforeAnUndoAndUnchangedGraphs) {
  DiagramModel m = board();
  diagram::DiagramHistory h;
  h._hist_reset(m);
  // This recorded step lies beneath the unrecorded edit, so the undos below can show that the two
  // are taken back separately.
  m._add_node("not", 0, 0);
  ASSERT_TRUE(h._hist_after_change(m));
  // A panel edit records nothing of its own.
  (*m.nodes.find("n1"))["label"] = "photos";
  (*m.nodes.find("n1"))["data"]["val"] = 7;
  EXPECT_FALSE(h.matches_current(m));
  // Undo first takes the edit back as a step of its own; redo brings it again.
  ASSERT_TRUE(h.undo(m));
  EXPECT_EQ(m.nodes.find("n1")->at("label"), "f1");
  EXPECT_EQ(m.nodes.size(), 6u);
  ASSERT_TRUE(h.redo(m));
  EXPECT_EQ(m.nodes.find("n1")->at("label"), "photos");
  ASSERT_TRUE(h.undo(m));
  // The first of these two undos takes back the edit again and the second the added node, which
  // ends at step 0.
  ASSERT_TRUE(h.undo(m));
  EXPECT_EQ(m.nodes.size(), 5u);
  EXPECT_EQ(h.ptr(), 0u);

  // A change that changed nothing is no step; the selection and the canvas
  // ids of drawn wires are no part of the graph.
  m.conns.push_back(wire("c1", "n1", "n3"));
  ASSERT_TRUE(h._hist_after_change(m));
  const size_t steps = h.size();
  m._select("n2");
  // The item is a canvas handle that changes whenever a wire is redrawn. Comparing it would turn
  // each redraw into a step.
  m.conns[0]["item"] = 77;
  EXPECT_TRUE(h.matches_current(m));
  EXPECT_FALSE(h._hist_after_change(m));
  EXPECT_EQ(h.size(), steps);

  // Showing a node that writes the defaults it shows: absorbed into the
  // current step, so nothing differs afterwards.
  const Json before = *m.nodes.find("n2");
  Json& data = (*m.nodes.find("n2"))["data"];
  diagram::store_filter_type(data, "Date Range");
  diagram::store_dates(data, "2024-03-05", "2024-03-05");
  EXPECT_FALSE(h.matches_current(m));
  // The current step's record of n2 is replaced without adding a step, so merely opening a node
  // leaves nothing to undo.
  h.absorb("n2", before, *m.nodes.find("n2"));
  EXPECT_TRUE(h.matches_current(m));
  EXPECT_FALSE(h._hist_after_change(m));
  // Only a step that held exactly `before` is changed.
  const Json shown = *m.nodes.find("n2");
  (*m.nodes.find("n2"))["label"] = "dates";
  // The step now holds the absorbed record and no longer before, so this call must do nothing.
  // Otherwise a real label edit would slip into the step and could not be undone.
  h.absorb("n2", before, *m.nodes.find("n2"));
  EXPECT_FALSE(h.matches_current(m));
  // n2 is the second node, hence index 1. Steps keep their records packed, so the record is
  // unpacked before comparing.
  EXPECT_EQ(diagram::unpack_record(h.at(h.ptr()).nodes[1].second), shown);
}

TEST(EditorCommands, HelpContent) {
  const auto& c = diagram::help_content();
  ASSERT_EQ(c.size(), 8u);
  std::string all;
  for (size_t i = 0; i < c.size(); ++i) {
    // Headings and body texts alternate, beginning with a heading, so eight pieces make four
    // sections. An empty tag means plain text.
    EXPECT_EQ(c[i].tag, i % 2 == 0 ? "bold" : "") << i;
    all += c[i].text;
  }
  EXPECT_EQ(all,
            "NODE TYPES\n"
            "\u2022 FILTER: Define conditions (Size, Date, Type, Regex). Click 'Toggle NOT' to invert.\n"
            "\u2022 AND / OR: Combine multiple filters. AND requires all inputs to match; OR requires any.\n"
            "\u2022 NOT: Inverts a single input signal.\n"
            "\u2022 RESULT: The final output. Connect your logic here.\n"
            "\n"
            "INTERACTIONS\n"
            "\u2022 Add Node: Click buttons on the left palette.\n"
            "\u2022 Move: Drag the colored header of any node.\n"
            "\u2022 Connect: Drag from an orange port (right) to a blue port (left).\n"
            "\u2022 Delete: Select node and press 'Delete' key, or use right-click menu.\n"
            "\u2022 Pan: Right-click and drag on the background canvas.\n"
            "\u2022 Zoom: Ctrl + Mouse Wheel, or use the toolbar buttons.\n"
            "\n"
            "REGEX EXAMPLES\n"
            "\u2022 ^IMG : Starts with 'IMG'\n"
            "\u2022 copy$ : Ends with 'copy'\n"
            "\u2022 \\d : Contains any number\n"
            "\u2022 (trip|tour) : Contains 'trip' OR 'tour'\n"
            "\n"
            "TIPS\n"
            "\u2022 Use 'Auto Arrange' to clean up messy diagrams.\n"
            "\u2022 'Pretty View' (\U0001F3A8) provides an optimized, read-only layout.\n"
            "\u2022 Changes are saved automatically to your workspace.");
}

TEST(EditorExpressionBar, TypedTextStatus) {
  // Empty text and the placeholder (empty) both count as nothing typed and show no status. The
  // last row is a single character over the limit and must be refused for its length, although it
  // would otherwise be a valid name.
  const struct {
    std::string text;
    const char* status;
  } cases[] = {
      {"", ""},
      {"(empty)", ""},
      {"f1 AND (f2 OR NOT f3)", "\u2714 Valid"},
      {"f1 AND", "\u26a0 Unexpected end"},
      {"f1 f2", "\u26a0 Unexpected: f2"},
      {std::string(100001, 'a'), "\u26a0 Expression too long (over 100000 characters)"},
  };
  // Cutting the text to 20 characters keeps a failure of the longest row readable.
  for (const auto& c : cases) EXPECT_EQ(diagram::typed_expr_status(c.text).text, c.status) << c.text.substr(0, 20);
}

TEST(EditorPrettyView, AtMostOneRefreshPerInterval) {
  diagram::RateLimit r(100);
  // Times are passed in as plain milliseconds, so the test needs no clock and no waiting. The run
  // at 1000 opens an interval that lasts until 1100.
  auto d = r.request(1000);
  EXPECT_TRUE(d.run_now);  // the first runs at once
  d = r.request(1030);
  EXPECT_FALSE(d.run_now);
  EXPECT_EQ(d.arm_ms, 70);  // one timer for the rest of the interval
  d = r.request(1050);
  EXPECT_FALSE(d.run_now);
  EXPECT_FALSE(d.arm_ms);  // rides on it
  // The timer's firing counts as a refresh of its own, so the next interval runs from 1100 to 1200
  // and a request at 1150 has 50 left to wait.
  r.fired(1100);
  d = r.request(1150);
  EXPECT_EQ(d.arm_ms, 50);
  r.fired(1200);
  // Exactly 100 after the last refresh, at 1200, is late enough to run at once; the limit itself
  // is not part of the wait.
  EXPECT_TRUE(r.request(1300).run_now);
}

}  // namespace
