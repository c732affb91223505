#pragma once
// The two widget factories every window uses: flat classic Tk buttons and
// labels coloured from the active colour table.
//
// Each widget they make carries marks (kept here, keyed by widget path, dropped
// when the widget is destroyed) that tell the recolouring walk and the hover
// handlers whether the caller chose the colours or left them to the theme.
//
// A button can also have one look for its enabled state and another for its
// disabled state (the undo/redo "state buttons"). The hover handlers and the
// walk pick the look from the button's current -state option at the moment
// they run, so an enabled button never falls back to its disabled colours.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tk/tk.h"

namespace ui {

using Option = std::pair<std::string, tk::Obj>;

// A colour that is either a fixed colour text ("#fff") or a key of the colour
// table ("accent"), read from C() each time it is used.
class Paint {
 public:
  Paint() = default;  // no colour: the theme's default for the widget
  static Paint fixed(std::string colour);
  static Paint key(std::string_view colour_key);
  // Text on a fill of the colour key `fill_key`: readable_on (or, for a
  // greyed-out button, disabled_on) that fill and `preferred`, worked out
  // each time it is used.
  static Paint readable_on(std::string_view fill_key, std::string preferred);
  static Paint disabled_on(std::string_view fill_key, std::string preferred);
  // The colour text now, or "" for no colour.
  std::string resolve() const;
  bool empty() const { return text_.empty(); }
  bool is_key() const { return is_key_; }
  const std::string& text() const { return text_; }

 private:
  enum class On { none, readable, disabled };
  std::string text_;
  bool is_key_ = false;
  std::string fill_key_;  // with on_: text_ is the preferred colour
  On on_ = On::none;
};

// The colours a button wears in one state; an empty Paint means the theme's
// button colour.
struct Look {
  Paint bg, fg;
};

// The marks of a factory-made widget, as they apply right now.
struct Marks {
  bool is_themed = false;
  // The caller's colour, exactly as passed (may be an empty text), or nullopt
  // when the caller left it to the theme. For a button with state looks this is
  // the look of its current state, resolved against C().
  std::optional<std::string> custom_bg, custom_fg;
};

// The marks of `path` as they apply now (reads a button's -state). A widget
// made elsewhere gives is_themed false and no custom colours.
Marks marks_of(tk::Interp& in, const std::string& path);

// Flat button in `parent`. Colours: bg/fg when non-empty, else the theme's
// button_bg/button_fg; font: `font` when non-empty, else Segoe UI 9. `kw` holds
// further button options (with or without the leading '-'); padx 12 and
// pady 4 unless given there. An option in `kw` that the factory sets itself
// (text, command, bg, fg, relief, bd, font, activebackground,
// activeforeground, cursor, or their long forms) or that appears twice throws
// std::invalid_argument before anything is created. The command, when given,
// is owned by the button.
//
// A button created with state "disabled" in `kw` takes its creation colours as
// its disabled look; its enabled look is the theme's, until set_state_looks
// says otherwise.
tk::Widget mk_btn(tk::Interp& in, const std::string& parent, std::string_view text,
                  std::function<void()> cmd = {}, std::optional<std::string> bg = {},
                  std::optional<std::string> fg = {}, std::optional<std::string> font = {},
                  std::initializer_list<Option> kw = {});

// Plain label in `parent`: bg/fg when non-empty, else the theme's bg/fg; `kw`
// as for mk_btn, with text, bg and fg (and long forms) reserved.
tk::Widget mk_lbl(tk::Interp& in, const std::string& parent, std::string_view text,
                  std::optional<std::string> bg = {}, std::optional<std::string> fg = {},
                  std::initializer_list<Option> kw = {});

// Gives a factory-made label the text colour `fg` from now on: the recolouring
// walk keeps it, as it keeps the colour the label was made with. Throws
// std::invalid_argument for a path that is not a factory-made label.
void set_label_fg(tk::Interp& in, const std::string& label, const std::string& fg);

// Gives a factory-made button one look per state. Throws std::invalid_argument
// for a path that is not a factory-made button.
void set_state_looks(tk::Interp& in, const std::string& button, Look enabled, Look disabled);

// Sets the button's -state to "normal" or "disabled" and shows the matching
// look in one configure call.
void set_button_enabled(tk::Interp& in, const std::string& button, bool enabled);

// The colours a factory-made button should show at rest right now (its current
// state's look, or the theme's button colours): {bg, fg}. Used by the hover
// handler on <Leave> and by the recolouring walk.
std::pair<std::string, std::string> button_rest_colours(tk::Interp& in, const std::string& button);

// The text colour a factory-made button shows while greyed out (Tk's
// -disabledforeground): its disabled look's, or nullopt when it has none.
std::optional<std::string> button_disabled_fg(tk::Interp& in, const std::string& button);

}  // namespace ui
