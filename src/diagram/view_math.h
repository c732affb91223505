#pragma once
// The arithmetic of the pretty view and of centring a canvas on its drawing:
// zoom steps, the zoom entry, the fit to the window and the scroll fractions.

#include <optional>
#include <string>
#include <string_view>

#include "diagram/model.h"

namespace diagram {

// The pretty view's zoom bounds and steps.
inline constexpr double kViewZoomMin = 0.2, kViewZoomMax = 4.0, kFitZoomMax = 3.5;
inline constexpr double kZoomButtonStep = 1.15, kZoomWheelStep = 1.12;

// zv * f, kept within 0.2 .. 4.0.
double zoom_times(double zv, double f);

// The zoom a typed percentage asks for: a whole decimal number with blanks
// around it, kept within 20 .. 400, divided by 100. nullopt for any other text
// ("150%", "abc", "").
std::optional<double> zoom_from_entry(std::string_view text);

// The zoom as the view shows it: the integer part of zv * 100 ("114" for 1.15).
std::string zoom_percent(double zv);

// The zoom that fits the laid-out nodes into a canvas of cw x ch pixels
// (taken as at least 500 x 400): the nodes' box plus 200 on each axis (at
// least 220 x 180), times 0.9, within 0.2 .. 3.5. nullopt without nodes.
std::optional<double> fit_zoom(const NodeMap& nodes, double cw, double ch);

// Centring a canvas on its items: the scroll region is the items' box
// widened by `pad`; the view fractions put the box's centre in the middle of
// a view of vw x vh pixels, each within 0 .. 1.
struct CentredView {
  double x1, y1, x2, y2;  // scroll region
  double frx, fry;        // xview / yview moveto
};
CentredView centre_view(double left, double top, double right, double bottom, double pad, double vw, double vh);

// Wheel steps: canvas units to scroll for a delta (120 a notch, positive away
// from the user): -(delta floor-div 120), so +60 scrolls nothing and -60 one
// unit down.
int scroll_units(int delta);

}  // namespace diagram
