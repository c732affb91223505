// Read-only painting on a real canvas and the pretty view window: one at a
// time, zoom by buttons, entry and Ctrl+wheel, fit, pan, apply through the
// callback, live refresh, recolouring on a theme switch, closing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "diagram/colours.h"
#include "diagram/from_expr.h"
#include "diagram/layout.h"
#include "diagram/paint.h"
#include "diagram/paint_tk.h"
#include "diagram/pretty_view.h"
#include "diagram/view_math.h"
#include "support/app_fixture.h"
#include "support/colours_shown.h"
#include "editor_fixture.h"
#include "gui_helpers.h"
#include "support/gui_env.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace {

using diagram_test::find_widget;

// Two seconds for a window to paint.
bool pump_until(tk::Interp& in, const std::function<bool()>& done) { return diagram_test::pump_until(in, done, 2); }

using diagram::Json;
using diagram::PrettyViewWindow;

// This gives seven nodes joined by six wires: n1 is f1, n4 the NOT, n6 the AND and n7 RESULT. The
// tests address canvas items by these ids, as in pv_n6, so changing the expression changes the
// numbers expected below.
Json example() { return *diagram::diagram_from_expression("f1 AND (f2 OR NOT f3)"); }


class DiagramGui : public diagram_test::DiagramWindowTest {
 protected:

  // Opens the view on `state` and waits for its first paint (the fit).
  std::shared_ptr<PrettyViewWindow> open(const Json& state, PrettyViewWindow::ApplyFn apply = {}) {
    diagram::show_diagram_preview_dialog(in(), ".", state, diagram::kPrettyViewTitle, std::move(apply));
    // Holding a shared pointer lets a test ask is_open() on a view after a later one has replaced
    // it in _preview_win().
    auto w = diagram::_preview_win();
    if (!w) return nullptr;
    // The first paint is deferred, so the canvas starts empty and is polled until it has items.
    // This is an EXPECT because ASSERT cannot be used in a function that returns a value; after a
    // timeout the view is still returned.
    EXPECT_TRUE(pump_until(in(), [&] { return !in().call({w->pcv.path(), "find", "all"}).elements().empty(); }));
    return w;
  }
  void press(const std::shared_ptr<PrettyViewWindow>& w, const std::string& text) {
    // The button is found by the text it shows, which has to match to the character. A failed
    // ASSERT leaves just this helper, and the calling test goes on.
    const std::string b = find_widget(in(), w->win.path(), "Button", text);
    ASSERT_FALSE(b.empty()) << text;
    call({b, "invoke"});
  }
  int views() {
    int n = 0;
    // Children are listed by full path, so a view is recognised by the start of its path; the
    // comparison adds 1 or 0.
    for (const std::string& child : in().call({"winfo", "children", "."}).strings())
      n += child.rfind(".prettyview", 0) == 0;
    return n;
  }
  std::string fill_of_first(const std::string& cv, const std::string& tag) {
    // Tk lists canvas items from the lowest up, which is the order they were drawn in, so index 2
    // is the third one. A tag must therefore have no items or at least three.
    const auto ids = in().call({cv, "find", "withtag", tag}).strings();
    return ids.empty() ? "" : call({cv, "itemcget", ids[2], "-fill"});  // shadow, body, header: the header
  }
};

// The display list is the reference. The same nodes, wires and zoom go to the list and to the Tk
// painter, and the canvas items are compared with it index by index, so a difference in drawing
// order fails as well.
TEST_F(DiagramGui, StaticPainterDrawsTheDisplayList) {
  call({"canvas", ".c", "-width", 400, "-height", 300});
  call({"pack", ".c"});
  // An item the painter did not make: painting has to clear the whole canvas, not just items with
  // its own tags.
  call({".c", "create", "line", 0, 0, 5, 5, "-tags", "other"});
  Json state = example();
  diagram::NodeMap nodes;
  for (Json& n : state["nodes"]) nodes.put(n["id"].get<std::string>(), n);
  const diagram::ConnList conns(state["conns"].begin(), state["conns"].end());
  // The layout moves the nodes in place, so it has to run before both the painting and the list
  // that is compared with it.
  diagram::_prettify_layout(nodes, conns);

  diagram::paint_diagram_static(in(), ".c", nodes, conns, 1.0);
  const auto list = diagram::diagram_display_list(nodes, conns, 1.0, diagram::editor_colours(), "Dark");
  const auto all = in().call({".c", "find", "all"}).strings();
  ASSERT_EQ(all.size(), list.size());  // the foreign item is gone
  EXPECT_EQ(in().call({".c", "find", "withtag", "pv"}).strings().size(), 12u);  // six wires, two lines each
  EXPECT_EQ(in().call({".c", "find", "withtag", "pv_n4"}).strings().size(), 4u + 1 + 1 + 1);  // NOT
  EXPECT_EQ(in().call({".c", "find", "withtag", "pv_n1"}).strings().size(), 4u + 2 + 1);      // filter
  EXPECT_EQ(in().call({".c", "find", "withtag", "pv_n7"}).strings().size(), 4u + 1 + 1);      // RESULT
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(in().call({".c", "gettags", all[i]}).strings(), list[i].tags);
    const auto coords = in().call({".c", "coords", all[i]}).elements();
    ASSERT_EQ(coords.size(), list[i].coords.size());
    for (size_t k = 0; k < coords.size(); ++k) EXPECT_NEAR(coords[k].to_double(), list[i].coords[k], 1e-6);
  }
  // The header of f1 (laid out at 70, 154): its colours and place.
  const auto f1 = in().call({".c", "find", "withtag", "pv_n1"}).strings();
  EXPECT_EQ(call({".c", "type", f1[2]}), "rectangle");
  EXPECT_EQ(call({".c", "itemcget", f1[2], "-fill"}), diagram::editor_colours().node("filter")->header);
  EXPECT_EQ(call({".c", "itemcget", f1[4], "-text"}), "f1");
  // 9 is the size paint_sizes gives at zoom 1.0. Asking for the actual font reads the size that Tk
  // resolved from the item's font value.
  EXPECT_EQ(call({"font", "actual", call({".c", "itemcget", f1[4], "-font"}), "-size"}), "9");
  EXPECT_EQ(call({".c", "itemcget", all[0], "-fill"}), "#0c3559");
  EXPECT_EQ(call({".c", "itemcget", all[1], "-width"}), "2.0");

  // Colours per theme: after the switch the painter uses the new ones.
  for (const ui::Theme& t : ui::THEMES()) {
    // Switching the theme leaves the colours in force as they were; without the recompute after
    // it, the painter would go on using the previous table.
    ui::set_active_theme(t.name);
    diagram::recompute_editor_colours();
    diagram::paint_diagram_static(in(), ".c", nodes, conns, 0.5);
    const auto items = in().call({".c", "find", "all"}).strings();
    EXPECT_EQ(call({".c", "itemcget", items[0], "-fill"}), diagram::theme_shade(t.name).glow) << t.name;
    EXPECT_EQ(call({".c", "itemcget", items[1], "-fill"}), t.colours.accent) << t.name;
    EXPECT_EQ(fill_of_first(".c", "pv_n1"), t.colours.button_bg) << t.name;
    // n6 is the AND gate, whose header is the success colour, while the filter n1 has button_bg,
    // so the two lines check different theme keys.
    EXPECT_EQ(fill_of_first(".c", "pv_n6"), t.colours.success) << t.name;
  }

  // Centring: the scroll region is the drawing's box widened by the pad.
  in().update();
  const auto box = in().call({".c", "bbox", "all"}).elements();
  diagram::center_canvas_on_bbox(in(), ".c", 56);
  const auto region = in().call({".c", "cget", "-scrollregion"}).elements();
  ASSERT_EQ(region.size(), 4u);
  EXPECT_EQ(region[0].to_double(), box[0].to_double() - 56);
  EXPECT_EQ(region[3].to_double(), box[3].to_double() + 56);
  // The pure function gets the same box, pad and window size, so the canvas must land on its
  // fractions. The tolerance leaves room for Tk scrolling in whole pixels.
  const diagram::CentredView v = diagram::centre_view(box[0].to_double(), box[1].to_double(), box[2].to_double(),
                                                      box[3].to_double(), 56, in().call({"winfo", "width", ".c"}).to_double(),
                                                      in().call({"winfo", "height", ".c"}).to_double());
  EXPECT_NEAR(in().call({".c", "xview"}).elements()[0].to_double(), v.frx, 1e-3);
  EXPECT_NEAR(in().call({".c", "yview"}).elements()[0].to_double(), v.fry, 1e-3);

  // An empty diagram leaves an empty canvas; centring it changes nothing.
  diagram::paint_diagram_static(in(), ".c", {}, {}, 1.0);
  EXPECT_TRUE(in().call({".c", "find", "all"}).elements().empty());
  // With no items there is no bounding box to centre on, so the scroll region set by the earlier
  // call has to survive.
  diagram::center_canvas_on_bbox(in(), ".c");
  EXPECT_EQ(in().call({".c", "cget", "-scrollregion"}).elements()[0].to_double(), region[0].to_double());
}

TEST_F(DiagramGui, OneViewAtATimeAndNothingForAnEmptyDiagram) {
  const auto first = open(example());
  ASSERT_TRUE(first && first->is_open());
  EXPECT_EQ(call({"wm", "title", first->win.path()}), "Filter diagram \u2014 Pretty view");
  // 920 x 680, or wider when the header needs more (the stand-in fonts are wider).
  const int width = in().call({"winfo", "width", first->win.path()}).to_int();
  EXPECT_GE(width, 920);
  EXPECT_LE(in().call({"winfo", "reqwidth", first->top.path()}).to_int(), std::max(width, 920));
  EXPECT_EQ(in().call({"winfo", "height", first->win.path()}).to_int(), 680);
  const auto second = open(example());
  EXPECT_FALSE(first->is_open());
  EXPECT_EQ(diagram::_preview_win(), second);
  EXPECT_EQ(views(), 1);
  // No callback was passed to open(), so there is nothing to apply to and the button is left out.
  EXPECT_TRUE(find_widget(in(), second->win.path(), "Button", "Apply to editor").empty());
  EXPECT_FALSE(find_widget(in(), second->win.path(), "Button", "Close").empty());

  // Four kinds of empty: null, an object without nodes, an empty node list, and an array in place
  // of the object. Clearing the messages each round makes the count check one box per call.
  for (const Json& none : {Json(), Json::object(), Json{{"nodes", Json::array()}}, Json::array()}) {
    boxes.messages.clear();
    diagram::show_diagram_preview_dialog(in(), ".", none);
    ASSERT_EQ(boxes.messages.size(), 1u) << none.dump();
    EXPECT_EQ(boxes.messages[0].title, "Pretty view");
    EXPECT_EQ(boxes.messages[0].message, "No diagram to show.");
    EXPECT_EQ(views(), 0);  // the open one was closed first
  }

  // A damaged record is shown as far as it can be; the caller's record is untouched.
  Json damaged = example();
  // A node that is not an object is dropped, while one that merely lacks its width is kept, so 7 -
  // 1 = 6 nodes remain.
  damaged["nodes"][1] = "junk";
  damaged["nodes"][2].erase("w");
  const Json copy = damaged;
  const auto w = open(damaged);
  ASSERT_TRUE(w && w->is_open());
  EXPECT_EQ(w->nodes.size(), 6u);
  EXPECT_EQ(damaged, copy);
}

TEST_F(DiagramGui, ZoomButtonsEntryWheelFitAndPan) {
  const auto w = open(example());
  ASSERT_TRUE(w);
  // The first paint is the fit, 150 ms after opening.
  const double fitted = *diagram::fit_zoom(w->nodes, in().call({"winfo", "width", w->pcv.path()}).to_double(),
                                           in().call({"winfo", "height", w->pcv.path()}).to_double());
  EXPECT_DOUBLE_EQ(w->zv, fitted);
  EXPECT_EQ(call({w->zlbl.path(), "cget", "-text"}), diagram::zoom_percent(fitted) + "%");

  press(w, "100%");
  EXPECT_EQ(w->zv, 1.0);
  // One press takes 1.0 to 1.15, shown truncated as 114. The label and the entry have to show the
  // same figure after the paint.
  press(w, "+");
  EXPECT_EQ(call({w->zlbl.path(), "cget", "-text"}), "114%");
  EXPECT_EQ(call({w->zent.path(), "get"}), "114");
  press(w, "100%");
  // The button's text is the minus sign U+2212; looking for a hyphen would not find it.
  press(w, "\u2212");
  EXPECT_EQ(call({w->zlbl.path(), "cget", "-text"}), "86%");
  // Twelve steps up from 1 / 1.15 would reach about 4.65, so the upper limit of 4.0 is what shows.
  for (int i = 0; i < 12; ++i) press(w, "+");
  EXPECT_EQ(call({w->zlbl.path(), "cget", "-text"}), "400%");

  // Covers both ways of submitting the entry. Key events go to the window that has the focus, so
  // the focus is forced onto the entry before Return is generated.
  const auto type = [&](const char* text, bool with_return) {
    call({w->zent.path(), "delete", 0, "end"});
    call({w->zent.path(), "insert", 0, text});
    if (with_return) {
      call({"focus", "-force", w->zent.path()});
      call({"event", "generate", w->zent.path(), "<Return>"});
    } else {
      press(w, "Set");
    }
  };
  type("5", true);
  EXPECT_EQ(w->zv, 0.2);
  type("1000", false);
  EXPECT_EQ(w->zv, 4.0);
  type(" 150 ", true);
  EXPECT_EQ(w->zv, 1.5);
  EXPECT_EQ(call({w->zlbl.path(), "cget", "-text"}), "150%");
  // Refused text leaves the zoom alone and causes no repaint, and it is the repaint that would
  // overwrite the entry.
  for (const char* bad : {"150%", "abc", ""}) {
    type(bad, false);
    EXPECT_EQ(w->zv, 1.5) << bad;
    EXPECT_EQ(call({w->zent.path(), "get"}), bad);  // left as typed until the next paint
  }

  // Ctrl+wheel zooms by 1.12 a notch and does not scroll; the wheel scrolls.
  press(w, "100%");
  in().update();
  const std::string view = call({w->pcv.path(), "yview"});
  // On X11 the wheel arrives as mouse buttons, 4 for up and 5 for down, so button events stand in
  // for it here.
  call({"event", "generate", w->pcv.path(), "<Control-Button-4>"});
  EXPECT_DOUBLE_EQ(w->zv, 1.12);
  call({"event", "generate", w->pcv.path(), "<Control-Button-5>"});
  EXPECT_DOUBLE_EQ(w->zv, 1.12 / 1.12);
  // Four steps of 1.15 bring the zoom to about 1.75, which leaves the canvas room to scroll down.
  for (int i = 0; i < 4; ++i) press(w, "+");
  in().update();
  const double zoomed = w->zv;
  const double top = in().call({w->pcv.path(), "yview"}).elements()[0].to_double();
  call({"event", "generate", w->pcv.path(), "<Button-5>"});
  EXPECT_GT(in().call({w->pcv.path(), "yview"}).elements()[0].to_double(), top);
  EXPECT_EQ(w->zv, zoomed);

  // Middle and right drags pan; the next paint puts the view back.
  press(w, "100%");
  in().update();
  const double x0 = in().call({w->pcv.path(), "canvasx", 0}).to_double();
  // The press sets the anchor and the motion is measured from it. Moving the pointer 30 to the
  // left pulls the drawing along, so the canvas x at the window's left edge rises by 30. State 512
  // means button 2 is held, and 1024 means button 3; without it the motion would not match the
  // binding for a drag.
  call({"event", "generate", w->pcv.path(), "<ButtonPress-2>", "-x", 200, "-y", 200});
  call({"event", "generate", w->pcv.path(), "<B2-Motion>", "-x", 170, "-y", 200, "-state", 512});
  EXPECT_NEAR(in().call({w->pcv.path(), "canvasx", 0}).to_double(), x0 + 30, 1);
  call({"event", "generate", w->pcv.path(), "<ButtonPress-3>", "-x", 200, "-y", 200});
  call({"event", "generate", w->pcv.path(), "<B3-Motion>", "-x", 230, "-y", 200, "-state", 1024});
  EXPECT_NEAR(in().call({w->pcv.path(), "canvasx", 0}).to_double(), x0, 1);
  // Another 20 beyond the last position leaves the view off its place, so the repaint has
  // something to put back.
  call({"event", "generate", w->pcv.path(), "<B3-Motion>", "-x", 250, "-y", 200, "-state", 1024});
  press(w, "100%");
  in().update();
  EXPECT_NEAR(in().call({w->pcv.path(), "canvasx", 0}).to_double(), x0, 1);

  press(w, "Fit");
  EXPECT_DOUBLE_EQ(w->zv, fitted);
}

TEST_F(DiagramGui, ApplyLiveRefreshAndClose) {
  // The callback captures both variables by reference, so flipping `fail` later makes the same
  // button fail first and then succeed.
  std::vector<Json> applied;
  bool fail = false;
  const Json state = example();
  const auto w = open(state, [&](const Json& laid_out) {
    if (fail) throw std::runtime_error("the editor is busy");
    applied.push_back(laid_out);
  });
  ASSERT_TRUE(w);

  // The editor's live refresh shows its newest diagram; Fit and Apply keep the opening layout.
  const Json bigger = *diagram::diagram_from_expression("f1 AND (f2 OR NOT f3) AND f4");
  // Gates made from an expression take two inputs, so this one has four filters, a NOT, an OR, two
  // ANDs and RESULT: nine nodes, with RESULT as n9. The view now holds two sets, the seven opening
  // nodes in `nodes` and the nine being shown in `_nodes`.
  diagram::_trigger_realtime_pretty_view(bigger);
  EXPECT_EQ(in().call({w->pcv.path(), "find", "withtag", "pv_n9"}).strings().size(), 4u + 1 + 1);
  EXPECT_EQ(w->nodes.size(), 7u);
  diagram::_trigger_realtime_pretty_view(Json{{"nodes", Json::array()}});  // no nodes: nothing happens
  EXPECT_EQ(w->_nodes.size(), 9u);

  // An exception from the callback is caught and its text shown in an error box. The view stays
  // open, so the same button can be pressed again below.
  fail = true;
  press(w, "Apply to editor");
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Apply failed");
  EXPECT_EQ(boxes.messages[0].message, "the editor is busy");
  EXPECT_EQ(boxes.messages[0].icon, ui::Icon::error);
  EXPECT_TRUE(w->is_open());

  fail = false;
  press(w, "Apply to editor");
  ASSERT_EQ(applied.size(), 1u);
  const Json& got = applied[0];
  // The callback gets an object with just nodes and conns. The nodes are the seven from the
  // opening with their new places, and the wires are unchanged, since the layout moves nodes
  // alone.
  EXPECT_EQ(got.size(), 2u);
  ASSERT_EQ(got["nodes"].size(), 7u);
  EXPECT_EQ(got["conns"], state["conns"]);
  EXPECT_EQ(got["nodes"][0]["id"], "n1");
  // The first column is at x 70, as f1 shows in the painter test, and 1070 = 70 + 4 * 250 fits
  // columns that are 250 apart.
  EXPECT_EQ(got["nodes"][6]["x"], 1070);  // RESULT, laid out in the fifth column
  EXPECT_EQ(got["nodes"][6]["y"], 92);
  EXPECT_FALSE(w->is_open());
  EXPECT_EQ(diagram::_preview_win(), w);  // still the view opened last ...
  // ... and everything that reaches a closed view is harmless.
  diagram::_trigger_realtime_pretty_view(bigger);
  // The closed view can still be reached through _preview_win() and through `w`, so each of these
  // calls has to notice that the window is gone and neither throw nor open it again.
  diagram::update_colors();
  w->zmul(2);
  w->fit_view();
  w->refresh_theme();
  EXPECT_EQ(views(), 0);

  // The window manager's close forgets the view.
  const auto again = open(state);
  // Tk returns the command registered for the close request, and running it does what the window
  // manager's close would. It is passed as a single word, so it has to be a bare command name.
  const std::string handler = call({"wm", "protocol", again->win.path(), "WM_DELETE_WINDOW"});
  call({handler});
  EXPECT_FALSE(diagram::_preview_win());
  EXPECT_EQ(views(), 0);
  const auto closing = open(state);
  // Unlike the window manager's close, this button leaves _preview_win() pointing at the closed
  // view, just as applying does.
  press(closing, "Close");
  EXPECT_FALSE(closing->is_open());
  EXPECT_EQ(diagram::_preview_win(), closing);
}

TEST_F(DiagramGui, ThemeSwitchRecoloursAnOpenView) {
  const char* shots = std::getenv("BRISQUEL_SHOTS");
  // The main window is hidden while screenshots are taken, so that it cannot cover the view.
  if (shots) call({"wm", "withdraw", "."});
  const auto w = open(example());
  ASSERT_TRUE(w);
  for (const ui::Theme& t : ui::THEMES()) {
    ui::set_active_theme(t.name);
    // Nothing else recomputes the colours in this loop, so update_colors has to do that itself
    // before it recolours the frames and repaints the drawing.
    diagram::update_colors();
    EXPECT_EQ(call({w->pcv.path(), "cget", "-bg"}), t.colours.bg) << t.name;
    EXPECT_EQ(call({w->win.path(), "cget", "-bg"}), t.colours.bg) << t.name;
    EXPECT_EQ(call({w->top.path(), "cget", "-bg"}), t.colours.header_bg) << t.name;
    EXPECT_EQ(call({w->zlbl.path(), "cget", "-bg"}), t.colours.header_bg) << t.name;
    EXPECT_EQ(fill_of_first(w->pcv.path(), "pv_n6"), t.colours.success) << t.name;
    const auto items = in().call({w->pcv.path(), "find", "all"}).strings();
    EXPECT_EQ(call({w->pcv.path(), "itemcget", items[0], "-fill"}), diagram::theme_shade(t.name).glow) << t.name;
    if (const char* dir = shots) {
      // BRISQUEL_SHOTS=<folder>: one screenshot per theme, for looking at.
      in().update();
      std::string name = t.name.data();
      // "Ocean Dark" becomes ocean-dark. The cast to unsigned char is needed because tolower is
      // undefined for negative char values.
      for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The command captures the whole display, so the pending drawing has to be flushed by the
      // update above first.
      const std::string cmd = "import -display " + testing_support::display() + " -window root " + dir +
                              "/pretty-view-" + name + ".png";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
  }
  if (shots) call({"wm", "deiconify", "."});
}

// Through the main window's theme switch.
class DiagramInApp : public testing_support::AppFixture {
 protected:
  // The view is let go before the base class takes the application down. The recompute comes last,
  // so that the colours in force match the theme left active after that teardown.
  void TearDown() override {
    diagram::_preview_win().reset();
    AppFixture::TearDown();
    diagram::recompute_editor_colours();
  }
};

// An editor with its pretty view switched to a theme by the main window shows
// what one opened in that theme shows.
TEST_F(DiagramInApp, AnEditorSwitchedToAThemeLooksLikeOneOpenedInIt) {
  start();
  diagram_test::FakeTab tab(in());
  tab.saved = example();
  // Pending events are run after the change, so that colours are read from widgets that have
  // settled.
  const auto switch_to = [&](const std::string& theme) {
    app->change_theme(theme);
    in().try_call({"tk::MenuUnpost", app->shell().theme_menu.path()});
    in().update();
  };
  // Waits for the editor's own fit and then for the view's first paint, so both are fully drawn
  // before colours are collected. Selecting a node fills the properties column, which adds its
  // widgets to the comparison.
  const auto open_editor = [&] {
    auto ed = diagram::FilterDiagramEditor::open(in(), tab);
    EXPECT_TRUE(pump_until(in(), [&] { return ed->fitted(); }));
    ed->_select(ed->model.nodes.at(0).first);  // the properties column shows a node
    ed->_preview_popup();
    const auto w = diagram::_preview_win();
    EXPECT_TRUE(w && pump_until(in(), [&] { return !in().call({w->pcv.path(), "find", "all"}).elements().empty(); }));
    return ed;
  };
  for (const char* theme : {"Light", "Dracula", "Ocean Dark"}) {
    SCOPED_TRACE(theme);
    switch_to(theme);
    auto ed = open_editor();
    const auto fresh = testing_support::colours_shown(in(), ed->win.path(), true);
    // The first editor and its view are gone before the second pair opens, so nothing from them
    // can be compared by mistake.
    ed->_on_editor_close();
    diagram::_preview_win().reset();

    // The second editor is opened in Dark, which is not one of the themes in the loop, so the
    // switch that follows really has to change its colours.
    switch_to("Dark");
    ed = open_editor();
    switch_to(theme);
    // Comparing with an empty list, and not just checking for emptiness, makes a failure print the
    // widgets that differ.
    EXPECT_EQ(testing_support::colour_differences(fresh, testing_support::colours_shown(in(), ed->win.path(), true)),
              std::vector<std::string>{});
    ed->_on_editor_close();
    diagram::_preview_win().reset();
  }
}

TEST_F(DiagramInApp, TheMainWindowsThemeSwitchRecoloursTheView) {
  start();
  diagram::show_diagram_preview_dialog(in(), ".", example());
  const auto w = diagram::_preview_win();
  ASSERT_TRUE(w && w->is_open());
  ASSERT_TRUE(pump_until(in(), [&] { return !in().call({w->pcv.path(), "find", "all"}).elements().empty(); }));
  // The test calls neither the recompute nor update_colors: the application's theme change has to
  // reach both the colours in force and the open view.
  app->change_theme("Dracula");
  const ui::ColourTable& d = *ui::find_theme("Dracula");
  EXPECT_EQ(diagram::editor_colours().BG, d.bg);
  EXPECT_EQ(call({w->pcv.path(), "cget", "-bg"}), d.bg);
  EXPECT_EQ(call({w->top.path(), "cget", "-bg"}), d.header_bg);
  const auto items = in().call({w->pcv.path(), "find", "all"}).strings();
  EXPECT_EQ(call({w->pcv.path(), "itemcget", items[0], "-fill"}), "#4c2e6d");
  EXPECT_EQ(call({w->pcv.path(), "itemcget", items[1], "-fill"}), d.accent);

  // The main window and its interpreter go while the view is still the open
  // one: a later theme switch or live refresh touches nothing that is gone.
  app.reset();
  // The interpreter goes while `w` still holds the view, so is_open() must answer without calling
  // into Tk. The two calls after it find the same view in _preview_win() and have to return
  // without touching its widgets.
  root.interp.reset();
  EXPECT_FALSE(w->is_open());
  diagram::update_colors();
  diagram::_trigger_realtime_pretty_view(example());
}

}  // namespace
