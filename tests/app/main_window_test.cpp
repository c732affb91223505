// The main window shell: layout, menus, shortcuts and theme switching.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/brisquel_app.h"
#include "app/startup.h"
#include "filters/filter_builder.h"
#include "filters/filter_tab.h"
#include "changes/change_builder.h"
#include "changes/change_row.h"
#include "support/app_fixture.h"
#include "support/colours_shown.h"
#include "support/gui_env.h"
#include "support/xvfb.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/settings.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::write_all;
using tk::Obj;

// Copies a view into an owning string, so that a colour from a theme table can be compared with
// the text Tk returns.
std::string S(std::string_view v) { return std::string(v); }

// Marks the chosen entry in menu labels. The mark and two spaces take the place of the three
// spaces before an unchosen entry, so "✓  Dark" and "   Dark" both hold three characters before
// the name.
const std::string kCheck = "\u2713";

// Control alone, with Shift, with Caps Lock (X11 state bits 4, 1 and 2).
struct Held {
  // Used only in the trace, to tell which modifiers a failing round was pressed with.
  const char* name;
  int state;
  // Whether the letter must be sent in upper case under these modifiers. It has to agree with
  // `state`, or Tk would derive another keysym than the one asked for.
  bool upper;
};
// The states are sums of the bits above: 4 + 1 = 5 with Shift, 4 + 2 = 6 with Caps Lock.
constexpr Held kHeld[] = {{"Control", 4, false}, {"Control+Shift", 5, true}, {"Control+Lock", 6, true}};

// Gives each test a running window and short ways to ask Tk about it. Most checks read the live
// widgets through the interpreter, not the program's own variables. A test that needs another
// start drops `app` first and `root.interp` second, since the panels still have widgets to take
// down, then sets the theme and builds both again. The active theme lives in `ui`, outside the
// window, so it survives such a restart.
class MainWindow : public testing_support::AppFixture {
 protected:
  // The window is started only after the base class has set up. A test that wants a settings file
  // to be there at the start must therefore restart the window itself.
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }

  std::string cget(const std::string& w, const char* opt) { return call({w, "cget", opt}); }
  // Reads the label of entry `i`, counted from 0 with separators included. A separator has no
  // label, so asking for one there is an error in Tk.
  std::string label(const tk::Widget& menu, int i) {
    return call({menu.path(), "entrycget", i, "-label"});
  }
  // Neither the file nor its folder has to exist yet: tests that write the file create the folder
  // first.
  std::string settings_path() const { return appdata / "Brisquel/settings.json"; }
  // Closes the theme menu as a click elsewhere would, grab and all.
  void unpost_theme_menu() {
    // Uses Tk's own script procedure for closing menus, because a bare unpost would leave the grab
    // in place. It is also called after failed switches, when there may be no menu to close.
    in().try_call({"tk::MenuUnpost", app->shell().theme_menu.path()});
    in().update();
  }
  // Sends one key press to `w`, which gets the focus first. Tk derives the
  // keysym from the key code and the state, so an upper-case letter needs
  // Shift or Lock in `state`.
  void key(const std::string& w, const std::string& keysym, int state) {
    // Tk hands generated key presses to the window that has the focus, whatever window the event
    // names. The update lets the focus change take effect before the key is sent.
    call({"focus", "-force", w});
    in().update();
    call({"event", "generate", w, "<KeyPress>", "-keysym", keysym, "-state", state});
    in().update();
  }

};

// ------------------------------------------------------------------- layout

TEST_F(MainWindow, BodyAtStart) {
  // These checks describe a window nobody has touched: nothing to undo or redo, so both state
  // buttons are off, and the colours are those of the theme active at the start.
  EXPECT_EQ(cget(app->shell().status.path(), "-text"), "Ready");
  for (const tk::Widget& b : {app->shell().undo_btn, app->shell().redo_btn}) {
    EXPECT_EQ(cget(b.path(), "-state"), "disabled");
    EXPECT_EQ(cget(b.path(), "-disabledforeground"), "#555");
    EXPECT_EQ(cget(b.path(), "-bg"), S(ui::C().entry_bg));
  }
  EXPECT_EQ(cget(app->shell().undo_btn.path(), "-text"), "\u27F2 Undo State");
  EXPECT_EQ(cget(app->shell().redo_btn.path(), "-text"), "\u27F3 Redo State");

  // Working first and shown, History second.
  const auto tabs = in().call({app->shell().nb.path(), "tabs"}).strings();
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0], app->shell().working.path());
  EXPECT_EQ(tabs[1], app->shell().history_tab.path());
  EXPECT_EQ(call({app->shell().nb.path(), "select"}), app->shell().working.path());
  EXPECT_EQ(call({app->shell().nb.path(), "tab", 0, "-text"}), "Working");
  EXPECT_EQ(call({app->shell().nb.path(), "tab", 1, "-text"}), "History");

  // The panels' frames sit where the walk gives them their panel colours.
  EXPECT_EQ(cget(app->shell().filter_builder.path(), "-bg"), S(ui::C().builder_bg));
  EXPECT_EQ(cget(app->shell().change_builder.path(), "-bg"), S(ui::C().builder_bg));
  EXPECT_EQ(cget(app->shell().history_tab.path(), "-bg"), S(ui::C().history_bg));

  // State buttons and status at the left; Preview just left of Apply All at the right end.
  auto x = [&](const tk::Widget& w) { return in().call({"winfo", "x", w.path()}).to_int(); };
  auto width = [&](const tk::Widget& w) { return in().call({"winfo", "width", w.path()}).to_int(); };
  EXPECT_LT(x(app->shell().undo_btn), x(app->shell().redo_btn));
  EXPECT_LT(x(app->shell().redo_btn), x(app->shell().status));
  EXPECT_LT(x(app->shell().status), x(app->shell().preview_btn));
  EXPECT_LT(x(app->shell().preview_btn) + width(app->shell().preview_btn), x(app->shell().apply_btn));
  // Leaves at most 4 + 4 = 8 pixels between the button's right edge and the bar's. In a bar 1300
  // wide the button has to end at 1292 or further right.
  EXPECT_GE(x(app->shell().apply_btn) + width(app->shell().apply_btn) + 4 + 4, width(app->shell().bottom_bar));
  EXPECT_EQ(cget(app->shell().apply_btn.path(), "-bg"), S(ui::C().success));
}

// Compares sizes before and after a resize, so the test depends on the panes' weights and not on
// their starting sizes.
TEST_F(MainWindow, ResizingSharesSpaceByPaneWeightsAndKeepsTheBottomBar) {
  auto width = [&](const std::string& w) { return in().call({"winfo", "width", w}).to_int(); };
  auto height = [&](const std::string& w) { return in().call({"winfo", "height", w}).to_int(); };
  const std::string left = app->shell().left_pane.path();
  const std::string right = app->shell().working.path() + ".split.right";
  const std::string upper = app->shell().filter_builder.path();
  const std::string lower = app->shell().change_builder.path();

  const int l0 = width(left), r0 = width(right), u0 = height(upper), d0 = height(lower);
  // From the default 1300x760 this adds 500 pixels each way. The width is shared 200 to 300,
  // weights of 2 to 3, and the height 300 to 200, weights of 3 to 2. The tolerance of 3 leaves
  // room for rounding.
  call({"wm", "geometry", ".", "1800x1260"});
  in().update();
  EXPECT_NEAR(width(left) - l0, 200, 3);
  EXPECT_NEAR(width(right) - r0, 300, 3);
  EXPECT_NEAR(height(upper) - u0, 300, 3);
  EXPECT_NEAR(height(lower) - d0, 200, 3);

  // Asks for less than the smallest size the window takes, the hardest case for the bar: the panes
  // have to give up the space, not the bar.
  call({"wm", "geometry", ".", "900x260"});
  in().update();
  const std::string bar = app->shell().bottom_bar.path();
  // Root coordinates are used because the bar and the window must be measured from the same
  // origin. The bar's bottom edge may touch the window's but not pass it.
  const int bar_bottom = in().call({"winfo", "rooty", bar}).to_int() + height(bar);
  EXPECT_LE(bar_bottom, in().call({"winfo", "rooty", "."}).to_int() + height("."));
  // A bar squeezed by its neighbours would be lower than the height it requests, even if it still
  // ended inside the window.
  EXPECT_GE(height(bar), in().call({"winfo", "reqheight", bar}).to_int());
}

// At the default size and at the smallest the window takes, every control is
// whole: the item list's delete column, the command rows, and the editors and
// remove button of a rule row (on a second line where the list is narrow).
TEST_F(MainWindow, NothingIsCutOffAtTheDefaultSizeOrTheSmallest) {
  // The long file name puts pressure on the list's columns, and the rule added below brings the
  // widest row this test measures.
  TempDir disk;
  write_all(disk / "a rather long file name that goes on and on.txt", "");
  app->item_panel()._add_item(disk / "a rather long file name that goes on and on.txt", false, "rename");
  app->item_panel()._upd_counts();
  app->changes_panel().add_change();
  changes::ChangeRow& row = *app->changes_panel().changes.back();
  row.type.call({"set", "Replace"});
  // Setting a combobox from a script sends no selection event, so the handler that builds the
  // editors for the type is called by hand. Without it the row would lack the fields measured
  // below.
  row._on_type_selected();
  ASSERT_EQ(call({row.mode.path(), "get"}), "slice");

  const auto num = [&](std::initializer_list<tk::Obj> words) { return in().call(words).to_int(); };
  struct Box {
    int x, y, w, h;
  };
  const auto box = [&](const std::string& w) {
    return Box{num({"winfo", "rootx", w}), num({"winfo", "rooty", w}), num({"winfo", "width", w}),
               num({"winfo", "height", w})};
  };
  // Edges that touch count as inside. A box at x 90 and 10 wide fits a container from 0 to 100;
  // one pixel wider and it does not.
  const auto inside = [](const Box& a, const Box& b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
  };
  // A resize goes through the X server, and its answer can arrive after the first pass of the
  // event loop has run dry. Several passes give the layout time to follow.
  const auto settle = [&] {
    for (int i = 0; i < 3; ++i) in().update();
  };

  // The smallest size has to come last: the check after the loop relies on the window still being
  // that narrow.
  for (const char* size : {"1300x760", "1024x640"}) {
    SCOPED_TRACE(size);
    call({"wm", "geometry", ".", size});
    settle();
    // Stops here if the window did not take the size, because the measurements below would then
    // describe some other layout.
    ASSERT_EQ(call({"winfo", "width", "."}) + "x" + call({"winfo", "height", "."}), size);

    // The item list: every column in view, nothing to scroll sideways.
    const std::string tree = app->item_panel().tree.path();
    // The two numbers are the visible part as fractions of the whole width; 0.0 to 1.0 means that
    // nothing lies outside the view.
    EXPECT_EQ(in().call({tree, "xview"}).strings(), (std::vector<std::string>{"0.0", "1.0"}));
    int columns = 0;
    // `#0` is the tree column, which is not among the named data columns and has to be added to
    // the sum separately.
    for (const char* col : {"#0", "Type", "Mode", "Path", "del"}) columns += num({tree, "column", col, "-width"});
    EXPECT_LE(columns, num({"winfo", "width", tree}));
    EXPECT_EQ(call({tree, "column", "del", "-width"}), "38");
    // Probes 4 pixels in from the right edge. Display columns are numbered after the tree column
    // `#0`: Type is `#1`, Mode `#2`, Path `#3`, so `#4` is the delete column.
    EXPECT_EQ(call({tree, "identify", "column", num({"winfo", "width", tree}) - 4, 5}), "#4");

    // The two command rows: each button and the hint whole, inside the row,
    // none over another.
    for (const char* r : {".items.row1", ".items.row2"}) {
      const std::string bar = app->shell().left_pane.path() + r;
      const Box bar_box = box(bar);
      std::vector<Box> parts;
      for (const std::string& w : in().call({"pack", "slaves", bar}).strings()) {
        SCOPED_TRACE(call({w, "cget", "-text"}));
        EXPECT_EQ(call({"winfo", "ismapped", w}), "1");
        // The packer can shrink a widget below the width it requests, which clips its text while
        // it stays mapped. Being mapped is therefore not enough.
        EXPECT_GE(num({"winfo", "width", w}), num({"winfo", "reqwidth", w}));
        parts.push_back(box(w));
        EXPECT_TRUE(inside(parts.back(), bar_box));
      }
      for (size_t i = 0; i < parts.size(); ++i)
        for (size_t j = i + 1; j < parts.size(); ++j)
          EXPECT_TRUE(parts[i].x + parts[i].w <= parts[j].x || parts[j].x + parts[j].w <= parts[i].x) << i << " " << j;
    }

    // The rule row's Text field and its remove button, in the visible list.
    const Box list = box(app->changes_panel().canvas.path());
    for (const tk::Widget* w : {&row.text_e, &row.btn_remove, &row.type, &row.mode, &row.se}) {
      SCOPED_TRACE(w->path());
      EXPECT_EQ(call({"winfo", "ismapped", w->path()}), "1");
      EXPECT_GE(num({"winfo", "width", w->path()}), num({"winfo", "reqwidth", w->path()}));
      EXPECT_TRUE(inside(box(w->path()), list));
    }
  }
  // Still at 1024x640 here, where the rule list is too narrow for one line.
  EXPECT_TRUE(row.editors_below());

  // Where the list is wide enough, the editors are on the row's line again.
  const std::string split = app->shell().working.path() + ".split";
  call({"wm", "geometry", ".", "1600x900"});
  settle();
  // Moves the divider to 520 pixels from the left, which leaves about 1080 of the 1600 for the
  // rules. The width of the pane, not of the window alone, decides where the editors go.
  call({split, "sashpos", 0, 520});
  settle();
  EXPECT_FALSE(row.editors_below());
  // The field is centred on the type box. With the box at y 100 and 24 high and a field 20 high,
  // the field belongs at 100 + (24 - 20) / 2 = 102.
  EXPECT_EQ(box(row.text_e.path()).y, box(row.type.path()).y + (box(row.type.path()).h - box(row.text_e.path()).h) / 2)
      << "on one line";
  EXPECT_TRUE(inside(box(row.btn_remove.path()), box(app->changes_panel().canvas.path())));

  // The rule list scrolls sideways too, and the window does not shrink below
  // the smallest size above.
  const std::string outer = call({"winfo", "parent", app->changes_panel().canvas.path()});
  EXPECT_EQ(call({"winfo", "class", outer + ".hsb"}), "TScrollbar");
  EXPECT_EQ(call({"winfo", "manager", outer + ".hsb"}), "grid");
  EXPECT_EQ(call({"wm", "minsize", "."}), "1024 640");
  // Smaller than the minimum in both directions, so the window has to stop at 1024x640.
  call({"wm", "geometry", ".", "800x500"});
  settle();
  EXPECT_EQ(call({"winfo", "width", "."}) + "x" + call({"winfo", "height", "."}), "1024x640");
}

// -------------------------------------------------------------------- menus

TEST_F(MainWindow, MenuEntriesInOrderWithExactLabels) {
  // One expected menu entry. Separators leave label and state empty, and the loop below skips
  // those two for them.
  struct Entry {
    const tk::Widget* menu;
    std::string type, label, state;
  };
  const tk::Widget& file = app->shell().file_menu;
  const tk::Widget& exp = app->shell().export_menu;
  const tk::Widget& prefs = app->shell().pref_menu;
  const tk::Widget& help = app->shell().help_menu;
  // Rows of one menu must stand in menu order, since the position is counted from them. Rows of
  // different menus may be mixed, because each menu has a count of its own.
  const std::vector<Entry> table = {
      {&file, "command", "New Workspace     Ctrl+N", "normal"},
      {&file, "command", "Open Workspace    Ctrl+O", "normal"},
      {&file, "command", "Save Workspace    Ctrl+S", "normal"},
      {&file, "separator", "", ""},
      {&file, "cascade", "Open Recent", "normal"},
      {&file, "separator", "", ""},
      {&file, "cascade", "Export\u2026", "normal"},
      {&exp, "command", "Export Filters (.vekfilt)", "normal"},
      {&exp, "command", "Export Changes (.vekchanges)", "normal"},
      {&exp, "command", "Export History (.vekhistory)", "normal"},
      {&exp, "command", "Export Item List (.txt)", "normal"},
      {&prefs, "command", kCheck + "  Auto-save session on close", "normal"},
      {&prefs, "separator", "", ""},
      {&prefs, "cascade", "Select Theme", "normal"},
      {&prefs, "command", "Customize Theme", "normal"},
      {&help, "command", "How to Use", "normal"},
      {&help, "command", "User Agreement", "normal"},
      {&help, "separator", "", ""},
      {&help, "command", "Check for Updates", "normal"},
      {&help, "separator", "", ""},
      {&help, "command", "About", "normal"},
  };
  // Holds the next position for each menu, starting at 0 on first use. After the loop it holds the
  // number of entries.
  std::map<std::string, int> next;
  for (const Entry& e : table) {
    const std::string m = e.menu->path();
    const int i = next[m]++;
    SCOPED_TRACE(m + " #" + std::to_string(i) + " " + e.label);
    EXPECT_EQ(call({m, "type", i}), e.type);
    if (e.type == "separator") continue;
    EXPECT_EQ(label(*e.menu, i), e.label);
    EXPECT_EQ(call({m, "entrycget", i, "-state"}), e.state);
  }
  // Catches entries the table does not know of. The File menu has 7 rows, so its last index must
  // be 6.
  for (const auto& [m, count] : next) EXPECT_EQ(call({m, "index", "end"}), std::to_string(count - 1)) << m;

  // Separators take up positions as well: in File the recent list is at 4 and the export menu at
  // 6, and in Preferences the theme menu is at 2.
  EXPECT_EQ(call({file.path(), "entrycget", 4, "-menu"}), app->shell().recent_menu.path());
  EXPECT_EQ(call({file.path(), "entrycget", 6, "-menu"}), exp.path());
  EXPECT_EQ(call({prefs.path(), "entrycget", 2, "-menu"}), app->shell().theme_menu.path());
  // Open Recent starts empty, without even a placeholder.
  EXPECT_EQ(call({app->shell().recent_menu.path(), "index", "end"}), "none");
  for (const std::string& m : {file.path(), exp.path(), prefs.path(), help.path(),
                               app->shell().recent_menu.path(), app->shell().theme_menu.path()})
    EXPECT_EQ(cget(m, "-tearoff"), "0") << m;

  // Three menu buttons, File | Preferences | Help, each opening its own menu.
  const auto buttons = in().call({"pack", "slaves", app->shell().menubar_frame.path()}).strings();
  ASSERT_EQ(buttons.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"File", file.path()}, {"Preferences", prefs.path()}, {"Help", help.path()}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cget(buttons[i], "-text"), expected[i].first);
    EXPECT_EQ(cget(buttons[i], "-menu"), expected[i].second);
  }
}

TEST_F(MainWindow, ThemeMenuMarksTheThemeLoadedAtStart) {
  // A fresh window on a settings file naming Dracula.
  app.reset();
  // The old interpreter goes only after the app, and a new one follows, so nothing of the first
  // window can show through in the checks.
  root.interp.reset();
  fs::create_directories(appdata / "Brisquel");
  write_all(settings_path(), R"({"theme": "Dracula"})");
  // The window takes its colours and the mark in its menu from the active theme while it is built.
  // Loading the file after that would be too late.
  ui::load_theme_settings();
  root.interp = tk::Interp::create();
  // This test does not restart through `start()`, so it connects the collection of Tk errors to
  // the new interpreter itself.
  root.interp->set_error_reporter([this](const std::string& m) { errors.push_back(m); });
  app = std::make_unique<app::BrisquelApp>(root);

  const std::vector<std::string> labels = {"   Dark", "   Light", kCheck + "  Dracula",
                                           "   Ocean Dark"};
  // The last index is 3, which makes four entries counted from 0.
  EXPECT_EQ(call({app->shell().theme_menu.path(), "index", "end"}), "3");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(label(app->shell().theme_menu, i), labels[i]);
  EXPECT_EQ(cget(".", "-background"), S(ui::find_theme("Dracula")->bg));
}

TEST_F(MainWindow, AutoSaveEntryTogglesItsMarker) {
  const tk::Widget& prefs = app->shell().pref_menu;
  ASSERT_TRUE(app->auto_save());
  // The entry is a plain command and not a check button, so Tk keeps no state for it. The program
  // has to rewrite the label on each toggle, which is why the label and the flag are checked
  // together.
  call({prefs.path(), "invoke", 0});
  EXPECT_FALSE(app->auto_save());
  EXPECT_EQ(label(prefs, 0), "   Auto-save session on close");
  call({prefs.path(), "invoke", 0});
  EXPECT_TRUE(app->auto_save());
  EXPECT_EQ(label(prefs, 0), kCheck + "  Auto-save session on close");
}

TEST_F(MainWindow, HelpEntriesOpenTheirWindows) {
  // Positions count the separators at 2 and 4, which puts About at 5. The titles can differ from
  // the labels, so they are spelled out.
  const std::vector<std::pair<int, std::string>> table = {
      {0, "How to Use"}, {1, "User Agreement - Brisquel"}, {5, "About Brisquel"}};
  for (const auto& [index, title] : table) {
    SCOPED_TRACE(title);
    // The new window's path is not known beforehand, so it is found by comparing the root's
    // children before and after. The class check drops children that are not windows.
    auto before = in().call({"winfo", "children", "."}).strings();
    call({app->shell().help_menu.path(), "invoke", index});
    in().update();
    std::vector<std::string> opened;
    for (const std::string& w : in().call({"winfo", "children", "."}).strings())
      if (std::find(before.begin(), before.end(), w) == before.end() &&
          call({"winfo", "class", w}) == "Toplevel")
        opened.push_back(w);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(call({"wm", "title", opened[0]}), title);
    // Closes the window before the next round, so that one help window at most is open at a time.
    call({"destroy", opened[0]});
  }
}

// ---------------------------------------------------------------- shortcuts

TEST_F(MainWindow, WindowShortcutsAreBoundOnTheRoot) {
  // Tk treats `z` and `Z` as different keysyms. Undo and redo are bound in both cases so that they
  // also work with Shift or Caps Lock held. `bind` answers with an empty string where nothing is
  // bound.
  for (const char* seq : {"<Control-Key-n>", "<Control-Key-o>", "<Control-Key-s>", "<Control-Key-z>",
                          "<Control-Key-y>", "<Control-Key-Z>", "<Control-Key-Y>"})
    EXPECT_NE(call({"bind", ".", seq}), "") << seq;
  // New, open and save only in lower case: with Shift or Caps Lock they do nothing.
  for (const char* seq : {"<Control-Key-N>", "<Control-Key-O>", "<Control-Key-S>"})
    EXPECT_EQ(call({"bind", ".", seq}), "") << seq;
  EXPECT_NE(call({"wm", "protocol", ".", "WM_DELETE_WINDOW"}), "");
}

// The window object may go before its root (tests, an embedding): the panels
// take their widgets along and stop their timers, and what is left of the
// window (buttons, menus, bindings, the close request) does nothing at all.
TEST_F(MainWindow, CallbacksLeftBehindByAGoneWindowDoNothing) {
  // A copy, not a reference: the shell belongs to the app, which is gone a few lines below, while
  // the widget paths are still needed.
  const app::BrisquelApp::Shell shell = app->shell();
  const std::string items = app->item_panel().frame.path();
  const std::string rules = app->changes_panel().frame.path();
  const std::string filters = app->filters_panel().frame.path();
  // Makes sure a sync timer is waiting. Without one, the pause further down would prove nothing
  // about stopped timers.
  ASSERT_TRUE(app->item_panel().fs_sync_pending());
  app.reset();
  for (const std::string& w : {items, rules, filters}) EXPECT_FALSE(in().exists(w)) << w;
  // Unlike the panels, the buttons belong to what stays behind, so they can still be pressed. That
  // is what makes the calls below meaningful.
  EXPECT_TRUE(in().exists(shell.apply_btn.path()));
  call({shell.apply_btn.path(), "invoke"});
  call({shell.preview_btn.path(), "invoke"});
  call({shell.theme_menu.path(), "invoke", 1});
  call({shell.help_menu.path(), "invoke", 0});
  call({"event", "generate", ".", "<Control-z>"});
  // Fetches the close handler's script and runs it at global level, as Tk does when the window
  // manager asks a window to close.
  in().call({"uplevel", "#0", call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
  // Without a script, `after` only sleeps and handles no events. A timer left running would come
  // due in that time and fire in the update that follows.
  call({"after", 1100});  // past the next sync tick
  in().update();
  EXPECT_TRUE(boxes.messages.empty());
  // Entry 1 is Light, so a theme that is still Dark shows that the menu call had no effect.
  EXPECT_EQ(ui::ACTIVE_THEME(), "Dark");
  EXPECT_TRUE(in().exists("."));
  // The text after the check is evaluated only when it fails, so `front()` is not reached while
  // the list is empty.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The filters tab writes its choice into the filter model, and shows a
// change of the model made elsewhere; the pipeline reads the model.
TEST_F(MainWindow, TheScopeChoiceAndTheFilterModelAreOne) {
  filters::FilterBuilder& tab = app->filters_panel();
  tab.scope_box.call({"set", "only folders"});
  // Setting the box from a script sends no event, so the one a user's choice would cause is
  // generated here.
  call({"event", "generate", tab.scope_box.path(), "<<ComboboxSelected>>"});
  EXPECT_EQ(app->filter_state().scope(), "only folders");
  EXPECT_EQ(app->filter_state().target_scope(), filters::Scope::only_folders);
  // The other direction: the model changes first, and both the tab's variable and the box on
  // screen have to follow.
  app->filter_state().set_scope("files and folders");
  EXPECT_EQ(tab.scope.str(), "files and folders");
  EXPECT_EQ(call({tab.scope_box.path(), "get"}), "files and folders");
  // An empty function stands for having nothing to filter, which lets the pipeline go without a
  // test for each path.
  EXPECT_FALSE(app->renamer().filter_function()) << "every path passes";
  // Writes the variable behind the box, with no event at all. The model must follow this too, and
  // so must the dictionary made from it.
  tab.scope.set(tk::Obj("only files"));
  EXPECT_EQ(app->filter_state().scope(), "only files");
  EXPECT_EQ(app->filter_to_dict()["scope"], "only files");
}

TEST_F(MainWindow, CopyCutPasteWorkOnceInEntriesAndTexts) {
  // `text` tells the two widget families apart: a text widget has line and column indices and
  // selects with a tag, an entry has plain positions and a selection command.
  struct Kind {
    const char* create;
    bool text;
  };
  for (const Kind kind : {Kind{"entry", false}, Kind{"ttk::entry", false}, Kind{"text", true}}) {
    for (const Held held : kHeld) {
      SCOPED_TRACE(std::string(kind.create) + " " + held.name);
      auto press = [&](const std::string& w, char k) {
        // Shifts the letter into upper case where the modifiers call for it: 'c' - 'a' + 'A' gives
        // 'C'.
        key(w, std::string(1, held.upper ? static_cast<char>(k - 'a' + 'A') : k), held.state);
      };
      const std::string w = ".main.edit";
      call({kind.create, w});
      // Placed over the body: the packed panels leave no spare room in .main.
      call({"place", w, "-x", 0, "-y", 0});
      auto contents = [&] {
        // A text widget keeps a newline of its own at the end; `end-1c` leaves it out, so both
        // kinds can be compared with the same string.
        return kind.text ? call({w, "get", "1.0", "end-1c"}) : call({w, "get"});
      };
      call({w, "insert", "end", "hello"});
      if (kind.text)
        call({w, "tag", "add", "sel", "1.0", "1.5"});
      else
        call({w, "selection", "range", 0, "end"});

      // Empties the clipboard, so that text left by the previous round cannot pass for a
      // successful copy.
      call({"clipboard", "clear"});
      press(w, 'c');
      EXPECT_EQ(call({"clipboard", "get"}), "hello");
      EXPECT_EQ(contents(), "hello");

      press(w, 'x');
      EXPECT_EQ(call({"clipboard", "get"}), "hello");
      EXPECT_EQ(contents(), "");

      // Puts a text on the clipboard that differs from the widget's, to tell the pasted part from
      // what was there. If two bindings both answered the key, the result would be "abxyxy".
      call({"clipboard", "clear"});
      call({"clipboard", "append", "xy"});
      call({w, "insert", "end", "ab"});
      press(w, 'v');
      EXPECT_EQ(contents(), "abxy");  // pasted once, not twice
      call({"destroy", w});
    }
  }
}

TEST_F(MainWindow, SelectAllInTextsAndEntries) {
  for (const Held held : kHeld) {
    SCOPED_TRACE(held.name);
    const std::string k = held.upper ? "A" : "a";
    call({"text", ".main.t"});
    call({"place", ".main.t", "-x", 0, "-y", 0});
    call({".main.t", "insert", "end", "one\ntwo"});
    key(".main.t", k, held.state);
    EXPECT_EQ(call({".main.t", "tag", "ranges", "sel"}), "1.0 2.3");
    // After the insert the cursor stood at the end of the text, so finding it at 1.0 shows that
    // the shortcut moved it to the start. Entries go the other way, to the end.
    EXPECT_EQ(call({".main.t", "index", "insert"}), "1.0");

    for (const char* create : {"entry", "ttk::entry"}) {
      call({create, ".main.e"});
      call({"place", ".main.e", "-x", 0, "-y", 0});
      call({".main.e", "insert", "end", "hello"});
      // Starts the cursor in the middle. That it is at 5 afterwards is then the shortcut's doing
      // and not left from the insert.
      call({".main.e", "icursor", 2});
      key(".main.e", k, held.state);
      EXPECT_EQ(call({".main.e", "index", "sel.first"}), "0") << create;
      EXPECT_EQ(call({".main.e", "index", "sel.last"}), "5") << create;
      EXPECT_EQ(call({".main.e", "index", "insert"}), "5") << create;
      call({"destroy", ".main.e"});
    }

    // A combobox is not one of the bound classes: Ctrl+A keeps its own meaning.
    call({"ttk::combobox", ".main.c"});
    call({"place", ".main.c", "-x", 0, "-y", 0});
    call({".main.c", "insert", "end", "hello"});
    key(".main.c", k, held.state);
    EXPECT_EQ(call({".main.c", "selection", "present"}), "0");
    // The next round creates widgets with the same paths, which Tk refuses while the old ones
    // exist.
    call({"destroy", ".main.t", ".main.c"});
  }
}

// ------------------------------------------------------------ theme switch

TEST_F(MainWindow, ThemeSwitchRecoloursRebuildsTheMenuAndStoresTheChoice) {
  fs::create_directories(appdata / "Brisquel");
  // The extra keys stand for settings that have nothing to do with the theme. The switch has to
  // leave them as they are.
  write_all(settings_path(), R"({"zoom":2,"theme":"Dark","recent":["a","b"]})");

  // An open secondary window and a panel that draws colours of its own.
  call({"toplevel", ".extra"});
  const std::string lbl = ui::mk_lbl(in(), ".extra", "hi").path();
  // A bare frame with only its path to mark it out. It still has to end up with the history
  // background, which shows that the recolouring goes by the widget's name.
  call({"frame", ".extra.historylist"});
  int refreshed = 0, refreshed_gone = 0;
  // A refresher is tied to a widget's path. It should run once per switch for as long as that
  // widget exists.
  app->add_theme_refresher(".extra", [&] { ++refreshed; });
  call({"frame", ".main.gone"});
  app->add_theme_refresher(".main.gone", [&] { ++refreshed_gone; });
  // Destroyed before the switch, so its refresher must be passed over: calling it would draw into
  // a widget that is gone.
  call({"destroy", ".main.gone"});

  call({app->shell().theme_menu.path(), "invoke", 3});  // "Ocean Dark"
  in().update();
  ASSERT_TRUE(boxes.messages.empty()) << boxes.messages.front().message;
  const ui::ColourTable& c = *ui::find_theme("Ocean Dark");
  EXPECT_EQ(ui::ACTIVE_THEME(), "Ocean Dark");

  // An ordered object keeps its keys in file order and compares them in that order. The theme
  // therefore has to be replaced where it stands, between "zoom" and "recent", and not moved to
  // the end.
  EXPECT_EQ(nlohmann::ordered_json::parse(read_all(settings_path())),
            nlohmann::ordered_json::parse(R"({"zoom":2,"theme":"Ocean Dark","recent":["a","b"]})"));

  // Everything open follows the new table.
  EXPECT_EQ(cget(lbl, "-bg"), S(c.bg));
  EXPECT_EQ(cget(lbl, "-fg"), S(c.fg));
  EXPECT_EQ(cget(".extra.historylist", "-bg"), S(c.history_bg));
  EXPECT_EQ(cget(".", "-background"), S(c.bg));
  EXPECT_EQ(cget(".main", "-bg"), S(c.bg));
  EXPECT_EQ(cget(app->shell().filter_builder.path(), "-bg"), S(c.builder_bg));
  EXPECT_EQ(cget(app->shell().history_tab.path(), "-bg"), S(c.history_bg));
  EXPECT_EQ(cget(app->shell().status.path(), "-bg"), S(c.bg));
  EXPECT_EQ(cget(app->shell().undo_btn.path(), "-bg"), S(c.entry_bg));
  EXPECT_EQ(cget(app->shell().apply_btn.path(), "-bg"), S(c.success));
  EXPECT_EQ(cget(app->shell().preview_btn.path(), "-bg"), S(c.button_bg));
  // Themed widgets take their colours from the style database and not from options of their own,
  // so the switch has to update that as well.
  EXPECT_EQ(call({"ttk::style", "lookup", "TNotebook", "-background"}), S(c.bg));
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(refreshed_gone, 0);

  // The menu bar and every menu under it.
  EXPECT_EQ(cget(app->shell().menubar_frame.path(), "-bg"), S(c.header_bg));
  // The bar and its buttons use the header colours, while the menus below them use the entry
  // background.
  for (const tk::Widget* b : {&app->shell().mb_file, &app->shell().mb_prefs, &app->shell().mb_help}) {
    EXPECT_EQ(cget(b->path(), "-bg"), S(c.header_bg));
    EXPECT_EQ(cget(b->path(), "-fg"), S(c.header_fg));
    EXPECT_EQ(cget(b->path(), "-activebackground"), S(c.select_bg));
  }
  for (const tk::Widget* m : {&app->shell().file_menu, &app->shell().export_menu, &app->shell().recent_menu,
                              &app->shell().pref_menu, &app->shell().theme_menu, &app->shell().help_menu}) {
    EXPECT_EQ(cget(m->path(), "-bg"), S(c.entry_bg)) << m->path();
    EXPECT_EQ(cget(m->path(), "-fg"), S(c.fg)) << m->path();
  }

  // The theme menu is rebuilt with the mark on the new theme and shown again.
  const std::vector<std::string> labels = {"   Dark", "   Light", "   Dracula",
                                           kCheck + "  Ocean Dark"};
  EXPECT_EQ(call({app->shell().theme_menu.path(), "index", "end"}), "3");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(label(app->shell().theme_menu, i), labels[i]);
  EXPECT_EQ(call({"winfo", "ismapped", app->shell().theme_menu.path()}), "1");
  EXPECT_EQ(cget(app->shell().status.path(), "-text"), "Theme changed to Ocean Dark");
  // The menu shown again holds the grab, so it is closed before the test goes on.
  unpost_theme_menu();

  // The rebuilt entries switch again.
  call({app->shell().theme_menu.path(), "invoke", 1});
  in().update();
  unpost_theme_menu();
  EXPECT_EQ(ui::ACTIVE_THEME(), "Light");
  EXPECT_EQ(label(app->shell().theme_menu, 1), kCheck + "  Light");
  EXPECT_EQ(cget(lbl, "-bg"), S(ui::find_theme("Light")->bg));
  EXPECT_EQ(cget(app->shell().status.path(), "-text"), "Theme changed to Light");
  EXPECT_EQ(nlohmann::ordered_json::parse(read_all(settings_path()))["theme"], "Light");
  // One call for each of the two switches.
  EXPECT_EQ(refreshed, 2);
}

// The theme menu opened again after a switch is a pop-up that holds the
// pointer grab: a real click elsewhere or Escape closes it, as with any menu.
TEST_F(MainWindow, TheThemeMenuShownAgainClosesOnAClickElsewhereOrEscape) {
  const std::string menu = app->shell().theme_menu.path();
  // Sends real input through the X server. Generated Tk events would go straight to a widget and
  // leave out the grab, which is what this test is about.
  const auto xdotool = [&](const std::string& args) {
    const std::string cmd = "DISPLAY=" + testing_support::display() + " xdotool " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };
  // Until the X events have come in and been handled, or for a good while.
  const auto settle_until_closed = [&] {
    // Waits for at most 250 rounds of 20 ms, about 5 seconds, and stops as soon as the menu is
    // gone. A menu that stays open is reported by the check after the call.
    for (int i = 0; i < 250 && call({"winfo", "ismapped", menu}) == "1"; ++i) {
      in().update();
      ::usleep(20 * 1000);
    }
  };
  const auto rootx = [&](const std::string& w) { return in().call({"winfo", "rootx", w}).to_int(); };
  const auto rooty = [&](const std::string& w) { return in().call({"winfo", "rooty", w}).to_int(); };
  call({"focus", "-force", "."});  // what the window manager gives the window
  in().update();

  call({menu, "invoke", 1});  // "Light"
  in().update();

  ASSERT_EQ(call({"winfo", "ismapped", menu}), "1");
  // While the menu holds the grab, clicks elsewhere in the application reach it. That is how it
  // learns that it should close.
  EXPECT_EQ(call({"grab", "current"}), menu);
  EXPECT_EQ(rootx(menu), rootx(app->shell().mb_prefs.path()));
  // The menu hangs directly below the Preferences button: the same left edge, and its top at the
  // button's top plus the button's height.
  EXPECT_EQ(rooty(menu), rooty(app->shell().mb_prefs.path()) + in().call({"winfo", "height", app->shell().mb_prefs.path()}).to_int());
  xdotool("key Escape");
  settle_until_closed();
  EXPECT_EQ(call({"winfo", "ismapped", menu}), "0");
  // A grab left behind by a closed menu would keep the rest of the window from getting any clicks.
  EXPECT_EQ(call({"grab", "current"}), "");

  call({menu, "invoke", 2});  // "Dracula"
  in().update();
  ASSERT_EQ(call({"winfo", "ismapped", menu}), "1");
  // A click on the status line, well away from the menu, closes it and does
  // nothing else.
  const std::string status = app->shell().status.path();
  // Aims 3 pixels inside the label's corner, in screen coordinates as xdotool expects them.
  xdotool("mousemove " + std::to_string(rootx(status) + 3) + " " + std::to_string(rooty(status) + 3) + " click 1");
  settle_until_closed();
  EXPECT_EQ(call({"winfo", "ismapped", menu}), "0");
  EXPECT_EQ(call({"grab", "current"}), "");
  // The theme chosen before the click is still active, so the click did not pick another entry on
  // its way.
  EXPECT_EQ(ui::ACTIVE_THEME(), "Dracula");
}

// A theme looks the same however it was reached: started in it, or switched
// to from another theme.
TEST_F(MainWindow, EachThemeShowsTheSameColoursAfterAStartAndAfterASwitch) {
  TempDir disk;
  write_all(disk / "a.txt", "");
  // Puts the same content into both windows. The two colour lists are matched by name, so a row
  // present in only one of them would be reported as a difference.
  const auto fill = [&] {
    app->item_panel()._add_item(disk / "a.txt", false, "rename");
    app->item_panel()._upd_counts();
    // Rule types with different editors, so that more kinds of fields are among the colours
    // compared.
    for (const char* type : {"Replace", "Add Metadata", "Change Extension"}) {
      app->changes_panel().add_change();
      auto& row = *app->changes_panel().changes.back();
      row.type.call({"set", type});
      row._on_type_selected();
    }
    in().update();
    // The filters tab's quick preview paints itself a moment after the start.
    for (int i = 0; i < 500 && app->filters_panel().preview_paints() == 0; ++i) {
      ::usleep(2000);
      in().update();
    }
  };
  const std::vector<std::string> themes = {"Dark", "Light", "Dracula", "Ocean Dark"};
  for (size_t k = 0; k < themes.size(); ++k) {
    const std::string& theme = themes[k];
    SCOPED_TRACE(theme);
    app.reset();
    root.interp.reset();
    // Must come before `start()`, so that the window is built in this theme and no switch is
    // involved.
    ui::set_active_theme(theme);
    start();
    fill();
    const auto fresh = testing_support::colours_shown(in());

    app.reset();
    root.interp.reset();
    // Starts in the next theme of the list and switches from there. The remainder wraps around:
    // for Ocean Dark, at 3, (3 + 1) % 4 = 0 gives Dark.
    ui::set_active_theme(themes[(k + 1) % themes.size()]);
    start();
    fill();
    app->change_theme(theme);
    // Closes the menu the switch has opened, so that both lists are taken with no menu on screen.
    unpost_theme_menu();
    const auto switched = testing_support::colours_shown(in());

    ASSERT_EQ(ui::ACTIVE_THEME(), theme);
    // Guards against a comparison that passes because hardly any colours were collected.
    EXPECT_GT(fresh.size(), 200u);
    size_t differ = 0;
    for (const auto& [what, value] : fresh) {
      const auto it = switched.find(what);
      // The history's redo rows start in a fixed red and take the theme's
      // error colour from the first switch on.
      if (what.ends_with(".tree tag undo-foreground") && what.find("history") != std::string::npos) {
        EXPECT_EQ(value, "#f14c4c");
        if (it != switched.end()) {
          EXPECT_EQ(it->second, ui::str(ui::C().error));
        }
        // Skips the general comparison, since this one colour is expected to differ between a
        // start and a switch.
        continue;
      }
      if (it == switched.end()) {
        ADD_FAILURE() << what << " only after a start";
      } else if (it->second != value) {
        ADD_FAILURE() << what << ": " << value << " after a start, " << it->second << " after a switch";
        ++differ;
      }
    }
    // The loop above starts from the fresh list and cannot see names that exist only after a
    // switch. This one looks from the other side.
    for (const auto& [what, value] : switched)
      if (!fresh.count(what)) ADD_FAILURE() << what << " only after a switch";
    EXPECT_EQ(differ, 0u);
  }
}

// The bottom bar's texts stand out from their buttons in every theme, started
// in it or switched to it: the theme's own white where it does, and the
// greyed-out state buttons look off (faint) without vanishing.
TEST_F(MainWindow, BottomBarTextsStandOutInEveryTheme) {
  // Takes the option for the text colour as a parameter, because a disabled button draws its text
  // in `-disabledforeground` and not in `-fg`. The result is dereferenced, so both options must
  // hold colours that can be read.
  const auto ratio = [&](const tk::Widget& b, const char* fg_opt) {
    return *ui::contrast_ratio(cget(b.path(), "-bg"), cget(b.path(), fg_opt));
  };
  const auto check = [&] {
    const auto& sh = app->shell();
    for (const tk::Widget* b : {&sh.apply_btn, &sh.preview_btn}) {
      EXPECT_GE(ratio(*b, "-fg"), 3.0) << cget(b->path(), "-text");
      const bool white_reads = *ui::contrast_ratio(cget(b->path(), "-bg"), "#fff") >= 3.0;
      // Comparing the two truth values checks both directions: white has to be used where it
      // reaches 3.0, and something else where it does not.
      EXPECT_EQ(cget(b->path(), "-fg") == "#fff", white_reads) << cget(b->path(), "-text");
    }
    EXPECT_EQ(cget(sh.apply_btn.path(), "-bg"), S(ui::C().success));
    EXPECT_EQ(cget(sh.preview_btn.path(), "-bg"), S(ui::C().button_bg));
    for (const tk::Widget* b : {&sh.undo_btn, &sh.redo_btn}) {
      ASSERT_EQ(cget(b->path(), "-state"), "disabled");
      EXPECT_EQ(cget(b->path(), "-bg"), S(ui::C().entry_bg));
      EXPECT_GE(ratio(*b, "-disabledforeground"), 1.5);
      // The upper limit matters as much as the lower one. At 3.0 or more, a button that is off
      // would read as clearly as one that is on.
      EXPECT_LT(ratio(*b, "-disabledforeground"), 3.0);
    }
    // Enabled, a state button reads clearly.
    ui::set_button_enabled(in(), sh.undo_btn.path(), true);
    EXPECT_EQ(cget(sh.undo_btn.path(), "-bg"), S(ui::C().accent));
    EXPECT_GE(ratio(sh.undo_btn, "-fg"), 3.0);
    // Turned off again because `check` runs a second time on the same window and expects both
    // state buttons to be disabled.
    ui::set_button_enabled(in(), sh.undo_btn.path(), false);
    EXPECT_GE(ratio(sh.undo_btn, "-disabledforeground"), 1.5);
    EXPECT_LT(ratio(sh.undo_btn, "-disabledforeground"), 3.0);
  };
  const std::vector<std::string> themes = {"Dark", "Light", "Dracula", "Ocean Dark"};
  for (size_t k = 0; k < themes.size(); ++k) {
    SCOPED_TRACE(themes[k]);
    app.reset();
    root.interp.reset();
    ui::set_active_theme(themes[k]);
    start();
    check();
    // Each theme is thus seen twice, once as the start and once as the target of a switch from its
    // neighbour in the list.
    app->change_theme(themes[(k + 1) % themes.size()]);
    unpost_theme_menu();
    SCOPED_TRACE("switched to " + themes[(k + 1) % themes.size()]);
    check();
  }
  // Where the theme's own colours read, they stay.
  ui::set_active_theme("Dark");
  app.reset();
  root.interp.reset();
  start();
  EXPECT_EQ(cget(app->shell().apply_btn.path(), "-fg"), "#fff");
  EXPECT_EQ(cget(app->shell().undo_btn.path(), "-disabledforeground"), "#555");
}

TEST_F(MainWindow, ChoosingTheActiveThemeDoesNothing) {
  // A text the program would not write itself. If it is still there afterwards, the switch did not
  // get as far as its status message.
  app->set_status("busy");
  call({app->shell().theme_menu.path(), "invoke", 0});  // "Dark", already active
  in().update();
  EXPECT_EQ(cget(app->shell().status.path(), "-text"), "busy");
  EXPECT_EQ(call({"winfo", "ismapped", app->shell().theme_menu.path()}), "0");
  // No settings file appears either: choosing the active theme is dropped before anything is
  // stored.
  EXPECT_FALSE(fs::exists(settings_path()));
  EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(MainWindow, WithoutASettingsFileTheSwitchCreatesOneHoldingOnlyTheTheme) {
  ASSERT_FALSE(fs::exists(settings_path()));
  app->change_theme("Light");
  unpost_theme_menu();
  // Compares the whole object, so any further key written along with the theme would fail the
  // test.
  EXPECT_EQ(nlohmann::json::parse(read_all(settings_path())), nlohmann::json({{"theme", "Light"}}));
}

TEST_F(MainWindow, DamagedSettingsAreSetAsideAndTheChoiceStored) {
  fs::create_directories(appdata / "Brisquel");
  // Not valid JSON, so there are no other settings to carry over and the new file holds the theme
  // alone.
  write_all(settings_path(), "{not json");
  app->change_theme("Dracula");
  unpost_theme_menu();
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_EQ(nlohmann::json::parse(read_all(settings_path())), nlohmann::json({{"theme", "Dracula"}}));
  // Counts the files set aside, since the rest of their name is not fixed. There must be exactly
  // one, with the damaged text unchanged so that its contents are not lost.
  int aside = 0;
  for (const auto& e : fs::directory_iterator(appdata / "Brisquel"))
    if (e.path().filename().string().starts_with("settings.json.corrupt-")) {
      ++aside;
      EXPECT_EQ(read_all(e.path().string()), "{not json");
    }
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(cget(app->shell().status.path(), "-text"), "Theme changed to Dracula");
}

TEST_F(MainWindow, FailuresAreShownAndStopTheRestOfTheSwitch) {
  struct Case {
    std::string theme;
    bool settings_unwritable;
    std::string active_after;  // what stays switched before the failing step
  };
  // The order matters: the second case expects Light because the first one switched to it before
  // failing.
  const std::vector<Case> cases = {
      {"Light", true, "Light"},  // the file cannot be written: everything but storing happened
      {"Solarized", false, "Light"},  // not a built-in theme: nothing happened
  };
  // None of these folders exist, so the file cannot be opened for writing.
  ui::SETTINGS_FILE() = appdata / "no/such/folder/settings.json";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.theme);
    // The message list is shared by both cases. Emptying it lets each one check for exactly one
    // message.
    boxes.messages.clear();
    app->set_status("before");
    app->change_theme(k.theme);
    unpost_theme_menu();
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].title, "Error");
    EXPECT_EQ(boxes.messages[0].icon, ui::Icon::error);
    EXPECT_TRUE(boxes.messages[0].message.starts_with("Failed to change theme: "))
        << boxes.messages[0].message;
    // The status is written after the theme is stored, so a failure in storing leaves the old text
    // in place.
    EXPECT_EQ(cget(app->shell().status.path(), "-text"), "before");
    EXPECT_EQ(ui::ACTIVE_THEME(), k.active_after);
    // The windows and the menu already show the theme in use.
    EXPECT_EQ(label(app->shell().theme_menu, 1), kCheck + "  Light");
    EXPECT_EQ(cget(app->shell().filter_builder.path(), "-bg"), S(ui::find_theme("Light")->builder_bg));
  }
  // The list now holds only the second case's message, which has to name the theme that was not
  // found.
  EXPECT_NE(boxes.messages[0].message.find("Solarized"), std::string::npos);
  // The failed write must not have created the missing folders on its way.
  EXPECT_FALSE(fs::exists(appdata / "no"));
}

TEST_F(MainWindow, CustomizeThemeOpensSmallFixedWindowsThatClose) {
  auto windows = [&] {
    std::vector<std::string> out;
    for (const std::string& w : in().call({"winfo", "children", "."}).strings())
      if (call({"winfo", "class", w}) == "Toplevel") out.push_back(w);
    return out;
  };
  // Entry 3 is Customize Theme, after the auto-save entry, a separator and the theme menu.
  call({app->shell().pref_menu.path(), "invoke", 3});
  call({app->shell().pref_menu.path(), "invoke", 3});
  in().update();
  const auto open = windows();
  ASSERT_EQ(open.size(), 2u);  // not modal: each click opens another
  const std::string w = open[0];
  EXPECT_EQ(call({"wm", "title", w}), "Customize Theme");
  EXPECT_EQ(call({"wm", "resizable", w}), "0 0");
  EXPECT_EQ(call({"winfo", "width", w}) + "x" + call({"winfo", "height", w}), "320x180");
  // Without a grab the main window stays usable, which is also what allows a second window to be
  // opened.
  EXPECT_EQ(call({"grab", "current"}), "");
  const auto children = in().call({"winfo", "children", w}).strings();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(cget(children[0], "-text"), "Custom theme editor coming soon.");
  EXPECT_EQ(cget(children[0], "-fg"), "#aaa");
  EXPECT_EQ(cget(children[1], "-text"), "Close");
  // An open one follows a theme switch, its note readable on the new background.
  app->change_theme("Light");
  unpost_theme_menu();
  EXPECT_EQ(cget(w, "-bg"), S(ui::C().bg));
  EXPECT_EQ(cget(children[0], "-bg"), S(ui::C().bg));
  // The note's grey is fixed only for the theme at the start. After the switch its contrast is
  // checked and not a certain colour, so the program may choose another shade.
  EXPECT_GE(*ui::contrast_ratio(cget(children[0], "-bg"), cget(children[0], "-fg")), 3.0);
  call({children[1], "invoke"});
  in().update();
  // Only the window whose button was pressed is gone. The other one stays, so each Close button
  // belongs to its own window.
  EXPECT_EQ(windows(), std::vector<std::string>{open[1]});
}

}  // namespace
