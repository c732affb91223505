// Read-only painting as a display list, the colours from the theme, and the
// pretty view's arithmetic (zoom steps, zoom entry, fit, centring, wheel).

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "diagram/colours.h"
#include "diagram/paint.h"
#include "diagram/view_math.h"
#include "diagram_fixture.h"
#include "ui/theme.h"

namespace {

using diagram::CanvasItem;
using diagram::Json;
using diagram::NodeMap;
using diagram_test::node;
using diagram_test::wire;

TEST(DiagramPaint, SizesByZoom) {
  const struct {
    double zoom, z, prw;
    int lw, glow, fs, fs2, border;
  } cases[] = {
      {0.05, 0.12, 2.0, 1, 4, 7, 6, 1}, {0.5, 0.5, 4.0, 1, 4, 7, 6, 1},     {1.0, 1.0, 8.0, 2, 5, 9, 8, 1},
      {1.5, 1.5, 12.0, 3, 6, 10, 9, 1}, {2.0, 2.0, 16.0, 3, 6, 12, 11, 2}, {4.0, 4.0, 32.0, 3, 6, 16, 15, 4},
      {10, 6.0, 48.0, 3, 6, 20, 19, 6},
  };
  for (const auto& c : cases) {
    const diagram::PaintSizes s = diagram::paint_sizes(c.zoom);
    EXPECT_DOUBLE_EQ(s.z, c.z) << c.zoom;
    EXPECT_DOUBLE_EQ(s.prw, c.prw) << c.zoom;
    EXPECT_EQ(s.lw, c.lw) << c.zoom;
    EXPECT_EQ(s.glow, c.glow) << c.zoom;
    EXPECT_EQ(s.fs, c.fs) << c.zoom;
    EXPECT_EQ(s.fs2, c.fs2) << c.zoom;
    EXPECT_EQ(s.border, c.border) << c.zoom;
    // The shadow is scaled by the limited z, not by the zoom asked for: at zoom 10 it is 4 * 6.0 =
    // 24, not 40.
    EXPECT_DOUBLE_EQ(s.shadow, 4 * c.z) << c.zoom;
  }
  // lw reaches 2 at zoom 1.0, and 0.9 has to stay at 1, as truncating 2 * 0.9 = 1.8 gives;
  // rounding to the nearest would fail here.
  EXPECT_EQ(diagram::paint_sizes(0.9).lw, 1);
  EXPECT_EQ(diagram::paint_sizes(0.3).fs, 7);
  // Not-a-number compares false with both limits, so a plain pair of comparisons could let it
  // through; it must come out as the lower limit.
  EXPECT_DOUBLE_EQ(diagram::paint_sizes(NAN).z, 0.12);
}

class Paint : public ::testing::Test {
 protected:
  Paint() {
    Json three = node("g", "and", "", Json::object(), 300, 0);
    // With three inputs and a height of 84 the ports sit at 84 * k / 4, that is 21, 42 and 63
    // below the gate's top at y 0.
    three["in_count"] = 3;
    three["h"] = 84;
    for (const Json& n : {node("f", "filter", "f1", Json{{"not", true}, {"filter_type", "Size"}, {"val", 5}}, 10, 20),
                          three, node("r", "result", "", Json::object(), 600, 10)})
      nodes.put(n["id"].get<std::string>(), n);
    conns = {wire("c1", "f", "g", 2), Json{{"id", "c2"}, {"src", "g"}, {"dst", "r"}}, wire("c3", "f", "ghost"),
             Json{{"dst", "r"}, {"dst_p", 0}}};
  }
  // The colour table and the theme name are separate inputs. Node, wire and port colours come from
  // the member table, while the glow, the shadow and the filter name's colour are picked by theme
  // name, so a test that wants one consistent theme has to set both.
  std::vector<CanvasItem> paint(double zoom, std::string_view theme = "Dark") {
    return diagram::diagram_display_list(nodes, conns, zoom, colours, theme);
  }
  // Keeps the items whose tag list is exactly this one tag, in drawing order. The pointers lead
  // into `items`, so a caller must keep the display list in a variable for as long as it uses the
  // result.
  std::vector<const CanvasItem*> tagged(const std::vector<CanvasItem>& items, const std::string& tag) {
    std::vector<const CanvasItem*> out;
    for (const CanvasItem& i : items)
      if (i.tags == std::vector<std::string>{tag}) out.push_back(&i);
    return out;
  }
  NodeMap nodes;
  diagram::ConnList conns;
  diagram::EditorColours colours = diagram::derive_editor_colours(ui::THEMES()[0].colours);
};

TEST_F(Paint, ItemsTagsAndOrder) {
  const auto items = paint(1.0);
  // Two lines per drawn wire (c3 and the wire without src are skipped), then
  // the nodes: filter 4 + 2 texts + 1 port, gate 4 + 1 text + 1 + 3 ports,
  // RESULT 4 + 1 text + 1 input.
  ASSERT_EQ(items.size(), 4u + 7 + 9 + 6);
  // A wire is a wide glow line followed by a narrower core, so items 0 and 1 are c1 and items 2
  // and 3 are c2. 46 coordinates make 23 points: the start is at indices 0 and 1, the end at 44
  // and 45.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i].kind, CanvasItem::Kind::line);
    EXPECT_EQ(items[i].tags, std::vector<std::string>{"pv"});
    EXPECT_TRUE(items[i].round);
    EXPECT_EQ(items[i].coords.size(), 46u);
  }
  EXPECT_EQ(items[0].fill, "#0c3559");
  EXPECT_EQ(items[0].width, 5);
  EXPECT_EQ(items[1].fill, colours.WIRE_CLR);
  EXPECT_EQ(items[1].width, 2);
  EXPECT_EQ(tagged(items, "pv_f").size(), 7u);
  EXPECT_EQ(tagged(items, "pv_g").size(), 9u);
  EXPECT_EQ(tagged(items, "pv_r").size(), 6u);
  for (const CanvasItem& i : items) EXPECT_TRUE(i.tags.size() == 1 && i.tags[0].starts_with("pv"));

  // Wire c1 runs from f's output port (202, 69) to g's third input (300, 63).
  EXPECT_DOUBLE_EQ(items[1].coords[0], 202);
  // 69 is the filter's top, 20, plus half its height of 98.
  EXPECT_DOUBLE_EQ(items[1].coords[1], 69);
  EXPECT_DOUBLE_EQ(items[1].coords[44], 300);
  EXPECT_DOUBLE_EQ(items[1].coords[45], 63);
  // c2 has no dst_p: port 0 of RESULT (its only one), from g's output (418, 42).
  EXPECT_DOUBLE_EQ(items[3].coords[0], 418);
  EXPECT_DOUBLE_EQ(items[3].coords[1], 42);
  EXPECT_DOUBLE_EQ(items[3].coords[45], 36);
}

// Each node's title stands apart from its header fill, and its other texts
// from its body, on every theme (the theme's text colour is kept where it
// does, as for the filter title here).
TEST_F(Paint, TitlesAreReadableOnTheirHeadersInEveryTheme) {
  nodes.put("o", node("o", "or", "", Json::object(), 300, 200));
  nodes.put("n", node("n", "not", "", Json::object(), 300, 400));
  for (const ui::Theme& t : ui::THEMES()) {
    // The table and the name passed to paint() change together here; a mix would measure contrast
    // between colours that no theme shows together.
    colours = diagram::derive_editor_colours(t.colours);
    const auto items = paint(1.0, t.name);
    for (const char* id : {"f", "g", "o", "n", "r"}) {
      const auto n = tagged(items, std::string("pv_") + id);
      ASSERT_GE(n.size(), 4u) << id;
      EXPECT_EQ(n[3]->kind, CanvasItem::Kind::text) << id;
      EXPECT_GE(*ui::contrast_ratio(n[2]->fill, n[3]->fill), 3.0) << t.name << " " << id << ": " << n[3]->fill
                                                                   << " on " << n[2]->fill;
      // The texts on the body: the filter's name and summary, the input count.
      for (size_t i = 4; i < n.size(); ++i)
        if (n[i]->kind == CanvasItem::Kind::text)
          EXPECT_GE(*ui::contrast_ratio(n[1]->fill, n[i]->fill), 3.0)
              << t.name << " " << id << " " << n[i]->text << ": " << n[i]->fill << " on " << n[1]->fill;
    }
    // The filter's header is the theme's button_bg, on which button_fg is already readable, so the
    // title must keep that colour and not be given a substitute.
    EXPECT_EQ(tagged(items, "pv_f")[3]->fill, t.colours.button_fg) << t.name;
  }
}

// The colour table is still the one from THEMES()[0]; "Light" changes just what is picked by name.
// Model sizes double, so the filter at (10, 20), 192 wide and 98 high, spans (20, 40) to (404,
// 236).
TEST_F(Paint, NodesAtZoomTwo) {
  const auto items = paint(2.0, "Light");
  const auto f = tagged(items, "pv_f");
  const diagram::NodeColours& fc = *colours.node("filter");
  // Shadow, body, header, title, label, summary, output port.
  EXPECT_EQ(f[0]->kind, CanvasItem::Kind::rectangle);
  // The shadow is the node's whole box moved right and down by 4 * 2 = 8, so 20 becomes 28 and 236
  // becomes 244.
  EXPECT_EQ(f[0]->coords, (std::vector<double>{28, 48, 412, 244}));
  EXPECT_EQ(f[0]->fill, "#cfcfcf");
  EXPECT_EQ(f[0]->outline, "");
  // The body begins where the header ends. The header is 26 high in the model, so at zoom 2 it
  // runs from 40 to 40 + 52 = 92.
  EXPECT_EQ(f[1]->coords, (std::vector<double>{20, 92, 404, 236}));
  EXPECT_EQ(f[1]->fill, fc.body);
  EXPECT_EQ(f[1]->outline, fc.border);
  EXPECT_EQ(f[1]->width, 2);
  EXPECT_EQ(f[2]->coords, (std::vector<double>{20, 40, 404, 92}));
  EXPECT_EQ(f[2]->fill, fc.header);
  EXPECT_EQ(f[3]->kind, CanvasItem::Kind::text);
  EXPECT_EQ(f[3]->text, "[F] Filter");
  EXPECT_EQ(f[3]->coords, (std::vector<double>{212, 66}));
  EXPECT_EQ(f[3]->fill, fc.text);
  EXPECT_EQ(f[3]->font, (diagram::FontSpec{"Segoe UI", 12, true}));
  EXPECT_EQ(f[4]->text, "NOT f1");
  EXPECT_EQ(f[4]->coords, (std::vector<double>{212, 92 + 28}));
  EXPECT_EQ(f[4]->font, (diagram::FontSpec{"Consolas", 12, true}));
  EXPECT_EQ(f[4]->fill, "#000000");  // a black name on the Light theme's white body
  EXPECT_EQ(f[5]->text, "NOT Size \u2265 5 B");
  EXPECT_EQ(f[5]->coords, (std::vector<double>{212, 92 + 64}));
  EXPECT_EQ(f[5]->font, (diagram::FontSpec{"Segoe UI", 11, false}));
  EXPECT_EQ(f[5]->fill, "#aaa");
  // The summary wraps at the doubled width, 384, less 8, so a long one breaks inside the body.
  EXPECT_DOUBLE_EQ(f[5]->wrap, 384 - 8);
  EXPECT_EQ(f[6]->kind, CanvasItem::Kind::oval);
  // The port is centred on the right edge, half-way down at 40 + 98 = 138. Its radius is prw at
  // zoom 2, which is 16, so half of it lies outside the body.
  EXPECT_EQ(f[6]->coords, (std::vector<double>{404 - 16, 138 - 16, 404 + 16, 138 + 16}));
  EXPECT_EQ(f[6]->fill, colours.PORT_OUT);
  EXPECT_EQ(f[6]->outline, "#fff");
  EXPECT_EQ(f[6]->width, 1);
  EXPECT_EQ(items[0].fill, "#d0e5f5");  // the Light glow

  // The gate: "3 inputs", ports at a quarter, half and three quarters.
  const auto g = tagged(items, "pv_g");
  EXPECT_EQ(g[4]->text, "3 inputs");
  // Index 5 is the gate's output port, so the inputs start at 6. Their centres come out at 42, 84
  // and 126.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(g[6 + k]->fill, colours.PORT_IN);
    EXPECT_DOUBLE_EQ((g[6 + k]->coords[1] + g[6 + k]->coords[3]) / 2, 2 * 84.0 * (k + 1) / 4);
  }
  // RESULT: "filter output", an input port and no output port.
  const auto r = tagged(items, "pv_r");
  EXPECT_EQ(r[4]->text, "filter output");
  EXPECT_EQ(r[5]->fill, colours.PORT_IN);
}

TEST_F(Paint, ThemesCountsAndDamage) {
  // The colour table stays the same while the name changes, so any difference comes from the name.
  // "Solarized" is expected to give the same two shades as "Dark".
  for (const auto& [theme, glow, shadow] : {std::tuple{"Dracula", "#4c2e6d", "#101117"},
                                           std::tuple{"Ocean Dark", "#143547", "#05080c"},
                                           std::tuple{"Light", "#d0e5f5", "#cfcfcf"},
                                           std::tuple{"Dark", "#0c3559", "#0c0d12"},
                                           std::tuple{"Solarized", "#0c3559", "#0c0d12"}}) {
    const auto items = paint(1.0, theme);
    EXPECT_EQ(items[0].fill, glow) << theme;
    EXPECT_EQ(tagged(items, "pv_f")[0]->fill, shadow) << theme;
    EXPECT_EQ(tagged(items, "pv_f")[4]->fill, std::string(theme) == "Light" ? "#000000" : "#fff") << theme;
  }
  // "1 input" on a NOT gate; a gate claiming a million inputs draws 100.
  Json many = node("m", "or");
  // The count comes from the record and is limited before ports are drawn. The text shows the
  // limited figure too, so it agrees with what is on the canvas.
  many["in_count"] = 1'000'000;
  nodes.put("n", node("n", "not"));
  nodes.put("m", many);
  const auto items = paint(1.0);
  EXPECT_EQ(tagged(items, "pv_n")[4]->text, "1 input");
  EXPECT_EQ(tagged(items, "pv_m").size(), 4u + 1 + 1 + 100);
  EXPECT_EQ(tagged(items, "pv_m")[4]->text, "100 inputs");

  // conns still holds its four records, but without nodes no wire has ends to run between.
  EXPECT_TRUE(diagram::diagram_display_list({}, conns, 1, colours, "Dark").empty());
  // A node of unknown type is refused with an exception, unlike a wire with a missing end, which
  // is skipped.
  nodes.put("x", node("x", "gate"));
  EXPECT_THROW(paint(1.0), diagram::DiagramError);
  // The type is known this time, but data is a string and not an object.
  nodes.put("x", Json{{"id", "x"}, {"type", "filter"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"in_count", 0},
                      {"label", "x"}, {"data", "pdf"}});
  EXPECT_THROW(paint(1.0), diagram::DiagramError);
}

// One theme key can feed several colours: accent gives the wires, the input ports and the filter's
// border, so changing it in a theme moves them together.
TEST(DiagramColours, FromTheThemeWithFallbacks) {
  for (const ui::Theme& t : ui::THEMES()) {
    const diagram::EditorColours c = diagram::derive_editor_colours(t.colours);
    const ui::ColourTable& k = t.colours;
    EXPECT_EQ(c.BG, k.bg);
    EXPECT_EQ(c.GRID, k.border);
    EXPECT_EQ(c.SEL_CLR, k.warning);
    EXPECT_EQ(c.WIRE_CLR, k.accent);
    EXPECT_EQ(c.WIRE_TMP, k.tree_fg);
    EXPECT_EQ(c.PORT_IN, k.accent);
    EXPECT_EQ(c.PORT_OUT, k.success);
    EXPECT_EQ(c.PORT_HOV, k.fg);
    ASSERT_EQ(c.NCLR.size(), 5u);
    EXPECT_EQ(c.NCLR[0].first, "filter");
    EXPECT_EQ(c.NCLR[4].first, "result");
    EXPECT_EQ(*c.node("filter"), (diagram::NodeColours{std::string(k.button_bg), std::string(k.entry_bg),
                                                       std::string(k.accent), std::string(k.button_fg)}));
    EXPECT_EQ(*c.node("and"), (diagram::NodeColours{std::string(k.success), std::string(k.entry_bg),
                                                    std::string(k.success), std::string(k.fg)}));
    EXPECT_EQ(*c.node("result"), (diagram::NodeColours{std::string(k.history_bg), std::string(k.entry_bg),
                                                       std::string(k.border), std::string(k.fg)}));
  }
  // A table without some keys falls back per colour.
  const std::map<std::string, std::string, std::less<>> partial{{"bg", "#101010"}, {"accent", "#123456"}};
  // The lookup returns a view into the strings of `partial`, which therefore has to outlive the
  // call. A missing key is reported as nullopt, and that colour alone falls back: PORT_IN still
  // follows the given accent while PORT_OUT, which needs success, gets the built-in value.
  const diagram::EditorColours c = diagram::derive_editor_colours(
      [&](std::string_view key) -> std::optional<std::string_view> {
        const auto it = partial.find(key);
        if (it == partial.end()) return std::nullopt;
        return it->second;
      });
  EXPECT_EQ(c.BG, "#101010");
  EXPECT_EQ(c.WIRE_TMP, "#aaaaaa");
  EXPECT_EQ(c.PORT_IN, "#123456");
  EXPECT_EQ(c.PORT_OUT, "#81c784");
  EXPECT_EQ(c.node("result")->header, "#3d0e7a");
  EXPECT_EQ(*c.node("or"), (diagram::NodeColours{"#8a3300", "#160800", "#e64a19", "#ffcc80"}));
  EXPECT_EQ(c.node("filter")->border, "#123456");
  EXPECT_FALSE(c.node("gate"));

  // The colours in force follow the theme only when asked to.
  ASSERT_TRUE(ui::set_active_theme("Dark"));
  diagram::recompute_editor_colours();
  ASSERT_TRUE(ui::set_active_theme("Light"));
  EXPECT_EQ(diagram::editor_colours().BG, ui::find_theme("Dark")->bg);
  diagram::recompute_editor_colours();
  EXPECT_EQ(diagram::editor_colours().BG, ui::find_theme("Light")->bg);
  // The active theme and the colours in force are shared by the whole process, so they are set
  // back to Dark for later tests.
  ui::set_active_theme("Dark");
  diagram::recompute_editor_colours();
}

TEST(DiagramViewMath, ZoomEntryFitCentreAndWheel) {
  // 1.15 * 100 is 114.99999999999999 in double arithmetic and the percentage is truncated, hence
  // 114. In the same way 86.95 becomes 86.
  EXPECT_EQ(diagram::zoom_percent(diagram::zoom_times(1.0, 1.15)), "114");
  EXPECT_EQ(diagram::zoom_percent(diagram::zoom_times(1.0, 1 / 1.15)), "86");
  double z = 1.0;
  // 1.15 to the tenth is about 4.05, held at 4.0. Forty steps down from there would end near 0.04,
  // held at 0.2.
  for (int i = 0; i < 10; ++i) z = diagram::zoom_times(z, 1.15);
  EXPECT_EQ(z, 4.0);
  for (int i = 0; i < 40; ++i) z = diagram::zoom_times(z, 1 / 1.12);
  EXPECT_EQ(z, 0.2);

  const struct {
    const char* text;
    std::optional<double> zoom;
  } entries[] = {{"5", 0.2},         {"1000", 4.0},        {" 150 ", 1.5},      {"+75", 0.75},
                 {"-5", 0.2},        {"150%", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
                 {"1.5", std::nullopt}, {"99999999999999999999", 4.0}};
  // A whole number with optional spaces and sign is accepted, then held between 20 and 400
  // percent; other text gives nullopt. A number too long for an integer counts as very large, not
  // as an error.
  for (const auto& e : entries) EXPECT_EQ(diagram::zoom_from_entry(e.text), e.zoom) << e.text;

  NodeMap one;
  one.put("n1", node("n1", "filter"));
  // 392 and 298 are the 192 by 98 filter plus 200 each way. The smaller ratio wins, 600 / 298 =
  // 2.01 against 2.30, and times 0.9 that gives 1.81.
  EXPECT_NEAR(*diagram::fit_zoom(one, 900, 600), std::min(900 / 392.0, 600 / 298.0) * 0.9, 1e-12);
  // A size of 1 by 1 is what Tk reports before a window is laid out, so 500 by 400 stands in for
  // it and the zoom is about 1.15.
  EXPECT_NEAR(*diagram::fit_zoom(one, 1, 1), std::min(500 / 392.0, 400 / 298.0) * 0.9, 1e-12);
  // Fitting has its own upper limit of 3.5, below the 4.0 that zooming by hand can reach; here the
  // ratio alone would give about 11.5.
  EXPECT_EQ(*diagram::fit_zoom(one, 5000, 5000), 3.5);
  one.put("n2", node("n2", "result", "", Json::object(), 90000, 0));
  EXPECT_EQ(*diagram::fit_zoom(one, 900, 600), 0.2);
  EXPECT_FALSE(diagram::fit_zoom(NodeMap(), 900, 600));

  // The box widened by 56 is 312 by 212. The fraction 106 / 312 = 0.34 is where the left edge must
  // be for the box's middle, 200, to fall in the middle of a window 100 wide.
  const diagram::CentredView v = diagram::centre_view(100, 100, 300, 200, 56, 100, 50);
  EXPECT_EQ(std::vector<double>({v.x1, v.y1, v.x2, v.y2}), std::vector<double>({44, 44, 356, 256}));
  EXPECT_DOUBLE_EQ(v.frx, (200 - 44 - 50) / 312.0);
  EXPECT_DOUBLE_EQ(v.fry, (150 - 44 - 25) / 212.0);
  const diagram::CentredView big = diagram::centre_view(100, 100, 300, 200, 56, 1000, 1000);
  // The window is larger than the region, so the formula gives (200 - 44 - 500) / 312, a negative
  // fraction, which is held at 0.
  EXPECT_EQ(big.frx, 0);
  EXPECT_EQ(big.fry, 0);

  // The results match dividing by 120, rounding down and then negating: -60 rounds down to -1 and
  // scrolls one unit, while 60 rounds down to 0 and does not scroll.
  for (const auto& [delta, units] : {std::pair{120, -1}, {-120, 1}, {-60, 1}, {60, 0}, {240, -2}})
    EXPECT_EQ(diagram::scroll_units(delta), units) << delta;
}

}  // namespace
