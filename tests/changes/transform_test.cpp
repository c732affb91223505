// One rule applied to one stem and extension: every type and mode, indices that
// count from the end or lie outside the stem, texts outside ASCII and names that
// are not UTF-8 at all.

#include <gtest/gtest.h>

#include <string>

#include "changes/change_rule.h"

namespace {

using changes::ChangeRule;

// Members not set here keep the defaults of ChangeRule, so a case depends on them wherever a
// helper leaves them alone.
ChangeRule rule(std::string type, std::string mode) {
  ChangeRule r;
  r.type = std::move(type);
  r.mode = std::move(mode);
  return r;
}
// start and end are character positions, with end not included; negative ones count from the end.
// "Add" uses only the start.
ChangeRule slice(std::string type, long long start, long long end, std::string text = {}) {
  ChangeRule r = rule(std::move(type), "slice");
  r.start = start;
  r.end = end;
  r.text = std::move(text);
  return r;
}
// The mode decides what the text is: in "text" mode it is searched for, in "full_text" mode of
// "Replace" it becomes the new stem.
ChangeRule with_text(std::string type, std::string mode, std::string text) {
  ChangeRule r = rule(std::move(type), std::move(mode));
  r.text = std::move(text);
  return r;
}
ChangeRule add_at(std::string position, std::string text) {
  ChangeRule r = with_text("Add", "position", std::move(text));
  r.position = std::move(position);
  return r;
}
// This pair has members of its own; the text member plays no part in replacing one text by
// another.
ChangeRule replace_text(std::string old_text, std::string new_text) {
  ChangeRule r = rule("Replace", "text");
  r.old_text = std::move(old_text);
  r.new_text = std::move(new_text);
  return r;
}
ChangeRule new_ext(std::string ext) {
  ChangeRule r = rule("Change Extension", "extension");
  r.ext = std::move(ext);
  return r;
}

// expected is the full name, stem and extension together, so a rule that wrongly changes the
// extension is noticed too.
struct Case {
  const char* what;
  ChangeRule rule;
  std::string stem, ext, expected;
};

// A failed case does not stop the run, and its message carries the description and the name it was
// applied to.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(changes::apply(c.rule, c.stem, c.ext), c.expected) << c.what << " on \"" << c.stem << c.ext << "\"";
}

// A negative start has the length added and is then held within the stem: in "photo" -1 gives 4,
// so "phot" + "X" + "o", while -99 gives -94 and ends up at 0. The middle is half the length
// rounded down: 2 for five characters, 1 for three. Lengths are in characters, so four Japanese
// ones are split after the second, not inside one.
TEST(Transform, AddBySliceStartAndByPosition) {
  run({
      {"start 2", slice("Add", 2, 0, "X"), "photo", ".jpg", "phXoto.jpg"},
      {"start -1 counts from the end", slice("Add", -1, 0, "X"), "photo", ".jpg", "photXo.jpg"},
      {"start past the end is the end", slice("Add", 99, 0, "X"), "photo", ".jpg", "photoX.jpg"},
      {"start far before 0 is 0", slice("Add", -99, 0, "X"), "photo", ".jpg", "Xphoto.jpg"},
      {"end is not used", slice("Add", 1, 0, "X"), "ab", "", "aXb"},
      {"into an empty stem", slice("Add", 3, 0, "X"), "", ".txt", "X.txt"},
      {"start", add_at("start", "X"), "photo", ".jpg", "Xphoto.jpg"},
      {"end", add_at("end", "X"), "photo", ".jpg", "photoX.jpg"},
      {"middle of 5", add_at("To middle", "X"), "photo", "", "phXoto"},
      {"middle of 2", add_at("To middle", "X"), "ab", "", "aXb"},
      {"middle of nothing", add_at("To middle", "X"), "", "", "X"},
      {"older center", add_at("center", "X"), "abcd", "", "abXcd"},
      {"any other position is the middle", add_at("somewhere", "X"), "abc", "", "aXbc"},
      {"middle counts characters", add_at("To middle", "X"), "日本語だ", ".txt", "日本X語だ.txt"},
      {"slice counts characters", slice("Add", -1, 0, "X"), "日本語", "", "日本X語"},
  });
}

// Matches are taken from left to right without overlap: in "aaa" the first two letters become "b"
// and the last stays, giving "ba". The search goes on after the inserted text, otherwise "a" to
// "aa" would never end. An empty old text matches before each character and at the end, four times
// in "abc"; an empty text to remove changes nothing.
TEST(Transform, RemoveAndReplace) {
  run({
      {"remove 1..3", slice("Remove", 1, 3), "abcdef", "", "adef"},
      {"remove -2..99", slice("Remove", -2, 99), "abcdef", "", "abcd"},
      {"remove 0..0", slice("Remove", 0, 0), "abcdef", ".x", "abcdef.x"},
      {"remove everything", slice("Remove", 0, 99999), "photo", ".jpg", ".jpg"},
      {"remove a character, not a byte", slice("Remove", 1, 2), "héllo", "", "hllo"},
      {"remove text", with_text("Remove", "text", "an"), "banana", "", "ba"},
      {"remove text is case-sensitive", with_text("Remove", "text", "A"), "banana", "", "banana"},
      {"remove empty text", with_text("Remove", "text", ""), "banana", "", "banana"},
      {"replace slice", slice("Replace", 0, 3, "X"), "abcdef", "", "Xdef"},
      {"replace slice by nothing", slice("Replace", -1, 6, ""), "abcdef", "", "abcde"},
      {"replace text", replace_text("a", "b"), "banana", "", "bbnbnb"},
      {"replace text without overlap", replace_text("aa", "b"), "aaa", "", "ba"},
      {"inserted text is not searched again", replace_text("a", "aa"), "aa", ".a", "aaaa.a"},
      {"empty old text goes between all", replace_text("", "X"), "abc", "", "XaXbXcX"},
      {"empty old text between characters", replace_text("", "-"), "日本", "", "-日-本-"},
      {"empty old text on empty stem", replace_text("", "X"), "", ".txt", "X.txt"},
      {"replace full_text", with_text("Replace", "full_text", "new"), "photo", ".jpg", "new.jpg"},
      {"replace full_text with nothing", with_text("Replace", "full_text", ""), "photo", ".jpg", ".jpg"},
  });
}

// A start after the end once both are adjusted selects nothing: the characters
// between them must not be written twice.
TEST(Transform, SliceWithStartAfterEndSelectsNothing) {
  // For 4 and 2 in "abcdef" the rest starts at 4, not at 2: "abcd" + "X" + "ef". Starting at 2
  // would give "abcdXcdef". The indices -1 and -3 become 5 and 3, so the insertion is at 5.
  run({
      {"remove", slice("Remove", 4, 2), "abcdef", "", "abcdef"},
      {"replace", slice("Replace", 4, 2, "X"), "abcdef", "", "abcdXef"},
      {"upper", slice("Uppercase", 4, 2), "abcdef", "", "abcdef"},
      {"negative end before start", slice("Replace", -1, -3, "X"), "abcdef", "", "abcdeXf"},
  });
}

TEST(Transform, CaseMappingIsFullUnicodeAndLeavesTheExtension) {
  run({
      {"lower text", with_text("Lowercase", "text", "AB"), "ABcAB", "", "abcab"},
      {"lower text is case-sensitive", with_text("Lowercase", "text", "Ab"), "abAB", "", "abAB"},
      {"lower empty text", with_text("Lowercase", "text", ""), "ABC", "", "ABC"},
      {"upper full_text", rule("Uppercase", "full_text"), "photo", ".jpg", "PHOTO.jpg"},
      {"lower full_text", rule("Lowercase", "full_text"), "PHOTO", ".JPG", "photo.JPG"},
      {"sharp s grows", rule("Uppercase", "full_text"), "straße", "", "STRASSE"},
      {"slice counts characters", slice("Uppercase", 4, 6), "straße", "", "straSSE"},
      {"slice -3..-1", slice("Lowercase", -3, -1), "ABCDE", "", "ABcdE"},
      {"final sigma", rule("Lowercase", "full_text"), "ΟΔΟΣ", "", "οδος"},
      {"dotted capital I", rule("Lowercase", "full_text"), "İ", "", "i̇"},
      {"text with accents", with_text("Uppercase", "text", "é"), "éte", "", "Éte"},
      {"any other mode maps all", rule("Uppercase", "whatever"), "ab", "", "AB"},
  });
}

// Leading dots are removed and one is put back, so "..PNG" gives ".PNG". The test for an empty
// extension comes before that: "." still counts as given and leaves a bare dot, whereas "" keeps
// the old extension. Spaces and inner dots stay.
TEST(Transform, ChangeExtensionAndOtherTypes) {
  run({
      {"plain", new_ext("png"), "photo", ".jpg", "photo.png"},
      {"leading dots go", new_ext("..PNG"), "photo", ".jpg", "photo.PNG"},
      {"a single dot", new_ext("."), "photo", ".jpg", "photo."},
      {"empty keeps the old", new_ext(""), "photo", ".jpg", "photo.jpg"},
      {"taken verbatim", new_ext(" tar.gz "), "a", "", "a. tar.gz "},
      {"stem untouched", new_ext("md"), "Ü.x", ".txt", "Ü.x.md"},
      {"unknown type", slice("Frobnicate", 0, 3, "X"), "photo", ".jpg", "photo.jpg"},
  });
}

// Bytes that are not UTF-8 count one character each and survive every rule.
TEST(Transform, BytesThatAreNotUtf8Survive) {
  // The literal is split because a hex escape takes all the hex digits that follow, and "b" is
  // one. The result is four characters, so index -1 is the cut-off byte.
  const std::string bad = "a\xff" "b\xc3";  // a stray byte and a cut-off sequence
  // A search matches whole characters only: A9 is the second byte of "é" and is not found there,
  // and C3 is found only where it stands alone. An encoded surrogate is invalid UTF-8, so it
  // counts as three characters and removing the first leaves A0 80.
  run({
      {"count", slice("Add", -1, 0, "X"), bad, "", "a\xff" "bX\xc3"},
      {"remove one stray byte", slice("Remove", 1, 2), bad, "", "ab\xc3"},
      {"upper keeps stray bytes", rule("Uppercase", "full_text"), bad + "ß", ".\xfe", "A\xff" "B\xc3SS.\xfe"},
      {"lower slice around stray bytes", slice("Lowercase", 0, 99), "\xff" "AÉ\xfe", "", "\xff" "aé\xfe"},
      {"stray byte found", replace_text("\xff", "_"), bad, "", "a_b\xc3"},
      {"no match inside a character", replace_text("\xa9", "_"), "caf\xc3\xa9", "", "caf\xc3\xa9"},
      {"no match on a lead byte", replace_text("\xc3", "_"), "\xc3\xa9\xc3", "", "\xc3\xa9_"},
      {"encoded surrogate is three bytes", slice("Remove", 0, 1), "\xed\xa0\x80", "", "\xa0\x80"},
      {"empty old between bytes", replace_text("", "|"), "\xff\xfe", "", "|\xff|\xfe|"},
      {"middle", add_at("To middle", "X"), "\xff\xfe\xfd\xfc", "", "\xff\xfeX\xfd\xfc"},
  });
}

TEST(Transform, AddMetadataInsertsThePlaceholderWithoutAFile) {
  ChangeRule r = rule("Add Metadata", "position");
  r.position = "end";
  r.metadata = "File Size";
  // With an empty path there is no file to read, so the field's token goes in at the place the
  // position names.
  EXPECT_EQ(changes::apply(r, "photo", ".jpg", ""), "photoSize.jpg");
  r.mode = "slice";
  r.start = 2;
  r.metadata = "Creation Date";
  // Leaving out the path has the same effect, and in slice mode the token goes in at the start
  // index: "ph" + "Creation_date" + "oto".
  EXPECT_EQ(changes::apply(r, "photo", ".jpg"), "phCreation_dateoto.jpg");
}

}  // namespace
