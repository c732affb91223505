/*
 * Checks the JSON reader and writer against fixed tables of bytes and literals, against the JSON
 * library's own output, and against each other. Strings are treated as bytes that need not be
 * UTF-8: a stray byte is written as a lone low surrogate escape and must come back as the same
 * byte. Later tests cover number limits, refusals with their positions, and the piecewise writer,
 * whose text must equal dump_json of the same value.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using nlohmann::ordered_json;
using platform::dump_json;
using platform::json_quote;
using platform::parse_json;

// Byte strings as they may stand in a path, and the literal they are written as.
TEST(JsonCodec, EveryByteStringIsWrittenAsciiAndReadBackTheSame) {
  const struct {
    std::string bytes;
    std::string literal;
  } cases[] = {
      {"", R"("")"},
      {"plain/name.txt", R"("plain/name.txt")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t\x01\x1f\x7f", R"("\b\f\n\r\t\u0001\u001f\u007f")"},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"caf\xC3\xA9 \xE5\x90\x8D", R"("caf\u00e9 \u540d")"},
      {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
      // Bytes that are not UTF-8, each on its own.
      {"\xFF", R"("\udcff")"},
      {"a\x80z", R"("a\udc80z")"},
      {"\xE6\x97", R"("\udce6\udc97")"},                      // cut short
      {"\xE6\x97" "A\xC3\xA9", R"("\udce6\udc97A\u00e9")"},   // cut short, then valid text
      {"\xC0\xAF", R"("\udcc0\udcaf")"},                      // overlong "/"
      {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},            // a surrogate in UTF-8 form
      {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // beyond U+10FFFF
      {"Latin-1 \xE9t\xE9", R"("Latin-1 \udce9t\udce9")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(json_quote(c.bytes), c.literal);
    // The same bytes serve as a value and as a member name, since both have to survive the round
    // trip. A case with the text "path" would make the two members collide.
    const ordered_json doc = {{"path", c.bytes}, {c.bytes, 1}};
    const std::string text = dump_json(doc);
    // Where char is signed, a byte such as 0xC3 is negative and would pass the comparison without
    // the cast.
    for (const char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
    const ordered_json back = parse_json(text);
    EXPECT_EQ(back["path"].get<std::string>(), c.bytes);
    EXPECT_TRUE(back.contains(c.bytes)) << "a member name keeps its bytes too";
    EXPECT_EQ(parse_json(c.literal).get<std::string>(), c.bytes);
  }
}

// Where the texts are UTF-8, the writer writes what the JSON library writes.
TEST(JsonCodec, LayoutIsTheLibrarysForValidText) {
  const ordered_json doc = ordered_json::parse(R"({
    "changes": [{"type": "Add", "text": "caf\u00e9", "start": -3, "big": 18446744073709551615}],
    "empty_list": [], "empty_object": {}, "nested": [[1, [2.5, 1e20, 0.1]], {"a": null, "b": true}],
    "zero": 0, "neg": -7.25
  })");
  EXPECT_EQ(dump_json(doc), doc.dump(2, ' ', true));
  EXPECT_EQ(dump_json(doc, 4), doc.dump(4, ' ', true));
  EXPECT_EQ(dump_json(doc, -1), doc.dump(-1, ' ', true));
  EXPECT_EQ(dump_json(ordered_json::array()), "[]");
  EXPECT_EQ(dump_json(ordered_json(std::nan(""))), "null");
  EXPECT_EQ(dump_json(ordered_json::parse(R"({"k": [1]})")), "{\n  \"k\": [\n    1\n  ]\n}");
}

TEST(JsonCodec, EscapesOfHalfASurrogatePair) {
  const struct {
    const char* literal;
    std::string bytes;
  } cases[] = {
      {R"("\udcff")", "\xFF"},
      {R"("\uDC80")", "\x80"},                                     // upper-case hex
      {R"("\udc41")", "\xEF\xBF\xBD"},                             // not a byte we write: U+FFFD
      {R"("\udfff")", "\xEF\xBF\xBD"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},                           // a lone high half
      {R"("\ud83d\udcff")", "\xF0\x9F\x93\xBF"},                   // a pair is one character
      {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},                   // a high half without its partner
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json(c.literal).get<std::string>(), c.bytes) << c.literal;
}

TEST(JsonCodec, IntegersStayIntegersAndHugeOnesAreHeldAtTheLimit) {
  constexpr auto kU64 = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kI64 = std::numeric_limits<std::int64_t>::min();
  // is_unsigned picks which of u and i is compared; the other stays 0 and is not looked at.
  // 18446744073709551616 is one above the unsigned maximum and reads as that maximum, and
  // -9223372036854775809 is one below the signed minimum and reads as that minimum.
  const struct {
    const char* text;
    bool is_unsigned;
    std::uint64_t u;
    std::int64_t i;
  } ints[] = {
      {"0", true, 0, 0},
      {"42", true, 42, 0},
      {"-42", false, 0, -42},
      {"18446744073709551615", true, kU64, 0},
      {"18446744073709551616", true, kU64, 0},
      {"99999999999999999999", true, kU64, 0},
      {"123456789012345678901234567890", true, kU64, 0},
      {"-9223372036854775808", false, 0, kI64},
      {"-9223372036854775809", false, 0, kI64},
      {"-99999999999999999999", false, 0, kI64},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    const ordered_json v = parse_json(c.text);
    // Checked before the values, because get would quietly convert a float to an integer and let a
    // rounded number through.
    ASSERT_TRUE(v.is_number_integer());
    EXPECT_EQ(v.is_number_unsigned(), c.is_unsigned);
    if (c.is_unsigned)
      EXPECT_EQ(v.get<std::uint64_t>(), c.u);
    else
      EXPECT_EQ(v.get<std::int64_t>(), c.i);
  }
  // With a fraction or an exponent it is a float, as written.
  EXPECT_EQ(parse_json("2.5").get<double>(), 2.5);
  EXPECT_TRUE(parse_json("3.0").is_number_float());
  EXPECT_EQ(parse_json("1e20").get<double>(), 1e20);
  EXPECT_EQ(parse_json("-1E-2").get<double>(), -0.01);
  EXPECT_TRUE(std::isinf(parse_json("1e400").get<double>()));
  EXPECT_EQ(parse_json("-1e400").get<double>(), -HUGE_VAL);
  EXPECT_EQ(parse_json("1e-400").get<double>(), 0.0);
  EXPECT_EQ(parse_json("0.000001e-400").get<double>(), 0.0);
}

TEST(JsonCodec, WhatOtherWritersPutInIsRead) {
  EXPECT_EQ(parse_json("\xEF\xBB\xBF {\"a\": 1}\r\n"), ordered_json({{"a", 1}}));
  // These spellings are outside the JSON standard; lower-case nan is among the refused texts
  // below.
  const ordered_json v = parse_json(R"([NaN, Infinity, -Infinity])");
  EXPECT_TRUE(std::isnan(v[0].get<double>()));
  EXPECT_EQ(v[1].get<double>(), HUGE_VAL);
  EXPECT_EQ(v[2].get<double>(), -HUGE_VAL);
  // The last of two equal member names counts; the members keep their order.
  EXPECT_EQ(dump_json(parse_json(R"({"b": 1, "a": 2, "b": 3})"), -1), R"({"b":3,"a":2})");
  EXPECT_EQ(parse_json(R"("a\/b")").get<std::string>(), "a/b");
  EXPECT_EQ(parse_json("\"caf\xC3\xA9\"").get<std::string>(), "caf\xC3\xA9");  // raw UTF-8
}

TEST(JsonCodec, TextsThatAreNotJsonAreRefusedSayingWhere) {
  // says is a fragment that the message must contain, so the rest of the wording can change
  // freely. Lines and columns count from 1: in the three-line case the x follows two spaces on the
  // third line, hence column 3.
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {"", "line 1, column 1"},
      {"  ", "ends where a value"},
      {"{\"a\": 1,}", "member name"},
      {"{\"a\" 1}", "':'"},
      {"[1 2]", "','"},
      {"[1,\n  2,\n  x]", "line 3, column 3"},
      {"{\"a\": 1} x", "after the document"},
      {"\"open", "not closed"},
      {"\"tab\there\"", "control character"},
      {"\"bad \\x escape\"", "unknown escape"},
      {"\"\\u12\"", "four hex digits"},
      {"\"raw \xFF byte\"", "not UTF-8"},
      {"01", "start with 0"},
      {"-", "digit"},
      {"1.", "digit after '.'"},
      {"1e+", "exponent"},
      {"tru", "expected a value"},
      {"nan", "expected a value"},
      {std::string(600, '[') + std::string(600, ']'), "nested more than 512"},
  };
  for (const auto& c : cases) {
    try {
      parse_json(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const platform::JsonError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.text << " -> " << e.what();
    }
  }
  // Deep, but within the bound.
  const std::string deep = std::string(500, '[') + std::string(500, ']');
  EXPECT_EQ(dump_json(parse_json(deep), -1), deep);
}

// Written piece by piece, a document comes out as dump_json writes the whole
// value, at every indent, empty containers and nesting included.
TEST(JsonCodec, TheWriterGivesTheTextOfTheWholeValue) {
  const ordered_json parts = parse_json(R"([{"a": [], "b": {}, "c": [1, [2, {"d": null}]], "e": "x\u00e9\ud83d\ude00"},
                                            [], {}, "top", 1.5, true, -7])");
  for (int indent : {2, 0, 4, -1}) {
    SCOPED_TRACE(indent);
    std::string out = "prefix:";
    // The writer appends to out, so the prefix has to survive, and out is complete after
    // end_object with no closing call.
    platform::JsonWriter w(out, indent);
    w.begin_object();
    w.key("list");
    w.begin_array();
    // Each part sits two levels deep, inside the object and its array, so its inner lines have to
    // be indented from there and not from the margin.
    for (const ordered_json& part : parts) w.value(part);
    w.end_array();
    w.key("none");
    w.begin_array();
    w.end_array();
    w.key("text");
    w.value("caf\xe9");
    w.end_object();
    ordered_json whole = ordered_json::object();
    whole["list"] = parts;
    whole["none"] = ordered_json::array();
    whole["text"] = "caf\xe9";
    EXPECT_EQ(out, "prefix:" + dump_json(whole, indent));
  }
}

TEST(JsonCodec, ParsingADocumentCanHandBackTheReason) {
  std::string error;
  EXPECT_EQ(platform::parse_json_document("[1]", error), parse_json("[1]"));
  EXPECT_TRUE(error.empty());
  // The text has two characters, so the missing ']' is reported at column 3, just past its end. On
  // failure the result tests false and nothing is thrown.
  EXPECT_FALSE(platform::parse_json_document("[1", error));
  EXPECT_EQ(error.rfind("Not a JSON document: invalid JSON at line 1, column 3", 0), 0u) << error;
}

}  // namespace
