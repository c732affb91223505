/*
 * Turns sizes, typed percentages and wheel deltas into zoom factors, scroll regions and scroll
 * fractions. The functions share no state and touch no widget: callers pass in measured sizes and
 * apply the results themselves. Fits use the nodes' world units, while the centring and preview
 * regions work on boxes already drawn.
 */
#include "diagram/view_math.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/text.h"

namespace diagram {

double zoom_times(double zv, double f) { return std::max(kViewZoomMin, std::min(kViewZoomMax, zv * f)); }

std::optional<double> zoom_from_entry(std::string_view text) {
  const std::optional<long long> n = platform::parse_int(text);
  if (!n) return std::nullopt;
  // Clamped as a whole number before the division: "5" gives 0.2 and "1000" gives 4.0.
  return static_cast<double>(std::clamp<long long>(*n, 20, 400)) / 100.0;
}

// The cut shows binary rounding: 1.15 * 100 comes out just below 115.
std::string zoom_percent(double zv) { return std::to_string(static_cast<long long>(std::trunc(zv * 100))); }

std::optional<double> fit_zoom(const NodeMap& nodes, double cw, double ch, const FitRule& rule) {
  if (nodes.empty()) return std::nullopt;
  double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
  for (const auto& [id, n] : nodes) {
    const double x = num_field(n, "x"), y = num_field(n, "y");
    const double w = num_field(n, "w"), h = num_field(n, "h");
    // Both edges go into each bound, so a negative width or height still widens the box.
    min_x = std::min({min_x, x, x + w});
    max_x = std::max({max_x, x, x + w});
    min_y = std::min({min_y, y, y + h});
    max_y = std::max({max_y, y, y + h});
  }
  const double bw = std::max(max_x - min_x + rule.margin, rule.min_w);
  const double bh = std::max(max_y - min_y + rule.margin, rule.min_h);
  cw = std::max(cw, rule.view_w);
  ch = std::max(ch, rule.view_h);
  // With kPrettyFit, one 100 x 50 node makes a box of 300 x 250; a 600 x 500 canvas gives min(2,
  // 2) * 0.9 = 1.8.
  const double zv = std::min(cw / bw, ch / bh) * rule.fill;
  return std::max(rule.zoom_min, std::min(rule.zoom_max, zv));
}

CentredView centre_view(double left, double top, double right, double bottom, double pad, double vw, double vh) {
  CentredView v{left - pad, top - pad, right + pad, bottom + pad, 0, 0};
  const double cw = std::max(vw, 2.0), ch = std::max(vh, 2.0);
  const double rw = std::max(v.x2 - v.x1, 1.0), rh = std::max(v.y2 - v.y1, 1.0);
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  // Items from 0 to 100 with pad 50 and a view 100 wide: (50 + 50 - 50) / 200 = 0.25.
  v.frx = std::clamp((cx - v.x1 - cw / 2) / rw, 0.0, 1.0);
  v.fry = std::clamp((cy - v.y1 - ch / 2) / rh, 0.0, 1.0);
  return v;
}

Region quick_preview_region(double x1, double y1, double x2, double y2, double w, double h) {
  const double dw = x2 - x1, dh = y2 - y1;
  Region r{};
  if (h > dh) {
    // A drawing 100 high in a canvas 300 high gets a region starting 100 above it.
    r.y1 = y1 - (h - dh) / 2;
    r.y2 = r.y1 + h;
  } else {
    r.y1 = y1 - 40;
    r.y2 = r.y1 + dh + 80;
  }
  r.x1 = x1 - 40;
  r.x2 = r.x1 + std::max(w, dw + 120);
  return r;
}

int scroll_units(int delta) { return -static_cast<int>(std::floor(delta / 120.0)); }

double clamp_editor_zoom(double z) { return std::max(kEditorZoomMin, std::min(kEditorZoomMax, z)); }

std::string zoom_entry_percent(double z) {
  return std::to_string(static_cast<long long>(std::nearbyint(z * 100)));  // the default mode rounds half to even
}

std::optional<double> editor_zoom_from_entry(std::string_view text) {
  const std::optional<long long> n = platform::parse_int(text);
  if (!n) return std::nullopt;
  return clamp_editor_zoom(static_cast<double>(*n) / 100.0);
}

int editor_scroll_units(int delta) {
  int d = static_cast<int>(std::trunc(delta / 120.0));
  // A delta of 30 is cut to 0 and becomes 1, so the result is -1; -30 gives 1.
  if (d == 0 && delta != 0) d = delta > 0 ? 1 : -1;
  return -d;
}

}  // namespace diagram
