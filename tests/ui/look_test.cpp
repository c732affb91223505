// The shared look: ttk styles, widget factories and their hover colours, the
// recolouring walk, the icon resampler and the scrolled canvas.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/gui_env.h"
#include "tk/tk.h"
#include "ui/icon.h"
#include "ui/recolour.h"
#include "ui/scroll.h"
#include "ui/styles.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

using testing_support::GuiTest;
using tk::Obj;

// Copies a colour or name into a std::string, the type that cget returns and that the pairs and
// optional arguments below hold.
std::string S(std::string_view v) { return std::string(v); }

// Starts each test in the Dark theme with an empty packed frame, .w, as the parent of its widgets,
// and gives short ways to read options and to imitate the pointer.
class LookTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(ui::set_active_theme("Dark"));
    in().call({"frame", ".w"});
    in().call({"pack", ".w", "-fill", "both", "-expand", 1});
  }
  void TearDown() override {
    // The active theme is set without naming an interpreter, so it outlasts the one of this test;
    // a test that switched it would otherwise hand its theme to the next.
    ui::set_active_theme("Dark");
    GuiTest::TearDown();
  }
  std::string cget(const std::string& w, const char* opt) {
    return in().call({w, "cget", opt}).str();
  }
  // Colours are compared as the text they were configured with, not as resolved values: "#fff" and
  // "#ffffff" would differ.
  std::pair<std::string, std::string> colours(const std::string& w) {
    return {cget(w, "-bg"), cget(w, "-fg")};
  }
  // Imitates the pointer moving in. Tk delivers generated events only to mapped windows, so
  // callers pack the widget and update first.
  void enter(const std::string& w) { in().call({"event", "generate", w, "<Enter>"}); }
  void leave(const std::string& w) { in().call({"event", "generate", w, "<Leave>"}); }
  int children(const std::string& w) {
    return static_cast<int>(in().call({"winfo", "children", w}).strings().size());
  }
};

// ------------------------------------------------------------------ factories

TEST_F(LookTest, ButtonDefaultsMarksAndOwnedCommand) {
  int clicks = 0;
  tk::Widget b = ui::mk_btn(in(), ".w", "Go", [&clicks] { ++clicks; });
  const std::string p = b.path();
  EXPECT_EQ(cget(p, "-text"), "Go");
  EXPECT_EQ(colours(p), std::make_pair(S(ui::C().button_bg), S(ui::C().button_fg)));
  // Asking again for the same family, size and weight returns the same named font, so comparing
  // names is enough.
  EXPECT_EQ(cget(p, "-font"), in().font("Segoe UI", 9));
  EXPECT_EQ(cget(p, "-padx"), "12");
  EXPECT_EQ(cget(p, "-pady"), "4");
  EXPECT_EQ(cget(p, "-relief"), "flat");
  EXPECT_EQ(cget(p, "-bd"), "0");
  EXPECT_EQ(cget(p, "-cursor"), "hand2");
  EXPECT_EQ(cget(p, "-activebackground"), S(ui::C().accent));
  EXPECT_EQ(cget(p, "-activeforeground"), "#fff");

  ui::Marks m = ui::marks_of(in(), p);
  EXPECT_TRUE(m.is_themed);
  EXPECT_FALSE(m.custom_bg);
  EXPECT_FALSE(m.custom_fg);
  // A widget not made by the factories has no marks, and asking for them is no error.
  EXPECT_FALSE(ui::marks_of(in(), ".w").is_themed);

  in().call({p, "invoke"});
  EXPECT_EQ(clicks, 1);
  // Read before the button goes, because its options cannot be queried afterwards.
  const std::string cmd = cget(p, "-command");
  ASSERT_FALSE(cmd.empty());
  b.destroy();
  EXPECT_TRUE(in().call({"info", "commands", cmd}).empty()) << "command outlived its button";
  // marks_of has to answer for a path without a widget. Marks left behind would apply to the next
  // widget made under that path.
  EXPECT_FALSE(ui::marks_of(in(), p).is_themed) << "marks outlived their button";
}

TEST_F(LookTest, ButtonTextGoesThroughShown) {
  const std::string face = "\xF0\x9F\x91\x81 Preview";  // outside the BMP
  tk::Widget b = ui::mk_btn(in(), ".w", face);
  // Tk holds the text as converted by tk::shown, so the expected value is the converted one and
  // not the bytes passed in.
  EXPECT_EQ(cget(b.path(), "-text"), tk::shown(face).str());
}

TEST_F(LookTest, HoverColoursPerCallerColours) {
  const auto& c = ui::C();
  // Columns are the colours passed, then background and foreground at rest and under the pointer.
  // Only a button in plain theme colours lights up; a caller's background switches the hover
  // change off for both colours, even when the foreground comes from the theme. An empty
  // background text means the theme colour, just as no value does.
  struct Case {
    const char* name;
    std::optional<std::string> bg, fg;
    std::pair<std::string, std::string> rest, hover;
  };
  const std::vector<Case> cases = {
      {"theme colours", {}, {}, {S(c.button_bg), S(c.button_fg)}, {S(c.accent), "#fff"}},
      {"empty bg is theme", "", {}, {S(c.button_bg), S(c.button_fg)}, {S(c.accent), "#fff"}},
      {"caller bg and fg stay", S(c.error), "#fff", {S(c.error), "#fff"}, {S(c.error), "#fff"}},
      {"caller bg, theme fg",
       "#123456",
       {},
       {"#123456", S(c.button_fg)},
       {"#123456", S(c.button_fg)}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    tk::Widget b = ui::mk_btn(in(), ".w", "x", {}, k.bg, k.fg);
    b.pack();
    // Maps the new button; without it the generated Enter and Leave would not be delivered.
    in().update();
    EXPECT_EQ(colours(b.path()), k.rest);
    enter(b.path());
    EXPECT_EQ(colours(b.path()), k.hover);
    leave(b.path());
    EXPECT_EQ(colours(b.path()), k.rest);
    ui::Marks m = ui::marks_of(in(), b.path());
    EXPECT_EQ(m.custom_bg, k.bg);  // the argument as passed, empty text included
    EXPECT_EQ(m.custom_fg, k.fg);
  }
}

TEST_F(LookTest, HoverReadsTheThemeAtEventTime) {
  tk::Widget b = ui::mk_btn(in(), ".w", "x");
  b.pack();
  in().update();
  enter(b.path());
  ASSERT_TRUE(ui::set_active_theme("Light"));
  // No recolouring walk has run since the switch, so Light's colours can come only from the Leave
  // handler looking them up now. Colours captured when the button was made would bring Dark back.
  leave(b.path());
  EXPECT_EQ(colours(b.path()), std::make_pair(S(ui::C().button_bg), S(ui::C().button_fg)));
  enter(b.path());
  EXPECT_EQ(cget(b.path(), "-bg"), S(ui::C().accent));
}

TEST_F(LookTest, DisabledButtonIgnoresHoverUntilEnabled) {
  tk::Widget b = ui::mk_btn(in(), ".w", "x");
  b.pack();
  in().update();
  b.configure({"-state", "disabled"});
  // Taken after disabling, so the comparison covers the hover events alone.
  const auto rest = colours(b.path());
  enter(b.path());
  EXPECT_EQ(colours(b.path()), rest);
  leave(b.path());
  EXPECT_EQ(colours(b.path()), rest);
  // The hover handlers stay bound while the button is disabled and check its state on each event,
  // so enabling needs no new binding.
  b.configure({"-state", "normal"});
  enter(b.path());
  EXPECT_EQ(cget(b.path(), "-bg"), S(ui::C().accent));
}

// The undo/redo buttons: made greyed out and disabled, enabled later.
TEST_F(LookTest, StateButtonNeverKeepsItsDisabledLookOnceEnabled) {
  const std::string grey = S(ui::C().entry_bg);
  // Grey background and #555 text are passed as caller colours, the way a button that starts
  // disabled is drawn. Each block makes a fresh one.
  auto make = [&] {
    tk::Widget b = ui::mk_btn(in(), ".w", "Undo", [] {}, grey, "#555", {}, {{"state", "disabled"}});
    b.pack();
    in().update();
    return b;
  };

  {
    SCOPED_TRACE("enabled by a plain configure");
    tk::Widget b = make();
    EXPECT_EQ(ui::marks_of(in(), b.path()).custom_bg, grey);
    b.configure({"-state", "normal", "-bg", S(ui::C().accent), "-fg", "#fff"});
    // Configuring a new background clears the mark of the old one. Were grey still marked as the
    // caller's colour, the next Leave or the next walk could paint the enabled button grey again.
    EXPECT_FALSE(ui::marks_of(in(), b.path()).custom_bg);
    enter(b.path());
    leave(b.path());
    // Three things repaint a button: Enter, Leave and the walk. None of them may bring back the
    // disabled colours.
    EXPECT_NE(cget(b.path(), "-bg"), grey);
    EXPECT_NE(cget(b.path(), "-fg"), "#555");
    ui::update_theme_recursive(in(), b.path());
    EXPECT_NE(cget(b.path(), "-bg"), grey);
  }
  {
    SCOPED_TRACE("with looks per state");
    tk::Widget b = make();
    // The look for the enabled state comes first, the one for disabled second. A key paint names a
    // theme colour and is looked up again after a switch; a fixed paint keeps its text in every
    // theme.
    ui::set_state_looks(in(), b.path(), {ui::Paint::key("accent"), ui::Paint::fixed("#fff")},
                        {ui::Paint::key("entry_bg"), ui::Paint::fixed("#555")});
    ui::set_button_enabled(in(), b.path(), true);
    EXPECT_EQ(cget(b.path(), "-state"), "normal");
    EXPECT_EQ(colours(b.path()), std::make_pair(S(ui::C().accent), S("#fff")));
    enter(b.path());
    // Leave has to restore the look of the current state, accent on white text, and not the
    // theme's usual button colours.
    leave(b.path());
    EXPECT_EQ(colours(b.path()), std::make_pair(S(ui::C().accent), S("#fff")));

    ASSERT_TRUE(ui::set_active_theme("Light"));
    ui::update_theme_recursive(in(), ".w");
    // accent is Light's now, because the paint is a key, while #fff is fixed.
    EXPECT_EQ(colours(b.path()), std::make_pair(S(ui::C().accent), S("#fff")));

    ui::set_button_enabled(in(), b.path(), false);
    EXPECT_EQ(colours(b.path()), std::make_pair(S(ui::C().entry_bg), S("#555")));
    ASSERT_TRUE(ui::set_active_theme("Dracula"));
    ui::update_theme_recursive(in(), ".w");
    // Disabled under Light and then recoloured under Dracula: the walk picks the look by the
    // button's present state and resolves entry_bg in the new theme.
    EXPECT_EQ(colours(b.path()), std::make_pair(S(ui::C().entry_bg), S("#555")));
    enter(b.path());
    EXPECT_EQ(cget(b.path(), "-bg"), S(ui::C().entry_bg));
  }
  // A plain frame is no factory button and has no state to give looks to, so the call refuses it.
  EXPECT_THROW(ui::set_state_looks(in(), ".w", {}, {}), std::invalid_argument);
}

TEST_F(LookTest, PaddingFromKwWins) {
  // Option names work with and without the leading dash, and either padding replaces the factory's
  // default.
  tk::Widget own = ui::mk_btn(in(), ".w", "x", {}, {}, {}, {}, {{"padx", 4}, {"-pady", 1}});
  EXPECT_EQ(cget(own.path(), "-padx"), "4");
  EXPECT_EQ(cget(own.path(), "-pady"), "1");
  tk::Widget wide = ui::mk_btn(in(), ".w", "x", {}, {}, {}, {}, {{"width", 10}});
  EXPECT_EQ(cget(wide.path(), "-width"), "10");
  // An unrelated option leaves the default padding of 12 and 4 in place.
  EXPECT_EQ(cget(wide.path(), "-padx"), "12");
  EXPECT_EQ(cget(wide.path(), "-pady"), "4");
  const std::string f = in().font("Consolas", 11, "bold");
  tk::Widget fonted = ui::mk_btn(in(), ".w", "x", {}, {}, {}, f);
  EXPECT_EQ(cget(fonted.path(), "-font"), f);
}

// Options that the factory sets from its own parameters may not come again among the extra ones,
// in any spelling: bg, -bg and background all name one option. Tk would let the last one win
// without a word, and the marks would then disagree with the widget.
TEST_F(LookTest, RepeatedOptionFailsBeforeAnyWidget) {
  for (const char* opt :
       {"cursor", "-cursor", "bg", "background", "fg", "-foreground", "text", "command", "relief",
        "bd", "borderwidth", "font", "activebackground", "activeforeground"}) {
    SCOPED_TRACE(opt);
    EXPECT_THROW(ui::mk_btn(in(), ".w", "x", {}, {}, {}, {}, {{opt, "x"}}), std::invalid_argument);
  }
  // Padding may be given, but only once: the two spellings count as the same option.
  EXPECT_THROW(ui::mk_btn(in(), ".w", "x", {}, {}, {}, {}, {{"padx", 1}, {"-padx", 2}}),
               std::invalid_argument);
  for (const char* opt : {"text", "bg", "-fg", "background"}) {
    SCOPED_TRACE(opt);
    EXPECT_THROW(ui::mk_lbl(in(), ".w", "x", {}, {}, {{opt, "x"}}), std::invalid_argument);
  }
  // The checks come before the widget is created, so a refused call leaves nothing behind in the
  // parent.
  EXPECT_EQ(children(".w"), 0);
  // A Tk error (unknown option) reaches the caller too.
  EXPECT_THROW(ui::mk_btn(in(), ".w", "x", {}, {}, {}, {}, {{"nosuch", 1}}), tk::Error);
}

TEST_F(LookTest, LabelDefaultsAndMarks) {
  tk::Widget plain = ui::mk_lbl(in(), ".w", "Ready");
  EXPECT_EQ(colours(plain.path()), std::make_pair(S(ui::C().bg), S(ui::C().fg)));
  // Without a font argument a label keeps Tk's default font, unlike a button, which gets Segoe UI
  // 9.
  EXPECT_EQ(cget(plain.path(), "-font"), "TkDefaultFont");
  EXPECT_TRUE(ui::marks_of(in(), plain.path()).is_themed);
  tk::Widget hint = ui::mk_lbl(in(), ".w", "hint", {}, S(ui::C().accent), {{"justify", "left"}});
  EXPECT_EQ(cget(hint.path(), "-justify"), "left");
  // The caller's foreground is recorded, which is what lets a later walk leave it alone.
  EXPECT_EQ(ui::marks_of(in(), hint.path()).custom_fg, S(ui::C().accent));
}

// ------------------------------------------------------------------ walk

TEST_F(LookTest, WalkRecoloursByClassAndKeepsCallerColours) {
  // Held across the switch to Light and used for expected values afterwards, so it has to go on
  // naming the Dark colours.
  const ui::ColourTable& dark = ui::C();
  tk::Interp& t = in();
  // The starting colours are markers: one that is still there after the walk means that the widget
  // was left alone.
  t.call({"toplevel", ".w.top", "-bg", "#123456"});
  t.call({"frame", ".w.top.plain", "-bg", "#000001"});
  // A frame's background is chosen by its name: historytab, filterbuilder, filterrow and
  // mainHeader each have a colour of their own. The frame named inner has no such name and takes
  // the colour of the historytab it lies in.
  t.call({"frame", ".w.top.historytab", "-bg", "#000001"});
  t.call({"frame", ".w.top.historytab.inner", "-bg", "#000001"});
  t.call({"frame", ".w.top.filterbuilder", "-bg", "#000001"});
  t.call({"labelframe", ".w.top.filterrow", "-bg", "#000001"});
  t.call({"frame", ".w.top.mainHeader", "-bg", "#000001"});
  // Two plain buttons that differ in relief alone. The walk treats a flat one as a theme button
  // and recolours it, while a raised one keeps both of its colours.
  t.call({"button", ".w.top.raised", "-relief", "raised", "-bg", "#111111", "-fg", "#222222"});
  t.call({"button", ".w.top.flat", "-relief", "flat", "-bg", "#111111", "-fg", "#222222"});
  t.call({"label", ".w.top.lbl", "-bg", "#111111", "-fg", "#222222"});
  t.call({"text", ".w.top.txt", "-bg", "#111111", "-fg", "#222222"});
  t.call({"canvas", ".w.top.cv", "-bg", "#111111"});
  t.call({"entry", ".w.top.ent", "-bg", "#111111"});
  t.call({"listbox", ".w.top.lb", "-bg", "#111111"});
  t.call({"checkbutton", ".w.top.chk", "-bg", "#111111"});
  // Says it is an Entry but is a frame: rejects -fg; its child is still walked.
  t.call({"frame", ".w.top.odd", "-class", "Entry", "-bg", "#111111"});
  t.call({"label", ".w.top.odd.child", "-bg", "#111111"});
  const std::string red =
      ui::mk_btn(t, ".w.top.historytab", "Apply", {}, S(dark.error), "#fff").path();
  const std::string themed = ui::mk_btn(t, ".w.top.historytab", "Close").path();
  const std::string note = ui::mk_lbl(t, ".w.top", "note", {}, S(dark.accent)).path();
  // A status whose colour changed after it was made keeps the new colour.
  const std::string status = ui::mk_lbl(t, ".w.top", "", {}, S(dark.success)).path();
  // Changes the colour and its mark together. With the widget alone changed, the walk would find
  // the old success colour still on record.
  ui::set_label_fg(t, status, "#3fb950");
  EXPECT_EQ(cget(status, "-fg"), "#3fb950");
  // Refused for a button, even a themed one, and on the next line for a label that the factory did
  // not make.
  EXPECT_THROW(ui::set_label_fg(t, themed, "#000"), std::invalid_argument);
  EXPECT_THROW(ui::set_label_fg(t, ".w.top.lbl", "#000"), std::invalid_argument);

  ASSERT_TRUE(ui::set_active_theme("Light"));
  const ui::ColourTable& c = ui::C();
  // Starts at .w and goes down through all its descendants, so one call covers every widget made
  // above.
  ui::update_theme_recursive(t, ".w");

  struct Expect {
    const char* path;
    const char* option;
    std::string value;
  };
  // The toplevel, the text widget, the checkbutton and the raised button keep their markers. A
  // caller-coloured button keeps its resting colours, yet its active background follows the new
  // accent. The c_str pointers stay valid because the four path strings outlive the table.
  const std::vector<Expect> expected = {
      {".w", "-bg", S(c.bg)},
      {".w.top", "-bg", "#123456"},
      {".w.top.plain", "-bg", S(c.bg)},
      {".w.top.historytab", "-bg", S(c.history_bg)},
      {".w.top.historytab.inner", "-bg", S(c.history_bg)},
      {".w.top.filterbuilder", "-bg", S(c.builder_bg)},
      {".w.top.filterrow", "-bg", S(c.filter_bg)},
      {".w.top.mainHeader", "-bg", S(c.header_bg)},
      {".w.top.raised", "-bg", "#111111"},
      {".w.top.raised", "-fg", "#222222"},
      {".w.top.flat", "-bg", S(c.button_bg)},
      {".w.top.flat", "-fg", S(c.button_fg)},
      {".w.top.flat", "-activebackground", S(c.accent)},
      {".w.top.lbl", "-bg", S(c.bg)},
      {".w.top.lbl", "-fg", S(c.fg)},
      {".w.top.txt", "-bg", "#111111"},
      {".w.top.cv", "-bg", S(c.bg)},
      {".w.top.cv", "-highlightbackground", S(c.bg)},
      {".w.top.ent", "-bg", S(c.entry_bg)},
      {".w.top.ent", "-fg", S(c.entry_fg)},
      {".w.top.ent", "-insertbackground", S(c.fg)},
      {".w.top.lb", "-bg", S(c.entry_bg)},
      {".w.top.lb", "-selectbackground", S(c.select_bg)},
      {".w.top.chk", "-bg", "#111111"},
      {".w.top.odd", "-bg", "#111111"},
      {".w.top.odd.child", "-bg", S(c.bg)},
      {red.c_str(), "-bg", S(dark.error)},  // the colour text of the old theme stays
      {red.c_str(), "-fg", "#fff"},
      {red.c_str(), "-activebackground", S(c.accent)},
      {themed.c_str(), "-bg", S(c.button_bg)},
      {themed.c_str(), "-fg", S(c.button_fg)},
      {note.c_str(), "-fg", S(dark.accent)},
      {note.c_str(), "-bg", S(c.bg)},
      {status.c_str(), "-fg", "#3fb950"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(std::string(e.path) + " " + e.option);
    EXPECT_EQ(cget(e.path, e.option), e.value);
  }
}

TEST_F(LookTest, WalkOfAMissingWidgetFails) {
  // A missing starting widget is reported as an error and not taken for an empty tree.
  EXPECT_THROW(ui::update_theme_recursive(in(), ".w.nothere"), tk::Error);
}

// ------------------------------------------------------------------ styles

TEST_F(LookTest, StylesForEveryTheme) {
  tk::Interp& t = in();
  // The state word is left out altogether when none is given, so the lookup returns the plain
  // setting; with a state it returns the mapped one.
  auto lookup = [&](const char* style, const char* opt, std::optional<const char*> state = {}) {
    if (state) return t.call({"ttk::style", "lookup", style, opt, *state}).str();
    return t.call({"ttk::style", "lookup", style, opt}).str();
  };
  auto theme_count = [&] { return t.call({"ttk::style", "theme", "names"}).strings().size(); };
  std::size_t after_first_round = 0;
  // The second round meets ttk themes that exist already. Creating one again is an error in Tcl,
  // so apply_styles has to reuse what the first round made.
  for (int round = 0; round < 2; ++round) {
    for (const auto& theme : ui::THEMES()) {
      SCOPED_TRACE(S(theme.name));
      ASSERT_TRUE(ui::set_active_theme(theme.name));
      ui::apply_styles(t);
      const ui::ColourTable& c = theme.colours;
      EXPECT_EQ(t.call({"ttk::style", "theme", "use"}).str(), ui::style_theme_name(theme.name));
      EXPECT_EQ(lookup(".", "-background"), S(c.bg));
      EXPECT_EQ(lookup("TButton", "-background"), S(c.button_bg));
      EXPECT_EQ(lookup("TButton", "-background", "active"), S(c.accent));
      EXPECT_EQ(lookup("Treeview", "-rowheight"), "28");
      EXPECT_EQ(lookup("Treeview", "-background", "selected"), S(c.select_bg));
      EXPECT_EQ(lookup("Treeview.Heading", "-foreground", "active"), S(c.button_fg));
      EXPECT_EQ(lookup("Treeview.Heading", "-font"), t.font("Segoe UI", 9, "bold"));
      EXPECT_EQ(lookup("TNotebook.Tab", "-padding"), "18 7");
      EXPECT_EQ(lookup("TNotebook.Tab", "-background", "selected"), S(c.accent));
      EXPECT_EQ(lookup("TPanedwindow", "-background"), S(c.border));
      EXPECT_EQ(lookup("Vertical.TScrollbar", "-troughcolor"), S(c.bg));
      EXPECT_EQ(lookup("Horizontal.TProgressbar", "-background"), S(c.accent));
      EXPECT_EQ(lookup("Horizontal.TProgressbar", "-troughcolor"), S(c.bg));
    }
    // The count after one round includes Tk's built-in themes, so the later comparison needs no
    // fixed number.
    if (round == 0) after_first_round = theme_count();
  }
  EXPECT_EQ(theme_count(), after_first_round) << "a theme was created twice";
  const auto names = t.call({"ttk::style", "theme", "names"}).strings();
  for (const char* n : {"custom_dark", "custom_light", "custom_dracula", "custom_ocean_dark"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  // TearDown restores the active theme but does not apply its styles, so the ttk side is brought
  // back here.
  ui::set_active_theme("Dark");
  ui::apply_styles(t);
}

// ------------------------------------------------------------------ icon

ui::Rgba flat(int w, int h, std::array<std::uint8_t, 4> p) {
  // Pixels are four bytes each, red, green, blue and alpha, row after row with no padding.
  ui::Rgba img{w, h, {}};
  for (int i = 0; i < w * h; ++i) img.px.insert(img.px.end(), p.begin(), p.end());
  return img;
}

// With one colour everywhere, each output pixel is that colour times the sum of its filter
// weights. The sum must be one at the borders too, where part of the filter falls outside the
// image; a small drift would turn 200 into 199.
TEST(Lanczos, FlatStaysFlatAtEverySize) {
  for (std::array<std::uint8_t, 4> colour :
       {std::array<std::uint8_t, 4>{200, 100, 50, 255}, {10, 20, 30, 128}, {255, 255, 255, 255}}) {
    const ui::Rgba src = flat(9, 7, colour);
    // From 9x7 these sizes shrink, keep and enlarge the image, reduce it to a single pixel, and
    // stretch one axis while shrinking the other.
    for (auto [w, h] : {std::pair{3, 5}, {9, 7}, {16, 13}, {1, 1}, {64, 2}}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      ui::Rgba out = ui::lanczos_resize(src, w, h);
      ASSERT_EQ(out.width, w);
      ASSERT_EQ(out.height, h);
      ASSERT_EQ(out.px.size(), static_cast<std::size_t>(w * h * 4));
      EXPECT_EQ(out.px, flat(w, h, colour).px);
    }
  }
}

TEST(Lanczos, TransparentPixelsDoNotBleedAndBadSizesThrow) {
  // Left half opaque red, right half transparent with a green that must not show.
  ui::Rgba src{8, 4, {}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      std::array<std::uint8_t, 4> p = x < 4 ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                            : std::array<std::uint8_t, 4>{0, 255, 0, 0};
      src.px.insert(src.px.end(), p.begin(), p.end());
    }
  ui::Rgba out = ui::lanczos_resize(src, 5, 3);
  for (std::size_t i = 0; i < out.px.size(); i += 4) {
    // The colour of a fully transparent pixel is not visible, so green may remain there; what
    // counts is green in a pixel that shows.
    if (out.px[i + 3] == 0) continue;
    EXPECT_EQ(out.px[i + 1], 0) << "green bled in at pixel " << i / 4;
  }
  EXPECT_GT(out.px[3], 200);               // left edge still opaque
  // Row 0 is 5 pixels wide, so its last pixel starts at byte 16 and its alpha is byte 19.
  EXPECT_LT(out.px[(5 - 1) * 4 + 3], 50);  // right edge still clear
  // A target side of zero is refused, and so is a source without pixels on the next line: neither
  // leaves anything to sample.
  EXPECT_THROW(ui::lanczos_resize(src, 0, 3), std::invalid_argument);
  EXPECT_THROW(ui::lanczos_resize(ui::Rgba{}, 3, 3), std::invalid_argument);
}

// Runs each test in an empty folder of its own, because the icon code looks for logo.png in the
// current directory. The directory and the cached icons are both shared state, so they are put
// back or cleared at the end.
class IconTest : public LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    old_cwd_ = std::filesystem::current_path();
    // The process id keeps test programs that run side by side out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("bq_icon_" + std::to_string(getpid()));
    // An earlier process with the same id may have died and left its logo here, which would spoil
    // the test for a missing one.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    // An icon remembered from an earlier test would hide the missing file.
    ui::forget_app_icons(in());
  }
  void TearDown() override {
    // The icons are images inside the interpreter, so they go before the base class takes that
    // down.
    ui::forget_app_icons(in());
    // Leaves the folder before it is deleted; otherwise the process would be left in a directory
    // that no longer exists.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
    LookTest::TearDown();
  }
  // Writes a PNG through Tk.
  void write_png(const std::string& file, const ui::Rgba& img) {
    const std::string p = ui::make_photo(in(), img);
    in().call({p, "write", file, "-format", "png"});
    // The photo is needed only for the write, and Tk keeps an image until it is deleted by name.
    in().call({"image", "delete", p});
  }
  std::filesystem::path old_cwd_, dir_;
};

TEST_F(IconTest, PhotoRoundTripKeepsAlpha) {
  ui::Rgba img = flat(3, 2, {1, 2, 3, 4});
  // Pixel 5 is the last of the 3x2 image, and its alpha is byte 23. One opaque pixel among five
  // with alpha 4 shows that transparency is carried per pixel and not merely on or off.
  img.px[4 * 5 + 3] = 255;
  const std::string p = ui::make_photo(in(), img);
  ui::Rgba back = ui::read_photo(in(), p);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.px, img.px);
  in().call({"image", "delete", p});
  // The name no longer stands for an image, so reading it fails instead of giving an empty
  // picture.
  EXPECT_THROW(ui::read_photo(in(), p), tk::Error);
}

TEST_F(IconTest, CachedPerSizeAndRetriedWhileMissing) {
  EXPECT_FALSE(ui::get_app_icon(in()));
  // A window without an icon is acceptable, so a missing logo must not stop the caller.
  EXPECT_NO_THROW(ui::set_window_icon(in(), "."));
  {
    std::FILE* f = std::fopen("logo.png", "wb");
    ASSERT_TRUE(f);
    std::fputs("not a png", f);
    std::fclose(f);
  }
  EXPECT_FALSE(ui::get_app_icon(in())) << "a damaged logo counts as missing";

  // A 20x10 source still gives a 64x64 icon below: it is scaled to the size asked for, without
  // keeping its proportions.
  write_png("logo.png", flat(20, 10, {30, 60, 90, 255}));
  auto icon = ui::get_app_icon(in());
  ASSERT_TRUE(icon) << "a failure must not be remembered";
  // The same image name means that the cached photo was returned and no second one was made.
  EXPECT_EQ(ui::get_app_icon(in()), icon);
  EXPECT_EQ(in().call({"image", "width", *icon}).to_int(), 64);
  EXPECT_EQ(in().call({"image", "height", *icon}).to_int(), 64);
  // The size is part of the cache key, so 32x32 gets an image of its own beside the default 64x64.
  auto small = ui::get_app_icon(in(), 32, 32);
  ASSERT_TRUE(small);
  EXPECT_NE(small, icon);
  EXPECT_EQ(ui::get_app_icon(in(), 32, 32), small);
  EXPECT_EQ(in().call({"image", "width", *small}).to_int(), 32);
  // A one-coloured source must stay that colour to the last byte, so the expected pixels can be
  // written down without running the resampler.
  EXPECT_EQ(ui::read_photo(in(), *small).px, flat(32, 32, {30, 60, 90, 255}).px);

  in().call({"toplevel", ".w.win"});
  ui::set_window_icon(in(), ".w.win");
  in().call({"destroy", ".w.win"});
  // The window is gone by now. Setting its icon is quietly given up, so a caller that comes too
  // late needs no check of its own.
  EXPECT_NO_THROW(ui::set_window_icon(in(), ".w.win"));
}

#ifdef BRISQUEL_LOGO
TEST_F(IconTest, ShippedLogoLoadsWithTransparentCorners) {
  auto p = ui::load_scaled_photo(in(), BRISQUEL_LOGO, 64, 64);
  ASSERT_TRUE(p);
  ui::Rgba img = ui::read_photo(in(), *p);
  EXPECT_EQ(img.width, 64);
  // Byte 3 is the alpha of the top left pixel.
  EXPECT_EQ(img.px[3], 0);                         // corner outside the tile
  // Row 32, column 32 of a 64-pixel-wide image is pixel 2080, whose alpha is byte 8323.
  EXPECT_EQ(img.px[(32 * 64 + 32) * 4 + 3], 255);  // middle of the tile
  in().call({"image", "delete", *p});
}
#endif

// ------------------------------------------------------------------ scroll

TEST(WheelUnits, Table) {
  // The result is minus the floor of delta / 120: 121 floors to 1 and gives -1, while -121 floors
  // to -2 and gives 2. An upward turn of less than a notch, such as 60 or 1, would floor to 0 but
  // still moves one unit; only a delta of 0 moves nothing.
  struct Case {
    int delta, units;
  };
  for (auto [d, n] : {Case{120, -1},
                      {-120, 1},
                      {240, -2},
                      {60, -1},
                      {-60, 1},
                      {121, -1},
                      {-121, 2},
                      {0, 0},
                      {1, -1},
                      {-1, 1},
                      {-240, 2}}) {
    EXPECT_EQ(ui::wheel_units(d), n) << "delta " << d;
  }
}

// Builds a small scrolled region whose content can be made taller or wider than the view, and
// reads back the scroll position and the wheel bindtags.
class ScrollTest : public LookTest {
 protected:
  // A 200x150 region holding `rows` labels of `width` characters.
  ui::ScrolledCanvas region(int rows, int width, bool hscroll = true) {
    // Fixes the window size, so that whether the content overflows depends on the rows and width
    // asked for and not on what Tk would grow the window to.
    in().call({"wm", "geometry", ".", "220x170"});
    ui::ScrolledCanvas sc = ui::make_scrolled_canvas(in(), ".w", {}, hscroll);
    sc.outer.pack({"-fill", "both", "-expand", 1});
    row_ = sc.sf.path() + ".row";
    in().call({"frame", row_});
    in().call({"pack", row_, "-fill", "x"});
    fill_row(rows, width);
    // Sizes and scroll fractions are right only after the geometry has been worked out, so this
    // has to come before any measurement.
    in().update();
    return sc;
  }
  void fill_row(int rows, int width) {
    const std::string& row = row_;
    // The old labels go first because the new ones reuse the names .l0, .l1 and so on. The row
    // frame itself stays, as it does when a view is rebuilt in place.
    for (const auto& c : in().call({"winfo", "children", row}).strings()) in().call({"destroy", c});
    for (int i = 0; i < rows; ++i)
      in().call({"label", row + ".l" + std::to_string(i), "-text", std::string(width, 'x')});
    for (int i = 0; i < rows; ++i)
      in().call({"pack", row + ".l" + std::to_string(i), "-anchor", "w"});
  }
  // yview or xview without arguments returns two fractions; the first is the top or left edge of
  // the view, 0 when scrolled fully back.
  double view(const std::string& canvas, const char* axis) {
    return in().call({canvas, axis}).elements().at(0).to_double();
  }
  // Counts rather than looks for the tag, since a tag listed twice would run its binding twice.
  int count_tag(const std::string& w, const std::string& tag) {
    auto tags = in().call({"bindtags", w}).strings();
    return static_cast<int>(std::count(tags.begin(), tags.end(), tag));
  }
  std::string row_;
};

TEST_F(ScrollTest, LayoutColoursAndContentWidth) {
  ui::ScrolledCanvas sc = region(3, 2);
  for (const auto* w : {&sc.outer, &sc.canvas, &sc.sf})
    EXPECT_EQ(w->cget("-bg").str(), S(ui::C().bg));
  EXPECT_FALSE(sc.canvas.cget("-xscrollcommand").empty());
  // Narrow content is stretched to the canvas width.
  EXPECT_EQ(in().call({"winfo", "width", sc.sf.path()}).to_int(),
            in().call({"winfo", "width", sc.canvas.path()}).to_int());

  ui::ScrolledCanvas own = ui::make_scrolled_canvas(in(), ".w", S("#abcdef"), false);
  EXPECT_EQ(own.sf.cget("-bg").str(), "#abcdef");
  EXPECT_TRUE(own.canvas.cget("-xscrollcommand").empty());
  // Without the horizontal scrollbar two children are left in the outer frame.
  EXPECT_EQ(in().call({"winfo", "children", own.outer.path()}).strings().size(), 2u);
}

TEST_F(ScrollTest, RebuildsDoNotStackWheelHandlers) {
  // Forty rows do not fit into 170 pixels, so there is room to scroll.
  ui::ScrolledCanvas sc = region(40, 2);
  const std::string c = sc.canvas.path();
  const std::string row = sc.sf.path() + ".row";
  const std::string tag = ui::wheel_tag(c);

  // One unit down, the way Tk does it, for reference.
  in().call({c, "yview", "scroll", 1, "units"});
  // Measured, not calculated: the size of a unit depends on the canvas and the font metrics of
  // this display.
  const double one_unit = view(c, "yview");
  ASSERT_GT(one_unit, 0.0);

  for (int rebuild = 0; rebuild < 3; ++rebuild) {
    SCOPED_TRACE(rebuild);
    fill_row(40, 2);
    // Called twice in each of three rounds on a row frame that survives them all. If each call
    // added a tag or a handler, the frame would have six by the end.
    ui::bind_scroll_to_canvas(in(), row);
    ui::bind_scroll_to_canvas(in(), row);
    in().update();
    EXPECT_EQ(count_tag(row, tag), 1);
    EXPECT_EQ(count_tag(row + ".l0", tag), 1);
    // Back to the top, so that the position after one notch can be compared directly with
    // one_unit.
    in().call({c, "yview", "moveto", 0});
    in().call({"event", "generate", row + ".l3", "<Button-5>"});
    // One notch down moves exactly one unit; a second handler would move two.
    EXPECT_DOUBLE_EQ(view(c, "yview"), one_unit);
    in().call({"event", "generate", row + ".l3", "<Button-4>"});
    EXPECT_DOUBLE_EQ(view(c, "yview"), 0.0);
  }
  // The message part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(errors.empty()) << errors.front();

  // Destroying the outer frame takes the canvas with it. Bindings on a tag belong to no window in
  // Tk and would stay unless removed on purpose.
  sc.outer.destroy();
  EXPECT_TRUE(in().call({"bind", tag}).empty()) << "wheel bindings outlived their canvas";
}

TEST_F(ScrollTest, ShiftWheelScrollsSidewaysWithoutScrollbar) {
  ui::ScrolledCanvas sc = region(2, 200, /*hscroll=*/false);
  const std::string c = sc.canvas.path();
  // Wide content keeps its own width.
  EXPECT_GT(in().call({"winfo", "width", sc.sf.path()}).to_int(),
            in().call({"winfo", "width", c}).to_int());
  // State 1 is the Shift bit, which turns the wheel to the horizontal axis. The event goes to the
  // content frame here and to the canvas itself below, and both have to scroll.
  in().call({"event", "generate", sc.sf.path(), "<Shift-Button-5>", "-state", 1});
  EXPECT_GT(view(c, "xview"), 0.0);
  in().call({"event", "generate", c, "<Shift-Button-4>", "-state", 1});
  EXPECT_DOUBLE_EQ(view(c, "xview"), 0.0);
}

TEST_F(ScrollTest, TargetIsTheNearestCanvas) {
  ui::ScrolledCanvas sc = region(1, 2);
  const std::string inner = sc.sf.path() + ".row.inner";
  // A canvas inside the content of another one: everything below it should scroll the inner
  // canvas, not the outer.
  in().call({"canvas", inner});
  in().call({"frame", inner + ".f"});
  in().call({"ttk::scrollbar", inner + ".f.sb"});
  in().call({"label", inner + ".f.sb.l"});  // a child under a skipped widget
  ui::bind_scroll_to_canvas(in(), inner);
  // The canvas gets no tag from this call, although it is the widget passed in; only what lies
  // inside it does.
  EXPECT_EQ(count_tag(inner, ui::wheel_tag(inner)), 0);
  EXPECT_EQ(count_tag(inner + ".f", ui::wheel_tag(inner)), 1);
  // The scrollbar is skipped, yet the walk goes on below it, so the label inside still gets the
  // tag.
  EXPECT_EQ(count_tag(inner + ".f.sb", ui::wheel_tag(inner)), 0);
  EXPECT_EQ(count_tag(inner + ".f.sb.l", ui::wheel_tag(inner)), 1);
  EXPECT_EQ(count_tag(inner + ".f", ui::wheel_tag(sc.canvas.path())), 0);

  in().call({"frame", ".w.free"});
  // The frame has no canvas above it, so there is nothing to scroll and its tag list must come
  // back unchanged.
  const auto before = in().call({"bindtags", ".w.free"}).strings();
  ui::bind_scroll_to_canvas(in(), ".w.free");
  EXPECT_EQ(in().call({"bindtags", ".w.free"}).strings(), before);
}

}  // namespace
