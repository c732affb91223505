/*
 * Builds the texts of the guide, the agreement and the About box and shows each in a Tk toplevel
 * of its own. A show function gets its window from new_window, packs the content into it and gives
 * the button a closure from destroyer. The guide and the agreement also share scrolled_text, whose
 * returned widget path goes to follow_theme so that a theme switch can recolour it. The show
 * functions don't wait for the window to close: what happens later runs in callbacks that hold the
 * interpreter's address and copies of widget paths, so the interpreter must outlive them.
 */
#include "app/help_about.h"

#include <functional>
#include <string_view>
#include <utility>

#include "app/brisquel_app.h"
#include "tk/tk.h"
#include "ui/icon.h"
#include "ui/message_dialogs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace app {
namespace {

using ui::str;

// Horizontal padding of the agreement's "I Understand" and the About box's "Close".
constexpr int kWideButtonPadX = 30;

// Each row goes through the line lambda, and bullet calls line too, so every row ends in exactly
// one line break and the guide ends with one.
std::string build_help_text() {
  std::string t;
  auto line = [&t](std::string_view s) {
    t += s;
    t += '\n';
  };
  auto bullet = [&line](std::string_view s) { line("   \u2022 " + std::string(s)); };
  line("Brisquel \u2014 Quick Guide");
  line("");
  line("1. ADD FILES / FOLDERS");
  bullet("Use the buttons of the left panel to add files or folders.");
  bullet("Or drag and drop files and folders onto the drop zone or the tree.");
  line("");
  line("2. SET FILTERS");
  bullet("Choose the scope (files, folders or both) in the Filters panel.");
  bullet("Add filter rows to narrow down the items that will be renamed.");
  line("");
  line("3. SET RENAME RULES");
  bullet("Add one or more rename rules in the Changes panel.");
  bullet("Check the result with the \"\U0001F441 Preview\" button.");
  line("");
  line("4. APPLY CHANGES");
  bullet("Click \"\u25B6 Apply All\" to rename the matched items.");
  bullet("The History tab lists every rename and lets you undo it.");
  line("");
  line("5. WORKSPACES (File Menu)");
  bullet("Save the whole session (files, rules, history) as a \".vkworks\" file.");
  bullet("Open it later to continue where you left off.");
  line("");
  line("6. KEYBOARD SHORTCUTS");
  // The first pair spells out its type because the list's element type is deduced from it; the
  // bare braces after it convert to that type. The first row comes out as three spaces, a bullet,
  // "Ctrl+N", two spaces, a dash and "New Workspace".
  for (auto [key, action] : {std::pair<std::string_view, std::string_view>{"Ctrl+N", "New Workspace"},
                             {"Ctrl+O", "Open Workspace"},
                             {"Ctrl+S", "Save Workspace"},
                             {"Ctrl+Z", "Undo UI State"},
                             {"Ctrl+Y", "Redo UI State"}})
    bullet(std::string(key) + "  \u2014 " + std::string(action));
  line("   ");
  line("7. REGEX PATTERN EXAMPLES");
  for (auto [pattern, meaning] : {
           std::pair<std::string_view, std::string_view>{"^IMG", "Starts with IMG (e.g. IMG_1234)"},
           {"copy$", "Ends with copy (e.g. doc_copy)"},
           {"\\d", "Contains any digit (e.g. file1, 2023doc)"},
           {"^\\d+$", "Contains only digits (e.g. 12345)"},
           {"^[a-zA-Z]+$", "Contains only letters (no spaces or digits)"},
           {"\\s", "Contains spaces (e.g. my document)"},
           {"_", "Contains underscores (e.g. my_document)"},
           {"^.{1,5}$", "Names of 1 to 5 characters"},
           {"(trip|tour)", "Contains either trip or tour"}}) {
    std::string p(pattern);
    // Pads the pattern to 11 characters: "^IMG" gets 7 spaces. The longest patterns here,
    // "^[a-zA-Z]+$" and "(trip|tour)", are exactly 11 long; resize also cuts, so a longer one
    // needs a larger width or it loses its end.
    p.resize(11, ' ');
    bullet(p + ": " + std::string(meaning));
  }
  return t;
}

std::string build_agreement_text() {
  std::string t;
  // The break before the heading follows one that already ended the previous text, which leaves an
  // empty line between sections; the title must therefore end in a break too.
  auto section = [&t](std::string_view heading, std::string_view paragraph) {
    t += "\n";
    t += heading;
    t += "\n";
    t += paragraph;
    t += "\n";
  };
  t += "END USER LICENSE AGREEMENT (EULA)\n";
  section("1. ACCEPTANCE OF TERMS",
          "By installing, copying or otherwise using Brisquel (\"the Software\"), you agree to be "
          "bound by the terms of this agreement. If you do not agree, do not use the Software.");
  section("2. LICENSE GRANT",
          "You are granted a non-exclusive, non-transferable license to install and use the "
          "Software on your own computers for personal and business purposes.");
  section("3. DISCLAIMER OF WARRANTY",
          "The Software is provided \"as is\", without warranty of any kind, express or implied, "
          "including but not limited to the warranties of merchantability, fitness for a "
          "particular purpose and non-infringement.");
  section("4. LIMITATION OF LIABILITY",
          "In no event shall the maker of the Software be liable for any damage, loss of data or "
          "wrongly renamed files arising from the use of, or the inability to use, the Software.");
  section("5. USER RESPONSIBILITY",
          "You should back up your files and check every rename in the preview before applying "
          "it. You alone are responsible for the outcome of the renames you apply.");
  section("6. REVERSE ENGINEERING",
          "You may not reverse-engineer, decompile or disassemble the Software, nor otherwise try "
          "to derive its source code.");
  t += "\n\u00A9 2025 Brisquel Software. All rights reserved.\n";
  return t;
}

// A frame with a vertical scrollbar and a read-only word-wrapped text holding
// `content`, packed into the window `win`. Returns the text.
std::string scrolled_text(tk::Interp& in, const std::string& win, const std::string& content, int padx,
                          int pady) {
  const ui::ColourTable& c = ui::C();
  const std::string frame = win + ".body";
  in.call({"frame", frame, "-bg", str(c.bg)});
  in.call({"pack", frame, "-fill", "both", "-expand", 1, "-padx", 10, "-pady", 10});
  const std::string sb = frame + ".sb";
  const std::string text = frame + ".text";
  // The command is a list of two words to which Tk appends the scroll arguments. It may name the
  // text before that widget exists, since Tk runs it on scrolling and not on creation.
  in.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", tk::Obj::list({text, "yview"})});
  // Packed before the text, as the packer hands out space in packing order: in a narrow window the
  // text shrinks and the scrollbar keeps its width.
  in.call({"pack", sb, "-side", "right", "-fill", "y"});
  in.call({"text", text, "-bg", str(c.entry_bg), "-fg", str(c.fg), "-font", in.font("Segoe UI", 10),
           "-wrap", "word", "-padx", padx, "-pady", pady, "-relief", "flat", "-yscrollcommand",
           tk::Obj::list({sb, "set"})});
  in.call({"pack", text, "-side", "left", "-fill", "both", "-expand", 1});
  in.call({text, "insert", "1.0", tk::shown(content)});
  // Must come after the insert: a disabled Tk text ignores insertions from code as well as from
  // the keyboard.
  in.call({text, "configure", "-state", "disabled"});
  return text;
}

// The recolouring walk leaves a window's own background and its text alone:
// a theme switch brings both to the new theme while the window is open.
void follow_theme(BrisquelApp& app, const std::string& win, const std::string& text) {
  // The refresher runs long after this call, so it copies both paths and looks up the colour table
  // again each time instead of keeping colours from now.
  tk::Interp* ip = &app.interp();
  app.add_theme_refresher(win, [ip, win, text] {
    const ui::ColourTable& c = ui::C();
    ip->call({win, "configure", "-bg", str(c.bg)});
    ip->call({text, "configure", "-bg", str(c.entry_bg), "-fg", str(c.fg)});
  });
}

// The interpreter supplies the path from the stem, so callers must use the returned path and not
// assume one. The geometry gives width and height in pixels without a position; the modal windows
// are centred by their callers.
std::string new_window(tk::Interp& in, std::string_view stem, std::string_view title,
                       std::string_view geometry) {
  const std::string w = in.new_path(".", stem);
  in.call({"toplevel", w, "-bg", str(ui::C().bg)});
  in.call({"wm", "title", w, tk::shown(title)});
  ui::set_window_icon(in, w);
  in.call({"wm", "geometry", w, str(geometry)});
  return w;
}

// The closure keeps its own copy of the path because the caller's string is gone by the time the
// button is pressed. Destroying the toplevel takes its child widgets with it, and Tk's destroy
// does nothing for a window that no longer exists.
std::function<void()> destroyer(tk::Interp& in, const std::string& w) {
  tk::Interp* ip = &in;
  return [ip, w] { ip->call({"destroy", w}); };
}

}  // namespace

// The text is built on the first call and kept until the program ends, so the returned reference
// stays valid and later calls cost nothing.
const std::string& help_text() {
  static const std::string t = build_help_text();
  return t;
}

const std::string& agreement_text() {
  static const std::string t = build_agreement_text();
  return t;
}

// Has no line break at the end, unlike the two long texts: it is shown in a label, where a final
// break would add an empty row.
const std::string& about_description() {
  static const std::string t =
      "Next-generation batch file renaming tool\n"
      "featuring live previews, smart logical filters,\n"
      "history undo management and visual node editors.\n"
      "\n"
      "\u00A9 2025 Brisquel Software. All rights reserved.";
  return t;
}

void show_help(BrisquelApp& app) {
  tk::Interp& in = app.interp();
  const std::string w = new_window(in, "help", "How to Use", "650x550");
  follow_theme(app, w, scrolled_text(in, w, help_text(), 12, 8));
  ui::mk_btn(in, w, "Close", destroyer(in, w)).pack({"-pady", 5});
}

void show_agreement(BrisquelApp& app) {
  tk::Interp& in = app.interp();
  const ui::ColourTable& c = ui::C();
  const std::string w = new_window(in, "agreement", "User Agreement - Brisquel", "600x520");
  in.call({"wm", "transient", w, "."});
  in.call({"grab", "set", w});
  // These numbers repeat the geometry string given to new_window; change both together.
  ui::centre_on_parent(in, w, ".", 600, 520);
  follow_theme(app, w, scrolled_text(in, w, agreement_text(), 15, 15));
  const tk::Widget ok = ui::mk_btn(in, w, "I Understand", destroyer(in, w), str(c.button_bg), str(c.button_fg), {},
                                   {{"padx", kWideButtonPadX}});
  // The button is created with the current colours, while this look refers to them by key. Passing
  // the same look twice makes both states look alike.
  const ui::Look ok_look{ui::Paint::key("button_bg"), ui::Paint::key("button_fg")};
  ui::set_state_looks(in, ok.path(), ok_look, ok_look);
  // No space above and 15 pixels below; the text frame already leaves 10 above the button.
  ok.pack({"-pady", tk::Obj::list({0, 15})});
}

void show_about(BrisquelApp& app) {
  tk::Interp& in = app.interp();
  const ui::ColourTable& c = ui::C();
  const std::string bg = str(c.bg);
  const std::string w = new_window(in, "about", "About Brisquel", "360x320");
  in.call({"wm", "resizable", w, 0, 0});
  in.call({"wm", "transient", w, "."});
  in.call({"grab", "set", w});
  ui::centre_on_parent(in, w, ".", 360, 320);

  in.call({"frame", w + ".accent", "-height", 4, "-bg", str(c.get_or("accent", "#0078d4"))});
  in.call({"pack", w + ".accent", "-side", "top", "-fill", "x"});

  // 20 pixels above and 10 below, shared by both forms of the logo so the rows under it start with
  // the same gap.
  const tk::Obj logo_pad = tk::Obj::list({20, 10});
  if (const auto photo = ui::get_app_icon(in, 80, 80)) {
    in.call({"label", w + ".logo", "-image", *photo, "-bg", bg, "-bd", 0});
    in.call({"pack", w + ".logo", "-pady", logo_pad});
  } else {
    // Without an icon a canvas takes the same path as the label would have had. The symbol sits at
    // 32, 32, the middle of the 64 by 64 area, as canvas text is anchored at its centre.
    const std::string cv = w + ".logo";
    in.call({"canvas", cv, "-width", 64, "-height", 64, "-bg", bg, "-highlightthickness", 0});
    in.call({cv, "create", "text", 32, 32, "-text", tk::shown("\u26A1"), "-fill", "#ffffff",
             "-font", in.font("Segoe UI", 24, "bold")});
    in.call({"pack", cv, "-pady", logo_pad});
  }

  ui::mk_lbl(in, w, "Brisquel", {}, str(c.fg), {{"font", in.font("Segoe UI", 14, "bold")}}).pack();
  ui::mk_lbl(in, w, kVersionLine, {}, ui::highlight_colour(),
             {{"font", in.font("Segoe UI", 9, "bold")}})
      .pack({"-pady", tk::Obj::list({2, 8})});
  // Chosen by theme name: "Light" gets the darker grey, and every other theme the lighter one.
  const char* grey = ui::ACTIVE_THEME() == "Light" ? "#444444" : "#888888";
  ui::mk_lbl(in, w, about_description(), {}, std::string(grey),
             {{"font", in.font("Segoe UI", 9)}, {"justify", "center"}})
      .pack({"-pady", 4});

  const std::string row = w + ".buttons";
  in.call({"frame", row, "-bg", bg});
  // Packed against the bottom edge, so spare height in the fixed window falls between the
  // description and the button.
  in.call({"pack", row, "-side", "bottom", "-fill", "x", "-pady", 15});
  // The button lives in the row, but its closure is given the toplevel's path, so it closes the
  // whole box.
  ui::mk_btn(in, row, "Close", destroyer(in, w), str(c.get_or("entry_bg", "#2d2d30")), str(c.fg), {},
             {{"padx", kWideButtonPadX}, {"pady", 6}})
      .pack();
}

}  // namespace app
