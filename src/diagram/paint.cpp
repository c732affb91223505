/*
 * Turns nodes and connections into a flat list of canvas items for read-only painting and for the
 * editor. Both entry points derive sizes from the zoom, fill a Look with sizes, fonts and colours,
 * and pass it to build, which does all the drawing. Wire and port geometry is computed in world
 * units and scaled only when items are made. In the editor, build also records where each wire's
 * and node's items begin, and the tags it writes are what item_target later reads back.
 */
#include "diagram/paint.h"

#include <algorithm>
#include <cmath>

#include "diagram/expr_text.h"

namespace diagram {
namespace {

std::string key_of_node(const Json& n) {
  const auto key = key_field(n, "id");
  if (!key) throw DiagramError("Damaged diagram: a node has no id");
  return *key;
}

// `end` is the field to follow, "src" or "dst". An unreadable key and a key without a node both
// give nullptr.
const Json* node_at(const NodeMap& nodes, const Json& conn, std::string_view end) {
  const auto key = key_field(conn, end);
  return key ? nodes.find(*key) : nullptr;
}

// The wire's curve in world units, or nullopt when an end is not a node.
std::optional<std::vector<double>> wire_curve(const NodeMap& nodes, const Json& c) {
  const Json* a = node_at(nodes, c, "src");
  const Json* b = node_at(nodes, c, "dst");
  if (!a || !b) return std::nullopt;
  const Json* port = member(c, "dst_p");
  // A fractional port number is truncated, so 1.9 means port 1.
  const int idx = port && port->is_number() ? static_cast<int>(port->get<double>()) : 0;
  const auto [x1, y1] = _out_pos(*a);
  const auto [x2, y2] = _in_pos(*b, idx, drawn_inputs(*b));
  return _bezier_curve(x1, y1, x2, y2);
}

CanvasItem item_of(CanvasItem::Kind kind, std::vector<double> coords, std::string fill, std::vector<std::string> tags) {
  CanvasItem item;
  item.kind = kind;
  item.coords = std::move(coords);
  item.fill = std::move(fill);
  item.tags = std::move(tags);
  return item;
}

// What read-only painting and the editor's drawing do differently.
struct Look {
  // The defaults below suit read-only painting; editor_display_list overrides those that differ.
  bool editor = false;  // editor tags, port marks, "+" handles, hit lines, selection
  double z = 1, prw = 8, shadow = 4;
  int lw = 2, glow = 5, hit = 0, border = 1, border_selected = 1;
  FontSpec title, label, small, mark;
  std::string label_fill, small_fill, glow_fill, shadow_fill, sel_colour;
  double label_dy = 14, summary_dy = 32, count_dy = 12;  // below the header, times z
  // Canvas units, not scaled by z: a filter's summary wraps at the card width less the inset, but
  // never below the minimum.
  double wrap_min = 40, wrap_inset = 8;
};

// Wires, then nodes, into `items`; each drawn wire noted in `wires`.
void build(const NodeMap& nodes, const ConnList& conns, const Look& look, const EditorColours& colours,
           const DiagramModel* selection, std::vector<CanvasItem>& items, EditorPicture* picture) {
  const double z = look.z;
  // Ten items per node is an estimate; a node with many inputs makes the vector grow.
  items.reserve(conns.size() * (look.editor ? 3 : 2) + nodes.size() * 10);

  for (size_t ci = 0; ci < conns.size(); ++ci) {
    const Json& c = conns[ci];
    std::optional<std::vector<double>> pts = wire_curve(nodes, c);
    if (!pts) continue;
    // The curve is built in world units and scaled afterwards, so its shape is the same at every
    // zoom.
    for (double& v : *pts) v *= z;
    std::vector<std::string> tags{"pv"};
    if (look.editor) tags = {"conn_" + key_field(c, "id").value_or(""), "wire"};
    // Noted before the glow is pushed, so items.size() is the glow's index. Skipped connections
    // leave gaps: if connection 0 dangles and 1 is drawn, the first entry is {1, 0}.
    if (picture) picture->wires.push_back({ci, items.size()});
    CanvasItem glow = item_of(CanvasItem::Kind::line, *pts, look.glow_fill, tags);
    glow.width = look.glow;
    glow.round = true;
    items.push_back(std::move(glow));
    // The editor needs the points once more for the hit line, so it copies them here; read-only
    // painting can move them.
    CanvasItem wire = item_of(CanvasItem::Kind::line, look.editor ? *pts : std::move(*pts), colours.WIRE_CLR, tags);
    wire.width = look.lw;
    wire.round = true;
    items.push_back(std::move(wire));
    if (look.editor) {
      // Replaces "wire" and keeps the "conn_" tag in front, so the hit line still leads to its
      // connection.
      tags.back() = "wire_hit";
      CanvasItem hit = item_of(CanvasItem::Kind::line, std::move(*pts), "", std::move(tags));
      hit.width = look.hit;
      items.push_back(std::move(hit));
    }
  }

  for (const auto& [key, n] : nodes) {
    const std::string& type = text_field(n, "type");
    const NodeColours* nc = colours.node(type);
    const auto title = NICE(type);
    // A type needs both colours and a title; without either, the whole drawing is given up.
    if (!nc || !title) throw DiagramError("Damaged diagram: node " + key + " has the unknown type \"" + type + "\"");
    const std::string id = key_of_node(n);
    const std::vector<std::string> tag{(look.editor ? "node_" : "pv_") + id};
    const double left = num_field(n, "x") * z, top = num_field(n, "y") * z;
    const double width = num_field(n, "w") * z, height = num_field(n, "h") * z;
    const double right = left + width, bottom = top + height, header = HH * z, mid = left + width / 2;
    const bool selected = look.editor && selection && selection->is_selected(id);
    const size_t first_item = items.size();
    const std::string& border_colour = selected ? look.sel_colour : nc->border;
    const int border = selected ? look.border_selected : look.border;

    const auto rect = [&](double x1, double y1, double x2, double y2, const std::string& fill, std::string outline,
                          int outline_width) {
      CanvasItem r = item_of(CanvasItem::Kind::rectangle, {x1, y1, x2, y2}, fill, tag);
      r.outline = std::move(outline);
      r.width = outline_width;
      items.push_back(std::move(r));
    };
    // Returns a reference into `items`, valid only until the next item is pushed. Empty tags mean
    // the node's own tag.
    const auto text = [&](double x, double y, std::string t, const std::string& fill, const FontSpec& font,
                          double wrap = 0, std::vector<std::string> tags = {}) -> CanvasItem& {
      CanvasItem r = item_of(CanvasItem::Kind::text, {x, y}, fill, tags.empty() ? tag : std::move(tags));
      r.text = std::move(t);
      r.font = font;
      r.wrap = wrap;
      items.push_back(std::move(r));
      return items.back();
    };
    // A port circle, and in the editor its mark beside it.
    const auto port = [&](std::pair<double, double> at, const std::string& fill, std::string port_tag, bool out) {
      // The centre arrives in world units and is scaled here, while prw is already a canvas
      // radius.
      const double cx = at.first * z, cy = at.second * z, r = look.prw;
      std::vector<std::string> tags = tag;
      if (look.editor) tags.push_back(std::move(port_tag));
      CanvasItem circle = item_of(CanvasItem::Kind::oval, {cx - r, cy - r, cx + r, cy + r}, fill, std::move(tags));
      circle.outline = "#fff";
      circle.width = 1;
      items.push_back(std::move(circle));
      if (!look.editor) return;
      // Each mark stands 4 * z outside the circle. The input mark is anchored at its east edge, so
      // it extends away from the card.
      if (out)
        text(cx + r + 4 * z, cy, ">", fill, look.mark);
      else
        text(cx - r - 4 * z, cy, "<", fill, look.mark).anchor = "e";
    };

    // Order is stacking: the shadow lies under the body and header, and the texts and ports come
    // on top.
    rect(left + look.shadow, top + look.shadow, right + look.shadow, bottom + look.shadow, look.shadow_fill, "", 0);
    rect(left, top + header, right, bottom, nc->body, border_colour, border);
    rect(left, top, right, top + header, nc->header, border_colour, border);
    text(mid, top + header / 2, std::string(*title), ui::readable_on(nc->header, nc->text), look.title);
    // One count serves the "inputs" text, the number of port circles and their spacing.
    const long long k = drawn_inputs(n);
    // The small grey texts stay grey where grey can be read on the body
    // (not on the white bodies of "Light").
    const std::string small_fill = ui::readable_on(nc->body, look.small_fill);
    if (type == "filter") {
      const Json* data = member(n, "data");
      if (!data || !data->is_object()) throw DiagramError("Damaged diagram: filter node " + key + " has no settings");
      const Json* nt = member(*data, "not");
      text(mid, top + header + look.label_dy * z, (nt && truthy(*nt) ? "NOT " : "") + text_field(n, "label"),
           look.label_fill, look.label);
      // In the editor a card 100 wide on the canvas wraps at 90, and one 35 wide at 30 instead of
      // 25.
      text(mid, top + header + look.summary_dy * z, _fd_short(*data), small_fill, look.small,
           std::max(look.wrap_min, width - look.wrap_inset));
    } else if (type == "and" || type == "or" || type == "not") {
      text(mid, top + header + look.count_dy * z, std::to_string(k) + " input" + (k == 1 ? "" : "s"), small_fill,
           look.small);
      // NOT gets no handle. The handle carries the node's tag as well, so it still belongs to the
      // card's items.
      if (look.editor && type != "not")
        text(right - 14 * z, bottom - 12 * z, "+", nc->text, look.title, 0, {tag[0], "addinput_" + id});
    } else if (type == "result") {
      text(mid, top + header + look.count_dy * z, "filter output", small_fill, look.small);
    }
    if (type != "result") port(_out_pos(n), colours.PORT_OUT, "port_out_" + id, true);
    for (long long i = 0; i < k; ++i)
      port(_in_pos(n, static_cast<int>(i), k), colours.PORT_IN, "port_in_" + id + "_" + std::to_string(i), false);
    // The node's items were pushed without a break since first_item, so a start and a count
    // describe them.
    if (picture) picture->nodes.push_back({first_item, items.size() - first_item});
  }
}

}  // namespace

const char* CanvasItem::kind_name(Kind kind) {
  // Indexed by the enum's value, so the names must keep the order of Kind.
  static const char* const kNames[] = {"line", "rectangle", "oval", "text"};
  return kNames[static_cast<int>(kind)];
}

bool CanvasItem::has_tag(std::string_view tag) const { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

PaintSizes paint_sizes(double zoom) {
  PaintSizes s{};
  // NaN counts as the smallest zoom, and infinities end at the nearer limit.
  s.z = std::max(0.12, std::min(std::isnan(zoom) ? 0.12 : zoom, 6.0));
  s.prw = std::max(2.0, PR * s.z);
  s.lw = std::max(1, static_cast<int>(2 * std::min(s.z, 1.5)));
  s.glow = s.lw + 3;
  // The power makes text grow more slowly than the cards: zoom 4 gives 9 * 1.87, cut to 16. At
  // zoom 0.12 the factor stops at 0.75, giving 6, which the minimum lifts to 7.
  s.fs = std::max(7, static_cast<int>(9 * std::max(0.75, std::pow(s.z, 0.45))));
  s.fs2 = std::max(6, s.fs - 1);
  s.border = std::max(1, static_cast<int>(s.z));
  s.shadow = 4 * s.z;
  return s;
}

// Worked at zoom 2: grow is about 1.32, so fs is 11, label_fs 14 and small_fs 10; lw is 2, glow 6
// and hit 20.
EditorSizes editor_sizes(double z) {
  EditorSizes s{};
  s.z = z;
  s.prw = PR * z;
  s.shadow = 4 * z;
  // Capped at 1.2 and truncated, the plain border stays 1 at every zoom, while the selected one
  // reaches 3 from zoom 1 on.
  s.border = std::max(1, static_cast<int>(std::min(z, 1.2)));
  s.border_selected = std::max(1, static_cast<int>(3 * std::min(z, 1.2)));
  const double grow = std::max(0.75, std::pow(z, 0.4));
  s.fs = std::max(7, static_cast<int>(9 * grow));
  s.label_fs = std::max(8, static_cast<int>(11 * grow));
  s.small_fs = std::max(7, s.fs - 1);
  s.lw = std::max(1, static_cast<int>(2 * std::min(z, 1.35)));
  s.glow = s.lw + 4;
  // The floor of 8 keeps a thin wire easy to pick when zoomed out.
  s.hit = std::max(8, static_cast<int>(10 * z));
  s.scroll_margin = std::max(200, static_cast<int>(250 * z));
  return s;
}

std::vector<CanvasItem> diagram_display_list(const NodeMap& nodes, const ConnList& conns, double zoom,
                                             const EditorColours& colours, std::string_view theme) {
  const PaintSizes s = paint_sizes(zoom);
  const ThemeShade shade = theme_shade(theme);
  Look look;
  look.z = s.z;
  look.prw = s.prw;
  look.shadow = s.shadow;
  look.lw = s.lw;
  look.glow = s.glow;
  // No selection is passed to build here, so the selected width is never used; both are set alike.
  look.border = look.border_selected = s.border;
  look.title = {"Segoe UI", s.fs, true};
  look.label = {"Consolas", s.fs, true};
  look.small = {"Segoe UI", s.fs2, false};
  look.label_fill = shade.label;
  look.small_fill = "#aaa";
  look.glow_fill = shade.glow;
  look.shadow_fill = shade.shadow;
  std::vector<CanvasItem> items;
  build(nodes, conns, look, colours, nullptr, items, nullptr);
  return items;
}

EditorPicture editor_display_list(const DiagramModel& m, double zoom, const EditorColours& colours,
                                  const ui::ColourTable& theme_colours, std::string_view theme) {
  const EditorSizes s = editor_sizes(zoom);
  const ThemeShade shade = theme_shade(theme);
  Look look;
  look.editor = true;
  look.z = s.z;
  look.prw = s.prw;
  look.shadow = s.shadow;
  look.lw = s.lw;
  look.glow = s.glow;
  look.hit = s.hit;
  look.border = s.border;
  look.border_selected = s.border_selected;
  look.title = {"Segoe UI", s.fs, true};
  look.label = {"Consolas", s.label_fs, true};
  look.small = {"Segoe UI", s.small_fs, false};
  look.mark = {"Consolas", s.small_fs, true};
  look.label_fill = theme_colours.fg;
  look.small_fill = theme_colours.tree_fg;
  look.glow_fill = shade.glow;
  look.shadow_fill = shade.shadow;
  look.sel_colour = colours.SEL_CLR;
  look.label_dy = 14;
  look.summary_dy = 34;
  look.count_dy = 14;
  look.wrap_min = 30;
  look.wrap_inset = 10;
  EditorPicture p;
  // The model is passed a second time as the selection, which build asks about each node.
  build(m.nodes, m.conns, look, colours, &m, p.items, &p);
  return p;
}

// Uses the same curve and scaling as build, so for the same zoom the result equals the coordinates
// of the wire's drawn lines.
std::optional<std::vector<double>> editor_wire_coords(const DiagramModel& m, const Json& conn, double zoom) {
  std::optional<std::vector<double>> pts = wire_curve(m.nodes, conn);
  if (pts)
    for (double& v : *pts) v *= zoom;
  return pts;
}

ItemTarget item_target(const std::vector<std::string>& tags) {
  ItemTarget node;
  for (const std::string& t : tags) {
    if (t.starts_with("addinput_")) return {ItemTarget::Kind::add_input, t.substr(9)};
    if (t.starts_with("conn_")) return {ItemTarget::Kind::wire, t.substr(5)};
    // A node tag is only remembered, because a handle's list is "node_" first and "addinput_"
    // after it, and the later tag must win. Port tags match none of the prefixes, so a port
    // resolves to its node.
    if (t.starts_with("node_") && node.kind == ItemTarget::Kind::none) node = {ItemTarget::Kind::node, t.substr(5)};
  }
  return node;
}

}  // namespace diagram
