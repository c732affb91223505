// The stored record of one rule: the exact keys per type and mode, older forms
// and their upgrades, slice bounds as typed text, and records that are refused.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "changes/change_rule.h"
#include "platform/json.h"

namespace {

using changes::ChangeRule;
using nlohmann::ordered_json;

// ordered_json keeps members in insertion order, where plain nlohmann::json would sort them by
// name. The vector returned here therefore carries the order of writing, and comparing it with an
// expected list checks that order as well as the names.
std::vector<std::string> keys_of(const ordered_json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

TEST(ChangeRule, ModesPerType) {
  using V = std::vector<std::string>;
  // The order of this list matters, not just its contents: a stored mode that the type does not
  // offer is replaced by the first entry, as the upgrade cases below show. Moving "slice" from the
  // front would change how such records are read.
  EXPECT_EQ(changes::modes_for_type("Add"), (V{"slice", "position"}));
  EXPECT_EQ(changes::modes_for_type("Add Metadata"), (V{"slice", "position"}));
  EXPECT_EQ(changes::modes_for_type("Remove"), (V{"slice", "text"}));
  EXPECT_EQ(changes::modes_for_type("Replace"), (V{"slice", "text", "full_text"}));
  EXPECT_EQ(changes::modes_for_type("Change Extension"), (V{"extension"}));
  EXPECT_EQ(changes::modes_for_type("Uppercase"), (V{"slice", "text", "full_text"}));
  // An unknown type is offered the same three modes as Replace, so a stored mode such as "text"
  // survives reading even though applying the rule changes nothing.
  EXPECT_EQ(changes::modes_for_type("Anything"), (V{"slice", "text", "full_text"}));
}

TEST(ChangeRule, RecordHoldsExactlyTheKeysOfItsTypeAndMode) {
  // Every field filled, so that a key written for the wrong type would show.
  ChangeRule full;
  full.start = 2;
  full.end = -1;
  full.position = "end";
  full.text = "t";
  full.old_text = "o";
  full.new_text = "n";
  full.ext = "e";
  full.metadata = "File Size";
  using K = std::vector<std::string>;
  // The lists are in writing order, and the order differs between similar types: Add puts
  // "position" before "text", while Add Metadata puts "metadata" before "position". Slice forms
  // that only insert carry "start" without "end", since one index is enough for them.
  const struct {
    const char* type;
    const char* mode;
    K keys;
  } cases[] = {
      {"Add", "slice", {"type", "mode", "start", "text"}},
      {"Add", "position", {"type", "mode", "position", "text"}},
      {"Add Metadata", "slice", {"type", "mode", "start", "metadata"}},
      {"Add Metadata", "position", {"type", "mode", "metadata", "position"}},
      {"Remove", "slice", {"type", "mode", "start", "end"}},
      {"Remove", "text", {"type", "mode", "text"}},
      {"Replace", "slice", {"type", "mode", "start", "end", "text"}},
      {"Replace", "text", {"type", "mode", "old", "new"}},
      {"Replace", "full_text", {"type", "mode", "text"}},
      {"Lowercase", "slice", {"type", "mode", "start", "end"}},
      {"Uppercase", "text", {"type", "mode", "text"}},
      {"Lowercase", "full_text", {"type", "mode"}},
      {"Change Extension", "extension", {"type", "mode", "ext"}},
      {"Other", "slice", {"type", "mode", "start", "end"}},
      {"Other", "text", {"type", "mode"}},
  };
  for (const auto& c : cases) {
    ChangeRule r = full;
    r.type = c.type;
    r.mode = c.mode;
    const ordered_json j = changes::to_dict(r);
    EXPECT_EQ(keys_of(j), c.keys) << c.type << " / " << c.mode;
    // What is written reads back to a rule that writes the same record.
    EXPECT_EQ(changes::to_dict(changes::rule_from_dict(j)), j) << c.type << " / " << c.mode;
  }
  // Values, not just keys.
  ChangeRule r = full;
  // The mode is not set here, so the "slice" in the expected dump also pins the default mode of a
  // new ChangeRule.
  r.type = "Replace";
  EXPECT_EQ(changes::to_dict(r).dump(),
            R"({"type":"Replace","mode":"slice","start":2,"end":-1,"text":"t"})");
  r.mode = "text";
  EXPECT_EQ(changes::to_dict(r).dump(), R"({"type":"Replace","mode":"text","old":"o","new":"n"})");
  r.type = "Add Metadata";
  r.mode = "position";
  EXPECT_EQ(changes::to_dict(r).dump(),
            R"({"type":"Add Metadata","mode":"position","metadata":"File Size","position":"end"})");
}

// A record as a document gives it to the reader.
ChangeRule read(const char* json) { return changes::rule_from_dict(platform::parse_json(json)); }

TEST(ChangeRule, OlderRecordsAreUpgraded) {
  // Each record is checked through the mode it ends up with and the name it produces. The middle
  // of "photo" is index 5 / 2 = 2, so X lands after "ph". An empty position counts as missing and
  // gives the end, while an explicit "start" is kept. For Replace by slice, "new" is used only
  // when "text" is absent: an empty "text" wins and simply deletes the first two letters.
  const struct {
    const char* record;
    const char* mode;
    const char* applied_to_photo_jpg;
  } cases[] = {
      // Add by text or full_text became Add by position at the end or the middle.
      {R"({"type":"Add","mode":"text","text":"X"})", "position", "photoX.jpg"},
      {R"({"type":"Add","mode":"full_text","text":"X"})", "position", "phXoto.jpg"},
      {R"({"type":"Add","mode":"text","position":"start","text":"X"})", "position", "Xphoto.jpg"},
      {R"({"type":"Add","mode":"text","position":"","text":"X"})", "position", "photoX.jpg"},
      // Remove full_text became a slice over the whole stem, whatever was stored.
      {R"({"type":"Remove","mode":"full_text","start":2,"end":3})", "slice", ".jpg"},
      {R"({"type":"Change Extension","mode":"slice","ext":"png"})", "extension", "photo.png"},
      {R"({"type":"Change Extension","ext":".gif"})", "extension", "photo.gif"},
      // A mode the type does not offer becomes its first mode.
      {R"({"type":"Replace","mode":"position","start":0,"end":1,"text":"Y"})", "slice", "Yhoto.jpg"},
      {R"({"type":"Remove","mode":"full","start":1,"end":2})", "slice", "poto.jpg"},
      // Replace slice stored its text as "new".
      {R"({"type":"Replace","mode":"slice","start":0,"end":2,"new":"Y"})", "slice", "Yoto.jpg"},
      {R"({"type":"Replace","mode":"slice","start":0,"end":2,"text":"","new":"Y"})", "slice", "oto.jpg"},
      // Missing mode is "slice"; missing bounds are 0.
      {R"({"type":"Uppercase","end":2})", "slice", "PHoto.jpg"},
      {R"({"type":"Add","text":"X"})", "slice", "Xphoto.jpg"},
      {R"({"type":"Add Metadata","mode":"position","position":"end"})", "position", "photoCreation_date.jpg"},
      {R"({"type":"Custom","mode":"text"})", "text", "photo.jpg"},
  };
  for (const auto& c : cases) {
    const ChangeRule r = read(c.record);
    // The name alone would not prove the upgrade: Add by slice at 0 and Add by position "start"
    // both give Xphoto.jpg.
    EXPECT_EQ(r.mode, c.mode) << c.record;
    EXPECT_EQ(changes::apply(r, "photo", ".jpg"), c.applied_to_photo_jpg) << c.record;
  }
  // The field is checked directly because the applied name cannot tell "center" from an
  // unrecognised position, which also lands in the middle.
  EXPECT_EQ(read(R"({"type":"Add","mode":"full_text"})").position, "center");
  EXPECT_EQ(read(R"({"type":"Add Metadata"})").metadata, "Creation Date");
  const ChangeRule removed = read(R"({"type":"Remove","mode":"full_text","start":2,"end":3})");
  // The stored 2 and 3 are overwritten, so the upgraded record no longer depends on the old mode
  // and reads back as an ordinary slice.
  EXPECT_EQ(changes::to_dict(removed).dump(), R"({"type":"Remove","mode":"slice","start":0,"end":99999})");
}

// Bounds are shown in a spinbox and read back from its text.
TEST(ChangeRule, SliceBoundsOfAnyStoredForm) {
  // Each value is raw JSON, so an escaped quote makes it a string and a bare 3 a number.
  // Whole-valued floats such as 3.0 still give 0, because only integers count.
  // 18446744073709551615 fits an unsigned 64-bit integer but not long long, so it is held at the
  // maximum.
  const struct {
    const char* value;
    long long expected;
  } cases[] = {
      {"3", 3},           {"-2", -2},         {"\"5\"", 5},  {"\" -4 \"", -4},       {"\"x\"", 0},
      {"2.5", 0},         {"3.0", 0},         {"true", 0},   {"null", 0},            {"\"\"", 0},
      {"18446744073709551615", std::numeric_limits<long long>::max()},
      // Beyond 64 bits an integer is still an integer, held at the limit.
      {"99999999999999999999", std::numeric_limits<long long>::max()},
      {"-99999999999999999999", std::numeric_limits<long long>::min()},
      {"1e30", 0},         {"[1]", 0},         {"{}", 0},
  };
  for (const auto& c : cases) {
    // The same value goes into both members, so start and end must follow the same reading rules.
    const std::string rec = std::string(R"({"type":"Remove","mode":"slice","start":)") + c.value + R"(,"end":)" +
                            c.value + "}";
    const ChangeRule r = read(rec.c_str());
    EXPECT_EQ(r.start, c.expected) << c.value;
    EXPECT_EQ(r.end, c.expected) << c.value;
  }
}

// Index 99999999999999999999 lies beyond every stem, as 99999 does.
TEST(ChangeRule, HugeIndexesActLikeAnyIndexBeyondTheStem) {
  // The bounds arrive here already held at the long long limits, so applying a rule has to cope
  // with those extremes. A start at the minimum acts as the beginning of the stem: removing up to
  // 1 from "abc" leaves "bc". A huge start for Add puts the text after the last letter.
  const struct {
    const char* record;
    const char* result;  // for abc.txt
  } cases[] = {
      {R"({"type":"Remove","mode":"slice","start":0,"end":99999999999999999999})", ".txt"},
      {R"({"type":"Remove","mode":"slice","start":0,"end":"99999999999999999999"})", ".txt"},
      {R"({"type":"Remove","mode":"slice","start":0,"end":18446744073709551615})", ".txt"},
      {R"({"type":"Remove","mode":"slice","start":-99999999999999999999,"end":1})", "bc.txt"},
      {R"({"type":"Add","mode":"slice","start":123456789012345678901234567890,"text":"X"})", "abcX.txt"},
      {R"({"type":"Uppercase","mode":"slice","start":1,"end":99999999999999999999})", "aBC.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(changes::apply(read(c.record), "abc", ".txt"), c.result) << c.record;
}

TEST(ChangeRule, RecordsWithoutATypeAreRefused) {
  // The first two are not objects at all; the rest lack a usable type. Null, arrays and objects
  // are refused, but a number is not: the next test reads 3 as the type "3".
  const char* bad[] = {
      R"([])",
      R"("Add")",
      R"({})",
      R"({"mode":"slice","text":"X"})",
      R"({"type":null})",
      R"({"type":["Add"]})",
      R"({"type":{}})",
  };
  for (const char* text : bad) EXPECT_THROW(read(text), changes::RuleError) << text;
  // The loop above already requires this record to throw, so this block looks only at the message,
  // which must name the offending member in quotes.
  try {
    read(R"({"type":["Add"]})");
  } catch (const changes::RuleError& e) {
    EXPECT_NE(std::string(e.what()).find("\"type\""), std::string::npos) << e.what();
  }
}

// Documents written by other programs: a member of another JSON type is
// carried as the text an editor would show, or counts as missing.
TEST(ChangeRule, MembersOfAnotherTypeAreCarriedOrDefaulted) {
  // Scalars become text, while null, arrays and objects count as missing. A missing position means
  // the start in "position" mode but the end when an old "text" mode is upgraded; there 0 counts
  // as missing too. Replacing an empty "old" inserts the new text before each letter and once
  // after the last, which makes six insertions for the five letters of "photo".
  const struct {
    const char* record;
    const char* type;
    const char* mode;
    const char* applied_to_photo_jpg;
  } cases[] = {
      {R"({"type":3})", "3", "slice", "photo.jpg"},  // a type we do not know changes nothing
      {R"({"type":"Add","mode":null,"text":"X"})", "Add", "slice", "Xphoto.jpg"},
      {R"({"type":"Add","mode":7,"text":"X"})", "Add", "slice", "Xphoto.jpg"},
      {R"({"type":"Add","text":5})", "Add", "slice", "5photo.jpg"},
      {R"({"type":"Add","text":2.5})", "Add", "slice", "2.5photo.jpg"},
      {R"({"type":"Add","text":null})", "Add", "slice", "photo.jpg"},
      {R"({"type":"Add","mode":"position","position":null,"text":"X"})", "Add", "position", "Xphoto.jpg"},
      {R"({"type":"Add","mode":"position","position":1,"text":"X"})", "Add", "position", "phXoto.jpg"},
      {R"({"type":"Add","mode":"text","position":0,"text":"X"})", "Add", "position", "photoX.jpg"},
      {R"({"type":"Add","mode":"text","position":[],"text":"X"})", "Add", "position", "photoX.jpg"},
      {R"({"type":"Remove","mode":"slice","start":[1],"end":{"a":2}})", "Remove", "slice", "photo.jpg"},
      {R"({"type":"Remove","mode":"text","text":["ph"]})", "Remove", "text", "photo.jpg"},
      {R"({"type":"Replace","mode":"text","old":{},"new":true})", "Replace", "text",
       "truep" "trueh" "trueo" "truet" "trueo" "true.jpg"},
      {R"({"type":"Replace","mode":"slice","start":0,"end":2,"text":null,"new":"N"})", "Replace", "slice",
       "Noto.jpg"},
      {R"({"type":"Change Extension","ext":12})", "Change Extension", "extension", "photo.12"},
      {R"({"type":"Add Metadata","mode":"position","position":"end","metadata":["File Size"]})", "Add Metadata",
       "position", "photoCreation_date.jpg"},
  };
  for (const auto& c : cases) {
    // Adds the record to the message of any failure in this pass, so the checks below need not
    // print it.
    SCOPED_TRACE(c.record);
    ChangeRule r;
    // The rule is declared outside the macro because the checks below use it. A throw ends the
    // whole test here, since there would be no rule to examine.
    ASSERT_NO_THROW(r = read(c.record));
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(changes::apply(r, "photo", ".jpg"), c.applied_to_photo_jpg);
  }
}

TEST(ChangeRule, SafeIntReadsTypedIntegersOnly) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  // The fallback is 7 rather than 0, so that "-0" is seen to be parsed. Outer whitespace is
  // trimmed and one sign allowed, but a gap after the sign, a hex prefix, an exponent or an
  // underscore rejects the whole text. Too many digits is not a rejection: the value is held at
  // the limit of its sign.
  const struct {
    const char* text;
    long long expected;
  } cases[] = {
      {"", 7},    {"-", 7},      {"+", 7},      {"   ", 7},   {"abc", 7},   {"1.5", 7},   {"1e3", 7},
      {"0x10", 7}, {"- 5", 7},   {"1_000", 7},  {"5-", 7},    {"12", 12},   {" 7 ", 7},   {"\t-3\n", -3},
      {"+4", 4},  {"007", 7},    {"-0", 0},     {"99999999999999999999", kMax},
      {"-99999999999999999999", kMin},          {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(changes::safe_int(c.text, 7), c.expected) << '"' << c.text << '"';
  // Without a second argument the fallback is 0, the same value that unreadable slice bounds get.
  EXPECT_EQ(changes::safe_int("x"), 0);
  EXPECT_EQ(changes::safe_int("-42"), -42);
}

}  // namespace
