// The program's own message windows, the user guide, the user agreement and
// the About box.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "app/help_about.h"
#include "app/startup.h"
#include "platform/paths.h"
#include "support/colours_shown.h"
#include "support/gui_env.h"
#include "support/xvfb.h"
#include "tk/tk.h"
#include "ui/icon.h"
#include "ui/message_dialogs.h"
#include "ui/recolour.h"
#include "ui/settings.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using tk::Obj;

std::string S(std::string_view v) { return std::string(v); }

// ------------------------------------------------------------------ helpers

std::vector<std::string> descendants(tk::Interp& in, const std::string& w) {
  std::vector<std::string> out;
  for (const auto& c : in.call({"winfo", "children", w}).strings()) {
    out.push_back(c);
    auto more = descendants(in, c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// Keeps the order of descendants, which makes "the first of its class" well defined for callers
// that take element 0.
std::vector<std::string> of_class(tk::Interp& in, const std::string& w, const std::string& cls) {
  std::vector<std::string> out;
  for (const auto& d : descendants(in, w))
    if (in.call({"winfo", "class", d}).str() == cls) out.push_back(d);
  return out;
}

// The widget of class `cls` below `w` whose -text is `text`; "" when none.
std::string with_text(tk::Interp& in, const std::string& w, const std::string& cls,
                      const std::string& text) {
  // Filtering by class comes first because asking a widget without a -text option for it is a Tcl
  // error. The text goes through tk::shown so that both sides of the comparison have the form Tk
  // holds.
  for (const auto& d : of_class(in, w, cls))
    if (in.call({d, "cget", "-text"}).str() == tk::shown(text).str()) return d;
  return {};
}

std::string cget(tk::Interp& in, const std::string& w, const char* opt) {
  return in.call({w, "cget", opt}).str();
}

// `before` must be taken before the window is opened. The first Toplevel among the direct children
// that is not in it counts as the new one; other new widgets are passed over.
std::string toplevel_child(tk::Interp& in, const std::string& parent,
                           const std::vector<std::string>& before) {
  for (const auto& c : in.call({"winfo", "children", parent}).strings())
    if (std::find(before.begin(), before.end(), c) == before.end() &&
        in.call({"winfo", "class", c}).str() == "Toplevel")
      return c;
  return {};
}

// The plus sign stays in front of a negative number: -90 becomes "+-90", which Tk reads as 90
// pixels beyond the left edge, while "-90" would count from the right edge.
std::string position(int x, int y) { return "+" + std::to_string(x) + "+" + std::to_string(y); }

// A final line break adds no empty last element: "a\nb\n" gives two lines, just as "a\nb" does.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream is(text);
  while (std::getline(is, line)) out.push_back(line);
  return out;
}

// Runs the event loop until `done` or a generous number of rounds.
void pump_until(tk::Interp& in, const std::function<bool()>& done) {
  // Each round waits 10 ms and then handles what has become due, so the limit is about five
  // seconds of waiting. Running out is not reported, and callers have to check the condition
  // themselves afterwards.
  for (int i = 0; i < 500 && !done(); ++i) {
    in.call({"after", 10});
    in.update();
  }
}

// The current folder is a scratch folder, so the logo ("logo.png" resolved
// against it) can be put in place or taken away per test.
class LogoScratch {
 public:
  // dir_ is already made when the body runs. The current folder belongs to the whole process, so
  // an instance affects everything that resolves a relative path while it lives.
  LogoScratch() : old_(fs::current_path()) { fs::current_path(dir_.path()); }
  // The old folder is restored in the body, before the members are destroyed, so the process has
  // left the scratch folder by the time dir_ goes.
  ~LogoScratch() { fs::current_path(old_); }
  // False when a shipped logo beside the test binary would be found first.
  static bool controllable() {
    return !fs::exists(platform::join_path(platform::resource_dir(), "logo.png"));
  }
  void set(tk::Interp& in, bool present) {
    // Done before the file changes, so that an icon from an earlier case does not stand in for the
    // state set up here.
    ui::forget_app_icons(in);
    // Removing a file that is not there is no error, so both cases start from an empty place.
    fs::remove("logo.png");
    if (!present) return;
    ui::Rgba img{16, 16, {}};
    // Four values per pixel, the last one full opacity: 256 pixels make 1024 values.
    for (int i = 0; i < 16 * 16; ++i) img.px.insert(img.px.end(), {40, 120, 200, 255});
    const std::string p = ui::make_photo(in, img);
    // The path is made absolute so that the write does not depend on what Tcl takes for the
    // current folder.
    in.call({p, "write", fs::absolute("logo.png").string(), "-format", "png"});
    // Only the file is left behind, so a dialog that shows a logo must have read it from there.
    in.call({"image", "delete", p});
  }

 private:
  TempDir dir_;
  fs::path old_;
};

// ------------------------------------------------------------------ message dialogs

class MessageDialogTest : public testing_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ui::set_active_theme("Dark");
    // Skipping here leaves logo_ empty, and TearDown still runs after a skipped SetUp, which is
    // why it tests the pointer.
    if (!LogoScratch::controllable()) GTEST_SKIP() << "a shipped logo is in the way";
    logo_ = std::make_unique<LogoScratch>();
  }
  void TearDown() override {
    // This needs a live interpreter, so it comes before GuiTest::TearDown. Resetting logo_ then
    // brings the old current folder back.
    if (logo_) ui::forget_app_icons(in());
    logo_.reset();
    GuiTest::TearDown();
  }
  // A top-level parent at a known place and size.
  std::string parent(const std::string& geometry) {
    const std::string p = in().new_path(".", "parent");
    in().call({"toplevel", p});
    in().call({"wm", "geometry", p, geometry});
    // Lets the geometry take effect, so a dialog opened next is placed against the real position
    // and size.
    in().update();
    return p;
  }
  // Calls show_success_dialog; `check` runs against the open dialog from a
  // timer, then `close` ends it. Returns whether `check` ran.
  bool run_success(const std::string& p, const std::string& title, const std::string& message,
                   const std::function<void(const std::string&)>& check,
                   const std::function<void(const std::string&)>& close) {
    bool ran = false;
    tk::Interp& t = in();
    // The snapshot is taken before the call, so the timer can tell the dialog from children the
    // parent already had.
    const auto before = t.call({"winfo", "children", p}).strings();
    // Scheduled before the dialog is opened because show_success_dialog returns only once the
    // dialog is closed; the timer fires inside its wait. Capturing locals by reference works for
    // the same reason: this frame stays alive for as long as the dialog is open.
    t.after(0, [&, before] {
      const std::string d = toplevel_child(t, p, before);
      try {
        if (!d.empty()) {
          ran = true;
          // A failed ASSERT inside `check` leaves only that function, so `close` still gets its
          // turn and the wait ends.
          check(d);
          close(d);
        }
      } catch (...) {
        // Turns an exception into a test failure on the spot, so that it does not travel out of
        // the timer callback.
        ADD_FAILURE() << "the dialog could not be driven";
      }
      if (!d.empty() && t.exists(d)) t.call({"destroy", d});  // never hang the test
    });
    ui::show_success_dialog(t, p, title, message);
    EXPECT_TRUE(toplevel_child(t, p, before).empty()) << "the dialog outlived the call";
    return ran;
  }
  std::unique_ptr<LogoScratch> logo_;
};

TEST_F(MessageDialogTest, SuccessDialogIsModalCentredAndWaitsForOk) {
  struct Case {
    const char* name;
    const char* parent;
    int x, y;  // expected top-left corner
  };
  // The dialog is 400x180. In the first case the offsets are (800-400)/2 = 200 and (600-180)/2 =
  // 210. In the second they are -99.5 and -39.5, which round down to -100 and -40; a plain C++
  // integer division would give -99 and -39.
  const Case cases[] = {
      {"larger parent", "800x600+100+50", 100 + 200, 50 + 210},
      // Smaller than the dialog, odd differences: rounded down, not clamped.
      {"smaller parent", "201x101+10+10", 10 - 100, 10 - 40},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string p = parent(k.parent);
    const bool ran = run_success(
        p, "Done", "All went well",
        [&](const std::string& d) {
          tk::Interp& t = in();
          EXPECT_EQ(t.call({"wm", "title", d}).str(), "Done");
          EXPECT_EQ(t.call({"wm", "geometry", d}).str(), "400x180" + position(k.x, k.y));
          EXPECT_EQ(t.call({"wm", "resizable", d}).str(), "0 0");
          EXPECT_EQ(t.call({"wm", "transient", d}).str(), p);
          EXPECT_EQ(t.call({"grab", "current"}).str(), d);
          // A local grab keeps input from the other windows of this program only, where a global
          // one would take it from the whole screen.
          EXPECT_EQ(t.call({"grab", "status", d}).str(), "local");
          EXPECT_EQ(cget(t, d, "-bg"), S(ui::C().bg));
        },
        [&](const std::string& d) {
          const std::string ok = with_text(in(), d, "Button", "OK");
          ASSERT_FALSE(ok.empty());
          in().call({ok, "invoke"});
        });
    // Without this a dialog that never appeared would pass, since the expectations above sit in
    // callbacks that would not have run.
    EXPECT_TRUE(ran);
    // The grab must be gone with the dialog, or the rest of the program would stay blocked.
    EXPECT_TRUE(in().call({"grab", "current"}).empty());
  }
  // The message after << is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(MessageDialogTest, SuccessDialogContentWithAndWithoutLogo) {
  // Brackets, braces and the dollar sign mean something to Tcl. They reach the label unchanged
  // only if the title is passed as a value and not evaluated as a script.
  const std::string title = "Saved [x] {y} $z";
  const std::string message(400, 'w');  // far more than fits: cut off, not grown
  for (bool logo : {true, false}) {
    SCOPED_TRACE(logo ? "with logo" : "without logo");
    logo_->set(in(), logo);
    const std::string p = parent("600x400+0+0");
    const bool ran = run_success(
        p, title, message,
        [&](const std::string& d) {
          tk::Interp& t = in();
          // The timer may fire before the window is laid out. Until then Tk does not report its
          // real width and height, so pending layout work is done first.
          t.update();
          EXPECT_EQ(t.call({"winfo", "width", d}).to_int(), 400);
          EXPECT_EQ(t.call({"winfo", "height", d}).to_int(), 180);
          const ui::ColourTable& c = ui::C();
          const std::string tl = with_text(t, d, "Label", title);
          ASSERT_FALSE(tl.empty()) << "title shown literally";
          EXPECT_EQ(cget(t, tl, "-fg"), ui::highlight_colour());
          EXPECT_EQ(cget(t, tl, "-font"), t.font("Segoe UI", 12, "bold"));
          const std::string ml = with_text(t, d, "Label", message);
          ASSERT_FALSE(ml.empty());
          EXPECT_EQ(cget(t, ml, "-wraplength"), "250");
          EXPECT_EQ(cget(t, ml, "-fg"), S(c.fg));
          EXPECT_EQ(cget(t, ml, "-font"), t.font("Segoe UI", 10));

          std::vector<std::string> images;
          // An empty -image means a label shows text only, so the list ends up holding just the
          // labels with a picture.
          for (const auto& l : of_class(t, d, "Label"))
            if (!cget(t, l, "-image").empty()) images.push_back(cget(t, l, "-image"));
          if (logo) {
            ASSERT_EQ(images.size(), 1u);
            // The file written by LogoScratch is 16 by 16, so 48 shows that the picture was scaled
            // and not used as it is.
            EXPECT_EQ(t.call({"image", "width", images[0]}).to_int(), 48);
            EXPECT_EQ(t.call({"image", "height", images[0]}).to_int(), 48);
          } else {
            EXPECT_TRUE(images.empty());
          }
          const std::string ok = with_text(t, d, "Button", "OK");
          ASSERT_FALSE(ok.empty());
          EXPECT_EQ(cget(t, ok, "-bg"), S(c.button_bg));
          EXPECT_EQ(cget(t, ok, "-padx"), "20");
        },
        // Closed by the window manager: the window is simply destroyed.
        [&](const std::string& d) { in().call({"destroy", d}); });
    // Here the dialog ended without its OK button, so reaching this line shows that the wait
    // follows the window and not the button.
    EXPECT_TRUE(ran);
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(MessageDialogTest, ToastPlacementAndLook) {
  struct Case {
    const char* name;
    const char* parent;
    int x, y;
  };
  // The first corner counts back from the parent's right edge at 100 + 800. The second parent has
  // its right edge at 200 and its top at -100, and the toast stops at 20 on both axes, unlike the
  // success dialog, which may leave the screen.
  const Case cases[] = {
      {"near the parent's top-right corner", "800x600+100+50", 100 + 800 - ui::kToastOffsetX,
       50 + ui::kToastOffsetY},
      {"kept 20 pixels from the screen's left and top edges", "200x150+0+-100", 20, 20},
  };
  logo_->set(in(), true);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string p = parent(k.parent);
    // One minute is far longer than the checks take, so the toast does not close itself halfway
    // through them.
    const std::string t = ui::show_toast(in(), p, "Copied", "3 names copied", 60000);
    ASSERT_TRUE(in().exists(t)) << "returns with the toast open";
    EXPECT_EQ(in().call({"winfo", "parent", t}).str(), p);
    EXPECT_EQ(in().call({"wm", "geometry", t}).str(),
              std::to_string(ui::kToastWidth) + "x" + std::to_string(ui::kToastHeight) +
                  position(k.x, k.y));
    EXPECT_EQ(in().call({"wm", "overrideredirect", t}).str(), "1");
    // (-topmost reads back only once a window manager confirms it; Xvfb has none.)
    EXPECT_EQ(cget(in(), t, "-bg"), S(ui::C().entry_bg));
    EXPECT_EQ(cget(in(), t, "-highlightbackground"), ui::highlight_colour());
    EXPECT_EQ(cget(in(), t, "-highlightthickness"), "2");
    // A toast must not hold the input: work in the other windows goes on while it is shown.
    EXPECT_TRUE(in().call({"grab", "current"}).empty());
    EXPECT_TRUE(of_class(in(), t, "Button").empty());
    const std::string tl = with_text(in(), t, "Label", "Copied");
    ASSERT_FALSE(tl.empty());
    EXPECT_EQ(cget(in(), tl, "-fg"), ui::highlight_colour());
    EXPECT_FALSE(with_text(in(), t, "Label", "3 names copied").empty());
    int images = 0;
    for (const auto& l : of_class(in(), t, "Label"))
      if (const std::string img = cget(in(), l, "-image"); !img.empty()) {
        ++images;
        // The same 16 by 16 file appears at 36 pixels here and at 48 in the success dialog, so the
        // size belongs to each window.
        EXPECT_EQ(in().call({"image", "width", img}).to_int(), 36);
      }
    EXPECT_EQ(images, 1);
  }
}

TEST_F(MessageDialogTest, ToastClosesItselfAndToleratesEarlierDestruction) {
  logo_->set(in(), false);
  const std::string p = parent("400x300+50+50");
  // Both toasts get 1 ms, but the second is destroyed before this test runs the event loop. When
  // its time comes the window is already gone, and that must not raise an error.
  const std::string by_timer = ui::show_toast(in(), p, "A", "closes itself", 1);
  const std::string early = ui::show_toast(in(), p, "B", "destroyed first", 1);
  ASSERT_TRUE(in().exists(early));
  in().call({"destroy", early});
  // The condition looks only at the toast that is left to its timer; the other one is gone
  // already.
  pump_until(in(), [&] { return !in().exists(by_timer); });
  EXPECT_FALSE(in().exists(by_timer));

  // The parent goes first: the toast goes with it and its timer with the parent.
  const std::string q = parent("400x300+50+50");
  const std::string orphan = ui::show_toast(in(), q, "C", "parent gone", 1);
  in().call({"destroy", q});
  EXPECT_FALSE(in().exists(orphan));
  // Waits past the 1 ms of the orphan and then runs what is due. A timer that still reached for
  // the destroyed window would leave an entry in `errors`.
  in().call({"after", 20});
  in().update();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// ------------------------------------------------------------------ help, agreement, About

class HelpAboutTest : public ::testing::Test {
 protected:
  // The program is started once and shared by the tests of this suite. APPDATA is set first so
  // that the theme state and the application, when they look there, find the scratch folder. The
  // error reporter is in place before the application is built, so errors during its start are
  // collected too.
  static void SetUpTestSuite() {
    appdata_ = new TempDir;
    setenv("APPDATA", appdata_->path().c_str(), 1);
    ui::init_theme_state();
    root_ = new app::Root;
    root_->interp = tk::Interp::create();
    // errors_ is static because the reporter is installed before a test object exists and stays in
    // use from one test to the next.
    root_->interp->set_error_reporter([](const std::string& m) { errors_.push_back(m); });
    app_ = new app::BrisquelApp(*root_);
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the application was built on *root_, so it goes first.
    delete app_;
    delete root_;
    delete appdata_;
  }
  void SetUp() override {
    ui::set_active_theme("Dark");
    errors_.clear();
    // TearDown uses this snapshot to tell the main window's own children from windows a test has
    // opened.
    before_ = in().call({"winfo", "children", "."}).strings();
    // A known place and size for the main window, so that a test does not inherit what the one
    // before it set.
    in().call({"wm", "geometry", ".", "1000x700+40+30"});
    in().update();
  }
  void TearDown() override {
    // Windows still open are closed here, also after a failed ASSERT has cut a test short.
    // Otherwise a modal one would keep its grab into the next test.
    for (const auto& w : in().call({"winfo", "children", "."}).strings())
      if (std::find(before_.begin(), before_.end(), w) == before_.end()) {
        Obj ignored;
        // try_call keeps one failed destroy from ending the cleanup.
        in().try_call({"destroy", w}, &ignored);
      }
    in().drain();
    // Comes after the windows are destroyed, so no label still shows an icon that is being
    // forgotten.
    ui::forget_app_icons(in());
    ui::set_active_theme("Dark");
    // Applies to each test of the suite: an error reported from a callback fails it even when its
    // own checks passed.
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }
  tk::Interp& in() { return app_->interp(); }
  // Runs `show` and returns the one top-level window it opened.
  std::string open(void (*show)(app::BrisquelApp&)) {
    const auto now = in().call({"winfo", "children", "."}).strings();
    // These functions return with their window still open, the modal ones too, so no timer is
    // needed to drive them as in run_success.
    show(*app_);
    const std::string w = toplevel_child(in(), ".", now);
    EXPECT_FALSE(w.empty()) << "no window opened";
    return w;
  }
  // The theme switch of the Preferences menu, without the menu it shows again.
  void switch_to(const std::string& theme) {
    app_->change_theme(theme);
    in().try_call({"tk::MenuUnpost", app_->shell().theme_menu.path()});
    in().update();
  }
  std::string text_of(const std::string& w) {
    const auto texts = of_class(in(), w, "Text");
    // The expectation does not stop the test. When there is no text widget the empty name is
    // returned, and callers assert on it before they use it.
    EXPECT_EQ(texts.size(), 1u);
    return texts.empty() ? "" : texts[0];
  }

  static inline TempDir* appdata_ = nullptr;
  static inline app::Root* root_ = nullptr;
  static inline app::BrisquelApp* app_ = nullptr;
  static inline std::vector<std::string> errors_;
  std::vector<std::string> before_;
};

TEST(HelpText, FixedLinesAreExact) {
  const auto lines = lines_of(app::help_text());
  ASSERT_EQ(lines.size(), 39u);
  // lines_of drops a final line break, so it is checked on the text itself; the 39 lines do not
  // show whether it is there.
  EXPECT_EQ(app::help_text().back(), '\n');
  EXPECT_EQ(lines[0], "Brisquel \u2014 Quick Guide");
  EXPECT_EQ(lines[1], "");
  std::vector<std::string> headings;
  // Bullet lines begin with spaces, so a digit in the first column marks a heading. Comparing the
  // whole list then also fixes the order and rules out an eighth one.
  for (const auto& l : lines)
    if (!l.empty() && l[0] >= '1' && l[0] <= '9') headings.push_back(l);
  EXPECT_EQ(headings, (std::vector<std::string>{
                          "1. ADD FILES / FOLDERS", "2. SET FILTERS", "3. SET RENAME RULES",
                          "4. APPLY CHANGES", "5. WORKSPACES (File Menu)", "6. KEYBOARD SHORTCUTS",
                          "7. REGEX PATTERN EXAMPLES"}));
  // Every line under a heading is a bullet line; sections are apart by one
  // empty line, the one before section 7 holding three spaces.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const bool heading = std::find(headings.begin(), headings.end(), l) != headings.end();
    if (heading || l.empty() || l == "   ") continue;
    // Searching backwards from position 0 can match only at the start, which makes this a test of
    // the prefix.
    EXPECT_EQ(l.rfind("   \u2022 ", 0), 0u) << "line " << i + 1 << ": " << l;
  }
  const auto at = [&](const std::string& heading) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), heading) - lines.begin());
  };
  EXPECT_EQ(lines[at("7. REGEX PATTERN EXAMPLES") - 1], "   ");
  EXPECT_EQ(lines[at("6. KEYBOARD SHORTCUTS") - 1], "");
  const std::size_t keys = at("6. KEYBOARD SHORTCUTS") + 1;
  const std::array<const char*, 5> shortcuts = {
      "Ctrl+N  \u2014 New Workspace", "Ctrl+O  \u2014 Open Workspace",
      "Ctrl+S  \u2014 Save Workspace", "Ctrl+Z  \u2014 Undo UI State",
      "Ctrl+Y  \u2014 Redo UI State"};
  for (std::size_t i = 0; i < shortcuts.size(); ++i)
    EXPECT_EQ(lines[keys + i], std::string("   \u2022 ") + shortcuts[i]);
  const std::size_t rx = at("7. REGEX PATTERN EXAMPLES") + 1;
  const std::array<const char*, 9> patterns = {"^IMG",   "copy$", "\\d",      "^\\d+$",     "^[a-zA-Z]+$",
                                               "\\s",    "_",     "^.{1,5}$", "(trip|tour)"};
  // Section 7 is the last one: its nine patterns have to reach exactly to the end of the text.
  ASSERT_EQ(lines.size(), rx + patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::string padded = patterns[i];
    // The longest patterns, such as "(trip|tour)", have 11 characters, so the padding lines up the
    // colons without cutting a pattern.
    padded.resize(11, ' ');
    // Counted in bytes: three spaces, three bytes for the bullet and one space make 7, then 11 for
    // the padded pattern and 2 for the colon and space.
    EXPECT_EQ(lines[rx + i].substr(0, 7 + 11 + 2), "   \u2022 " + padded + ": ");
    // Something must follow the colon, but its wording is left open.
    EXPECT_GT(lines[rx + i].size(), 7u + 11 + 2);
  }
  for (const char* face : {"\"\U0001F441 Preview\"", "\"\u25B6 Apply All\"", "\".vkworks\""})
    EXPECT_NE(app::help_text().find(face), std::string::npos) << face;
}

TEST(AgreementText, TitleSectionsAndNotice) {
  const auto lines = lines_of(app::agreement_text());
  ASSERT_GE(lines.size(), 20u);
  EXPECT_EQ(lines[0], "END USER LICENSE AGREEMENT (EULA)");
  const std::array<const char*, 6> headings = {
      "1. ACCEPTANCE OF TERMS",    "2. LICENSE GRANT",      "3. DISCLAIMER OF WARRANTY",
      "4. LIMITATION OF LIABILITY", "5. USER RESPONSIBILITY", "6. REVERSE ENGINEERING"};
  // Each section takes three lines: an empty one, the heading and a paragraph. After six sections
  // i is 1 + 18 = 19, so the notice at index 20 closes a text of 21 lines.
  std::size_t i = 1;
  for (const char* h : headings) {
    SCOPED_TRACE(h);
    // A fatal check because the next lines index up to i + 2.
    ASSERT_LT(i + 2, lines.size());
    EXPECT_EQ(lines[i], "");
    EXPECT_EQ(lines[i + 1], h);
    EXPECT_FALSE(lines[i + 2].empty());  // one paragraph
    i += 3;
  }
  ASSERT_EQ(lines.size(), i + 2);
  EXPECT_EQ(lines[i], "");
  EXPECT_NE(lines[i + 1].find("2025"), std::string::npos);
  EXPECT_NE(lines[i + 1].find("All rights reserved"), std::string::npos);
}

TEST_F(HelpAboutTest, HelpWindowsAreIndependentReadOnlyAndNotModal) {
  // Calling it twice must open two windows, not raise the first again; the Close check at the end
  // relies on having both.
  const std::string a = open(app::show_help);
  const std::string b = open(app::show_help);
  ASSERT_NE(a, b);
  in().update();
  for (const std::string& w : {a, b}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(in().call({"wm", "title", w}).str(), "How to Use");
    const std::string g = in().call({"wm", "geometry", w}).str();
    // wm geometry also gives the position, which is not fixed for this window. Cutting at the
    // first plus sign leaves the size.
    EXPECT_EQ(g.substr(0, g.find('+')), "650x550");
    EXPECT_EQ(in().call({"wm", "resizable", w}).str(), "1 1");
    // Not transient, so a help window is independent of the main window instead of belonging to it
    // as the agreement does.
    EXPECT_TRUE(in().call({"wm", "transient", w}).empty());
    EXPECT_EQ(cget(in(), w, "-bg"), S(ui::C().bg));
  }
  EXPECT_TRUE(in().call({"grab", "current"}).empty());

  const std::string t = text_of(a);
  ASSERT_FALSE(t.empty());
  // A Tk text widget always adds a line break of its own at the end. end-1c leaves that one out
  // and keeps the one that is part of the help text.
  EXPECT_EQ(in().call({t, "get", "1.0", "end-1c"}).str(), tk::shown(app::help_text()).str());
  EXPECT_EQ(cget(in(), t, "-state"), "disabled");
  EXPECT_EQ(cget(in(), t, "-wrap"), "word");
  EXPECT_EQ(cget(in(), t, "-bg"), S(ui::C().entry_bg));
  EXPECT_EQ(cget(in(), t, "-font"), in().font("Segoe UI", 10));
  // The focus is forced so that the key press really reaches the text widget.
  in().call({"focus", "-force", t});
  in().call({"event", "generate", t, "<KeyPress>", "-keysym", "x"});
  // A disabled text widget ignores an insert without an error, whether it comes from a key or from
  // a command, so only comparing the content shows the result.
  in().call({t, "insert", "1.0", "typed"});
  EXPECT_EQ(in().call({t, "get", "1.0", "end-1c"}).str(), tk::shown(app::help_text()).str());

  // The scrollbar and the text follow each other.
  const auto bars = of_class(in(), a, "TScrollbar");
  ASSERT_EQ(bars.size(), 1u);
  // At a height of 200 the 39 lines no longer fit. If everything were visible, the text could not
  // scroll and the view would stay at 0.
  in().call({"wm", "geometry", a, "650x200"});
  in().update();
  in().call({t, "yview", "moveto", 1});
  in().update();
  EXPECT_GT(in().call({bars[0], "get"}).elements().at(0).to_double(), 0.0);
  // The option holds the beginning of a command, to which Tk adds the movement. eval joins the two
  // in the same way.
  const std::string cmd = cget(in(), bars[0], "-command");
  in().call({"eval", cmd, "moveto", 0});  // what dragging the scrollbar does
  EXPECT_DOUBLE_EQ(in().call({t, "yview"}).elements().at(0).to_double(), 0.0);

  in().call({with_text(in(), a, "Button", "Close"), "invoke"});
  EXPECT_FALSE(in().exists(a));
  // Closing one window must leave the other alone.
  EXPECT_TRUE(in().exists(b));
}

// A help window or agreement switched to a theme shows what one opened in it
// shows: its own background and its text included, which the walk leaves alone.
TEST_F(HelpAboutTest, OpenHelpWindowsFollowAThemeSwitch) {
  const struct {
    const char* what;
    void (*show)(app::BrisquelApp&);
  } windows[] = {{"help", app::show_help}, {"agreement", app::show_agreement}};
  for (const auto& k : windows) {
    for (const char* theme : {"Light", "Dracula"}) {
      SCOPED_TRACE(std::string(k.what) + " in " + theme);
      // The fresh window is opened and measured first, wholly in the target theme. The second is
      // opened in Dark and switched afterwards, so its colours can only match if the switch
      // reached all of them.
      switch_to(theme);
      const std::string fresh_window = open(k.show);
      const auto fresh = testing_support::colours_shown(in(), fresh_window, true);
      in().call({"destroy", fresh_window});

      switch_to("Dark");
      const std::string w = open(k.show);
      switch_to(theme);
      // Compared with an empty list and not by its size, so that a failure prints the differences
      // themselves.
      EXPECT_EQ(testing_support::colour_differences(fresh, testing_support::colours_shown(in(), w, true)),
              std::vector<std::string>{});
      // Checked against the colour table as well, since two windows that are wrong in the same way
      // would still match each other.
      EXPECT_EQ(cget(in(), text_of(w), "-bg"), S(ui::C().entry_bg));
      in().call({"destroy", w});
    }
  }
}

// The main window's top-left corner and size in each case; the expected
// corners are worked out by hand, rounding halves down.
struct Placement {
  const char* name;
  const char* main;
  int x, y;
};

TEST_F(HelpAboutTest, AgreementIsModalAndCentredWithoutClamping) {
  // The agreement is 600x520. The first case gives (1101-600)/2 = 250.5 and (701-520)/2 = 90.5, so
  // 290 and 120 after rounding down. The second gives 212.5 and 60.5 and ends at -688 and -640,
  // off the screen and left there.
  const Placement cases[] = {
      // Sizes the main window can have (it does not shrink below 1024x640).
      {"on screen", "1101x701+40+30", 40 + 250, 30 + 90},
      {"main window off the top-left corner", "1025x641+-900+-700", -900 + 212, -700 + 60},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    in().call({"wm", "geometry", ".", k.main});
    in().update();
    const std::string w = open(app::show_agreement);
    EXPECT_EQ(in().call({"wm", "title", w}).str(), "User Agreement - Brisquel");
    EXPECT_EQ(in().call({"wm", "geometry", w}).str(), "600x520" + position(k.x, k.y));
    EXPECT_EQ(in().call({"wm", "transient", w}).str(), ".");
    EXPECT_EQ(in().call({"wm", "resizable", w}).str(), "1 1");
    EXPECT_EQ(in().call({"grab", "current"}).str(), w);
    const std::string t = text_of(w);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(in().call({t, "get", "1.0", "end-1c"}).str(), tk::shown(app::agreement_text()).str());
    EXPECT_EQ(cget(in(), t, "-state"), "disabled");
    // Only the equality counts: the margin is the same on each side, whatever its size.
    EXPECT_EQ(cget(in(), t, "-padx"), cget(in(), t, "-pady"));

    const std::string ok = with_text(in(), w, "Button", "I Understand");
    ASSERT_FALSE(ok.empty());
    EXPECT_EQ(cget(in(), ok, "-bg"), S(ui::C().button_bg));
    in().call({ok, "invoke"});
    EXPECT_FALSE(in().exists(w));
    // Also needed for the next round, whose window must be able to take the grab itself.
    EXPECT_TRUE(in().call({"grab", "current"}).empty());
  }
}

TEST_F(HelpAboutTest, AboutBoxPerThemeAndLogo) {
  if (!LogoScratch::controllable()) GTEST_SKIP() << "a shipped logo is in the way";
  // Lives for the whole test, so the current folder is the scratch one in each round and is
  // restored before TearDown runs.
  LogoScratch scratch;
  struct Case {
    const char* theme;
    bool logo;
    const char* description_colour;
  };
  // Light expects the darker grey and the two dark themes share the lighter one. The logo is tried
  // in one theme only, so these are three samples and not each combination.
  const Case cases[] = {
      {"Dark", true, "#888888"},
      {"Light", false, "#444444"},
      {"Dracula", false, "#888888"},
  };
  in().call({"wm", "geometry", ".", "1101x701+40+30"});
  in().update();
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.theme) + (k.logo ? " with logo" : " without logo"));
    ASSERT_TRUE(ui::set_active_theme(k.theme));
    scratch.set(in(), k.logo);
    const ui::ColourTable& c = ui::C();
    const std::string w = open(app::show_about);
    EXPECT_EQ(in().call({"wm", "title", w}).str(), "About Brisquel");
    // 360x320 centred in 1101x701 gives 370.5 and 190.5, rounded down to 370 and 190, so the
    // corner is at 410, 220.
    EXPECT_EQ(in().call({"wm", "geometry", w}).str(), "360x320" + position(40 + 370, 30 + 190));
    EXPECT_EQ(in().call({"wm", "resizable", w}).str(), "0 0");
    EXPECT_EQ(in().call({"wm", "transient", w}).str(), ".");
    EXPECT_EQ(in().call({"grab", "current"}).str(), w);
    EXPECT_EQ(cget(in(), w, "-bg"), S(c.bg));

    const auto kids = in().call({"winfo", "children", w}).strings();
    ASSERT_FALSE(kids.empty());
    // The accent strip is expected as the very first child, so it must be created before the other
    // parts of the box.
    EXPECT_EQ(in().call({"winfo", "class", kids[0]}).str(), "Frame");
    EXPECT_EQ(cget(in(), kids[0], "-height"), "4");
    EXPECT_EQ(cget(in(), kids[0], "-bg"), S(c.accent));

    const auto canvases = of_class(in(), w, "Canvas");
    std::vector<std::string> images;
    for (const auto& l : of_class(in(), w, "Label"))
      if (const std::string img = cget(in(), l, "-image"); !img.empty()) images.push_back(img);
    // The two forms exclude each other: a logo in a label and no canvas, or a drawn symbol on a
    // canvas and no picture.
    if (k.logo) {
      EXPECT_TRUE(canvases.empty());
      ASSERT_EQ(images.size(), 1u);
      // Again scaled from the 16 by 16 file, here to 80.
      EXPECT_EQ(in().call({"image", "width", images[0]}).to_int(), 80);
      EXPECT_EQ(in().call({"image", "height", images[0]}).to_int(), 80);
    } else {
      EXPECT_TRUE(images.empty());
      ASSERT_EQ(canvases.size(), 1u);
      const std::string cv = canvases[0];
      EXPECT_EQ(cget(in(), cv, "-width"), "64");
      EXPECT_EQ(cget(in(), cv, "-height"), "64");
      EXPECT_EQ(cget(in(), cv, "-bg"), S(c.bg));
      EXPECT_EQ(cget(in(), cv, "-highlightthickness"), "0");
      const auto items = in().call({cv, "find", "all"}).strings();
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(in().call({cv, "itemcget", items[0], "-text"}).str(), "\u26A1");
      EXPECT_EQ(in().call({cv, "itemcget", items[0], "-fill"}).str(), "#ffffff");
      // The middle of the 64 by 64 canvas. Tk reports coordinates as decimals, hence the ".0".
      EXPECT_EQ(in().call({cv, "coords", items[0]}).str(), "32.0 32.0");
    }

    const std::string name = with_text(in(), w, "Label", "Brisquel");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(cget(in(), name, "-font"), in().font("Segoe UI", 14, "bold"));
    EXPECT_EQ(cget(in(), name, "-fg"), S(c.fg));
    const std::string version = with_text(in(), w, "Label", "Version 1.0.0");
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(cget(in(), version, "-fg"), ui::highlight_colour());
    // Ties the highlight colour to the theme's success colour in each of the three themes, so the
    // version line is checked against the table too.
    EXPECT_EQ(ui::highlight_colour(), S(c.success));
    const std::string about = with_text(in(), w, "Label", app::about_description());
    ASSERT_FALSE(about.empty());
    EXPECT_EQ(cget(in(), about, "-fg"), k.description_colour);
    EXPECT_EQ(cget(in(), about, "-justify"), "center");
    EXPECT_EQ(lines_of(app::about_description()).size(), 5u);

    // The choice of grey is made once: a theme switch while open keeps it.
    ASSERT_TRUE(ui::set_active_theme(S(k.theme) == "Light" ? "Dark" : "Light"));
    ui::update_theme_recursive(in(), w);
    EXPECT_EQ(cget(in(), about, "-fg"), k.description_colour);
    // The case's own theme is active again for the checks that follow.
    ASSERT_TRUE(ui::set_active_theme(k.theme));

    const std::string close = with_text(in(), w, "Button", "Close");
    ASSERT_FALSE(close.empty());
    EXPECT_EQ(cget(in(), close, "-bg"), S(c.entry_bg));
    EXPECT_EQ(cget(in(), close, "-fg"), S(c.fg));
    in().call({close, "invoke"});
    EXPECT_FALSE(in().exists(w));
    // Shows that Close released the input, and lets the next round start without a grab left over.
    EXPECT_TRUE(in().call({"grab", "current"}).empty());
  }
}

}  // namespace
