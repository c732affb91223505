#pragma once
// Read-only painting onto a Tk canvas (the pretty view, the filters tab's
// quick preview) and centring a canvas on what it shows.

#include <initializer_list>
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

// Copies of a diagram record's nodes and wires for a read-only drawing:
// repaired as a restore would, each node with "items" []. False, leaving
// `nodes` and `conns` alone, when the record is no diagram or has no node.
bool view_records(const Json& state, NodeMap& nodes, ConnList& conns);

// Deletes every item on the canvas `cv`, then paints the diagram at `zoom`
// (clamped to 0.12 .. 6.0) with the colours in force and the active theme's
// glow, shadow and name colour. Every item carries a tag beginning with "pv"
// (wires "pv", node items "pv_" and the node's id). Throws DiagramError for a node record
// it cannot draw; the canvas then keeps what was painted before the error.
void paint_diagram_static(tk::Interp& in, const std::string& cv, const NodeMap& nodes, const ConnList& conns,
                          double zoom);

// Pressing one of `buttons` ("1", "2", "3") on `cv` and dragging pans the
// view one to one (the canvas's scan mark and drag). The event goes on.
void bind_canvas_pan(tk::Interp& in, const std::string& cv, std::initializer_list<const char*> buttons);

// Sets the scroll region of `cv` to the box of all its items widened by `pad`
// and moves the view so that the box's centre is in the middle (as far as the
// region reaches). Nothing changes on an empty canvas.
void center_canvas_on_bbox(tk::Interp& in, const std::string& cv, double pad = 56);

}  // namespace diagram
