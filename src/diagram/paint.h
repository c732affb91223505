#pragma once
// Diagrams as lists of canvas items: what the read-only painter
// (paint_diagram_static, paint_tk.h) and the editor's canvas show. Nothing
// here knows Tk; a list says which items, where, in which colours and fonts,
// with which tags. One builder serves both: they draw the same cards and
// wires and differ in sizes, text colours, tags and the editor's extras
// (port marks, the "+" handle of AND and OR, a wide invisible hit line under
// each wire, the selection outline).
//
// Canvas coordinates are world coordinates times the zoom, with no offset.
// Wires come first, then the nodes in map order: shadow, body, header, title,
// their texts, the output port (none on RESULT) and the input ports.
//
// Read-only tags: every wire item "pv", every item of a node "pv_" and the
// node's id. Editor tags: every item of a node "node_" + id; its output port
// also "port_out_" + id, input port k "port_in_" + id + "_" + k, the "+"
// handle "addinput_" + id; the three lines of a wire "conn_" + wire id, with
// "wire" on the glow and the line and "wire_hit" on the hit line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagram/colours.h"
#include "diagram/model.h"
#include "ui/theme.h"

namespace diagram {

// Sizes of read-only painting, derived from the zoom.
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

// Sizes of the editor's drawing at zoom z (not clamped here).
struct EditorSizes {
  double z;
  double prw;            // port radius: PR * z
  double shadow;         // 4 * z
  int border;            // max(1, trunc(min(z, 1.2)))
  int border_selected;   // max(1, trunc(3 * min(z, 1.2)))
  int fs;                // titles and the "+" handle: max(7, trunc(9 * max(0.75, z^0.4)))
  int label_fs;          // a filter's label: max(8, trunc(11 * max(0.75, z^0.4)))
  int small_fs;          // secondary lines and port marks: max(7, fs - 1)
  int lw;                // wire: max(1, trunc(2 * min(z, 1.35)))
  int glow;              // lw + 4
  int hit;               // the invisible hit line: max(8, trunc(10 * z))
  int scroll_margin;     // around the drawing: max(200, trunc(250 * z))
};
EditorSizes editor_sizes(double zoom);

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
  double wrap = 0;     // text items: wrap length, 0 for none
  std::string anchor;  // text items: "" centres the text
  std::vector<std::string> tags;
  bool has_tag(std::string_view tag) const;
};

// Every item of the painted diagram, in drawing order. `theme` picks the
// glow, shadow and filter name colours (theme_shade). Connections naming no
// node at either end are skipped; a missing dst_p is port 0. A node record
// without a field the painter reads, of a type without colours, or a filter
// whose data is not a map throws DiagramError. Input ports are drawn for at
// most kMaxInputCount inputs.
std::vector<CanvasItem> diagram_display_list(const NodeMap& nodes, const ConnList& conns, double zoom,
                                             const EditorColours& colours, std::string_view theme);

// The editor's canvas for the model at `zoom`: the items, and where each
// drawn wire's three lines (glow, line, hit line) and each node's items stand
// in the list. Node
// texts use the theme's "fg" (a filter's label) and "tree_fg" (the lines
// under it); selected nodes (in _sel or _sel_set) get SEL_CLR and a wider
// outline. Skips and throws as diagram_display_list does.
struct EditorPicture {
  struct Wire {
    size_t conn;        // index in the model's conns
    size_t first_item;  // the glow; the line and the hit line follow
  };
  struct Node {
    size_t first_item, count;  // the node's items follow one another
  };
  std::vector<CanvasItem> items;
  std::vector<Wire> wires;
  std::vector<Node> nodes;  // in node order
};
EditorPicture editor_display_list(const DiagramModel& m, double zoom, const EditorColours& colours,
                                  const ui::ColourTable& theme_colours, std::string_view theme);

// The three lines of a wire from a node's output to an input port, for the
// editor at `zoom`: the sampled curve scaled to the canvas. nullopt when
// either end is not a node.
std::optional<std::vector<double>> editor_wire_coords(const DiagramModel& m, const Json& conn, double zoom);

// What an item with these tags stands for in the editor: its node (node_ id),
// the "+" handle of a gate (addinput_ id) or a wire (conn_ id).
struct ItemTarget {
  enum class Kind { none, node, add_input, wire };
  Kind kind = Kind::none;
  std::string id;
};
// The most specific target: a handle before its node.
ItemTarget item_target(const std::vector<std::string>& tags);

}  // namespace diagram
