/*
 * Checks the built-in colour tables, the contrast helpers that pick readable text, and the loading
 * and saving of the chosen theme as JSON. The active theme and the settings path are process-wide
 * state reached through ui::ACTIVE_THEME, ui::C and ui::SETTINGS_FILE, so tests that change them
 * put them back. In the settings tests the path is decided first by init_theme_state from APPDATA,
 * then load_theme_settings reads the file and switches the table, while save_theme_setting
 * rewrites it. Expected outcomes are checked both in memory and as exact bytes on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>

#include "support/test_env.h"
#include "support/xvfb.h"
#include "ui/settings.h"
#include "ui/theme.h"

namespace {

using testing_support::read_all;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::TempDir;
// A using-declaration cannot rename, so a reference to the function gives list_dir the shorter
// name used below.
constexpr auto& entries = testing_support::list_dir;
using testing_support::write_all;
namespace fs = std::filesystem;

TEST(Themes, NamesKeysAndColours) {
  const auto& themes = ui::THEMES();
  EXPECT_EQ(themes[0].name, "Dark");
  EXPECT_EQ(themes[1].name, "Light");
  EXPECT_EQ(themes[2].name, "Dracula");
  EXPECT_EQ(themes[3].name, "Ocean Dark");

  const auto& keys = ui::ColourTable::keys();
  EXPECT_EQ(keys.front(), "bg");
  EXPECT_EQ(keys.back(), "history_bg");
  const std::regex colour("#[0-9a-fA-F]{6}");
  for (const ui::Theme& t : themes) {
    // The set drops duplicates, so a final size of 20 proves twenty distinct keys, each with a
    // colour in this theme.
    std::set<std::string_view> seen;
    for (std::string_view key : keys) {
      // The result is optional: an unknown key gives an empty value, and ASSERT stops the test
      // before the dereference below.
      const auto c = t.colours.get(key);
      ASSERT_TRUE(c) << t.name << " " << key;
      EXPECT_TRUE(std::regex_match(std::string(*c), colour)) << t.name << " " << key << " " << *c;
      seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 20u);
    // Key lookup is exact about case, and get_or returns its fallback only because the key is
    // unknown.
    EXPECT_FALSE(t.colours.get("Bg"));
    EXPECT_FALSE(t.colours.get(""));
    EXPECT_EQ(t.colours.get_or("nope", "#123456"), "#123456");
  }

  // Each key once, across the themes: the lookup by text must reach the right field.
  struct Spot {
    const char* theme;
    const char* key;
    const char* colour;
  } spots[] = {
      {"Dark", "bg", "#1e1e1e"},           {"Light", "fg", "#000000"},
      {"Dracula", "entry_bg", "#44475a"},  {"Ocean Dark", "entry_fg", "#e5e9f0"},
      {"Dark", "button_bg", "#0e639c"},    {"Dracula", "button_fg", "#282a36"},
      {"Light", "accent", "#005a9e"},      {"Ocean Dark", "success", "#a3be8c"},
      {"Light", "warning", "#d83b01"},     {"Dracula", "error", "#ff5555"},
      {"Ocean Dark", "border", "#3b4252"}, {"Dark", "select_bg", "#094771"},
      {"Light", "select_fg", "#000000"},   {"Ocean Dark", "tree_bg", "#151b29"},
      {"Light", "tree_fg", "#333333"},     {"Dracula", "header_bg", "#21222c"},
      {"Dark", "header_fg", "#cccccc"},    {"Dark", "filter_bg", "#12626E"},
      {"Ocean Dark", "builder_bg", "#1e2b40"}, {"Dark", "history_bg", "#0F2342"},
  };
  // Collects the keys visited, so that leaving one out of the table above, or listing one twice in
  // its place, fails the count of 20.
  std::set<std::string> keys_checked;
  for (const Spot& s : spots) {
    const ui::ColourTable* t = ui::find_theme(s.theme);
    ASSERT_NE(t, nullptr) << s.theme;
    EXPECT_EQ(t->get(s.key), s.colour) << s.theme << " " << s.key;
    keys_checked.insert(s.key);
  }
  EXPECT_EQ(keys_checked.size(), 20u);
  // Reads the field directly, tying the text key "history_bg" to the member of the same name.
  EXPECT_EQ(ui::find_theme("Dark")->history_bg, "#0F2342");
  EXPECT_EQ(ui::find_theme("dark"), nullptr);
}

TEST(Themes, ContrastAndReadableText) {
  // The ratio is (lighter luminance + 0.05) / (darker + 0.05), so black on white gives 1.05 / 0.05
  // = 21 and equal colours give 1. The second line also shows that three-digit and upper-case
  // forms are parsed to the same colour.
  EXPECT_DOUBLE_EQ(*ui::contrast_ratio("#000000", "#ffffff"), 21.0);
  EXPECT_DOUBLE_EQ(*ui::contrast_ratio("#fff", "#FFFFFF"), 1.0);
  EXPECT_NEAR(*ui::contrast_ratio("#777777", "#ffffff"), 4.48, 0.01);
  // Covers a missing "#", wrong lengths, and a right length with digits that are not hexadecimal;
  // each must give an empty result, not a number.
  for (const char* bad : {"", "white", "#12345", "#1234567", "#ggg", "fff"})
    EXPECT_FALSE(ui::contrast_ratio(bad, "#000")) << bad;

  struct Case {
    const char *bg, *preferred, *shown;
  };
  // The preferred colour wins when it contrasts enough with the fill; otherwise black or white is
  // chosen. If either colour cannot be parsed, as in the last two rows, the preferred text comes
  // back unchanged.
  const Case cases[] = {
      {"#0e639c", "#ffffff", "#ffffff"},  // stands apart enough: kept
      {"#50fa7b", "#f8f8f2", "#000000"},  // light on bright green: black
      {"#ff8c00", "#ffffff", "#000000"},
      {"#a80000", "#000000", "#ffffff"},  // dark on dark red: white
      {"#16825d", "#ffffff", "#ffffff"},
      {"not a colour", "#ffffff", "#ffffff"},
      {"#ffffff", "red", "red"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::readable_on(c.bg, c.preferred), c.shown) << c.bg << " " << c.preferred;
}

TEST(Themes, GreysForHintsAndGreyedOutText) {
  // grey_on: the nearest grey that reaches the ratio, toward black on light
  // fills and toward white on dark ones.
  for (const char* bg : {"#ffffff", "#f3f3f3", "#1e1e1e", "#44475a", "#0f141e"}) {
    for (const double ratio : {2.0, 4.5}) {
      const std::string g = ui::grey_on(bg, ratio);
      ASSERT_EQ(g.size(), 7u) << bg;
      // The three channel pairs of "#rrggbb" must be equal, which is what makes the result a grey.
      EXPECT_TRUE(g.substr(1, 2) == g.substr(3, 2) && g.substr(3, 2) == g.substr(5, 2)) << g;
      // Black and white end the scale, so the ratio bounds cannot be demanded there.
      if (g == "#000000" || g == "#ffffff") continue;  // as far as a grey goes
      EXPECT_GE(*ui::contrast_ratio(bg, g), ratio) << bg << " " << g;
      // The upper bound checks "nearest": for a ratio of 2.0 the grey must land in [2.0, 2.15), so
      // jumping straight to black or white would not pass as a close match.
      EXPECT_LT(*ui::contrast_ratio(bg, g), ratio + 0.15) << bg << " " << g;
    }
  }
  EXPECT_EQ(ui::grey_on("nope", 2.0), "nope");

  struct Case {
    const char *bg, *preferred;
    bool kept;
  };
  // Hints: kept where readable.
  for (const Case& c : {Case{"#f3f3f3", "#444", true}, Case{"#1e1e1e", "#444", false}, Case{"#282a36", "#444", false},
                        Case{"#f3f3f3", "#aaa", false}, Case{"#1e1e1e", "#aaa", true}}) {
    // The floor is 3.0. "#aaa" on "#f3f3f3" reaches only about 2.1 and is replaced, while "#444"
    // on the same fill passes and is kept.
    const std::string shown = ui::muted_on(c.bg, c.preferred);
    EXPECT_EQ(shown == c.preferred, c.kept) << c.bg << " " << c.preferred;
    EXPECT_GE(*ui::contrast_ratio(c.bg, shown), 3.0) << c.bg << " " << shown;
  }
  // Greyed-out text: kept where faint but visible; neither bold nor vanished.
  for (const Case& c : {Case{"#2d2d30", "#555", true}, Case{"#1d2433", "#555", true}, Case{"#ffffff", "#555", false},
                        Case{"#44475a", "#555", false}}) {
    // The accepted band is 1.5 up to, but not including, 3.0. "#555" fails on both sides: about
    // 7.5 on white is too bold, about 1.2 on "#44475a" is nearly invisible.
    const std::string shown = ui::disabled_on(c.bg, c.preferred);
    EXPECT_EQ(shown == c.preferred, c.kept) << c.bg << " " << c.preferred;
    EXPECT_GE(*ui::contrast_ratio(c.bg, shown), 1.5) << c.bg << " " << shown;
    EXPECT_LT(*ui::contrast_ratio(c.bg, shown), 3.0) << c.bg << " " << shown;
  }
}

TEST(Themes, SwitchingKeepsNameAndTableTogether) {
  for (size_t i = 0; i < ui::THEMES().size(); ++i) {
    const ui::Theme& t = ui::THEMES()[i];
    ASSERT_TRUE(ui::set_active_theme(t.name));
    EXPECT_EQ(ui::ACTIVE_THEME(), t.name);
    EXPECT_EQ(&ui::C(), &t.colours);  // the same table, not a copy
  }
  // The loop above ends with the last theme, index 3, active. A rejected name must leave both the
  // name and the table there, and matching is exact about case and spaces.
  for (const char* bad : {"light", "Ocean dark", "OceanDark", "", "Dark "}) {
    EXPECT_FALSE(ui::set_active_theme(bad)) << bad;
    EXPECT_EQ(ui::ACTIVE_THEME(), "Ocean Dark");
    EXPECT_EQ(&ui::C(), &ui::THEMES()[3].colours);
  }
  // The active theme outlives this test, so it is set back for whichever test runs next.
  ui::set_active_theme("Dark");
}

// A working folder and an application-data folder of their own for each test.
class ThemeSettings : public testing::Test {
 protected:
  // The path is worked out in the body, after the members are built, so init_theme_state already
  // sees this test's APPDATA and working folder.
  ThemeSettings() : cwd_(work.path()), appdata_env_("APPDATA", appdata.path().c_str()) {
    ui::init_theme_state();
  }
  // Runs before the members are destroyed, and resets the globals that the temporary folders do
  // not cover.
  ~ThemeSettings() override {
    ui::set_active_theme("Dark");
    ui::SETTINGS_FILE() = "settings.json";
  }
  std::string folder() const { return appdata / "Brisquel"; }
  std::string settings() const { return appdata / "Brisquel/settings.json"; }

  // Compares addresses, so an equal copy of the table would fail. A misspelt name fails too, since
  // find_theme returns null for it.
  void expect_active(const std::string& name) {
    EXPECT_EQ(ui::ACTIVE_THEME(), name);
    EXPECT_EQ(&ui::C(), ui::find_theme(name));
  }

  // Both folders must stay declared above the guards: members are built in declaration order and
  // the guards take their paths, and destruction in reverse ends the guards while the folders
  // still exist.
  TempDir work;
  TempDir appdata;

 private:
  ScopedCwd cwd_;
  ScopedEnv appdata_env_;
};

TEST_F(ThemeSettings, StartsDarkWithTheSettingsFileInTheAppDataFolder) {
  EXPECT_EQ(ui::SETTINGS_FILE(), settings());
  expect_active("Dark");
  ui::load_theme_settings();  // no file anywhere: nothing happens, nothing is written
  expect_active("Dark");
  EXPECT_TRUE(entries(folder()).empty());
  EXPECT_TRUE(entries(work.path()).empty());
}

TEST_F(ThemeSettings, OnlyAnObjectNamingABuiltInThemeExactlyChangesIt) {
  struct Case {
    std::string content;
    const char* expected;
  } cases[] = {
      {R"({"theme":"Light"})", "Light"},
      {R"({"theme": "Ocean Dark"})", "Ocean Dark"},
      {R"({"window":{"w":3},"theme":"Dracula","recent":["a","b"]})", "Dracula"},
      {"\xEF\xBB\xBF{\"theme\":\"Light\"}", "Light"},  // a byte-order mark is tolerated
      {R"({"theme":"light"})", "Dark"},
      {R"({"theme":"Light "})", "Dark"},
      {R"({"theme":"Solarized"})", "Dark"},
      {R"({"theme":5})", "Dark"},
      {R"({"theme":null})", "Dark"},
      {R"({"Theme":"Light"})", "Dark"},
      {"", "Dark"},
      {"[]", "Dark"},
      {R"(["theme","Light"])", "Dark"},
      {"42", "Dark"},
      {R"("Light")", "Dark"},
      {R"({"theme":"Light")", "Dark"},
      {"{\"note\":\"\xFF\",\"theme\":\"Light\"}", "Dark"},  // not UTF-8: the whole file is ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // Starting from Dark makes an expected "Dark" mean "left unchanged", and stops a theme loaded
    // by an earlier row from leaking into this one.
    ui::set_active_theme("Dark");
    write_all(settings(), c.content);
    ui::load_theme_settings();
    expect_active(c.expected);
    EXPECT_EQ(read_all(settings()), c.content);  // loading never rewrites or sets aside
    EXPECT_EQ(entries(folder()), std::set<std::string>{"settings.json"});
  }
}

TEST_F(ThemeSettings, EveryThemeLoadsAsTheSharedTable) {
  for (const ui::Theme& t : ui::THEMES()) {
    ui::set_active_theme("Dark");
    // The name is pasted in without JSON escaping, which works because the built-in names hold no
    // quotes or backslashes.
    write_all(settings(), R"({"theme":")" + std::string(t.name) + R"("})");
    ui::load_theme_settings();
    EXPECT_EQ(ui::ACTIVE_THEME(), t.name);
    EXPECT_EQ(&ui::C(), &t.colours);
  }
}

TEST_F(ThemeSettings, WorkingFolderSettingsAreCarriedOverOnce) {
  // The extra member "x" shows that the file is carried over byte for byte, not rebuilt from the
  // theme alone.
  const std::string old = R"({"theme":"Dracula","x":1})";
  write_all(work / "settings.json", old);
  ui::load_theme_settings();
  expect_active("Dracula");
  EXPECT_EQ(read_all(settings()), old);
  EXPECT_EQ(read_all(work / "settings.json"), old);  // left where it was
  EXPECT_EQ(entries(folder()), std::set<std::string>{"settings.json"});

  // From now on the application-data copy is the one read.
  write_all(work / "settings.json", R"({"theme":"Light"})");
  // Without this reset Dracula would still be active from the first load, and the check below
  // would pass even if nothing were read.
  ui::set_active_theme("Dark");
  ui::load_theme_settings();
  expect_active("Dracula");
  EXPECT_EQ(read_all(settings()), old);
}

TEST_F(ThemeSettings, AppDataFileWinsOverTheWorkingFolder) {
  write_all(settings(), R"({"theme":"Light"})");
  write_all(work / "settings.json", R"({"theme":"Dracula"})");
  ui::load_theme_settings();
  expect_active("Light");
  EXPECT_EQ(read_all(settings()), R"({"theme":"Light"})");
}

TEST_F(ThemeSettings, WithoutAnAppDataFolderTheWorkingFolderFileIsUsedDirectly) {
  // A regular file stands where APPDATA should be a folder, so no subfolder can be made under it
  // and the path falls back to the relative "settings.json".
  write_all(appdata / "blocker", "x");
  ScopedEnv blocked("APPDATA", (appdata / "blocker").c_str());
  // The path is fixed at initialisation, so changing APPDATA has no effect on it until this second
  // call.
  ui::init_theme_state();
  EXPECT_EQ(ui::SETTINGS_FILE(), "settings.json");
  write_all(work / "settings.json", R"({"theme":"Ocean Dark"})");
  ui::load_theme_settings();
  expect_active("Ocean Dark");

  ui::save_theme_setting("Light");
  EXPECT_EQ(read_all(work / "settings.json"), R"({"theme":"Light"})");
}

// A present "theme" is replaced where it stands and a missing one is appended last. Output is
// compact, so spacing from the old text is lost, while non-ASCII text is written as it is, not
// escaped.
TEST_F(ThemeSettings, SavingKeepsOtherMembersInTheirOrder) {
  struct Case {
    std::string before;
    const char* theme;
    std::string after;
  } cases[] = {
      {R"({"b":1,"theme":"Dark","a":[1,2],"name":"é 名"})", "Light",
       R"({"b":1,"theme":"Light","a":[1,2],"name":"é 名"})"},
      {R"({ "z" : true,
            "y" : {"k": null} })",
       "Dracula", R"({"z":true,"y":{"k":null},"theme":"Dracula"})"},
      {"{}", "Ocean Dark", R"({"theme":"Ocean Dark"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    write_all(settings(), c.before);
    ui::save_theme_setting(c.theme);
    EXPECT_EQ(read_all(settings()), c.after);
    EXPECT_EQ(entries(folder()), std::set<std::string>{"settings.json"});
  }

  // With no file to merge into, saving creates an object holding just the theme, which the load
  // below must accept.
  fs::remove(settings());
  ui::save_theme_setting("Light");
  EXPECT_EQ(read_all(settings()), R"({"theme":"Light"})");
  ui::load_theme_settings();
  expect_active("Light");
}

TEST_F(ThemeSettings, SavingOverADamagedFileSetsItAsideFirst) {
  const std::string damaged[] = {"{oops", "[1,2]", R"("Light")", "", "{\"a\":\"\xFF\"}"};
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes);
    // Each round needs an empty folder, or copies set aside by earlier rounds would upset the
    // count of two below.
    fs::remove_all(folder());
    fs::create_directory(folder());
    write_all(settings(), bytes);
    ui::save_theme_setting("Light");
    EXPECT_EQ(read_all(settings()), R"({"theme":"Light"})");
    const auto names = entries(folder());
    ASSERT_EQ(names.size(), 2u);
    // Set order puts "settings.json" first because it is a prefix of the other name, so the second
    // entry is the copy set aside. The size assertion above keeps this dereference valid.
    const std::string aside = *std::next(names.begin());
    EXPECT_TRUE(std::regex_match(aside, std::regex(R"(settings\.json\.corrupt-\d{8}_\d{6})"))) << aside;
    EXPECT_EQ(read_all(folder() + "/" + aside), bytes);
  }
}

TEST_F(ThemeSettings, SavingFailureNamesTheFile) {
  // The parent folders do not exist and saving does not create them, so the write must fail.
  ui::SETTINGS_FILE() = appdata / "no/such/folder/settings.json";
  // Caught by hand because the message is inspected: it has to contain the full path that could
  // not be written.
  try {
    ui::save_theme_setting("Light");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(ui::SETTINGS_FILE()), std::string::npos) << e.what();
  }
}

}  // namespace
