#pragma once
// Read-only painting onto a Tk canvas (the pretty view, the filters tab's
// quick preview) and centring a canvas on what it shows.

#include <string>
#include <vector>

#include "diagram/model.h"
#include "diagram/paint.h"
#include "tk/tk.h"

namespace diagram {

// Creates the items on the canvas `cv`, in order, and returns their canvas
// ids. Texts pass through the stand-in for characters Tk cannot draw; fonts
// are the project's named fonts.
std::vector<long long> emit_canvas_items(tk::Interp& in, const std::string& cv, const std::vector<CanvasItem>& items);

// Deletes every item on the canvas `cv`, then paints the diagram at `zoom`
// (clamped to 0.12 .. 6.0) with the colours in force and the active theme's
// glow, shadow and name colour. Every item carries a tag beginning with "pv"
// (wires "pv", node items "pv_" and the node's id). Throws DiagramError for a node record
// it cannot draw; the canvas then keeps what was painted before the error.
void paint_diagram_static(tk::Interp& in, const std::string& cv, const NodeMap& nodes, const ConnList& conns,
                          double zoom);

// Sets the scroll region of `cv` to the box of all its items widened by `pad`
// and moves the view so that the box's centre is in the middle (as far as the
// region reaches). Nothing changes on an empty canvas.
void center_canvas_on_bbox(tk::Interp& in, const std::string& cv, double pad = 56);

}  // namespace diagram
