// The node-graph editor window under Xvfb, opened through a fake filters tab:
// opening on a saved diagram or an expression, the palette, the drawing's
// items, zoom by wheel, buttons and entry, fit, undo and redo with the focus
// rule, Delete, the theme switch, the live pretty view, and closing and
// reopening with nothing left behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagram/colours.h"
#include "diagram/editor.h"
#include "diagram/from_expr.h"
#include "diagram/layout.h"
#include "diagram/paint.h"
#include "diagram/palette.h"
#include "diagram/pretty_view.h"
#include "diagram/view_math.h"
#include "editor_fixture.h"
#include "gui_helpers.h"
#include "support/gui_env.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace {

using diagram::FilterDiagramEditor;
using diagram::Json;
using diagram_test::Editor;
using diagram_test::FakeTab;
using diagram_test::find_widget;
using diagram_test::node_at;
using diagram_test::pump_for;
using diagram_test::pump_until;

Json example() { return *diagram::diagram_from_expression("f1 AND (f2 OR NOT f3)"); }

TEST_F(Editor, OpensOnASavedDiagramLaidOutAndFitted) {
  Json saved = example();
  for (Json& n : saved["nodes"]) n["x"] = 5000;  // replaced by the layout
  tab->saved = saved;
  tab->expr = "zz AND yy";  // not read when a diagram is saved
  const auto ed = open();
  ASSERT_TRUE(ed->is_open());
  EXPECT_EQ(FilterDiagramEditor::_instance(), ed);
  EXPECT_EQ(call({"wm", "title", ed->win.path()}), "Filter Diagram Editor");
  EXPECT_EQ(call({"winfo", "width", ed->palette.path()}), "155");
  EXPECT_EQ(call({"winfo", "width", ed->_prop_frame.path()}), "215");
  EXPECT_EQ(call({"grab", "current"}), ed->win.path());

  // The saved nodes, laid out.
  diagram::NodeMap expected;
  for (Json& n : saved["nodes"]) expected.put(n["id"].get<std::string>(), n);
  diagram::_prettify_layout(expected, diagram::ConnList(saved["conns"].begin(), saved["conns"].end()));
  ASSERT_EQ(ed->model.nodes.size(), expected.size());
  for (const auto& [id, n] : expected) {
    EXPECT_EQ(node_at(ed->model, id)["x"], n["x"]) << id;
    EXPECT_EQ(node_at(ed->model, id)["y"], n["y"]) << id;
  }
  EXPECT_EQ(ed->model._nid, 7);
  EXPECT_EQ(ed->expr_var.str(), "(f1 AND (f2 OR NOT (f3)))");
  EXPECT_EQ(call({ed->expr_status.path(), "cget", "-text"}), "\u2714 Valid");
  EXPECT_EQ(ed->history.size(), 1u);

  // Fitted: the zoom of the fit rule for the canvas, shown in the label and
  // the entry; the drawing with an 80-pixel margin as the scroll region.
  const double cw = in().call({"winfo", "width", ed->cv.path()}).to_double();
  const double ch = in().call({"winfo", "height", ed->cv.path()}).to_double();
  EXPECT_DOUBLE_EQ(ed->_zoom, *diagram::fit_zoom(ed->model.nodes, cw, ch, diagram::kEditorFit));
  EXPECT_EQ(call({ed->_zoom_lbl.path(), "cget", "-text"}), diagram::zoom_percent(ed->_zoom) + "%");
  EXPECT_EQ(call({ed->_zoom_entry.path(), "get"}), diagram::zoom_entry_percent(ed->_zoom));
  const auto box = in().call({ed->cv.path(), "bbox", "all"}).elements();
  const auto region = in().call({ed->cv.path(), "cget", "-scrollregion"}).elements();
  ASSERT_EQ(region.size(), 4u);
  EXPECT_DOUBLE_EQ(region[0].to_double(), box[0].to_double() - 80);
  EXPECT_DOUBLE_EQ(region[3].to_double(), box[3].to_double() + 80);
  // It fits, so the view starts at the region's top-left corner.
  EXPECT_DOUBLE_EQ(in().call({ed->cv.path(), "xview"}).elements()[0].to_double(), 0.0);

  // Undo right after opening changes nothing.
  focus(ed->cv.path());
  key(ed->cv.path(), "<Control-Key-z>");
  EXPECT_EQ(ed->model.nodes.size(), 7u);
  EXPECT_EQ(ed->history.ptr(), 0u);
}

TEST_F(Editor, OpeningCasesTable) {
  Json no_result = example();
  no_result["nodes"].erase(6);  // n7, the RESULT node
  no_result["conns"].erase(5);
  const struct {
    const char* name;
    std::optional<Json> saved;
    std::string expr;
    std::vector<std::string> types;  // in node order
    std::vector<std::string> labels;
  } cases[] = {
      {"nothing saved, no expression", std::nullopt, "", {"result"}, {"[>] RESULT"}},
      {"null and an empty record count as nothing", Json(), "f1", {"result", "filter"}, {"[>] RESULT", "f1"}},
      {"an empty record", Json::object(), "", {"result"}, {"[>] RESULT"}},
      {"an expression", std::nullopt, "f1 AND (f2 OR NOT f1)", {"result", "filter", "filter"},
       {"[>] RESULT", "f1", "f2"}},
      {"an expression that does not parse", std::nullopt, "f1 AND", {"result"}, {"[>] RESULT"}},
      {"a saved diagram without RESULT gets one", no_result, "", {"filter", "filter", "filter", "not", "or", "and", "result"},
       {"f1", "f2", "f3", "[!] NOT", "[|] OR", "[&] AND", "[>] RESULT"}},
      {"a saved diagram without nodes", Json{{"version", 1}, {"nodes", Json::array()}}, "f9", {"result"},
       {"[>] RESULT"}},
  };
  for (const auto& c : cases) {
    tab->saved = c.saved;
    tab->expr = c.expr;
    const auto ed = open();
    std::vector<std::string> types, labels;
    for (const auto& [id, n] : ed->model.nodes) {
      types.push_back(n["type"]);
      labels.push_back(n["label"]);
      if (n["type"] == "filter" && !c.saved) {
        EXPECT_EQ(n["data"], (Json{{"filter_type", "File Type"}, {"ext", "pdf"}, {"not", false}})) << c.name;
      }
    }
    EXPECT_EQ(types, c.types) << c.name;
    EXPECT_EQ(labels, c.labels) << c.name;
    EXPECT_TRUE(ed->model.conns.size() == 0 || c.saved) << c.name;
    EXPECT_EQ(ed->history.size(), 1u) << c.name;
    EXPECT_TRUE(ed->model.has_result()) << c.name;
    ed->_on_editor_close();
  }
}

TEST_F(Editor, PaletteAddsNodesAtThePartsPlaces) {
  const auto ed = open();
  ed->_zoom_set_pct(100);
  const int cw = in().call({"winfo", "width", ed->cv.path()}).to_int();
  const int ch = in().call({"winfo", "height", ed->cv.path()}).to_int();
  const auto [cx, cy] = ed->_c2w(cw / 2, ch / 2);
  const std::string today = filters::format_date(filters::local_today());
  const struct {
    const char* button;
    const char* type;
    const char* label;
    Json data;
  } cases[] = {
      {"Size Filter", "filter", "f1", Json{{"filter_type", "Size"}, {"op", "min"}, {"val", 0}, {"not", false}}},
      {"Date Range Filter", "filter", "f2", nullptr},
      {"File Type Filter", "filter", "f3", Json{{"filter_type", "File Type"}, {"ext", "pdf"}, {"not", false}}},
      {"Regex Filter", "filter", "f4", Json{{"filter_type", "Regex"}, {"pattern", ""}, {"not", false}}},
      {"[&]  AND Gate", "and", "[&] AND", Json::object()},
      {"[|]  OR Gate", "or", "[|] OR", Json::object()},
      {"[!]  NOT Gate", "not", "[!] NOT", Json::object()},
  };
  for (const auto& c : cases) {
    const long long before = ed->model._nid;
    press(ed, c.button);
    const std::string id = "n" + std::to_string(before + 1);
    const Json n = node_at(ed->model, id);
    const double offset = static_cast<double>(before % 6 * 28 - 70);
    EXPECT_DOUBLE_EQ(n["x"].get<double>(), cx + offset) << c.button;
    EXPECT_DOUBLE_EQ(n["y"].get<double>(), cy + offset) << c.button;
    EXPECT_EQ(n["type"], c.type) << c.button;
    EXPECT_EQ(n["label"], c.label) << c.button;
    if (!c.data.is_null()) {
      EXPECT_EQ(n["data"], c.data) << c.button;
    }
    EXPECT_EQ(ed->model._sel, id) << c.button;
    EXPECT_EQ(ed->model._sel_set, std::set<std::string>{id}) << c.button;
    EXPECT_EQ(ed->history.ptr(), static_cast<size_t>(before)) << c.button;  // n1 is RESULT
  }
  EXPECT_EQ(node_at(ed->model, "n3")["data"]["end"], today);
  EXPECT_EQ(node_at(ed->model, "n3")["data"]["start"].get<std::string>().size(), 10u);
  // The separator adds nothing; no entry adds RESULT.
  const std::string sep = find_widget(in(), ed->palette.path(), "Label", diagram::box_rule(13));
  ASSERT_FALSE(sep.empty());
  EXPECT_TRUE(find_widget(in(), ed->palette.path(), "Button", "RESULT").empty());
  // Two Size filters hold separate settings.
  press(ed, "Size Filter");
  (*ed->model.nodes.find("n9"))["data"]["val"] = 500;
  EXPECT_EQ(node_at(ed->model, "n2")["data"]["val"], 0);
  // The properties column shows the selected node's header and Delete Node.
  EXPECT_FALSE(find_widget(in(), ed->_props_inner.path(), "Label", "Filter Node").empty());
  EXPECT_FALSE(find_widget(in(), ed->_props_inner.path(), "Button", "Delete Node").empty());
}

TEST_F(Editor, ThemesRecolourTheOpenEditor) {
  // BRISQUEL_SHOTS=<folder>: one screenshot of the editor per theme, for looking at.
  const char* shots = std::getenv("BRISQUEL_SHOTS");
  if (shots) call({"wm", "withdraw", "."});
  tab->saved = example();
  const auto ed = open();
  call({"wm", "geometry", ed->win.path(), "+0+0"});
  ed->model._select("n5");
  ed->_redraw();
  for (const ui::Theme& t : ui::THEMES()) {
    ui::set_active_theme(t.name);
    diagram::update_colors();
    EXPECT_EQ(call({ed->cv.path(), "cget", "-bg"}), t.colours.bg) << t.name;
    EXPECT_EQ(call({ed->win.path(), "cget", "-bg"}), t.colours.bg) << t.name;
    EXPECT_EQ(call({ed->_zoom_lbl.path(), "cget", "-bg"}), t.colours.header_bg) << t.name;
    const auto n1 = list({ed->cv.path(), "find", "withtag", "node_n1"});
    EXPECT_EQ(call({ed->cv.path(), "itemcget", n1[2], "-fill"}), t.colours.button_bg) << t.name;
    EXPECT_EQ(call({ed->cv.path(), "itemcget", n1[4], "-fill"}), t.colours.fg) << t.name;
    EXPECT_EQ(ed->model._sel, "n5");
    if (const char* dir = shots) {
      in().update();
      pump_for(in(), 200);
      std::string name = t.name.data();
      for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::string cmd = "import -display " + testing_support::display() + " -window root " +
                              dir + "/editor-" + name + ".png";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
  }
  if (shots) call({"wm", "deiconify", "."});
}

// Nothing of the toolbar is cut off: while the window is narrower than one
// row of it needs, the title, the scope and the hint take a second row, and
// the hint wraps to the room it has. Near the width one row needs the bar
// settles on one arrangement; after a theme switch it is arranged again.
TEST_F(Editor, ToolbarKeepsEveryControlWhole) {
  // BRISQUEL_SHOTS=<folder>: the toolbar at each size in each theme, for looking at.
  const char* shots = std::getenv("BRISQUEL_SHOTS");
  if (shots) call({"wm", "withdraw", "."});
  const auto ed = open();
  const std::string& win = ed->win.path();
  const std::string bar = win + ".header", row2 = bar + ".row2";
  const auto num = [&](const char* what, const std::string& w) { return in().call({"winfo", what, w}).to_int(); };
  const std::string hint = find_widget(in(), bar, "Label", "  Pan: right/mid drag \u00b7 Ctrl+wheel zoom \u00b7 Ctrl+Z/Y undo/redo");
  ASSERT_FALSE(hint.empty());
  const auto check = [&](int width, std::optional<bool> two_rows) {
    SCOPED_TRACE(width);
    EXPECT_EQ(num("width", win), width);
    if (two_rows) EXPECT_EQ(call({"winfo", "ismapped", row2}), *two_rows ? "1" : "0");
    int shown = 0;
    for (const std::string& w : list({"winfo", "children", bar})) {
      if (w == row2) continue;
      SCOPED_TRACE(w);
      EXPECT_EQ(call({"winfo", "ismapped", w}), "1");
      EXPECT_GE(num("width", w), num("reqwidth", w));
      EXPECT_GE(num("height", w), num("reqheight", w));
      EXPECT_GE(num("rootx", w), num("rootx", win));
      EXPECT_LE(num("rootx", w) + num("width", w), num("rootx", win) + num("width", win));
      ++shown;
    }
    EXPECT_EQ(shown, 14);  // the title, the scope group, the hint, nine buttons, the zoom group and label
  };
  const auto resize = [&](int width, int height) {
    call({"wm", "geometry", win, std::to_string(width) + "x" + std::to_string(height) + "+0+0"});
    pump_for(in(), 150);
  };
  const struct {
    int width, height;
    bool two_rows;
  } cases[] = {{1024, 640, true}, {1900, 780, false}, {1240, 780, true}, {1600, 780, true}, {1100, 700, true}};
  for (const auto& c : cases) {
    resize(c.width, c.height);
    check(c.width, c.two_rows);
  }
  // Narrower than the second row: the hint wraps, and still shows whole.
  resize(700, 640);
  EXPECT_GE(num("width", hint), num("reqwidth", hint));
  EXPECT_GE(num("height", hint), num("reqheight", hint));
  EXPECT_LE(num("rootx", hint) + num("width", hint), num("rootx", win) + num("width", win));
  EXPECT_GT(num("reqheight", hint), in().call({"font", "metrics", call({hint, "cget", "-font"}), "-linespace"}).to_int());
  // Around the width one row needs, every width settles.
  for (int width = 1660; width <= 1780; width += 15) {
    resize(width, 780);
    check(width, std::nullopt);
  }
  // Each theme builds the bar again: arranged for the window it is in.
  for (const ui::Theme& t : ui::THEMES()) {
    SCOPED_TRACE(t.name);
    ui::set_active_theme(t.name);
    diagram::update_colors();
    for (const auto& [width, height] : {std::pair{diagram::kEditorWidth, 780}, std::pair{1024, 640}, std::pair{1600, 780}}) {
      resize(width, height);
      check(width, std::nullopt);
      if (shots) {
        std::string name = t.name.data();
        for (char& ch : name) ch = ch == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::string cmd = "import -display " + testing_support::display() + " -window root -crop " +
                                std::to_string(width) + "x140+0+0 " + shots + "/toolbar-" + name + "-" +
                                std::to_string(width) + ".png";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
      }
    }
  }
  if (shots) call({"wm", "deiconify", "."});
}

TEST_F(Editor, TheDrawingsItemsTagsAndFonts) {
  Json saved = example();
  // n6 (AND) gets a third input; an OR without inputs.
  saved["nodes"][5]["in_count"] = 3;
  saved["nodes"][5]["h"] = 84;
  saved["nodes"].push_back(Json{{"id", "n8"}, {"type", "or"}, {"x", 0}, {"y", 0}, {"w", 118}, {"h", 66},
                                {"label", "[|] OR"}, {"in_count", 0}, {"data", Json::object()}});
  tab->saved = saved;
  const auto ed = open();
  ed->_zoom_reset_100();
  const std::string& cv = ed->cv.path();
  const struct {
    const char* tag;
    size_t count;
  } counts[] = {
      {"node_n7", 7},          // RESULT: shadow, body, header, title, "filter output", input and "<"
      {"node_n1", 8},          // filter: 4, label, summary, output and ">"
      {"node_n4", 9},          // NOT: 4, count, output, ">", input, "<"
      {"node_n5", 8 + 2 * 2},  // OR with two inputs: 4, count, "+", output, ">", two inputs with marks
      {"node_n6", 8 + 2 * 3},  // AND with three
      {"node_n8", 8},          // OR without inputs: "0 inputs", no input ports
      {"conn_c1", 3},          // glow, line, hit line
      {"wire", 2 * 6},
      {"wire_hit", 6},
      {"port_out_n1", 1},
      {"port_in_n6_2", 1},
      {"addinput_n6", 1},
      {"addinput_n4", 0},
      {"port_out_n7", 0},
  };
  for (const auto& c : counts) EXPECT_EQ(items_tagged(ed, c.tag), c.count) << c.tag;
  const auto n1 = list({cv, "find", "withtag", "node_n1"});
  EXPECT_EQ(list({cv, "gettags", n1[6]}), (std::vector<std::string>{"node_n1", "port_out_n1"}));
  EXPECT_EQ(call({cv, "itemcget", n1[4], "-text"}), "f1");
  EXPECT_EQ(call({cv, "itemcget", n1[5], "-text"}), ".pdf");
  EXPECT_EQ(call({"font", "actual", call({cv, "itemcget", n1[3], "-font"}), "-family"}), "DejaVu Sans");
  EXPECT_EQ(call({"font", "actual", call({cv, "itemcget", n1[4], "-font"}), "-family"}), "DejaVu Sans Mono");
  EXPECT_EQ(call({"font", "actual", call({cv, "itemcget", n1[4], "-font"}), "-size"}), "11");
  EXPECT_EQ(call({cv, "itemcget", n1[4], "-fill"}), ui::C().fg);
  EXPECT_EQ(call({cv, "itemcget", n1[5], "-fill"}), ui::C().tree_fg);
  EXPECT_EQ(call({cv, "itemcget", n1[7], "-text"}), ">");
  EXPECT_EQ(call({cv, "itemcget", list({cv, "find", "withtag", "node_n7"})[6], "-anchor"}), "e");
  EXPECT_EQ(call({cv, "itemcget", list({cv, "find", "withtag", "node_n8"})[4], "-text"}), "0 inputs");
  const auto c1 = list({cv, "find", "withtag", "conn_c1"});
  EXPECT_EQ(call({cv, "itemcget", c1[0], "-width"}), "6.0");
  EXPECT_EQ(call({cv, "itemcget", c1[1], "-width"}), "2.0");
  EXPECT_EQ(call({cv, "itemcget", c1[2], "-width"}), "10.0");
  EXPECT_EQ(call({cv, "itemcget", c1[2], "-fill"}), "");
  EXPECT_EQ(ed->model.conns[0]["item"], std::stoll(c1[1]));
  // A selected node: SEL_CLR, three wide at zoom 1.
  ed->_select("n1");
  const auto sel = list({cv, "find", "withtag", "node_n1"});
  EXPECT_EQ(call({cv, "itemcget", sel[1], "-outline"}), diagram::editor_colours().SEL_CLR);
  EXPECT_EQ(call({cv, "itemcget", sel[1], "-width"}), "3.0");
  // The "+" handle shows the hand.
  const std::string plus = list({cv, "find", "withtag", "addinput_n6"})[0];
  const auto bbox = in().call({cv, "bbox", plus}).elements();
  const double px = (bbox[0].to_double() + bbox[2].to_double()) / 2 - in().call({cv, "canvasx", 0}).to_double();
  const double py = (bbox[1].to_double() + bbox[3].to_double()) / 2 - in().call({cv, "canvasy", 0}).to_double();
  call({"event", "generate", cv, "<Motion>", "-x", static_cast<int>(px), "-y", static_cast<int>(py), "-warp", 1});
  pump_for(in(), 100);
  EXPECT_EQ(call({cv, "cget", "-cursor"}), "hand2");
  call({"event", "generate", cv, "<Motion>", "-x", 2, "-y", 2, "-warp", 1});
  pump_for(in(), 100);
  EXPECT_EQ(call({cv, "cget", "-cursor"}), "");
}

TEST_F(Editor, WheelButtonsAndZoomEntry) {
  const auto ed = open();
  const std::string& cv = ed->cv.path();
  const auto shown = [&] {
    return call({ed->_zoom_lbl.path(), "cget", "-text"}) + " " + call({ed->_zoom_entry.path(), "get"});
  };
  ed->_zoom_reset_100();
  call({"event", "generate", cv, "<Control-Button-4>", "-x", 50, "-y", 50});
  EXPECT_DOUBLE_EQ(ed->_zoom, 1.12);
  EXPECT_EQ(shown(), "112% 112");
  ed->_zoom_reset_100();
  call({"event", "generate", cv, "<Control-Button-5>", "-x", 50, "-y", 50});
  call({"event", "generate", cv, "<Control-Button-5>", "-x", 50, "-y", 50});
  EXPECT_DOUBLE_EQ(ed->_zoom, 0.7971938775510203);
  EXPECT_EQ(shown(), "79% 80");

  // The plain wheel scrolls up and down, Shift sideways; neither zooms.
  ed->cv.configure({"-scrollregion", tk::Obj::list({-4000, -4000, 4000, 4000})});
  ed->cv.call({"xview", "moveto", 0.5});
  ed->cv.call({"yview", "moveto", 0.5});
  const auto first = [&](const char* axis) { return in().call({cv, axis}).elements()[0].to_double(); };
  call({"event", "generate", cv, "<Button-4>", "-x", 50, "-y", 50});
  EXPECT_LT(first("yview"), 0.5);
  call({"event", "generate", cv, "<Button-5>", "-x", 50, "-y", 50});
  call({"event", "generate", cv, "<Button-5>", "-x", 50, "-y", 50});
  EXPECT_GT(first("yview"), 0.5);
  call({"event", "generate", cv, "<Shift-Button-4>", "-x", 50, "-y", 50});
  EXPECT_LT(first("xview"), 0.5);
  EXPECT_DOUBLE_EQ(ed->_zoom, 0.7971938775510203);

  // Buttons.
  ed->_zoom_set_pct(25);
  press(ed, "+");
  EXPECT_DOUBLE_EQ(ed->_zoom, 0.2875);
  EXPECT_EQ(shown(), "28% 29");
  press(ed, "\u2212");
  EXPECT_DOUBLE_EQ(ed->_zoom, 0.25);
  press(ed, "100%");
  EXPECT_DOUBLE_EQ(ed->_zoom, 1.0);

  // The entry, by Return and by "Set".
  const struct {
    const char* typed;
    double zoom;  // 0: unchanged
    const char* shown;
  } entries[] = {
      {" 150 ", 1.5, "150% 150"}, {"150%", 0, "150% 150"}, {"1.5", 0, "150% 150"},
      {"", 0, "150% 150"},        {"29", 0.29, "28% 29"},  {"1000", 4.0, "400% 400"},
      {"0", 0.25, "25% 25"},      {"-5", 0.25, "25% 25"},  {"99999999999999999999999", 4.0, "400% 400"},
      {"-99999999999999999999999", 0.25, "25% 25"},
  };
  bool by_return = true;
  for (const auto& e : entries) {
    const double before = ed->_zoom;
    call({ed->_zoom_entry.path(), "delete", 0, "end"});
    call({ed->_zoom_entry.path(), "insert", 0, e.typed});
    if (by_return) {
      focus(ed->_zoom_entry.path());
      key(ed->_zoom_entry.path(), "<Return>");
    } else {
      press(ed, "Set");
    }
    by_return = !by_return;
    EXPECT_DOUBLE_EQ(ed->_zoom, e.zoom ? e.zoom : before) << e.typed;
    EXPECT_EQ(shown(), e.shown) << e.typed;
  }
}

TEST_F(Editor, FitCentresADrawingWiderAndTallerThanTheView) {
  std::string expr = "f0";
  for (int i = 1; i < 120; ++i) expr = "(" + expr + (i % 2 ? " AND f" : " OR f") + std::to_string(i) + ")";
  tab->saved = *diagram::diagram_from_expression(expr);
  const auto ed = open();
  EXPECT_DOUBLE_EQ(ed->_zoom, 0.25);
  const std::string& cv = ed->cv.path();
  const auto box = in().call({cv, "bbox", "all"}).elements();
  const double cw = in().call({"winfo", "width", cv}).to_double(), ch = in().call({"winfo", "height", cv}).to_double();
  ASSERT_GT(box[2].to_double() - box[0].to_double(), cw);
  ASSERT_GT(box[3].to_double() - box[1].to_double(), ch);
  // The middle of the view shows the middle of the drawing.
  const double mx = in().call({cv, "canvasx", cw / 2}).to_double();
  const double my = in().call({cv, "canvasy", ch / 2}).to_double();
  EXPECT_NEAR(mx, (box[0].to_double() + box[2].to_double()) / 2, 2);
  EXPECT_NEAR(my, (box[1].to_double() + box[3].to_double()) / 2, 2);
}

TEST_F(Editor, UndoRedoKeysAndTheFocusRule) {
  const auto ed = open();
  const std::string& cv = ed->cv.path();
  press(ed, "Size Filter");   // n2
  press(ed, "Regex Filter");  // n3
  ASSERT_EQ(ed->model.nodes.size(), 3u);

  // Ctrl+Z while an entry or the Scope box holds the focus is theirs.
  for (const std::string& w : {ed->expr_entry.path(), ed->_zoom_entry.path(), ed->scope_box.path()}) {
    focus(w);
    ASSERT_EQ(call({"focus"}), w);
    key(w, "<Control-Key-z>");
    EXPECT_EQ(ed->model.nodes.size(), 3u) << w;
  }
  // The pointer on the canvas gives it the focus; then Ctrl+Z undoes.
  call({"event", "generate", cv, "<Enter>", "-x", 10, "-y", 10});
  in().update();
  EXPECT_EQ(call({"focus"}), cv);
  key(cv, "<Control-Key-z>");
  EXPECT_EQ(ed->model.nodes.size(), 2u);
  EXPECT_FALSE(ed->model.nodes.contains("n3"));
  EXPECT_EQ(ed->model._sel, "n2");  // the selection of that step, in the properties column too
  EXPECT_FALSE(find_widget(in(), ed->_props_inner.path(), "Label", "Filter Node").empty());
  key(cv, "<Control-Key-z>");
  EXPECT_EQ(ed->model.nodes.size(), 1u);
  EXPECT_FALSE(find_widget(in(), ed->_props_inner.path(), "Label", "Click a node\nto edit").empty());
  key(cv, "<Control-Key-z>");  // nothing before the opening
  EXPECT_EQ(ed->history.ptr(), 0u);
  key(cv, "<Control-Key-y>");
  key(cv, "<Control-Shift-Key-Z>");
  EXPECT_EQ(ed->model.nodes.size(), 3u);
  key(cv, "<Control-Key-Y>");  // nothing to redo
  EXPECT_EQ(ed->history.ptr(), 2u);
  // An undone node's id is handed out again; a new step cuts the redo tail.
  key(cv, "<Control-Key-z>");
  press(ed, "[&]  AND Gate");
  EXPECT_EQ(node_at(ed->model, "n3")["type"], "and");
  key(cv, "<Control-Key-y>");
  EXPECT_EQ(ed->history.ptr(), ed->history.size() - 1);
  // Undo and redo leave the zoom.
  ed->_zoom_set_pct(150);
  key(cv, "<Control-Key-z>");
  EXPECT_DOUBLE_EQ(ed->_zoom, 1.5);
}

TEST_F(Editor, DeleteSparesResult) {
  tab->saved = example();
  const auto ed = open();
  const std::string& cv = ed->cv.path();
  focus(cv);
  for (const auto& [id, n] : ed->model.nodes) ed->model._sel_set.insert(id);
  ed->model._sel = "n7";
  key(cv, "<Delete>");
  ASSERT_EQ(ed->model.nodes.size(), 1u);
  EXPECT_TRUE(ed->model.conns.empty());
  EXPECT_EQ(ed->model._sel_set, std::set<std::string>{"n7"});
  EXPECT_EQ(ed->history.size(), 2u);
  // Only RESULT selected: nothing happens, and nothing is said.
  key(cv, "<BackSpace>");
  EXPECT_EQ(ed->history.size(), 2u);
  EXPECT_TRUE(boxes.messages.empty());
  // Delete Node on RESULT explains the refusal and leaves the panel.
  ed->_select("n7");
  press(ed, "Delete Node");
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Info");
  EXPECT_EQ(boxes.messages[0].message, "Cannot delete the RESULT node.");
  EXPECT_FALSE(find_widget(in(), ed->_props_inner.path(), "Label", "Result Node").empty());
  // Delete typed into the expression entry stays there.
  press(ed, "Size Filter");
  focus(ed->expr_entry.path());
  key(ed->expr_entry.path(), "<Delete>");
  EXPECT_EQ(ed->model.nodes.size(), 2u);
  focus(cv);
  key(cv, "<Delete>");
  EXPECT_EQ(ed->model.nodes.size(), 1u);
  EXPECT_FALSE(find_widget(in(), ed->_props_inner.path(), "Label", "Click a node\nto edit").empty());
}

TEST_F(Editor, MovingDrawnNodesMatchesARedraw) {
  // An id that reads as a tag expression ("&&", parentheses) and a hostile label.
  const std::string odd = "n(1 && x";
  Json saved = example();
  saved["nodes"][0]["id"] = odd;
  saved["nodes"][0]["label"] = "[exit 3] {x} $y \\";
  for (Json& c : saved["conns"])
    if (c["src"] == "n1") c["src"] = odd;
  tab->saved = saved;
  const auto ed = open();
  const std::string& cv = ed->cv.path();
  EXPECT_EQ(call({cv, "itemcget", list({cv, "find", "withtag", "port_out_n2"})[0], "-fill"}),
            diagram::editor_colours().PORT_OUT);
  (*ed->model.nodes.find(odd))["x"] = node_at(ed->model, odd)["x"].get<double>() + 57;
  (*ed->model.nodes.find("n6"))["y"] = node_at(ed->model, "n6")["y"].get<double>() - 31;
  ed->_move_drawn_nodes({odd, "n6", "n404"});
  const auto coords = [&] {
    std::vector<std::vector<double>> out;
    for (const std::string& id : list({cv, "find", "all"})) {
      std::vector<double> c;
      for (const tk::Obj& v : in().call({cv, "coords", id}).elements()) c.push_back(v.to_double());
      out.push_back(std::move(c));
    }
    return out;
  };
  const auto moved = coords();
  ed->_redraw();
  const auto drawn = coords();
  bool hostile_shown = false;
  for (const std::string& id : list({cv, "find", "all"}))
    hostile_shown |= call({cv, "type", id}) == "text" && call({cv, "itemcget", id, "-text"}) == "[exit 3] {x} $y \\";
  EXPECT_TRUE(hostile_shown);
  ASSERT_EQ(moved.size(), drawn.size());
  for (size_t i = 0; i < moved.size(); ++i) {
    ASSERT_EQ(moved[i].size(), drawn[i].size()) << i;
    for (size_t k = 0; k < moved[i].size(); ++k) EXPECT_NEAR(moved[i][k], drawn[i][k], 1e-6) << i;
  }
}

TEST_F(Editor, AutoArrangeAndThePrettyView) {
  const auto ed = open();
  press(ed, "Size Filter");
  press(ed, "[!]  NOT Gate");
  const size_t steps = ed->history.size();
  ed->_zoom_set_pct(100);
  press(ed, "Auto Arrange");
  EXPECT_EQ(ed->history.size(), steps + 1);
  EXPECT_TRUE(pump_until(in(), [&] { return ed->_zoom != 1.0; }));  // the fit, 50 ms later

  // The pretty view follows every redraw; its layout comes back as one step.
  ed->_preview_popup();
  const auto view = diagram::_preview_win();
  ASSERT_TRUE(view && view->is_open());
  EXPECT_EQ(call({"winfo", "parent", view->win.path()}), ed->win.path());
  EXPECT_EQ(view->_nodes.size(), 3u);
  press(ed, "Regex Filter");
  EXPECT_EQ(view->_nodes.size(), 4u);
  EXPECT_NE(node_at(ed->model, "n4")["x"], view->_nodes.find("n4")->at("x"));  // the editor's own positions stay
  // The opening layout is the editor's own after Auto Arrange but for n4,
  // which it does not hold: taking it back changes nothing and is no step.
  const size_t before = ed->history.size();
  view->_apply_pretty_to_editor();
  EXPECT_EQ(ed->history.size(), before);
  // With a node moved away, taking it back is one step.
  (*ed->model.nodes.find("n2"))["x"] = 12345;
  ed->_hist_after_change();
  ed->_apply_pretty_layout_from_view(view->pretty_state);
  EXPECT_EQ(ed->history.size(), before + 2);
  for (const Json& n : view->pretty_state["nodes"])
    if (const auto* mine = ed->model.nodes.find(n["id"].get<std::string>())) {
      EXPECT_EQ((*mine)["x"], n["x"]);
    }
  ed->_preview_popup();
  const auto second = diagram::_preview_win();
  ed->_on_editor_close();
  EXPECT_FALSE(second->is_open());  // it closes with the editor
}

// The open editor and the open pretty view are owned by their slots alone:
// their own close commands and the view's Apply let go of them while they run.
TEST_F(Editor, WindowsOwnedByTheirSlotsAloneCloseFromTheirOwnCommands) {
  tab->saved = example();
  std::weak_ptr<FilterDiagramEditor> ed = open();
  ASSERT_FALSE(ed.expired());
  ed.lock()->_preview_popup();
  std::weak_ptr<diagram::PrettyViewWindow> view = diagram::_preview_win();
  const std::string view_win = view.lock()->win.path();

  // "Apply to editor": the layout comes back, then the view closes. (A node
  // moved away first, so that taking the layout back changes something.)
  (*ed.lock()->model.nodes.find("n1"))["x"] = 5000;
  ed.lock()->_hist_after_change();
  const size_t steps = ed.lock()->history.size();
  call({find_widget(in(), view_win, "Button", "Apply to editor"), "invoke"});
  EXPECT_EQ(ed.lock()->history.size(), steps + 1);
  EXPECT_FALSE(view.lock()->is_open());

  // The view's close by the window manager lets go of it at once.
  ed.lock()->_preview_popup();
  view = diagram::_preview_win();
  call({call({"wm", "protocol", view.lock()->win.path(), "WM_DELETE_WINDOW"})});
  EXPECT_TRUE(view.expired());
  EXPECT_FALSE(diagram::_preview_win());

  // So does the editor's.
  const std::string editor_win = ed.lock()->win.path();
  call({call({"wm", "protocol", editor_win, "WM_DELETE_WINDOW"})});
  EXPECT_TRUE(ed.expired());
  EXPECT_FALSE(FilterDiagramEditor::_instance());
  EXPECT_FALSE(in().exists(editor_win));

  // And a window destroyed from outside.
  ed = open();
  call({"destroy", ed.lock()->win.path()});
  EXPECT_TRUE(ed.expired());
  pump_for(in(), 100);
}

TEST_F(Editor, CloseAndReopenAHundredTimesLeavesNothingBehind) {
  tab->saved = example();
  // One opening first: fonts and the icon are made once for the program.
  open()->_on_editor_close();
  pump_for(in(), 50);
  const std::string baseline = command_count();
  std::weak_ptr<FilterDiagramEditor> early;
  for (int i = 0; i < 100; ++i) {
    switch (i % 4) {
      case 0: {  // opened, then closed by the window manager
        const auto ed = open();
        call({call({"wm", "protocol", ed->win.path(), "WM_DELETE_WINDOW"})});
        EXPECT_FALSE(ed->is_open());
        break;
      }
      case 1: {  // closed before the opening ran
        const auto ed = FilterDiagramEditor::open(in(), *tab);
        early = ed;
        ed->_on_editor_close();
        break;
      }
      case 2: {  // replaced by another one
        const auto first = FilterDiagramEditor::open(in(), *tab);
        const auto second = open();
        EXPECT_FALSE(first->is_open());
        EXPECT_FALSE(first->opened());
        EXPECT_EQ(FilterDiagramEditor::_instance(), second);
        second->_on_editor_close();
        break;
      }
      case 3: {  // Auto Arrange's fit still pending, the pretty view open
        const auto ed = open();
        ed->_auto_arrange();
        ed->_preview_popup();
        call({"destroy", ed->win.path()});
        break;
      }
    }
    EXPECT_FALSE(FilterDiagramEditor::_instance()) << i;
  }
  pump_for(in(), 200);  // every timer the editors armed would have fired by now
  EXPECT_TRUE(early.expired());
  EXPECT_EQ(command_count(), baseline);
  for (const std::string& child : list({"winfo", "children", "."}))
    EXPECT_EQ(child.find("diagrameditor"), std::string::npos) << child;
  EXPECT_EQ(call({"grab", "current"}), "");

  // A host that goes first closes its editor, and only its own.
  FakeTab other(in());
  const auto mine = FilterDiagramEditor::open(in(), *tab);
  FilterDiagramEditor::close_for(other);
  EXPECT_TRUE(mine->is_open());
  FilterDiagramEditor::close_for(*tab);
  EXPECT_FALSE(mine->is_open());
  EXPECT_FALSE(FilterDiagramEditor::_instance());
}

}  // namespace
