#pragma once
// The colour tables of the four built-in themes and which one is active.
//
// Every window takes its colours from C(), the table of the active theme, at the
// moment it creates or recolours a widget, and keeps no copy. C() is the very
// table THEMES() holds for ACTIVE_THEME(); the two only ever change together,
// through set_active_theme(). The tables themselves never change. This state
// belongs to the GUI thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// A text of its own for a colour of the table (or any other view), where a
// std::string is wanted: the widget factories' colour arguments, joining texts.
inline std::string str(std::string_view s) { return std::string(s); }

struct ColourTable {
  std::string_view bg;          // general background
  std::string_view fg;          // general text colour
  std::string_view entry_bg;    // entry fields and list boxes
  std::string_view entry_fg;
  std::string_view button_bg;
  std::string_view button_fg;
  std::string_view accent;      // highlights, hovered buttons, selected tab
  std::string_view success;
  std::string_view warning;
  std::string_view error;
  std::string_view border;
  std::string_view select_bg;
  std::string_view select_fg;
  std::string_view tree_bg;
  std::string_view tree_fg;
  std::string_view header_bg;
  std::string_view header_fg;
  std::string_view filter_bg;   // frames of the filter rows
  std::string_view builder_bg;  // the filters tab and the change-rules panel
  std::string_view history_bg;  // the history tab

  // The 20 colour keys, in the order of the fields above.
  static const std::array<std::string_view, 20>& keys();

  // The colour for a key given as text ("accent"); nullopt for an unknown key.
  std::optional<std::string_view> get(std::string_view key) const;
  // The colour for a key, or `fallback` for an unknown key.
  std::string_view get_or(std::string_view key, std::string_view fallback) const;
};

struct Theme {
  std::string_view name;
  ColourTable colours;
};

// The built-in themes in menu order: "Dark", "Light", "Dracula", "Ocean Dark".
const std::array<Theme, 4>& THEMES();

// The name of the active theme; always one of THEMES(). "Dark" at start.
const std::string& ACTIVE_THEME();
// The active colour table: a reference to the table inside THEMES(), never a copy.
const ColourTable& C();

// Makes `name` the active theme (exact, case-sensitive match). Returns false and
// changes nothing when no built-in theme has that name.
bool set_active_theme(std::string_view name);

// The table of the theme called `name` (exact match), or nullptr.
const ColourTable* find_theme(std::string_view name);

// How much two colours ("#rgb" or "#rrggbb") stand apart, as the ratio of
// their relative luminances (each plus 0.05): 1 for equal colours, 21 for
// black on white. nullopt when either is not such a colour text.
std::optional<double> contrast_ratio(std::string_view a, std::string_view b);

// The colour for text on a fill of `bg`: `preferred` when it stands apart from
// `bg` by a contrast ratio of at least 3 (what bold or large text needs), else
// black or white, whichever stands apart more. `preferred` also when either
// colour cannot be read.
std::string readable_on(std::string_view bg, std::string_view preferred);

// The grey nearest to `bg` that stands apart from it by a contrast ratio of at
// least `ratio`, on the side of black or white, whichever stands apart more.
// `bg` itself when it cannot be read.
std::string grey_on(std::string_view bg, double ratio);

// Secondary text (hints, notes) on `bg`: `preferred` where it is readable
// there (3:1), else a grey that stands apart by 4.5:1.
std::string muted_on(std::string_view bg, std::string_view preferred);

// The text of a greyed-out button on `bg`: `preferred` where it stands apart
// faintly (1.5:1 up to 3:1), else a grey at 2:1 - faint enough to look off,
// plain enough to be read.
std::string disabled_on(std::string_view bg, std::string_view preferred);

}  // namespace ui
