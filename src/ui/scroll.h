#pragma once
// A region that scrolls with scrollbars and the mouse wheel.

#include <optional>
#include <string>

#include "tk/tk.h"

namespace ui {

struct ScrolledCanvas {
  tk::Widget outer;         // Frame: the caller lays it out
  tk::Widget canvas;        // Canvas, gridded in outer with the scrollbars
  tk::Widget sf;            // Frame inside the canvas: the caller's content goes here
  std::string window_item;  // canvas item id of sf
};

// Outer frame, canvas, vertical ttk scrollbar and (with hscroll) a horizontal
// one, and the content frame sf embedded at (0,0). The scroll region follows
// sf; sf is stretched to the canvas width while narrower. The wheel scrolls
// the canvas over the canvas and sf. bg: the colour of all three frames, C().bg
// when absent or empty.
ScrolledCanvas make_scrolled_canvas(tk::Interp& in, const std::string& parent,
                                    std::optional<std::string> bg = {}, bool hscroll = true);

// Grids `widget` (a treeview, a text, ... inside the frame `area`) with a
// vertical and a horizontal ttk scrollbar (area.vsb, area.hsb) that drive its
// views and follow them; the widget's cell takes all extra room.
void grid_with_scrollbars(tk::Interp& in, const std::string& area, const std::string& widget);

// Makes the wheel scroll the nearest Canvas enclosing `widget` over `widget`
// and all its present descendants (ttk scrollbars and canvases excepted; their
// children are included). Does nothing when no Canvas encloses it.
//
// The wheel handlers live once per canvas, on a bindtag of their own; each
// widget receives that tag once, so calling this again after a panel rebuilt
// its rows never stacks a second set of handlers. The handlers do not stop the
// event: class bindings (a Text's own wheel scrolling) still run.
void bind_scroll_to_canvas(tk::Interp& in, const std::string& widget);

// Canvas units to scroll for a wheel delta (120 per notch, positive away from
// the user): -(delta floor-div 120), and -1 for 0 < delta < 120.
int wheel_units(int delta);

// The bindtag that carries the wheel handlers of `canvas`.
std::string wheel_tag(const std::string& canvas);

}  // namespace ui
