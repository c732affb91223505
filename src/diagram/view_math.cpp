#include "diagram/view_math.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "changes/change_rule.h"

namespace diagram {

double zoom_times(double zv, double f) { return std::max(kViewZoomMin, std::min(kViewZoomMax, zv * f)); }

std::optional<double> zoom_from_entry(std::string_view text) {
  const std::optional<long long> n = changes::parse_int(text);
  if (!n) return std::nullopt;
  return static_cast<double>(std::clamp<long long>(*n, 20, 400)) / 100.0;
}

std::string zoom_percent(double zv) { return std::to_string(static_cast<long long>(std::trunc(zv * 100))); }

std::optional<double> fit_zoom(const NodeMap& nodes, double cw, double ch) {
  if (nodes.empty()) return std::nullopt;
  double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
  for (const auto& [id, n] : nodes) {
    const double x = num_field(n, "x"), y = num_field(n, "y");
    const double w = num_field(n, "w"), h = num_field(n, "h");
    min_x = std::min({min_x, x, x + w});
    max_x = std::max({max_x, x, x + w});
    min_y = std::min({min_y, y, y + h});
    max_y = std::max({max_y, y, y + h});
  }
  const double bw = std::max(max_x - min_x + 200, 220.0), bh = std::max(max_y - min_y + 200, 180.0);
  cw = std::max(cw, 500.0);
  ch = std::max(ch, 400.0);
  const double zv = std::min(cw / bw, ch / bh) * 0.9;
  return std::max(kViewZoomMin, std::min(kFitZoomMax, zv));
}

CentredView centre_view(double left, double top, double right, double bottom, double pad, double vw, double vh) {
  CentredView v{left - pad, top - pad, right + pad, bottom + pad, 0, 0};
  const double cw = std::max(vw, 2.0), ch = std::max(vh, 2.0);
  const double rw = std::max(v.x2 - v.x1, 1.0), rh = std::max(v.y2 - v.y1, 1.0);
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  v.frx = std::clamp((cx - v.x1 - cw / 2) / rw, 0.0, 1.0);
  v.fry = std::clamp((cy - v.y1 - ch / 2) / rh, 0.0, 1.0);
  return v;
}

int scroll_units(int delta) { return -static_cast<int>(std::floor(delta / 120.0)); }

}  // namespace diagram
