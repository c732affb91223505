/*
 * Derives the diagram palette from theme keys with fixed fallbacks and keeps one shared copy.
 * Drawings read that copy through editor_colours, and a theme switch overwrites it in place
 * through recompute_editor_colours.
 */
#include "diagram/colours.h"

namespace diagram {
namespace {

EditorColours& current() {
  static EditorColours colours = derive_editor_colours(ui::C());
  return colours;
}

}  // namespace

const NodeColours* EditorColours::node(std::string_view type) const {
  // The pointer refers into NCLR, so don't keep it across a recompute, which replaces the entries.
  for (const auto& [t, c] : NCLR)
    if (t == type) return &c;
  return nullptr;
}

EditorColours derive_editor_colours(const ColourLookup& lookup) {
  // Fallbacks belong to the use, not the key: without "accent", WIRE_CLR is "#4fc3f7" but PORT_IN
  // is "#64b5f6", while a theme that has the key gives both the same colour.
  const auto get = [&](std::string_view key, std::string_view fallback) {
    return std::string(lookup(key).value_or(fallback));
  };
  EditorColours c;
  c.BG = get("bg", "#0d1117");
  c.GRID = get("border", "#131920");
  c.SEL_CLR = get("warning", "#f9e000");
  c.WIRE_CLR = get("accent", "#4fc3f7");
  c.WIRE_TMP = get("tree_fg", "#aaaaaa");
  c.PORT_IN = get("accent", "#64b5f6");
  c.PORT_OUT = get("success", "#81c784");
  c.PORT_HOV = get("fg", "#ffffff");
  c.NCLR = {
      {"filter", {get("button_bg", "#0a4272"), get("entry_bg", "#060f1a"), get("accent", "#1976d2"),
                  get("button_fg", "#90caf9")}},
      {"and", {get("success", "#1a5c1a"), get("entry_bg", "#060e06"), get("success", "#2e7d32"),
               get("fg", "#a5d6a7")}},
      {"or", {get("warning", "#8a3300"), get("entry_bg", "#160800"), get("warning", "#e64a19"),
              get("fg", "#ffcc80")}},
      {"not", {get("error", "#8c1a1a"), get("entry_bg", "#160404"), get("error", "#d32f2f"), get("fg", "#ef9a9a")}},
      {"result", {get("history_bg", "#3d0e7a"), get("entry_bg", "#0e0420"), get("border", "#7b1fa2"),
                  get("fg", "#ce93d8")}},
  };
  return c;
}

EditorColours derive_editor_colours(const ui::ColourTable& table) {
  return derive_editor_colours([&table](std::string_view key) { return table.get(key); });
}

const EditorColours& editor_colours() { return current(); }

// Assigns into the existing object, so references from editor_colours stay valid and show the new
// values.
void recompute_editor_colours() { current() = derive_editor_colours(ui::C()); }

ThemeShade theme_shade(std::string_view theme) {
  // Names must match exactly, case included; anything else falls through to the last line.
  if (theme == "Dracula") return {"#4c2e6d", "#101117", "#fff"};
  if (theme == "Ocean Dark") return {"#143547", "#05080c", "#fff"};
  if (theme == "Light") return {"#d0e5f5", "#cfcfcf", "#000000"};
  return {"#0c3559", "#0c0d12", "#fff"};
}

}  // namespace diagram
