#pragma once
// ttk styles from the active colour table.

#include <string>
#include <string_view>

#include "tk/tk.h"

namespace ui {

// "custom_" + the theme name with spaces as '_', lower-cased ("custom_ocean_dark").
std::string style_theme_name(std::string_view theme);

// Builds (first time, with parent "alt") or updates the ttk theme of
// ACTIVE_THEME() from C() and makes it the active ttk theme. Tk errors reach
// the caller.
void apply_styles(tk::Interp& in);

}  // namespace ui
