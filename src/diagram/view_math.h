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

// How a view fits a diagram: the nodes' box grows by `margin` on each axis
// and is at least min_w x min_h world units; the canvas counts as at least
// view_w x view_h pixels; the zoom that shows the box whole is multiplied by
// `fill` and kept within zoom_min .. zoom_max.
struct FitRule {
  double margin, min_w, min_h, view_w, view_h, fill, zoom_min, zoom_max;
};
// The pretty view: margin 200, at least 220 x 180, 500 x 400, 0.9, 0.2 .. 3.5.
inline constexpr FitRule kPrettyFit{200, 220, 180, 500, 400, 0.9, kViewZoomMin, kFitZoomMax};

// The zoom that fits the laid-out nodes into a canvas of cw x ch pixels by
// `rule`; nullopt without nodes.
std::optional<double> fit_zoom(const NodeMap& nodes, double cw, double ch, const FitRule& rule = kPrettyFit);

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

// ---- the filters tab's quick preview

// Its fit: margin 180, no least size, the canvas as at least 400 x 120
// pixels (one not shown yet reads 1 x 1), 0.98, 0.12 .. 1.45.
inline constexpr FitRule kQuickPreviewFit{180, 0, 0, 400, 120, 0.98, 0.12, 1.45};

// The scroll region that frames a drawing whose box is (x1, y1, x2, y2) in a
// canvas of w x h pixels (w and h at least 400 x 120): the drawing 40 pixels
// from the left edge and the region at least w wide (80 pixels to the right
// of a wider drawing); centred vertically when it is lower than h, else with
// 40 pixels above and below it.
struct Region {
  double x1, y1, x2, y2;
  bool operator==(const Region&) const = default;
};
Region quick_preview_region(double x1, double y1, double x2, double y2, double w, double h);

// ---- the editor's view

// The editor's zoom bounds; the wheel and buttons step by kZoomWheelStep and
// kZoomButtonStep.
inline constexpr double kEditorZoomMin = 0.25, kEditorZoomMax = 4.0;
// The editor's fit: margin 240, at least 260 x 180, 520 x 360, 0.92, 0.25 .. 4.
inline constexpr FitRule kEditorFit{240, 260, 180, 520, 360, 0.92, kEditorZoomMin, kEditorZoomMax};
// The scroll-region margin around the fitted drawing, in canvas pixels.
inline constexpr double kEditorFitPad = 80;

// z kept within 0.25 .. 4.0.
double clamp_editor_zoom(double z);

// The zoom entry's text: the whole number nearest to z * 100, a tie going to
// the even one (0.7971938775510203 shows "80", where the label shows "79").
std::string zoom_entry_percent(double z);

// The zoom a typed percentage asks for in the editor: a whole decimal number
// with an optional sign and blanks around it, divided by 100 and kept within
// 0.25 .. 4.0; a number beyond 64 bits counts as the largest (or smallest)
// one. nullopt for any other text ("150%", "1.5", "").
std::optional<double> editor_zoom_from_entry(std::string_view text);

// Units the editor's wheel scrolls for a delta: -(delta / 120 cut toward
// zero), and one unit for a delta smaller than a notch; 0 for no delta.
int editor_scroll_units(int delta);

}  // namespace diagram
