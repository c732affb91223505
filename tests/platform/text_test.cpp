// The text helpers of platform/text.h that the rules, the filters and the
// items share: characters of texts that need not be UTF-8 and the
// stem/extension split of a name. (parse_int: the rules' safe_int table.)

#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Text, CharactersAreWellFormedSequencesOrSingleStrayBytes) {
  const struct {
    std::string text;
    std::vector<std::size_t> offsets;  // of every character, then the length
  } cases[] = {
      {"", {0}},
      {"abc", {0, 1, 2, 3}},
      {"\xc3\xb1" "a", {0, 2, 3}},         // "ña"
      {"a\xf0\x9f\x98\x80", {0, 1, 5}},   // a four-byte sequence
      {"\xff\xfe", {0, 1, 2}},             // stray bytes, one each
      {"\xe2\x82", {0, 1, 2}},             // a sequence cut short
      {"\xc0\xaf", {0, 1, 2}},             // an overlong form
      {"\xed\xa0\x80", {0, 1, 2, 3}},      // a surrogate
      {std::string("a\0b", 3), {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::char_count(c.text), c.offsets.size() - 1) << c.text;
    const platform::CharOffsets offs(c.text);
    ASSERT_EQ(offs.size(), c.offsets.size() - 1) << c.text;
    for (std::size_t k = 0; k < c.offsets.size(); ++k) EXPECT_EQ(offs.offset(k), c.offsets[k]) << c.text << " #" << k;
  }
}

TEST(Text, SplitNameAtTheLastDotOfTheLastComponent) {
  const struct {
    const char* full;
    const char* stem;
    const char* ext;
  } cases[] = {
      {"photo.tar.gz", "photo.tar", ".gz"},
      {"archive.tar.gz", "archive.tar", ".gz"},
      {"notes.", "notes", "."},
      {".profile", ".profile", ""},
      {"..x", "..x", ""},
      {"...", "...", ""},
      {"a..b", "a.", ".b"},
      {"docs.old/readme", "docs.old/readme", ""},
      {"docs.old\\readme", "docs", ".old\\readme"},  // a backslash is part of the name
      {"dir/.hidden", "dir/.hidden", ""},
      {"dir\\.a.b", "dir\\.a", ".b"},
      {"x.y/z.w", "x.y/z", ".w"},
      {"", "", ""},
      {"plain", "plain", ""},
      {"ñandú.tar.gz", "ñandú.tar", ".gz"},
  };
  for (const auto& c : cases) {
    const auto parts = platform::split_name(c.full);
    EXPECT_EQ(parts.stem, c.stem) << c.full;
    EXPECT_EQ(parts.ext, c.ext) << c.full;
  }
}

}  // namespace
