/*
 * Walks a widget tree and gives each widget the colours of the current theme table. For each
 * widget it reads the Tk class and the marks left by the widget factory, applies the matching
 * colours, then goes on to the children. Marked widgets keep colours chosen by their creator, and
 * frames get theirs from words in their path, so renaming a frame can change its colour. The
 * active theme must be switched before the walk starts, because C() is read anew for each widget.
 */
#include "ui/recolour.h"

#include <algorithm>
#include <cctype>

#include "ui/theme.h"
#include "ui/widgets.h"

namespace ui {
namespace {


// An empty string counts as no choice, so the theme's colour is used.
bool given(const std::optional<std::string>& s) { return s && !s->empty(); }

void recolour_one(tk::Interp& in, const std::string& w, const std::string& cls,
                  const Marks& marks) {
  const ColourTable& c = C();
  // Tested before the marks, so a marked widget of such a class is left alone too.
  if (cls.starts_with('T')) return;
  if (marks.is_themed) {
    if (cls == "Button") {
      // The colours come from the button's present state and marks, not straight from the theme
      // table.
      auto [bg, fg] = button_rest_colours(in, w);
      in.call({w, "configure", "-bg", bg, "-fg", fg, "-activebackground", str(c.accent)});
      if (const auto off = button_disabled_fg(in, w)) in.call({w, "configure", "-disabledforeground", *off});
    } else if (cls == "Label") {
      in.call({w, "configure", "-bg", given(marks.custom_bg) ? *marks.custom_bg : str(c.bg), "-fg",
               given(marks.custom_fg) ? *marks.custom_fg : str(c.fg)});
    }
    // Marked widgets stop here: one that is neither a Button nor a Label gets no colours from the
    // rules below.
    return;
  }
  if (cls == "Button") {
    if (in.call({w, "cget", "-relief"}).view() == "flat")
      in.call({w, "configure", "-bg", str(c.button_bg), "-fg", str(c.button_fg), "-activebackground",
               str(c.accent)});
  } else if (cls == "Label") {
    in.call({w, "configure", "-bg", str(c.bg), "-fg", str(c.fg)});
  } else if (cls == "Frame" || cls == "Labelframe") {
    in.call({w, "configure", "-bg", frame_colour_for_path(w)});
  } else if (cls == "Canvas") {
    in.call({w, "configure", "-bg", str(c.bg), "-highlightbackground", str(c.bg)});
  } else if (cls == "Entry") {
    in.call({w, "configure", "-bg", str(c.entry_bg), "-fg", str(c.entry_fg), "-insertbackground",
             str(c.fg)});
  } else if (cls == "Listbox") {
    in.call({w, "configure", "-bg", str(c.entry_bg), "-fg", str(c.fg), "-selectbackground",
             str(c.select_bg), "-selectforeground", str(c.select_fg)});
  }
}

}  // namespace

std::string frame_colour_for_path(std::string_view path) {
  std::string lower(path);
  // The parameter is unsigned char because tolower is undefined for negative values, which plain
  // char can hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  const ColourTable& c = C();
  // "builder" first: frames of the filters tab carry both it and "filter".
  if (lower.find("builder") != std::string::npos) return str(c.builder_bg);
  // The first match wins, so ".history.header" gets the history colour and never reaches the
  // header test.
  if (lower.find("filter") != std::string::npos) return str(c.filter_bg);
  if (lower.find("history") != std::string::npos) return str(c.history_bg);
  if (lower.find("header") != std::string::npos) return str(c.header_bg);
  return str(c.bg);
}

void update_theme_recursive(tk::Interp& in, const std::string& widget) {
  const std::string cls = in.call({"winfo", "class", widget}).str();
  // Read outside the try block, so an error here reaches the caller; only a failed colour change
  // is swallowed.
  Marks marks = marks_of(in, widget);
  try {
    recolour_one(in, widget, cls, marks);
  } catch (const tk::Error&) {
    // This widget keeps its colours; its children are still walked.
  }
  for (const std::string& child : in.call({"winfo", "children", widget}).strings())
    update_theme_recursive(in, child);
}

}  // namespace ui
