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

namespace {

// A path given room keeps every byte, and a later path a few bytes longer
// goes into the same block, as a rename's new path does.
TEST(Text, AssignWithRoomKeepsTheTextAndTakesALongerOneInPlace) {
  for (const size_t n : {size_t{0}, size_t{5}, size_t{15}, size_t{16}, size_t{22}, size_t{40}, size_t{47},
                         size_t{48}, size_t{200}}) {
    SCOPED_TRACE(n);
    const std::string text(n, 'a');
    std::string to = "old";
    platform::assign_with_room(to, text);
    EXPECT_EQ(to, text);
    ASSERT_GE(to.capacity(), n);
    // Up to the room it got: in place.
    const char* block = to.data();
    const std::string longer(to.capacity(), 'b');
    platform::assign_with_room(to, longer);
    EXPECT_EQ(to, longer);
    EXPECT_EQ(to.data(), block);
    // Beyond it: a new block, the text whole.
    const std::string longest(to.capacity() + 1, 'c');
    platform::assign_with_room(to, longest);
    EXPECT_EQ(to, longest);
    // Shorter again: in place.
    block = to.data();
    platform::assign_with_room(to, text);
    EXPECT_EQ(to, text);
    EXPECT_EQ(to.data(), block);
  }
}

// The room comes from the block the allocator hands out anyway: a path that
// is not a multiple of the block size gets some.
TEST(Text, AssignWithRoomGivesAPathTheRestOfItsBlock) {
  std::string to;
  platform::assign_with_room(to, std::string(41, 'p'));
  EXPECT_GT(to.capacity(), 41u);
}

}  // namespace
