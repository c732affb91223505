// The rule list: the chain of rules with the stem/extension split between them, the rule-list document on disk, and the model that holds the
// rules of the panel (RuleList) with its change notices.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "changes/rule_list.h"
#include "platform/fs.h"
#include "support/xvfb.h"
#include "tk/guard.h"

namespace {

using changes::ChangeRule;
using nlohmann::ordered_json;
using testing_support::TempDir;

// Builds a rule from its JSON record, the same form a document holds. Malformed text throws from
// the parser.
ChangeRule make(const char* json) { return changes::rule_from_dict(ordered_json::parse(json)); }

// The name is joined and split again after each rule, so a rule can move the border between stem
// and extension for the next one. The given stem and extension are used as they come for the first
// rule: "archive.tar" with ".gz" is not split anew before it.
TEST(RuleList, EachRuleSeesThePreviousResultSplitAgain) {
  // "photo" becomes "photo.old", which splits into "photo" and ".old"; the uppercase rule then
  // touches only the stem, giving "PHOTO.old".
  const ChangeRule add_old = make(R"({"type":"Add","mode":"position","position":"end","text":".old"})");
  const ChangeRule upper = make(R"({"type":"Uppercase","mode":"full_text"})");
  const ChangeRule to_md = make(R"({"type":"Change Extension","mode":"extension","ext":"md"})");
  const ChangeRule add_final = make(R"({"type":"Add","mode":"position","position":"end","text":"_final"})");
  // After this rule the name is "photo.jpg/raw". Its last dot stands before a slash, so all of it
  // is stem and all of it is uppercased.
  const ChangeRule ext_raw = make(R"({"type":"Change Extension","ext":"jpg/raw"})");
  const ChangeRule drop_tar = make(R"({"type":"Remove","mode":"text","text":".tar"})");
  // Shows the new split in the stem's length: once ".tar" is gone the stem is "archive", and
  // taking its last character leaves "archiv".
  const ChangeRule remove_last = make(R"({"type":"Remove","mode":"slice","start":-1,"end":99})");
  // Inserting before the last character gives "phot.o", so the "o" is now an extension and escapes
  // the uppercase rule.
  const ChangeRule dot_before_last = make(R"({"type":"Add","mode":"slice","start":-1,"text":"."})");
  const struct {
    const char* what;
    std::vector<ChangeRule> rules;
    const char* stem;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"no rules", {}, "photo", ".jpg", "photo.jpg"},
      {"no rules, odd name kept", {}, ".pro\xff", ".x", ".pro\xff.x"},
      {"added text after a dot becomes the extension", {add_old, upper}, "photo", "", "PHOTO.old"},
      {"new extension, then add to the stem", {to_md, add_final}, "report", ".txt", "report_final.md"},
      {"a dot before a slash is no extension", {ext_raw, upper}, "photo", ".jpg", "PHOTO.JPG/RAW"},
      {"the next rule sees the shorter stem", {drop_tar, remove_last}, "archive.tar", ".gz", "archiv.gz"},
      {"an added dot starts an extension", {dot_before_last, upper}, "photo", "", "PHOT.o"},
      {"tar.gz", {upper}, "archive.tar", ".gz", "ARCHIVE.TAR.gz"},
      {"trailing dot", {upper, add_final}, "notes", ".", "NOTES_final."},
      {"dot file", {upper}, ".profile", "", ".PROFILE"},
  };
  for (const auto& c : cases) EXPECT_EQ(changes::apply_all(c.rules, c.stem, c.ext), c.expected) << c.what;
}

// Every type once, with texts outside ASCII and outside the BMP.
std::vector<ChangeRule> sample_rules() {
  return {
      make(R"({"type":"Add","mode":"slice","start":-2,"text":"\u00e9t\u00e9 \ud83d\ude00"})"),
      make(R"({"type":"Add","mode":"position","position":"To middle","text":"\u65e5\u672c"})"),
      make(R"({"type":"Remove","mode":"text","text":"\"q\"\\"})"),
      make(R"({"type":"Replace","mode":"text","old":"a","new":"\u00df"})"),
      make(R"({"type":"Lowercase","mode":"full_text"})"),
      make(R"({"type":"Change Extension","mode":"extension","ext":"\u00f1"})"),
      make(R"({"type":"Add Metadata","mode":"position","metadata":"Location","position":"start"})"),
  };
}

const char* const kSampleDocument = R"({
  "changes": [
    {
      "type": "Add",
      "mode": "slice",
      "start": -2,
      "text": "\u00e9t\u00e9 \ud83d\ude00"
    },
    {
      "type": "Add",
      "mode": "position",
      "position": "To middle",
      "text": "\u65e5\u672c"
    },
    {
      "type": "Remove",
      "mode": "text",
      "text": "\"q\"\\"
    },
    {
      "type": "Replace",
      "mode": "text",
      "old": "a",
      "new": "\u00df"
    },
    {
      "type": "Lowercase",
      "mode": "full_text"
    },
    {
      "type": "Change Extension",
      "mode": "extension",
      "ext": "\u00f1"
    },
    {
      "type": "Add Metadata",
      "mode": "position",
      "metadata": "Location",
      "position": "start"
    }
  ]
})";

TEST(RuleList, DocumentIsAsciiIndentedAndRoundTripsByteForByte) {
  const auto rules = sample_rules();
  // Makes sure the rules hold real UTF-8 before the dump, so that the escapes in the document come
  // from the writer.
  EXPECT_EQ(rules[0].text, "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
  const std::string doc = changes::dump_document(rules);
  EXPECT_EQ(doc, kSampleDocument);
  // Both directions are compared: rules to text and back, then text to rules and back. One alone
  // would miss a member lost equally by writer and reader.
  EXPECT_EQ(changes::parse_document(doc), rules);
  EXPECT_EQ(changes::dump_document(changes::parse_document(kSampleDocument)), kSampleDocument);

  EXPECT_EQ(changes::dump_document({}), "{\n  \"changes\": []\n}");
}

TEST(RuleList, SavedDocumentLoadsBackAndReplacesTheFileWhole) {
  TempDir dir;
  const std::string path = dir / "rules.change.json";
  // The file exists first, with other content and its own permissions, because saving over it must
  // replace the former and keep the latter.
  platform::write_file_atomic(path, "old content");
  ::chmod(path.c_str(), 0640);
  changes::save_document(path, sample_rules());
  EXPECT_EQ(platform::read_file(path), kSampleDocument);
  EXPECT_EQ(changes::load_document(path), sample_rules());
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A rule text that is not UTF-8 (a name's bytes) is kept byte for byte.
  auto rules = sample_rules();
  rules[3].new_text = "caf\xe9 \xff";
  changes::save_document(path, rules);
  EXPECT_NE(platform::read_file(path).find(R"("new": "caf\udce9 \udcff")"), std::string::npos);
  EXPECT_EQ(changes::load_document(path), rules);

  // A file that cannot be read is a system error, while bad content is a RuleError; callers can
  // tell them apart.
  EXPECT_THROW(changes::load_document(dir / "missing.change.json"), std::system_error);
}

TEST(RuleList, ReadingIgnoresOtherKeysAndToleratesAMissingList) {
  EXPECT_TRUE(changes::parse_document(R"({"version": 3})").empty());
  // The text starts with a UTF-8 byte order mark, which the parser has to skip. The rule has no
  // mode, and reads as "slice".
  const auto rules = changes::parse_document(
      "\xef\xbb\xbf" R"({"note": [1, 2], "changes": [{"type": "Lowercase", "extra": {}}], "more": null})");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].type, "Lowercase");
  EXPECT_EQ(rules[0].mode, "slice");
  // Written by another program: members of other JSON types load as the rule
  // record reads them, and a huge index is just an index beyond the name.
  const auto other = changes::parse_document(R"({"changes": [
      {"type": "Add", "mode": "position", "position": null, "text": 5},
      {"type": "Remove", "mode": "slice", "start": 0, "end": 99999999999999999999}]})");
  ASSERT_EQ(other.size(), 2u);
  // The number 5 reads as the text "5" and the null position as the start, giving "5abc.txt". The
  // second rule then removes the whole stem, because its end is cut to the stem's length.
  EXPECT_EQ(changes::apply_all(other, "abc", ".txt"), ".txt");
  EXPECT_EQ(changes::apply_all({other[0]}, "abc", ".txt"), "5abc.txt");
  // Texts in a document may be written raw as UTF-8 too.
  EXPECT_EQ(changes::parse_document(R"({"changes":[{"type":"Add","text":"é"}]})")[0].text, "é");
}

TEST(RuleList, InvalidDocumentsAreRefusedWhole) {
  // A missing "changes" key is accepted elsewhere, but one that is null or an object is refused
  // here. Rules are counted from 1 in the message, and a rule without a text as its type is an
  // error even when the ones before it are good.
  const struct {
    const char* doc;
    const char* says;  // part of the message
  } cases[] = {
      {"", "JSON"},
      {"{\"changes\": [", "JSON"},
      {"{\"changes\": [{\"type\": \"Add\", \"text\": \"\xff\"}]}", "JSON"},
      {"[]", "object"},
      {R"([{"type": "Add"}])", "object"},
      {R"({"changes": {"type": "Add"}})", "array"},
      {R"({"changes": null})", "array"},
      {R"({"changes": [{"type": "Add"}, 5]})", "rule 2 of 2"},
      {R"({"changes": [{"type": "Add"}, {"type": "Remove"}, {"mode": "slice"}]})", "rule 3 of 3"},
      {R"({"changes": [{"type": "Replace"}, {"type": null, "mode": "text"}]})", "rule 2 of 2"},
  };
  for (const auto& c : cases) {
    try {
      changes::parse_document(c.doc);
      // Reached only if nothing was thrown. An exception of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << "accepted: " << c.doc;
    } catch (const changes::RuleError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }

  TempDir dir;
  const std::string path = dir / "bad.change.json";
  platform::write_file_atomic(path, R"({"changes": [{"type": "Add"}, 5]})");
  try {
    changes::load_document(path);
    ADD_FAILURE() << "accepted";
  } catch (const changes::RuleError& e) {
    // rfind with position 0 asks whether the message starts with the path. Only load_document
    // knows the file, so the prefix has to be added there.
    EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
  }
}

// The model: every change is made, then announced once with what it was.
TEST(RuleListModel, ChangesAreMadeThenAnnouncedOnce) {
  using Kind = changes::RuleList::Change::Kind;
  changes::RuleList list;
  tk::Lifetime life;
  // What the listener saw. The texts are copied during the notice, which proves that the list
  // already held the change by then. "to" is 0 except for a move.
  struct Heard {
    Kind kind;
    size_t index, to;
    std::vector<std::string> texts;  // the rules as the listener saw them
    bool operator==(const Heard&) const = default;
  };
  std::vector<Heard> heard;
  list.changed.connect(life.guard(), [&](const changes::RuleList::Change& c) {
    std::vector<std::string> texts;
    for (const ChangeRule& r : list.rules()) texts.push_back(r.text);
    heard.push_back({c.kind, c.index, c.to, texts});
  });
  auto rule = [](const char* text) {
    ChangeRule r;
    r.text = text;
    return r;
  };
  using V = std::vector<std::string>;

  list.assign({rule("a"), rule("b")});
  list.insert(2, rule("c"));
  list.insert(0, rule("z"));
  // The target is the index after the rule has been taken out: z, a, b, c becomes a, b, c, z.
  list.move(0, 3);   // z to the end
  list.move(2, 0);   // c to the front
  list.remove(1);    // a
  list.set(0, rule("C"));
  list.set(0, rule("C"));  // the same values: nothing to announce
  const std::vector<Heard> want = {
      {Kind::reset, 0, 0, V{"a", "b"}},        {Kind::inserted, 2, 0, V{"a", "b", "c"}},
      {Kind::inserted, 0, 0, V{"z", "a", "b", "c"}}, {Kind::moved, 0, 3, V{"a", "b", "c", "z"}},
      {Kind::moved, 2, 0, V{"c", "a", "b", "z"}}, {Kind::removed, 1, 0, V{"c", "b", "z"}},
      {Kind::edited, 0, 0, V{"C", "b", "z"}},
  };
  EXPECT_EQ(heard, want);

  // An editor's keystrokes are held at once and announced once, when asked.
  heard.clear();
  // write() stores the rule without a notice, so two keystrokes lead to one "edited" notice once
  // announce_edit() is called.
  list.write(1, rule("b1"));
  list.write(1, rule("b12"));
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(list.at(1).text, "b12");
  // A rule with only a text adds it at the start: "x" becomes "Cx", then "b12Cx", then "zb12Cx".
  EXPECT_EQ(list.apply_all("x", ".y"), "zb12Cx.y");  // each adds at the start, in order
  list.announce_edit(1);
  EXPECT_EQ(heard, (std::vector<Heard>{{Kind::edited, 1, 0, V{"C", "b12", "z"}}}));

  // Indexes out of range change nothing and announce nothing.
  heard.clear();
  // The limits differ: with three rules, 3 is still a valid place to insert, but not to remove,
  // set or move to.
  EXPECT_THROW(list.insert(4, rule("x")), std::out_of_range);
  EXPECT_THROW(list.remove(3), std::out_of_range);
  EXPECT_THROW(list.move(0, 3), std::out_of_range);
  EXPECT_THROW(list.set(3, rule("x")), std::out_of_range);
  // Unlike the calls above, this one ignores a bad index without throwing.
  list.announce_edit(3);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(list.size(), 3u);
}

// The record goes in whole or not at all; to_dict is the rules' record.
TEST(RuleListModel, RecordsInAndOut) {
  changes::RuleList list;
  tk::Lifetime life;
  int notices = 0;
  list.changed.connect(life.guard(), [&](const changes::RuleList::Change&) { ++notices; });
  const ordered_json doc = ordered_json::parse(
      R"({"changes": [{"type": "Add", "mode": "position", "position": "end", "text": "_x"},
                      {"type": "Lowercase", "mode": "full_text"}]})");
  list.from_dict(doc);
  // Two rules came in, but the load is a single change with a single notice.
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(list.to_dict(), changes::list_to_dict(changes::list_from_dict(doc)));
  // The first rule gives "Photo_x", the second lowercases that stem, and the extension keeps its
  // capitals.
  EXPECT_EQ(list.apply_all("Photo", ".JPG"), "photo_x.JPG");

  // The first rule is valid and the second has no type. The list must therefore check the whole
  // record before it touches its own rules, or the good one would slip in.
  const ordered_json bad = ordered_json::parse(R"({"changes": [{"type": "Add"}, {"mode": "slice"}]})");
  EXPECT_THROW(list.from_dict(bad), changes::RuleError);
  // Still the count from the successful load: a refused record announces nothing.
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
