#pragma once
// Recolouring a widget tree after the active theme changed.

#include <string>

#include "tk/tk.h"

namespace ui {

// Gives `widget` and all its descendants (depth first, a widget before its
// children) the colours of C(), chosen by Tk class:
//   - classes starting with "T" (ttk widgets, Text, Toplevel, Tk): untouched;
//   - factory-made buttons and labels: their caller-chosen colours, else the
//     theme's; a button's colours follow its current -state (see widgets.h);
//   - other buttons only when flat; labels; frames by the panel word in their
//     path (builder, filter, history, header); canvases; entries; listboxes.
// A widget that rejects its new colours is skipped (its children are still
// walked). Reading a widget's class or children fails loudly: the tk::Error
// reaches the caller.
void update_theme_recursive(tk::Interp& in, const std::string& widget);

// The background the walk gives a Frame or Labelframe at `path`.
std::string frame_colour_for_path(std::string_view path);

}  // namespace ui
