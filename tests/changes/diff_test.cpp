#include "changes/diff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using changes::Opcode;

std::string show(const std::vector<Opcode>& ops) {
  std::ostringstream s;
  for (const Opcode& o : ops) s << changes::tag_name(o.tag) << "(" << o.i1 << "," << o.i2 << "," << o.j1 << "," << o.j2 << ") ";
  return s.str();
}

// Every pair of the fixture file gives exactly the opcodes of the reference
// matcher (make_diff_fixtures.py): ties, joins of adjacent blocks and the
// treatment of common characters in long texts all show up in the indices.
TEST(Diff, MatchesReferenceOpcodes) {
  std::ifstream in(DIFF_FIXTURES);
  ASSERT_TRUE(in) << DIFF_FIXTURES;
  const nlohmann::json cases = nlohmann::json::parse(in);
  ASSERT_GT(cases.size(), 300u);
  for (size_t n = 0; n < cases.size(); ++n) {
    const auto& c = cases[n];
    const std::string a = c["a"], b = c["b"];
    std::vector<Opcode> expected;
    for (const auto& op : c["opcodes"]) {
      const std::string tag = op[0];
      const Opcode::Tag t = tag == "equal" ? Opcode::equal : tag == "replace" ? Opcode::replace
                            : tag == "delete" ? Opcode::del : Opcode::insert;
      expected.push_back({t, op[1].get<size_t>(), op[2].get<size_t>(), op[3].get<size_t>(), op[4].get<size_t>()});
    }
    const auto got = changes::diff_opcodes_utf8(a, b, c["autojunk"].get<bool>());
    EXPECT_EQ(got, expected) << "case " << n << ": \"" << a << "\" -> \"" << b << "\"\n got:      " << show(got)
                             << "\n expected: " << show(expected);
  }
}

TEST(Diff, MarksOfARename) {
  // The runs the preview colours: "File_name" -> "File_file" marks "fil", keeps "e".
  EXPECT_EQ(changes::diff_opcodes(U"File_name", U"File_file"),
            (std::vector<Opcode>{{Opcode::equal, 0, 5, 0, 5}, {Opcode::replace, 5, 8, 5, 8}, {Opcode::equal, 8, 9, 8, 9}}));
  EXPECT_EQ(changes::diff_opcodes(U"", U"ab"), (std::vector<Opcode>{{Opcode::insert, 0, 0, 0, 2}}));
  EXPECT_EQ(changes::diff_opcodes(U"ab", U""), (std::vector<Opcode>{{Opcode::del, 0, 2, 0, 0}}));
  EXPECT_TRUE(changes::diff_opcodes(U"", U"").empty());
}

TEST(Diff, Utf8IndicesCountCodePoints) {
  // "é" is two bytes and "😀" four, but one position each.
  EXPECT_EQ(changes::diff_opcodes_utf8("é😀a", "é😀b"),
            (std::vector<Opcode>{{Opcode::equal, 0, 2, 0, 2}, {Opcode::replace, 2, 3, 2, 3}}));
}

TEST(Diff, Utf8Decoding) {
  const struct {
    std::string in;
    std::u32string out;
  } cases[] = {
      {"a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", U"a\u00e9\u65e5\U0001F600"},
      {"\xFFz", U"\uFFFDz"},                   // not a lead byte
      {"\xC3z", U"\uFFFDz"},                   // cut short by an ASCII byte
      {"z\xE6\x97", U"z\uFFFD\uFFFD"},         // cut short by the end
      {"\xC0\xAF", U"\uFFFD\uFFFD"},           // overlong "/"
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(changes::utf8_to_u32(c.in), c.out) << c.in;
    // The offsets cut the bytes at the same places: one per code point, then the end.
    const auto at = changes::utf8_offsets(c.in);
    ASSERT_EQ(at.size(), c.out.size() + 1) << c.in;
    EXPECT_EQ(at.front(), 0u);
    EXPECT_EQ(at.back(), c.in.size());
    for (size_t i = 0; i < c.out.size(); ++i)
      EXPECT_EQ(changes::utf8_to_u32(c.in.substr(at[i], at[i + 1] - at[i])), c.out.substr(i, 1)) << c.in << " @" << i;
  }
  const std::string text = "Ä_日本_\U0001F4F7.jpg";
  EXPECT_EQ(changes::u32_to_utf8(changes::utf8_to_u32(text)), text);
}

}  // namespace
