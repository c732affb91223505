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

const Json* node_at(const NodeMap& nodes, const Json& conn, std::string_view end) {
  const auto key = key_field(conn, end);
  return key ? nodes.find(*key) : nullptr;
}

CanvasItem item_of(CanvasItem::Kind kind, std::vector<double> coords, std::string fill, std::string tag) {
  CanvasItem item;
  item.kind = kind;
  item.coords = std::move(coords);
  item.fill = std::move(fill);
  item.tag = std::move(tag);
  return item;
}

long long drawn_inputs(const Json& n) { return std::clamp<long long>(int_field(n, "in_count"), 0, kMaxInputCount); }

}  // namespace

const char* CanvasItem::kind_name(Kind kind) {
  static const char* const kNames[] = {"line", "rectangle", "oval", "text"};
  return kNames[static_cast<int>(kind)];
}

PaintSizes paint_sizes(double zoom) {
  PaintSizes s{};
  s.z = std::max(0.12, std::min(std::isnan(zoom) ? 0.12 : zoom, 6.0));
  s.prw = std::max(2.0, PR * s.z);
  s.lw = std::max(1, static_cast<int>(2 * std::min(s.z, 1.5)));
  s.glow = s.lw + 3;
  s.fs = std::max(7, static_cast<int>(9 * std::max(0.75, std::pow(s.z, 0.45))));
  s.fs2 = std::max(6, s.fs - 1);
  s.border = std::max(1, static_cast<int>(s.z));
  s.shadow = 4 * s.z;
  return s;
}

std::vector<CanvasItem> diagram_display_list(const NodeMap& nodes, const ConnList& conns, double zoom,
                                             const EditorColours& colours, std::string_view theme) {
  const PaintSizes s = paint_sizes(zoom);
  const double z = s.z;
  const ThemeShade shade = theme_shade(theme);
  std::vector<CanvasItem> items;
  items.reserve(conns.size() * 2 + nodes.size() * 9);

  for (const Json& c : conns) {
    const Json* a = node_at(nodes, c, "src");
    const Json* b = node_at(nodes, c, "dst");
    if (!a || !b) continue;
    const Json* port = member(c, "dst_p");
    const int idx = port && port->is_number() ? static_cast<int>(port->get<double>()) : 0;
    const auto [x1, y1] = _out_pos(*a);
    const auto [x2, y2] = _in_pos(*b, idx, drawn_inputs(*b));
    std::vector<double> pts = _bezier_curve(x1, y1, x2, y2);
    for (double& v : pts) v *= z;
    CanvasItem glow = item_of(CanvasItem::Kind::line, pts, std::string(shade.glow), "pv");
    glow.width = s.glow;
    glow.round = true;
    CanvasItem wire = item_of(CanvasItem::Kind::line, std::move(pts), colours.WIRE_CLR, "pv");
    wire.width = s.lw;
    wire.round = true;
    items.push_back(std::move(glow));
    items.push_back(std::move(wire));
  }

  const FontSpec title_font{"Segoe UI", s.fs, true}, label_font{"Consolas", s.fs, true}, small{"Segoe UI", s.fs2};
  for (const auto& [key, n] : nodes) {
    const std::string& type = text_field(n, "type");
    const NodeColours* nc = colours.node(type);
    const auto title = NICE(type);
    if (!nc || !title) throw DiagramError("Damaged diagram: node " + key + " has the unknown type \"" + type + "\"");
    const std::string tag = "pv_" + key_of_node(n);
    const double left = num_field(n, "x") * z, top = num_field(n, "y") * z;
    const double width = num_field(n, "w") * z, height = num_field(n, "h") * z;
    const double right = left + width, bottom = top + height, header = HH * z, mid = left + width / 2;

    const auto rect = [&](double x1, double y1, double x2, double y2, const std::string& fill, std::string outline,
                          int outline_width) {
      CanvasItem r = item_of(CanvasItem::Kind::rectangle, {x1, y1, x2, y2}, fill, tag);
      r.outline = std::move(outline);
      r.width = outline_width;
      items.push_back(std::move(r));
    };
    const auto text = [&](double x, double y, std::string t, const std::string& fill, const FontSpec& font,
                          double wrap = 0) {
      CanvasItem r = item_of(CanvasItem::Kind::text, {x, y}, fill, tag);
      r.text = std::move(t);
      r.font = font;
      r.wrap = wrap;
      items.push_back(std::move(r));
    };
    const auto port = [&](std::pair<double, double> at, const std::string& fill) {
      const double cx = at.first * z, cy = at.second * z;
      CanvasItem r = item_of(CanvasItem::Kind::oval, {cx - s.prw, cy - s.prw, cx + s.prw, cy + s.prw}, fill, tag);
      r.outline = "#fff";
      r.width = 1;
      items.push_back(std::move(r));
    };

    rect(left + s.shadow, top + s.shadow, right + s.shadow, bottom + s.shadow, std::string(shade.shadow), "", 0);
    rect(left, top + header, right, bottom, nc->body, nc->border, s.border);
    rect(left, top, right, top + header, nc->header, nc->border, s.border);
    text(mid, top + header / 2, std::string(*title), nc->text, title_font);
    if (type == "filter") {
      const Json* data = member(n, "data");
      if (!data || !data->is_object()) throw DiagramError("Damaged diagram: filter node " + key + " has no settings");
      const Json* nt = member(*data, "not");
      text(mid, top + header + 14 * z, (nt && truthy(*nt) ? "NOT " : "") + text_field(n, "label"), std::string(shade.label),
           label_font);
      text(mid, top + header + 32 * z, _fd_short(*data), "#aaa", small, std::max(40.0, width - 8));
    } else if (type == "and" || type == "or" || type == "not") {
      const long long k = drawn_inputs(n);
      text(mid, top + header + 12 * z, std::to_string(k) + " input" + (k == 1 ? "" : "s"), "#aaa", small);
    } else if (type == "result") {
      text(mid, top + header + 12 * z, "filter output", "#aaa", small);
    }
    if (type != "result") port(_out_pos(n), colours.PORT_OUT);
    const long long k = drawn_inputs(n);
    for (long long i = 0; i < k; ++i) port(_in_pos(n, static_cast<int>(i), k), colours.PORT_IN);
  }
  return items;
}

}  // namespace diagram
