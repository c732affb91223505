// The editor window driven with generated mouse and key events under Xvfb:
// drawing a wire, dragging a selection, Shift clicks, the rubber band, the
// right button's menu, click and pan, the middle button's pan, the properties
// panel's faces and settings, the expression bar, Apply / X Clear Filter /
// Clear All through a fake filters tab, and the help window.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "diagram/colours.h"
#include "diagram/commands.h"
#include "diagram/compile.h"
#include "diagram/editor.h"
#include "diagram/from_expr.h"
#include "diagram/interaction.h"
#include "diagram/paint.h"
#include "diagram_fixture.h"
#include "editor_fixture.h"
#include "filters/dates.h"
#include "items/plan.h"
#include "support/xvfb.h"
#include "tk/text.h"
#include "ui/theme.h"

namespace {

using diagram::FilterDiagramEditor;
using diagram::Json;
using diagram_test::find_widget;
using diagram_test::node_at;
using diagram_test::pump_for;
using Ed = std::shared_ptr<FilterDiagramEditor>;
using Sel = std::set<std::string>;

constexpr int kShift = 1, kB1 = 256, kB2 = 512, kB3 = 1024;

class EditorGestures : public diagram_test::Editor {
 protected:
  // The window pixel of a world point.
  std::pair<int, int> px(const Ed& ed, std::pair<double, double> w) {
    const double z = ed->_zoom;
    const double ox = in().call({ed->cv.path(), "canvasx", 0}).to_double();
    const double oy = in().call({ed->cv.path(), "canvasy", 0}).to_double();
    return {static_cast<int>(std::lround(w.first * z - ox)), static_cast<int>(std::lround(w.second * z - oy))};
  }
  std::pair<double, double> centre(const Ed& ed, const std::string& id) {
    const Json n = node_at(ed->model, id);
    return {n["x"].get<double>() + n["w"].get<double>() / 2, n["y"].get<double>() + n["h"].get<double>() / 2 + 10};
  }
  void mouse(const Ed& ed, const char* sequence, std::pair<int, int> at, int state = 0) {
    call({"event", "generate", ed->cv.path(), sequence, "-x", at.first, "-y", at.second, "-state", state});
  }
  // A left press, motions and a release.
  void left_drag(const Ed& ed, std::pair<int, int> from, std::pair<int, int> to, int shift = 0) {
    mouse(ed, "<ButtonPress-1>", from, shift);
    for (int i = 1; i <= 4; ++i)
      mouse(ed, "<B1-Motion>", {from.first + (to.first - from.first) * i / 4, from.second + (to.second - from.second) * i / 4},
            kB1 | shift);
    mouse(ed, "<ButtonRelease-1>", to, kB1 | shift);
  }
  void left_click(const Ed& ed, std::pair<int, int> at, int shift = 0) {
    mouse(ed, "<ButtonPress-1>", at, shift);
    mouse(ed, "<ButtonRelease-1>", at, kB1 | shift);
  }
  void right_click(const Ed& ed, std::pair<int, int> at, std::pair<int, int> release) {
    mouse(ed, "<ButtonPress-3>", at);
    mouse(ed, "<ButtonRelease-3>", release, kB3);
  }
  bool menu_shown(const Ed& ed) {
    return ed->ctx_menu && ed->ctx_menu.exists() && call({"winfo", "ismapped", ed->ctx_menu.path()}) == "1";
  }
  std::vector<std::string> menu_labels(const Ed& ed) {
    std::vector<std::string> out;
    const int last = in().call({ed->ctx_menu.path(), "index", "end"}).to_int_or(-1);
    for (int i = 0; i <= last; ++i) out.push_back(call({ed->ctx_menu.path(), "entrycget", i, "-label"}));
    return out;
  }
  void unpost(const Ed& ed) {
    call({"tk::MenuUnpost", ed->ctx_menu.path()});
    in().update();
  }
  // Widgets of class `cls` below `w`, in stacking order.
  std::vector<std::string> widgets(const std::string& w, const std::string& cls) {
    std::vector<std::string> out;
    for (const std::string& child : list({"winfo", "children", w})) {
      if (call({"winfo", "class", child}) == cls) out.push_back(child);
      for (std::string& deeper : widgets(child, cls)) out.push_back(std::move(deeper));
    }
    return out;
  }
  bool shows(const Ed& ed, const std::string& cls, const std::string& text) {
    return !find_widget(in(), ed->_props_inner.path(), cls, text).empty();
  }
  // Replaces an entry's text the way typing does, one character at a time.
  void type_into(const std::string& entry, const std::string& text) {
    call({entry, "delete", 0, "end"});
    for (char c : text) call({entry, "insert", "end", std::string(1, c)});
    in().update();
  }
  std::vector<std::vector<double>> all_coords(const Ed& ed) {
    std::vector<std::vector<double>> out;
    for (const std::string& id : list({ed->cv.path(), "find", "all"})) {
      std::vector<double> c;
      for (const tk::Obj& v : in().call({ed->cv.path(), "coords", id}).elements()) c.push_back(v.to_double());
      out.push_back(std::move(c));
    }
    return out;
  }
};

// An AND gate, two filters and RESULT, laid out at opening.
Json small_diagram() {
  return diagram_test::state(
      {diagram_test::node("n1", "and"), diagram_test::node("n2", "filter", "f2", {{"filter_type", "File Type"}, {"ext", "pdf"}}),
       diagram_test::node("n3", "filter", "f3", {{"filter_type", "File Type"}, {"ext", "txt"}}),
       diagram_test::node("n4", "result")},
      {diagram_test::wire("c9", "n1", "n4")});
}

TEST_F(EditorGestures, DrawAWireFromAnOutputToAnInput) {
  Json saved = small_diagram();
  saved["conns"] = Json::array();
  tab->saved = saved;
  const auto ed = open();
  ed->_zoom_reset_100();
  const std::string& cv = ed->cv.path();
  const size_t steps = ed->history.size();
  const auto from = px(ed, diagram::_out_pos(node_at(ed->model, "n2")));
  const auto to = px(ed, diagram::_in_pos(node_at(ed->model, "n1"), 0));

  mouse(ed, "<ButtonPress-1>", from);
  ASSERT_TRUE(ed->model._wire);
  EXPECT_EQ(ed->model._sel, "n2");
  mouse(ed, "<B1-Motion>", {(from.first + to.first) / 2, (from.second + to.second) / 2 + 40}, kB1);
  ASSERT_EQ(items_tagged(ed, "tmpwire"), 1u);
  EXPECT_EQ(items_tagged(ed, "porthover"), 0u);
  const std::string tmp = list({cv, "find", "withtag", "tmpwire"})[0];
  EXPECT_EQ(call({cv, "itemcget", tmp, "-width"}), "2.0");
  EXPECT_EQ(call({cv, "itemcget", tmp, "-dash"}), "6 4");
  EXPECT_EQ(call({cv, "itemcget", tmp, "-fill"}), diagram::editor_colours().WIRE_TMP);
  EXPECT_EQ(list({cv, "find", "all"}).back(), tmp);  // on top of everything
  mouse(ed, "<B1-Motion>", {to.first + 2, to.second - 2}, kB1);
  ASSERT_EQ(items_tagged(ed, "porthover"), 1u);
  const std::string ring = list({cv, "find", "withtag", "porthover"})[0];
  EXPECT_EQ(call({cv, "itemcget", ring, "-outline"}), ui::C().success);
  EXPECT_EQ(call({cv, "itemcget", ring, "-width"}), "3.0");
  const auto rc = in().call({cv, "coords", ring}).elements();
  EXPECT_DOUBLE_EQ(rc[2].to_double() - rc[0].to_double(), 20.0);
  mouse(ed, "<ButtonRelease-1>", {to.first + 2, to.second - 2}, kB1);

  ASSERT_EQ(ed->model.conns.size(), 1u);
  const Json c = ed->model.conns.back();
  EXPECT_EQ(c["id"], "c1");
  EXPECT_EQ(c["src"], "n2");
  EXPECT_EQ(c["dst"], "n1");
  EXPECT_EQ(c["dst_p"], 0);
  EXPECT_EQ(items_tagged(ed, "conn_c1"), 3u);
  EXPECT_EQ(items_tagged(ed, "tmpwire") + items_tagged(ed, "porthover"), 0u);
  EXPECT_EQ(ed->history.size(), steps + 1);
  EXPECT_EQ(ed->expr_var.str(), "(empty)");
  // The gate into RESULT, dragged from RESULT's input to the gate's output.
  left_drag(ed, px(ed, diagram::_in_pos(node_at(ed->model, "n4"), 0)), px(ed, diagram::_out_pos(node_at(ed->model, "n1"))));
  ASSERT_EQ(ed->model.conns.size(), 2u);
  EXPECT_EQ(ed->model.conns.back()["id"], "c2");
  EXPECT_EQ(ed->model.conns.back()["src"], "n1");
  EXPECT_EQ(ed->model.conns.back()["dst"], "n4");
  EXPECT_EQ(ed->expr_var.str(), "(f2 AND ?)");

  // From the fed input to another output: refused, nothing recorded.
  left_drag(ed, to, px(ed, diagram::_out_pos(node_at(ed->model, "n3"))));
  EXPECT_EQ(ed->model.conns.size(), 2u);
  EXPECT_EQ(ed->history.size(), steps + 2);
  // From the free input to the other filter's output: stored output to input.
  left_drag(ed, px(ed, diagram::_in_pos(node_at(ed->model, "n1"), 1)), px(ed, diagram::_out_pos(node_at(ed->model, "n3"))));
  ASSERT_EQ(ed->model.conns.size(), 3u);
  EXPECT_EQ(ed->model.conns.back()["src"], "n3");
  EXPECT_EQ(ed->model.conns.back()["dst_p"], 1);
  EXPECT_EQ(ed->expr_var.str(), "(f2 AND f3)");
  EXPECT_EQ(call({ed->expr_status.path(), "cget", "-text"}), "\u2714 Valid");
}

TEST_F(EditorGestures, DragAMultiSelectionAndShiftClicks) {
  tab->saved = *diagram::diagram_from_expression("f1 AND (f2 OR NOT f3)");
  const auto ed = open();
  ed->_zoom_set_pct(80);
  // A rubber band round f1 and f2, from a point off every node.
  const Json a = node_at(ed->model, "n1"), b = node_at(ed->model, "n2");
  const double x0 = std::min(a["x"].get<double>(), b["x"].get<double>()) - 8;
  const double y0 = std::min(a["y"].get<double>(), b["y"].get<double>()) - 8;
  const double x1 = std::max(a["x"].get<double>() + 40, b["x"].get<double>() + 40);
  const double y1 = std::max(a["y"].get<double>(), b["y"].get<double>()) + 40;
  ASSERT_FALSE(ed->model._hit_node(x0, y0));
  const std::vector<std::string> hits = diagram::band_hits(ed->model.nodes, x0, y0, x1, y1);
  ASSERT_GE(hits.size(), 2u);
  mouse(ed, "<ButtonPress-1>", px(ed, {x0, y0}));
  ASSERT_EQ(items_tagged(ed, "selbox"), 4u);
  mouse(ed, "<B1-Motion>", px(ed, {x1, y1}), kB1);
  // The band's four edges frame the box from the press to the pointer.
  std::vector<std::vector<double>> edges;
  for (const std::string& line : list({ed->cv.path(), "find", "withtag", "selbox"})) {
    EXPECT_EQ(call({ed->cv.path(), "itemcget", line, "-fill"}), "#58a6ff");
    EXPECT_EQ(call({ed->cv.path(), "itemcget", line, "-dash"}), "6 4");
    std::vector<double> c;
    for (const tk::Obj& v : in().call({ed->cv.path(), "coords", line}).elements()) c.push_back(v.to_double() / 0.8);
    edges.push_back(std::move(c));
  }
  const auto near = [](const std::vector<double>& a, std::vector<double> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::abs(a[i] - b[i]) > 2) return false;
    return true;
  };
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_TRUE(near(edges[0], {x0, y0, x1, y0}));
  EXPECT_TRUE(near(edges[1], {x1, y0, x1, y1}));
  EXPECT_TRUE(near(edges[2], {x0, y1, x1, y1}));
  EXPECT_TRUE(near(edges[3], {x0, y0, x0, y1}));
  mouse(ed, "<ButtonRelease-1>", px(ed, {x1, y1}), kB1);
  EXPECT_EQ(items_tagged(ed, "selbox"), 0u);
  const Sel picked(hits.begin(), hits.end());
  ASSERT_EQ(ed->model._sel_set, picked);
  for (const std::string& id : hits)  // drawn selected
    EXPECT_EQ(call({ed->cv.path(), "itemcget", list({ed->cv.path(), "find", "withtag", "node_" + id})[1], "-outline"}),
              diagram::editor_colours().SEL_CLR);
  // The outlines the selection changed are those a full drawing gives.
  const auto outlines = [&] {
    std::vector<std::string> out;
    for (const std::string& item : list({ed->cv.path(), "find", "all"}))
      if (call({ed->cv.path(), "type", item}) == "rectangle")
        out.push_back(call({ed->cv.path(), "itemcget", item, "-outline"}) + " " +
                      call({ed->cv.path(), "itemcget", item, "-width"}));
    return out;
  };
  const auto restyled = outlines();
  ed->_redraw();
  EXPECT_EQ(outlines(), restyled);

  // A drag from one of them moves them all and keeps them selected: one step.
  const size_t steps = ed->history.size();
  std::map<std::string, double> x_before;
  for (const auto& [id, n] : ed->model.nodes) x_before[id] = n["x"].get<double>();
  left_drag(ed, px(ed, centre(ed, "n1")), {px(ed, centre(ed, "n1")).first + 40, px(ed, centre(ed, "n1")).second + 24});
  EXPECT_EQ(ed->model._sel_set, picked);
  for (const auto& [id, n] : ed->model.nodes)
    EXPECT_NEAR(n["x"].get<double>() - x_before[id], picked.contains(id) ? 40 / 0.8 : 0, 1e-9) << id;
  EXPECT_EQ(ed->history.size(), steps + 1);
  EXPECT_EQ(items_tagged(ed, "dragging"), 0u);
  const auto moved = all_coords(ed);
  ed->_redraw();
  const auto drawn = all_coords(ed);
  ASSERT_EQ(moved.size(), drawn.size());
  for (size_t i = 0; i < moved.size(); ++i)
    for (size_t k = 0; k < moved[i].size(); ++k) EXPECT_NEAR(moved[i][k], drawn[i][k], 1e-6) << i;

  // A click on one of them: it alone. Shift toggles in and out, once each.
  left_click(ed, px(ed, centre(ed, "n1")));
  EXPECT_EQ(ed->model._sel_set, Sel{"n1"});
  left_click(ed, px(ed, centre(ed, "n3")), kShift);
  EXPECT_EQ(ed->model._sel_set, (Sel{"n1", "n3"}));
  EXPECT_EQ(ed->model._sel, "n3");
  EXPECT_TRUE(shows(ed, "Label", "Filter Node"));
  left_click(ed, px(ed, centre(ed, "n3")), kShift);
  EXPECT_EQ(ed->model._sel_set, Sel{"n1"});
  // A click on empty canvas empties the selection and the panel.
  left_click(ed, px(ed, {x0, y0}));
  EXPECT_TRUE(ed->model._sel_set.empty());
  EXPECT_TRUE(shows(ed, "Label", "Click a node\nto edit"));
  EXPECT_EQ(ed->history.size(), steps + 1);
}

TEST_F(EditorGestures, TheRightButtonsMenuClickAndPan) {
  tab->saved = *diagram::diagram_from_expression("f1 AND (f2 OR NOT f3)");
  const auto ed = open();
  ed->_zoom_reset_100();
  const std::string& cv = ed->cv.path();
  const auto gate = px(ed, centre(ed, "n6"));  // the AND gate

  right_click(ed, gate, {gate.first + 5, gate.second - 5});
  ASSERT_TRUE(menu_shown(ed));
  EXPECT_EQ(menu_labels(ed), (std::vector<std::string>{"Delete  [[&] AND]", "+ Add input port"}));
  EXPECT_EQ(call({ed->ctx_menu.path(), "cget", "-bg"}), ui::C().entry_bg);
  EXPECT_EQ(call({ed->ctx_menu.path(), "cget", "-activebackground"}), ui::C().accent);
  const size_t steps = ed->history.size();
  call({ed->ctx_menu.path(), "invoke", 1});
  unpost(ed);
  EXPECT_EQ(node_at(ed->model, "n6")["in_count"], 3);
  EXPECT_EQ(ed->history.size(), steps + 1);
  right_click(ed, gate, gate);
  ASSERT_TRUE(menu_shown(ed));
  EXPECT_EQ(menu_labels(ed).size(), 3u);
  EXPECT_EQ(menu_labels(ed)[2], "- Remove last input");
  call({ed->ctx_menu.path(), "invoke", 2});
  unpost(ed);
  EXPECT_EQ(node_at(ed->model, "n6")["in_count"], 2);
  // One menu, reused.
  EXPECT_EQ(widgets(ed->win.path(), "Menu").size(), 1u);
  // 6 pixels apart is a pan, not a click; empty canvas opens nothing.
  right_click(ed, gate, {gate.first + 6, gate.second});
  EXPECT_FALSE(menu_shown(ed));
  right_click(ed, {3, 3}, {3, 3});
  EXPECT_FALSE(menu_shown(ed));
  // The delete entry on a filter.
  right_click(ed, px(ed, centre(ed, "n1")), px(ed, centre(ed, "n1")));
  ASSERT_TRUE(menu_shown(ed));
  EXPECT_EQ(menu_labels(ed), std::vector<std::string>{"Delete  [f1]"});
  call({ed->ctx_menu.path(), "invoke", 0});
  unpost(ed);
  EXPECT_FALSE(ed->model.nodes.contains("n1"));

  // Fault 2: a right drag that starts on a wire pans and leaves the wire.
  const Json wire = ed->model.conns.front();
  const std::string cid = wire["id"];
  const auto curve = *diagram::editor_wire_coords(ed->model, wire, 1.0);
  const std::pair<double, double> mid{curve[22], curve[23]};
  const double origin = in().call({cv, "canvasx", 0}).to_double();
  mouse(ed, "<ButtonPress-3>", px(ed, mid));
  EXPECT_EQ(call({cv, "cget", "-cursor"}), "fleur");
  mouse(ed, "<B3-Motion>", {px(ed, mid).first + 100, px(ed, mid).second}, kB3);
  mouse(ed, "<ButtonRelease-3>", {px(ed, mid).first + 100, px(ed, mid).second}, kB3);
  EXPECT_EQ(call({cv, "cget", "-cursor"}), "");
  EXPECT_NEAR(in().call({cv, "canvasx", 0}).to_double(), origin - 100, 1);
  ASSERT_EQ(ed->model.conns.front()["id"], cid);
  EXPECT_FALSE(ed->model._pan);
  // A right click on it deletes it: one step.
  const size_t before = ed->history.size();
  right_click(ed, px(ed, mid), px(ed, mid));
  EXPECT_NE(ed->model.conns.empty() ? "" : ed->model.conns.front()["id"].get<std::string>(), cid);
  EXPECT_EQ(ed->history.size(), before + 1);
}

TEST_F(EditorGestures, TheMiddleButtonPans) {
  tab->saved = small_diagram();
  const auto ed = open();
  const std::string& cv = ed->cv.path();
  ed->_select("n2");
  const double ox = in().call({cv, "canvasx", 0}).to_double(), oy = in().call({cv, "canvasy", 0}).to_double();
  mouse(ed, "<ButtonPress-2>", {100, 100});
  EXPECT_EQ(call({cv, "cget", "-cursor"}), "fleur");
  mouse(ed, "<B2-Motion>", {130, 115}, kB2);
  mouse(ed, "<B2-Motion>", {160, 130}, kB2);
  mouse(ed, "<ButtonRelease-2>", {160, 130}, kB2);
  EXPECT_EQ(call({cv, "cget", "-cursor"}), "");
  EXPECT_NEAR(in().call({cv, "canvasx", 0}).to_double(), ox - 60, 1);
  EXPECT_NEAR(in().call({cv, "canvasy", 0}).to_double(), oy - 30, 1);
  EXPECT_EQ(ed->model._sel_set, Sel{"n2"});
  EXPECT_FALSE(menu_shown(ed));
}

TEST_F(EditorGestures, ThePropertiesPanelFollowsAndTheExpressionBarWithIt) {
  tab->saved = small_diagram();
  tab->saved->at("conns").push_back(diagram_test::wire("c10", "n2", "n1", 0));
  tab->saved->at("conns").push_back(diagram_test::wire("c11", "n3", "n1", 1));
  const auto ed = open();
  const std::string& cv = ed->cv.path();
  ed->_select("n2");
  ASSERT_TRUE(shows(ed, "Label", "Filter Node"));
  const std::string face = ed->_props_inner.path() + ".face";
  const std::string name = face + ".name";
  EXPECT_EQ(call({name, "get"}), "f2");
  EXPECT_EQ(call({"font", "actual", call({name, "cget", "-font"}), "-family"}), "DejaVu Sans Mono");
  const std::string type_box = widgets(face, "TCombobox").at(0);
  EXPECT_EQ(call({type_box, "get"}), "File Type");
  EXPECT_EQ(list({type_box, "cget", "-values"}), (std::vector<std::string>{"Size", "Date Range", "File Type", "Regex"}));
  const size_t steps = ed->history.size();

  // Size: the operator and the value stored together; the expression follows the name.
  call({type_box, "set", "Size"});
  in().update();
  ASSERT_TRUE(shows(ed, "Label", "Value (bytes):"));
  const std::string op_box = widgets(face, "TCombobox").at(1);
  const std::string value = widgets(face + ".details", "Entry").at(0);
  call({op_box, "set", "max"});
  type_into(value, "2048");
  Json data = node_at(ed->model, "n2")["data"];
  EXPECT_EQ(data["filter_type"], "Size");
  EXPECT_EQ(data["op"], "max");
  EXPECT_EQ(data["val"], 2048);
  // Texts put in whole: beyond 64 bits, or not one number, nothing is stored.
  for (const char* text : {"99999999999999999999", "12 3", "1.5"}) {
    call({value, "delete", 0, "end"});
    call({value, "insert", 0, text});
    EXPECT_EQ(node_at(ed->model, "n2")["data"]["val"], 2048) << text;
  }
  call({value, "delete", 0, "end"});
  call({value, "insert", 0, "2048"});
  type_into(name, "  big  ");
  EXPECT_EQ(node_at(ed->model, "n2")["label"], "big");
  EXPECT_EQ(ed->expr_var.str(), "(big AND f3)");
  EXPECT_EQ(call({ed->expr_status.path(), "cget", "-text"}), "\u2714 Valid");
  // The canvas shows the new name and settings at once.
  const auto drawn_texts = [&](const std::string& id) {
    std::vector<std::string> out;
    for (const std::string& item : list({cv, "find", "withtag", "node_" + id}))
      if (call({cv, "type", item}) == "text") out.push_back(call({cv, "itemcget", item, "-text"}));
    return out;
  };
  EXPECT_EQ(drawn_texts("n2")[1], "big");
  EXPECT_EQ(drawn_texts("n2")[2], "Size \u2264 2048 B");
  // Fault 5: a name that repeats another's, or is no name, is said beside it.
  const std::string note = ed->name_note.path();
  EXPECT_EQ(call({"winfo", "manager", note}), "");
  type_into(name, "f3");
  EXPECT_EQ(call({note, "cget", "-text"}), "Duplicate filter name: f3");
  EXPECT_EQ(call({"winfo", "manager", note}), "pack");
  EXPECT_EQ(call({note, "cget", "-fg"}), ui::C().error);
  type_into(name, "big files");
  EXPECT_EQ(call({note, "cget", "-text"}), "Invalid filter name: big files");
  type_into(name, "");  // a blank name is ignored
  EXPECT_EQ(node_at(ed->model, "n2")["label"], "big files");
  type_into(name, "big");
  EXPECT_EQ(call({"winfo", "manager", note}), "");
  // NOT: stored, drawn, and in the expression.
  const std::string not_button = find_widget(in(), face, "Button", "NOT");
  call({not_button, "invoke"});
  EXPECT_EQ(node_at(ed->model, "n2")["data"]["not"], true);
  EXPECT_EQ(call({not_button, "cget", "-bg"}), ui::C().error);
  EXPECT_EQ(ed->expr_var.str(), "(NOT big AND f3)");
  call({not_button, "invoke"});
  EXPECT_EQ(call({not_button, "cget", "-bg"}), ui::C().entry_bg);
  // No step for any of it.
  EXPECT_EQ(ed->history.size(), steps);

  // Fault 4: an undo first takes the panel's edits back, and redo returns them.
  call({"focus", "-force", cv});
  key(cv, "<Control-Key-z>");
  EXPECT_EQ(node_at(ed->model, "n2")["label"], "f2");
  EXPECT_EQ(node_at(ed->model, "n2")["data"]["filter_type"], "File Type");
  EXPECT_EQ(ed->history.size(), steps + 1);
  key(cv, "<Control-Key-y>");
  EXPECT_EQ(node_at(ed->model, "n2")["label"], "big");
  EXPECT_EQ(node_at(ed->model, "n2")["data"]["val"], 2048);
  EXPECT_EQ(call({face + ".name", "get"}), "big");  // the panel shows the step

  // Regex: every key stores the pattern and redraws the summary.
  ed->_select("n3");
  const std::string box3 = widgets(face, "TCombobox").at(0);
  call({box3, "set", "Regex"});
  in().update();
  const std::string pattern = widgets(face + ".details", "Entry").at(0);
  focus(pattern);
  type_into(pattern, "^IMG");
  key(pattern, "<KeyRelease-G>");
  EXPECT_EQ(node_at(ed->model, "n3")["data"]["pattern"], "^IMG");
  bool summary = false;
  for (const std::string& item : list({cv, "find", "withtag", "node_n3"}))
    summary |= call({cv, "type", item}) == "text" && call({cv, "itemcget", item, "-text"}) == "Regex /^IMG/";
  EXPECT_TRUE(summary);
  EXPECT_EQ(call({"focus"}), pattern);  // the entry keeps the focus
  // File Type with a custom extension: the entry shows only for "custom".
  call({box3, "set", "File Type"});
  in().update();
  const std::string ext_box = widgets(face, "TCombobox").at(1);
  const std::string custom = widgets(face + ".details", "Entry").at(0);
  EXPECT_EQ(call({"winfo", "manager", custom}), "");
  call({ext_box, "set", "custom"});
  EXPECT_EQ(call({"winfo", "manager", custom}), "pack");
  EXPECT_EQ(node_at(ed->model, "n3")["data"]["ext"], "");
  type_into(custom, "..md");
  EXPECT_EQ(node_at(ed->model, "n3")["data"]["ext"], "md");
  call({ext_box, "set", "png"});
  EXPECT_EQ(call({"winfo", "manager", custom}), "");
  EXPECT_EQ(node_at(ed->model, "n3")["data"]["ext"], "png");
  EXPECT_EQ(node_at(ed->model, "n3")["data"]["pattern"], "^IMG");  // kept for Regex

  // The gate face: inputs and its buttons.
  ed->_select("n1");
  EXPECT_TRUE(shows(ed, "Label", "AND Gate"));
  EXPECT_TRUE(shows(ed, "Label", "Inputs: 2"));
  EXPECT_FALSE(shows(ed, "Button", "- Remove last"));
  call({find_widget(in(), face, "Button", "+ Add input"), "invoke"});
  EXPECT_TRUE(shows(ed, "Label", "Inputs: 3"));
  call({find_widget(in(), face, "Button", "- Remove last"), "invoke"});
  EXPECT_TRUE(shows(ed, "Label", "Inputs: 2"));
  EXPECT_FALSE(shows(ed, "Button", "- Remove last"));
  // RESULT: the header and Delete Node only; nothing: the empty state.
  ed->_select("n4");
  EXPECT_TRUE(shows(ed, "Label", "Result Node"));
  EXPECT_EQ(widgets(face, "Button").size(), 1u);
  ed->_select(std::nullopt);
  EXPECT_TRUE(shows(ed, "Label", "Click a node\nto edit"));
}

// Fault 6: merely showing a node that stores the dates it shows is no step.
TEST_F(EditorGestures, ShowingADateRangeNodeIsNoStep) {
  Json saved = small_diagram();
  saved["nodes"][1]["data"] = {{"filter_type", "Date Range"}};
  tab->saved = saved;
  const auto ed = open();
  const size_t steps = ed->history.size();
  ed->_select("n2");
  const std::string today = filters::format_date(filters::local_today());
  EXPECT_EQ(node_at(ed->model, "n2")["data"]["start"], today);
  EXPECT_EQ(node_at(ed->model, "n2")["data"]["end"], today);
  const std::string face = ed->_props_inner.path() + ".face";
  const auto boxes = widgets(face + ".details", "TCombobox");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(call({boxes[0], "get"}), today);
  EXPECT_EQ(list({boxes[0], "cget", "-values"}).size(), 366u);
  EXPECT_TRUE(ed->history.matches_current(ed->model));
  focus(ed->cv.path());
  key(ed->cv.path(), "<Control-Key-z>");
  EXPECT_EQ(ed->history.size(), steps);
  // Picking a date is an edit.
  call({boxes[0], "set", "2000-01-01"});
  call({"event", "generate", boxes[0], "<<ComboboxSelected>>"});
  EXPECT_EQ(node_at(ed->model, "n2")["data"]["start"], "2000-01-01");
  EXPECT_FALSE(ed->history.matches_current(ed->model));
}

TEST_F(EditorGestures, TypingAnExpressionAndReturn) {
  tab->saved = small_diagram();
  const auto ed = open();
  const std::string entry = ed->expr_entry.path(), status = ed->expr_status.path();
  focus(entry);
  call({entry, "delete", 0, "end"});
  std::vector<std::string> seen;
  for (char c : std::string("f2 AND f9")) {
    call({entry, "insert", "end", std::string(1, c)});
    seen.push_back(call({status, "cget", "-text"}));
  }
  EXPECT_EQ(seen[5], "\u26a0 Unexpected end");  // "f2 AND"
  EXPECT_EQ(seen.back(), "\u2714 Valid");
  const size_t steps = ed->history.size();
  key(entry, "<Return>");
  ASSERT_EQ(ed->model.nodes.size(), 5u);
  const Json f9 = ed->model.nodes.at(4).second;
  EXPECT_EQ(f9["label"], "f9");
  EXPECT_EQ(f9["x"], 80.0);
  EXPECT_EQ(f9["data"], (Json{{"filter_type", "File Type"}, {"ext", "pdf"}, {"not", false}}));
  EXPECT_EQ(ed->history.size(), steps + 1);
  EXPECT_EQ(ed->expr_var.str(), "(? AND ?)");  // the diagram's own again
  // A text that does not parse changes nothing.
  type_into(entry, "f1 AND");
  key(entry, "<Return>");
  EXPECT_EQ(ed->model.nodes.size(), 5u);
  EXPECT_EQ(ed->expr_var.str(), "f1 AND");
  EXPECT_EQ(call({status, "cget", "-text"}), "\u26a0 Unexpected end");
}

// A dialog service that also notes whether the editor was still open when a
// box was shown.
struct WatchingDialogs : ui::ScriptedDialogs {
  std::string message(const ui::MessageRequest& r) override {
    editor_open.push_back(FilterDiagramEditor::_instance() && FilterDiagramEditor::_instance()->is_open());
    return ScriptedDialogs::message(r);
  }
  std::vector<bool> editor_open;
};

class EditorCommands : public EditorGestures {
 protected:
  void SetUp() override {
    EditorGestures::SetUp();
    ui::set_dialogs(&watching);
  }
  void TearDown() override {
    ui::set_dialogs(&boxes);
    EditorGestures::TearDown();
  }
  std::string file(const std::string& name) {
    const std::string p = dir / name;
    testing_support::write_all(p, "x");
    return p;
  }
  std::string folder(const std::string& name) {
    const std::string p = dir / name;
    std::filesystem::create_directory(p);
    return p;
  }
  WatchingDialogs watching;
  testing_support::TempDir dir;
};

TEST_F(EditorCommands, ApplyInstallsTheFilterAndApplyAllRenamesOnlyWhatPasses) {
  const std::vector<std::string> names = {"a.pdf", "draft1.pdf", "b.txt", "c.PDF"};
  for (const std::string& n : names) tab->targets.push_back({file(n), false});
  tab->targets.push_back({folder("d.pdf"), true});  // out of the scope "only files"
  Json saved = *diagram::diagram_from_expression("pdf AND NOT draft");
  for (Json& n : saved["nodes"])
    if (n["label"] == "draft") n["data"] = {{"filter_type", "Regex"}, {"pattern", "^draft"}, {"not", false}};

  // Nothing wired into RESULT: "Empty", the editor stays, the tab is as it was.
  tab->saved = diagram_test::state({diagram_test::node("n1", "filter", "pdf"), diagram_test::node("n2", "result")});
  auto ed = open();
  press(ed, "Apply");
  ASSERT_EQ(watching.messages.size(), 1u);
  EXPECT_EQ(watching.messages[0].title, "Empty");
  EXPECT_EQ(watching.messages[0].message, "Nothing connected to RESULT.");
  EXPECT_TRUE(ed->is_open());
  EXPECT_EQ(tab->installs, 0);
  // Fault 5: two filters with one name: the core's message, the tab unchanged.
  ed->_on_editor_close();
  Json twice = saved;
  for (Json& n : twice["nodes"])
    if (n["label"] == "draft") n["label"] = "pdf";
  tab->saved = twice;
  ed = open();
  press(ed, "Apply");
  ASSERT_EQ(watching.messages.size(), 2u);
  EXPECT_EQ(watching.messages[1].title, "Error");
  EXPECT_EQ(watching.messages[1].icon, ui::Icon::error);
  EXPECT_EQ(watching.messages[1].message, "Duplicate filter name: pdf");
  EXPECT_TRUE(ed->is_open());
  EXPECT_EQ(tab->installs, 0);
  EXPECT_EQ(tab->shown.label, "");
  ed->_on_editor_close();

  // A sound diagram: the tab takes it, shows its label and counts, the
  // editor closes; reopening shows the same diagram.
  tab->saved = saved;
  ed = open();
  const Json dump = ed->model._diagram_dump();
  press(ed, "Apply");
  EXPECT_FALSE(ed->is_open());
  EXPECT_FALSE(FilterDiagramEditor::_instance());
  EXPECT_EQ(tab->installs, 1);
  EXPECT_EQ(tab->saved, dump);
  EXPECT_EQ(tab->expr, "(pdf AND NOT (draft))");
  EXPECT_EQ(tab->shown.label, "Active: diagram filter \u2014 (pdf AND NOT (draft))");
  EXPECT_EQ(tab->shown.counts, "Included: 2 files, 0 dirs / Ignored: 2 files, 1 dirs");
  const items::NameFn prefix = [](std::string_view stem, std::string_view ext, const std::string&) {
    return "new_" + std::string(stem) + std::string(ext);
  };
  items::RenamePlan plan = items::make_plan(tab->targets, tab->core.get_filter_func(), prefix);
  ASSERT_TRUE(plan.ok()) << plan.error;
  EXPECT_EQ(items::apply_pairs(std::move(plan.pairs)).renamed, 2);
  EXPECT_EQ(testing_support::list_dir(dir.path()),
            (std::set<std::string>{"new_a.pdf", "draft1.pdf", "b.txt", "new_c.PDF", "d.pdf"}));
  ed = open();
  EXPECT_EQ(ed->model.nodes.size(), dump["nodes"].size());

  // X Clear Filter: the box while the editor still shows, then it closes.
  press(ed, "X Clear Filter");
  ASSERT_EQ(watching.messages.size(), 3u);
  EXPECT_EQ(watching.messages[2].title, "Cleared");
  EXPECT_EQ(watching.messages[2].message, "Editor filter cleared.");
  EXPECT_TRUE(watching.editor_open[2]);
  EXPECT_FALSE(ed->is_open());
  EXPECT_FALSE(tab->core.has_editor_filter());
  EXPECT_EQ(tab->shown.label, "No diagram filter \u2014 all paths match (scope above still applies)");
  ed = open();
  EXPECT_EQ(ed->model.nodes.size(), 1u);  // a fresh diagram
}

TEST_F(EditorCommands, ClearAllAskedThenUndone) {
  Json saved = *diagram::diagram_from_expression("f1 AND (f2 OR NOT f3)");
  saved["nodes"].push_back(diagram_test::node("n8", "result", "", Json::object(), 900, 900));
  tab->saved = saved;
  const auto ed = open();
  const Json before = ed->model._diagram_dump();
  ed->_select("n2");
  ed->_select("n7", true);
  const size_t steps = ed->history.size();
  watching.message_answers = {"no"};
  press(ed, "Clear All");
  ASSERT_EQ(watching.messages.size(), 1u);
  EXPECT_EQ(watching.messages[0].title, "Clear Diagram");
  EXPECT_EQ(watching.messages[0].message, "Remove all nodes and connections?");
  EXPECT_EQ(watching.messages[0].buttons, ui::Buttons::yesno);
  EXPECT_EQ(ed->model.nodes.size(), 8u);
  EXPECT_EQ(ed->history.size(), steps);
  watching.message_answers = {"yes"};
  press(ed, "Clear All");
  std::vector<std::string> left;
  for (const auto& [id, n] : ed->model.nodes) left.push_back(id);
  EXPECT_EQ(left, (std::vector<std::string>{"n7", "n8"}));
  EXPECT_TRUE(ed->model.conns.empty());
  // Fault 3: no selection left, and the panel shows nothing.
  EXPECT_TRUE(ed->model._sel_set.empty());
  EXPECT_TRUE(shows(ed, "Label", "Click a node\nto edit"));
  EXPECT_EQ(ed->history.size(), steps + 1);
  focus(ed->cv.path());
  key(ed->cv.path(), "<Control-Key-z>");
  EXPECT_EQ(ed->model._diagram_dump(), before);
}

TEST_F(EditorGestures, TheHelpWindow) {
  const auto ed = open();
  press(ed, "Help");
  press(ed, "Help");
  std::vector<std::string> helps;
  for (const std::string& w : list({"winfo", "children", ed->win.path()}))
    if (call({"winfo", "class", w}) == "Toplevel" && call({"wm", "title", w}) == "Filter Diagram Editor - Help")
      helps.push_back(w);
  ASSERT_EQ(helps.size(), 2u);
  const std::string& h = helps[0];
  EXPECT_EQ(call({"wm", "transient", h}), ed->win.path());
  EXPECT_FALSE(find_widget(in(), h, "Label", "Filter Diagram Editor Guide").empty());
  const std::string text = widgets(h, "Text").at(0);
  std::string expected;
  for (const auto& part : diagram::help_content()) expected += part.text;
  EXPECT_EQ(call({text, "get", "1.0", "end-1c"}), tk::display_text(expected));
  EXPECT_EQ(call({text, "cget", "-state"}), "disabled");
  EXPECT_EQ(call({text, "cget", "-wrap"}), "word");
  // The four headings, bold in the accent colour, each on its own line.
  const auto ranges = list({text, "tag", "ranges", "bold"});
  ASSERT_EQ(ranges.size(), 8u);
  std::vector<std::string> headings;
  for (size_t i = 0; i < ranges.size(); i += 2) headings.push_back(call({text, "get", ranges[i], ranges[i + 1]}));
  EXPECT_EQ(headings, (std::vector<std::string>{"NODE TYPES\n", "INTERACTIONS\n", "REGEX EXAMPLES\n", "TIPS\n"}));
  EXPECT_EQ(call({text, "tag", "cget", "bold", "-foreground"}), ui::C().accent);
  EXPECT_EQ(call({"font", "actual", call({text, "tag", "cget", "bold", "-font"}), "-weight"}), "bold");
  // It cannot be typed into.
  call({text, "insert", "end", "x"});
  EXPECT_EQ(call({text, "get", "1.0", "end-1c"}), tk::display_text(expected));
  call({find_widget(in(), h, "Button", "Got it!"), "invoke"});
  EXPECT_FALSE(in().exists(h));
  ed->_on_editor_close();
  EXPECT_FALSE(in().exists(helps[1]));
}

// The panel's three faces, the context menu and the help window in every
// theme. BRISQUEL_SHOTS=<folder>: a screenshot of each, for looking at.
TEST_F(EditorGestures, FacesMenuAndHelpInEveryTheme) {
  const char* shots = std::getenv("BRISQUEL_SHOTS");
  if (shots) call({"wm", "withdraw", "."});
  tab->saved = *diagram::diagram_from_expression("f1 AND (f2 OR NOT f3)");
  const auto ed = open();
  call({"wm", "geometry", ed->win.path(), "+0+0"});
  const auto shoot = [&](const std::string& theme, const std::string& what) {
    if (!shots) return;
    in().update();
    pump_for(in(), 150);
    std::string name = theme;
    for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string cmd = "import -display " + testing_support::display() + " -window root " + shots + "/editor2-" +
                            name + "-" + what + ".png";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  };
  for (const ui::Theme& t : ui::THEMES()) {
    ui::set_active_theme(t.name);
    diagram::update_colors();
    const std::string theme(t.name);
    ed->_select("n2");
    // A Size filter with a repeated name shows its note.
    const std::string face = ed->_props_inner.path() + ".face";
    call({widgets(face, "TCombobox").at(0), "set", "Size"});
    type_into(face + ".name", "f1");
    EXPECT_EQ(call({ed->name_note.path(), "cget", "-fg"}), t.colours.error) << theme;
    EXPECT_EQ(call({face, "cget", "-bg"}), t.colours.bg) << theme;
    shoot(theme, "filter");
    type_into(face + ".name", "f2");
    ed->_select("n6");
    EXPECT_TRUE(shows(ed, "Label", "AND Gate")) << theme;
    right_click(ed, px(ed, centre(ed, "n6")), px(ed, centre(ed, "n6")));
    ASSERT_TRUE(menu_shown(ed)) << theme;
    EXPECT_EQ(call({ed->ctx_menu.path(), "cget", "-bg"}), t.colours.entry_bg) << theme;
    EXPECT_EQ(call({ed->ctx_menu.path(), "cget", "-fg"}), t.colours.fg) << theme;
    shoot(theme, "gate-menu");
    unpost(ed);
    ed->_select(std::nullopt);
    press(ed, "Help");
    const std::string help = list({"winfo", "children", ed->win.path()}).back();
    EXPECT_EQ(call({widgets(help, "Text").at(0), "cget", "-bg"}), t.colours.entry_bg) << theme;
    call({"wm", "geometry", help, "+700+40"});
    shoot(theme, "empty-help");
    call({"destroy", help});
  }
  if (shots) call({"wm", "deiconify", "."});
}

// Every edit in the properties panel shows on the canvas at once, as a
// whole drawing would show it, with the node's items in their place in the
// stacking order; only that node is drawn again.
TEST_F(EditorGestures, PanelEditsShowOnTheCanvasAtOnce) {
  tab->saved = small_diagram();
  const auto ed = open();
  const std::string& cv = ed->cv.path();
  // Every item in stacking order: its type, tags, text and coordinates.
  const auto drawing = [&] {
    std::vector<std::string> out;
    for (const std::string& item : list({cv, "find", "all"})) {
      std::string line = call({cv, "gettags", item}) + " " + call({cv, "coords", item});
      const std::string type = call({cv, "type", item});
      if (type == "text") line += " " + call({cv, "itemcget", item, "-text"});
      if (type == "rectangle" || type == "oval") line += " " + call({cv, "itemcget", item, "-outline"});
      out.push_back(std::move(line));
    }
    return out;
  };
  ed->_select("n2");
  const std::string face = ed->_props_inner.path() + ".face";
  const struct {
    const char* what;
    std::function<void()> edit;
    const char* shown;  // a text the node shows afterwards
  } edits[] = {
      {"extension", [&] { call({widgets(face, "TCombobox").at(1), "set", "txt"}); }, ".txt"},
      {"custom extension",
       [&] {
         call({widgets(face, "TCombobox").at(1), "set", "custom"});
         type_into(widgets(face + ".details", "Entry").at(0), "md");
       },
       ".md"},
      {"name", [&] { type_into(face + ".name", "papers"); }, ".md"},
      {"NOT", [&] { call({find_widget(in(), face, "Button", "NOT"), "invoke"}); }, "NOT papers"},
      {"type and size",
       [&] {
         call({widgets(face, "TCombobox").at(0), "set", "Size"});
         type_into(widgets(face + ".details", "Entry").at(0), "512");
       },
       "Size \u2265 512 B"},
      {"regex",
       [&] {
         call({widgets(face, "TCombobox").at(0), "set", "Regex"});
         const std::string entry = widgets(face + ".details", "Entry").at(0);
         focus(entry);
         type_into(entry, "^a");
         key(entry, "<KeyRelease-a>");
       },
       "Regex /^a/"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    const auto before = drawing();
    const std::string n3_first = list({cv, "find", "withtag", "node_n3"}).front();
    e.edit();
    const auto edited = drawing();
    EXPECT_NE(edited, before);
    bool shown = false;
    for (const std::string& line : edited) shown |= line.ends_with(std::string(" ") + e.shown);
    EXPECT_TRUE(shown);
    // Nothing else was drawn again: the other nodes keep their items.
    EXPECT_EQ(list({cv, "find", "withtag", "node_n3"}).front(), n3_first);
    ed->_redraw();
    EXPECT_EQ(edited, drawing());
  }
}

// A click selects and never changes the zoom, not even while the fit the
// opening or Auto Arrange armed is still to come.
TEST_F(EditorGestures, AClickNeverChangesTheZoom) {
  const auto click_first_node = [&](const Ed& ed) {
    const std::string id = ed->model.nodes.at(0).first;
    left_click(ed, px(ed, centre(ed, id)));
    EXPECT_EQ(ed->model._sel, id);
  };
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "saved diagram" : "fresh diagram");
    if (saved) tab->saved = small_diagram();
    // Clicked before the opening's fit: the view stays at 100%.
    auto ed = FilterDiagramEditor::open(in(), *tab);
    ASSERT_TRUE(diagram_test::pump_until(in(), [&] { return ed->opened(); }));
    ASSERT_FALSE(ed->fitted());
    ASSERT_EQ(ed->_zoom, 1.0);
    click_first_node(ed);
    pump_for(in(), 2 * diagram::kOpeningFitDelay + 50);
    EXPECT_TRUE(ed->fitted());
    EXPECT_EQ(ed->_zoom, 1.0);
    EXPECT_EQ(call({ed->_zoom_lbl.path(), "cget", "-text"}), "100%");
    ed->_on_editor_close();
    // After the fit, at 100% and at the fitted zoom: a click leaves it.
    ed = open();
    for (const bool reset : {false, true}) {
      if (reset) ed->_zoom_reset_100();
      const double zoom = ed->_zoom;
      click_first_node(ed);
      pump_for(in(), 100);
      EXPECT_EQ(ed->_zoom, zoom);
    }
    // Auto Arrange fits 50 ms later, unless a click came first.
    press(ed, "Auto Arrange");
    click_first_node(ed);
    pump_for(in(), 2 * diagram::kArrangeFitDelay + 50);
    EXPECT_EQ(ed->_zoom, 1.0);
    press(ed, "Auto Arrange");
    pump_for(in(), 2 * diagram::kArrangeFitDelay + 50);
    EXPECT_NE(ed->_zoom, 1.0);
    ed->_on_editor_close();
  }
}

}  // namespace
