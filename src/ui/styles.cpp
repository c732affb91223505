/*
 * Turns the active colour table into a ttk theme. apply_styles derives a theme name from
 * ACTIVE_THEME(), creates that theme if the interpreter does not list it yet, and has Tk run
 * settings() through a temporary command while that theme is current. settings() reads C() and
 * sends configure and map calls for the styles, so a later run for the same theme overwrites its
 * options in place. The switch to the theme comes last, when its styles are ready. The active
 * theme has to be chosen before apply_styles runs.
 */
#include "ui/styles.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <vector>

#include "ui/theme.h"

namespace ui {
namespace {

using tk::Obj;

Obj col(std::string_view c) { return Obj(c); }

// Flattens the options into one argument list, so each element reaches Tcl as its own word and a
// value with spaces or a nested list needs no quoting. Options left out of the call keep the value
// the style had.
void configure(tk::Interp& in, const char* style, std::initializer_list<Obj> options) {
  std::vector<Obj> words{"ttk::style", "configure", style};
  words.insert(words.end(), options.begin(), options.end());
  in.call(std::span<const Obj>(words));
}

// One (state, colour) pair per option: `ttk::style map style -opt {state colour}`.
void map(tk::Interp& in, const char* style,
         std::initializer_list<std::tuple<const char*, const char*, std::string_view>> entries) {
  std::vector<Obj> words{"ttk::style", "map", style};
  // Each option gets a list with one state, such as {active #0078d4}; outside that state ttk uses
  // the configured value. A map call replaces the option's whole earlier map, so a second state
  // for the same option would have to go into the same list.
  for (const auto& [option, state, colour] : entries) {
    words.emplace_back(option);
    words.push_back(Obj::list({state, col(colour)}));
  }
  in.call(std::span<const Obj>(words));
}

// The settings of every style we use; runs with the target theme current.
void settings(tk::Interp& in) {
  const ColourTable& c = C();
  // The root style supplies the fallbacks: a ttk style that does not set an option itself takes it
  // from ".".
  configure(in, ".",
            {"-background", col(c.bg), "-foreground", col(c.fg), "-troughcolor", col(c.entry_bg),
             "-selectbackground", col(c.select_bg), "-selectforeground", col(c.select_fg),
             "-fieldbackground", col(c.entry_bg), "-insertcolor", col(c.fg)});
  configure(in, "TFrame", {"-background", col(c.bg)});
  configure(in, "TLabel", {"-background", col(c.bg), "-foreground", col(c.fg)});
  configure(in, "TButton",
            {"-background", col(c.button_bg), "-foreground", col(c.button_fg), "-borderwidth", 0,
             "-relief", "flat", "-padding", Obj::list({10, 5})});
  map(in, "TButton", {{"-background", "active", c.accent}});
  configure(
      in, "TCombobox",
      {"-fieldbackground", col(c.entry_bg), "-background", col(c.entry_bg), "-foreground",
       col(c.fg), "-selectbackground", col(c.select_bg), "-selectforeground", col(c.select_fg)});
  configure(
      in, "TEntry",
      {"-fieldbackground", col(c.entry_bg), "-foreground", col(c.fg), "-insertcolor", col(c.fg)});
  configure(
      in, "TSpinbox",
      {"-fieldbackground", col(c.entry_bg), "-foreground", col(c.fg), "-insertcolor", col(c.fg)});
  // -fieldbackground paints the area not covered by rows, so it gets the row colour to avoid a
  // visible edge below the last item. The row height is a fixed pixel count and does not grow with
  // the font.
  configure(in, "Treeview",
            {"-background", col(c.tree_bg), "-foreground", col(c.tree_fg), "-fieldbackground",
             col(c.tree_bg), "-rowheight", 28, "-borderwidth", 0});
  map(in, "Treeview",
      {{"-background", "selected", c.select_bg}, {"-foreground", "selected", c.select_fg}});
  configure(in, "Treeview.Heading",
            {"-background", col(c.header_bg), "-foreground", col(c.header_fg), "-relief", "flat",
             "-borderwidth", 1, "-font", in.font("Segoe UI", 9, "bold")});
  // The text colour changes together with the fill: with header_fg kept, the light theme would
  // show #333333 on #005a9e.
  map(in, "Treeview.Heading",
      {{"-background", "active", c.accent}, {"-foreground", "active", c.button_fg}});
  configure(in, "TNotebook", {"-background", col(c.bg), "-borderwidth", 0});
  configure(in, "TNotebook.Tab",
            {"-background", col(c.header_bg), "-foreground", col(c.header_fg), "-padding",
             Obj::list({18, 7})});
  map(in, "TNotebook.Tab",
      {{"-background", "selected", c.accent}, {"-foreground", "selected", c.button_fg}});
  configure(in, "TLabelframe", {"-background", col(c.bg), "-foreground", col(c.fg)});
  configure(in, "TLabelframe.Label", {"-background", col(c.bg), "-foreground", col(c.fg)});
  configure(in, "TPanedwindow", {"-background", col(c.border)});
  configure(in, "Horizontal.TScrollbar",
            {"-background", col(c.entry_bg), "-troughcolor", col(c.bg)});
  configure(in, "Vertical.TScrollbar", {"-background", col(c.entry_bg), "-troughcolor", col(c.bg)});
  // A progress bar drawn in the window colour on a field-coloured trough
  // cannot be seen on the light theme: the bar takes the accent colour.
  configure(in, "Horizontal.TProgressbar", {"-background", col(c.accent), "-troughcolor", col(c.bg)});
}

}  // namespace

std::string style_theme_name(std::string_view theme) {
  std::string name = "custom_";
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (char ch : theme)
    name += ch == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name;
}

void apply_styles(tk::Interp& in) {
  const std::string name = style_theme_name(ACTIVE_THEME());
  // Creating a theme that already exists is a Tcl error, so a repeated run skips the creation and
  // just refreshes the settings.
  const auto names = in.call({"ttk::style", "theme", "names"}).strings();
  if (std::find(names.begin(), names.end(), name) == names.end())
    in.call({"ttk::style", "theme", "create", name, "-parent", "alt"});
  // `theme settings` runs its script with `name` as the current theme; the
  // script is only the name of a command of ours.
  tk::Interp* ip = &in;
  // The command is needed only during the call below. It is deleted on success and on failure
  // alike; otherwise each theme change would leave one more command in the interpreter.
  const std::string cmd = in.command([ip] { settings(*ip); });
  try {
    in.call({"ttk::style", "theme", "settings", name, cmd});
  } catch (...) {
    in.delete_command(cmd);
    throw;
  }
  in.delete_command(cmd);
  in.call({"ttk::style", "theme", "use", name});
}

}  // namespace ui
