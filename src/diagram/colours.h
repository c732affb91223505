#pragma once
// The colours every diagram drawing uses (the editor, read-only painting, the
// pretty view), derived from the active theme's colour table. They are kept
// once for the whole program and derived again at each theme switch
// (update_colors); drawings read them when they draw.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/theme.h"

namespace diagram {

// Header fill, body fill, border, title text.
struct NodeColours {
  std::string header, body, border, text;
  bool operator==(const NodeColours&) const = default;
};

struct EditorColours {
  std::string BG;        // canvas background
  std::string GRID;      // not drawn
  std::string SEL_CLR;   // outline of selected nodes
  std::string WIRE_CLR;  // wires
  std::string WIRE_TMP;  // the wire being dragged
  std::string PORT_IN, PORT_OUT;
  std::string PORT_HOV;  // not drawn
  // Node type -> colours, in the order filter, and, or, not, result.
  std::vector<std::pair<std::string, NodeColours>> NCLR;

  // The colours of a node type; nullptr for a type without an entry.
  const NodeColours* node(std::string_view type) const;
};

// A colour of the theme by key, or nullopt when the theme lacks the key.
using ColourLookup = std::function<std::optional<std::string_view>(std::string_view key)>;

// Every colour from its theme key, or its fixed fallback when the key is
// missing (for instance WIRE_TMP "#aaaaaa" without tree_fg).
EditorColours derive_editor_colours(const ColourLookup& lookup);
EditorColours derive_editor_colours(const ui::ColourTable& table);

// The colours in force: derived from ui::C() on first use, then replaced only
// by recompute_editor_colours. GUI thread only.
const EditorColours& editor_colours();
void recompute_editor_colours();

// The glow under wires, the node shadow and the filter name's colour of
// read-only painting, by theme name: "Dracula", "Ocean Dark", "Light", and
// the dark default for any other. Filter names are white on the dark themes'
// node bodies and black on the white bodies of "Light".
struct ThemeShade {
  std::string_view glow, shadow, label;
};
ThemeShade theme_shade(std::string_view theme);

}  // namespace diagram
