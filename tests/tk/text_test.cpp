/*
 * Checks how UTF-8 text is made drawable for Tk, which bytes count as drawable, and how font
 * family names are mapped. The table test feeds raw bytes to display_text and hands the result to
 * is_displayable, so both functions are held to one idea of drawable text.
 */
#include <gtest/gtest.h>

#include "tk/text.h"

namespace {

TEST(DisplayText, KeepsBmpTextAndReplacesWhatTkCannotDraw) {
  // Literals such as "\x81" "b" are split because a hex escape swallows the hex digits after it,
  // and b is one. The NUL case passes its length, 3, as a plain literal would end at the NUL.
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii", "report.txt", "report.txt"},
      {"accents and CJK", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
      {"tcl specials untouched", "/tmp/a [b] {c} $d\\e \"q\".txt", "/tmp/a [b] {c} $d\\e \"q\".txt"},
      {"emoji", "x\xF0\x9F\x98\x80y", "x\xE2\x98\xBAy"},                      // U+1F600 -> U+263A
      {"eye on a button", "\xF0\x9F\x91\x81 Preview", "\xE2\x97\x89 Preview"},  // U+1F441 -> U+25C9
      {"open folder", "\xF0\x9F\x93\x82", "\xE2\x9D\x90"},                   // U+1F4C2 -> U+2750
      {"math bold A", "\xF0\x9D\x90\x80", "A"},                                // U+1D400
      {"math bold digit 7", "\xF0\x9D\x9F\x95", "7"},                          // U+1D7D5
      {"unknown astral", "\xF0\x90\x8D\x88", "\xE2\x96\xA1"},                 // U+10348 -> white square
      {"tag characters vanish", "a\xF3\xA0\x80\x81" "b", "ab"},                // U+E0001
      {"invalid byte", "a\xFF" "b", "a\\xFFb"},
      {"truncated sequence", "a\xE6\x97", "a\\xE6\\x97"},
      {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"surrogate encoded", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"embedded NUL", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tk::display_text(c.in), c.out) << c.name;
    EXPECT_TRUE(tk::is_displayable(tk::display_text(c.in))) << c.name;
  }
}

TEST(DisplayText, IsDisplayableOnlyForCleanBmpText) {
  EXPECT_TRUE(tk::is_displayable("plain \xC3\xA9"));
  EXPECT_FALSE(tk::is_displayable("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(tk::is_displayable("\xFF"));
}

TEST(FontFamilies, MapWindowsFamiliesToInstalledOnes) {
  EXPECT_EQ(tk::map_font_family("Segoe UI"), "DejaVu Sans");
  EXPECT_EQ(tk::map_font_family("Consolas"), "DejaVu Sans Mono");
  // A family without a mapping comes back unchanged.
  EXPECT_EQ(tk::map_font_family("Courier"), "Courier");
}

}  // namespace
