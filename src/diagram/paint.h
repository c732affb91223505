#pragma once
// Read-only painting of a diagram, as a list of canvas items: what
// paint_diagram_static (paint_tk.h) puts on a Tk canvas. Nothing here knows
// Tk; the list says which items, where, in which colours and fonts, with
// which tags.
//
// Canvas coordinates are world coordinates times the zoom, with no offset.
// Wires come first (a wide glow line under each wire), then the nodes in map
// order: shadow, body, header, title, their texts, the output port (none on
// RESULT) and the input ports. Every wire item has the tag "pv", every item of
// a node the tag "pv_" and the node's id.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagram/colours.h"
#include "diagram/model.h"

namespace diagram {

// Sizes derived from the zoom for one paint.
struct PaintSizes {
  double z;       // zoom clamped to 0.12 .. 6.0
  double prw;     // port radius on the canvas, at least 2
  int lw;         // wire width: 1 below zoom 1, 2 up to 1.5, 3 beyond
  int glow;       // width of the glow under a wire: lw + 3
  int fs;         // font size of titles and filter labels, at least 7
  int fs2;        // font size of the small texts: fs - 1, at least 6
  int border;     // outline width of body and header
  double shadow;  // shadow offset right and down
};
PaintSizes paint_sizes(double zoom);

struct FontSpec {
  std::string family;
  int size = 0;
  bool bold = false;
  bool operator==(const FontSpec&) const = default;
};

struct CanvasItem {
  enum class Kind { line, rectangle, oval, text };
  // The canvas item type: "line", "rectangle", "oval" or "text".
  static const char* kind_name(Kind kind);
  Kind kind = Kind::line;
  std::vector<double> coords;
  std::string fill;
  std::optional<std::string> outline;  // rectangles and ovals; "" draws none
  int width = 0;                       // line width or outline width; 0: not given
  bool round = false;                  // lines: round caps and joins
  std::string text;                    // text items
  FontSpec font;
  double wrap = 0;  // text items: wrap length, 0 for none
  std::string tag;
};

// Every item of the painted diagram, in drawing order. `theme` picks the
// glow, shadow and filter name colours (theme_shade). Connections naming no
// node at either end are skipped; a missing dst_p is port 0. A node record
// without a field the painter reads, of a type without colours, or a filter
// whose data is not a map throws DiagramError. Input ports are drawn for at most kMaxInputCount inputs.
std::vector<CanvasItem> diagram_display_list(const NodeMap& nodes, const ConnList& conns, double zoom,
                                             const EditorColours& colours, std::string_view theme);

}  // namespace diagram
