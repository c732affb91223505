// The filter conditions of the condition rows on real files: each type at its
// boundaries, NOT, what cannot be decided (a pass), the records, and rows.

#include "filters/conditions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_files.h"
#include "support/test_env.h"

namespace {

using filters::Json;
using filters::SubFilter;
using testing_support::local_time;

// A fixed day makes the default dates predictable: 30 days before 2024-03-01 is 2024-01-31,
// because February has 29 days that year.
constexpr filters::CivilDate kToday{2024, 3, 1};

// A new condition of `type` whose editors `a` and `b` (members of SubFilter,
// or null) hold the given texts.
using Editor = std::string SubFilter::*;
// Starts from the defaults and writes each text through its member pointer, so size("max", "100")
// sets op and val and leaves the other editors alone. Nothing is checked here, which lets tests
// use unknown types and unreadable values.
SubFilter condition(const std::string& type, bool negate = false, Editor a = nullptr, const char* va = "",
                    Editor b = nullptr, const char* vb = "") {
  SubFilter c = filters::new_sub_filter(kToday);
  c.type = type;
  c.negate = negate;
  if (a) c.*a = va;
  if (b) c.*b = vb;
  return c;
}
// The value is passed as text because the editor holds text; that allows cases such as " +100 "
// and "abc".
SubFilter size(const char* op, const char* val, bool negate = false) {
  return condition("Size", negate, &SubFilter::op, op, &SubFilter::val, val);
}
SubFilter dates(const char* start, const char* end, bool negate = false) {
  return condition("Date Range", negate, &SubFilter::start, start, &SubFilter::end, end);
}
// The custom text counts when ft is "custom"; otherwise ft itself is the extension.
SubFilter file_type(const char* ft, const char* custom = "", bool negate = false) {
  return condition("File Type", negate, &SubFilter::ft, ft, &SubFilter::custom, custom);
}
SubFilter regex(const char* pattern, bool negate = false) {
  return condition("Regex", negate, &SubFilter::pattern, pattern);
}

// A condition, a path and the condition's verdict for it.
struct Verdict {
  SubFilter c;
  std::string path;
  bool pass;
};

// A failed row does not stop the others. The message prints the editors and the path because every
// row fails at the same source position.
void expect_verdicts(const std::vector<Verdict>& cases) {
  for (const Verdict& v : cases)
    EXPECT_EQ(filters::evaluate(v.c, v.path), v.pass)
        << v.c.type << " op " << v.c.op << " val " << v.c.val << " " << v.c.start << ".." << v.c.end << " ft "
        << v.c.ft << " custom " << v.c.custom << " not " << v.c.negate << " path " << v.path;
}

class Conditions : public testing_support::TempFiles {};

// Both bounds are inclusive: 100 bytes passes "min 100" and "max 100", while 99 fails the first
// and 101 the second.
TEST_F(Conditions, SizeAtItsBounds) {
  const std::string b99 = file("b99", 99), b100 = file("b100", 100), b101 = file("b101", 101);
  // Nothing is created at this path, so its size cannot be read. That counts as undecided, which
  // is why even "min 0" with NOT fails.
  const std::string missing = dir / "gone";
  expect_verdicts({
      {size("min", "100"), b100, true},      {size("min", "100"), b99, false},
      {size("max", "100"), b100, true},      {size("max", "100"), b101, false},
      {size("min", " +100 "), b100, true},   {size("other", "100"), b99, true},  // any other operator is "max"
      {size("min", "100", true), b99, true}, {size("min", "100", true), b100, false},
      // What cannot be decided passes, before NOT.
      {size("min", "abc"), b100, true},      {size("min", "abc", true), b100, false},
      {size("min", "12.5"), b100, true},     {size("min", "0"), missing, true},
      {size("min", "0", true), missing, false},
  });
  // A folder's own entry size counts.
  EXPECT_TRUE(filters::evaluate(size("max", "1000000"), folder("f")));
}

// A range runs in local time from 00:00 on the start day to the end of the end day. File b is one
// second too early, c is in the last minute, and d is at the first moment outside.
TEST_F(Conditions, DatesAtMidnight) {
  const std::string jan1 = file("a", 0, local_time(2024, 1, 1, 0, 0));
  const std::string dec31 = file("b", 0, local_time(2023, 12, 31, 23, 59, 59));
  const std::string jan31 = file("c", 0, local_time(2024, 1, 31, 23, 59));
  const std::string feb1 = file("d", 0, local_time(2024, 2, 1, 0, 0));
  const std::string leap = file("e", 0, local_time(2024, 2, 29, 12, 0));
  const std::string missing = dir / "gone";
  // The start is tested first. For jan1, a start of 2024-02-01 already fails, so the end "junk"
  // does not matter; with a start of 2024-01-01 the end has to be read, cannot be, and the result
  // is a pass.
  expect_verdicts({
      {dates("2024-01-01", "2024-01-31"), jan1, true},
      {dates("2024-01-01", "2024-01-31"), dec31, false},
      {dates("2024-01-01", "2024-01-31"), jan31, true},
      {dates("2024-01-01", "2024-01-31"), feb1, false},
      {dates("2024-01-01", "2024-01-31", true), feb1, true},
      {dates("2024-02-29", "2024-2-29"), leap, true},
      {dates("2024-01-31", "2024-01-01"), jan31, false},  // start after end: nothing passes
      {dates("2024-01-31", "2024-01-01"), jan1, false},
      // A start that is no date cannot be decided: a pass (a fail with NOT).
      {dates("2024-13-01", "2024-01-31"), jan1, true},
      {dates("2024-13-01", "2024-01-31", true), jan1, false},
      // The end is only read for a day on or after the start.
      {dates("2024-02-01", "junk"), jan1, false},
      {dates("2024-01-01", "junk"), jan1, true},
      {dates("2024-01-01", "2024-01-31"), missing, true},
      {dates("2024-01-01", "2024-01-31", true), missing, false},
  });
}

// The path must end in a dot and the extension: a file named just "pdf" fails, and so does
// "report.pdf.bak". The disk is not consulted, so a folder or a path that does not exist can pass.
TEST_F(Conditions, FileTypeForms) {
  const std::string report = file("Report.PDF"), bak = file("report.pdf.bak"), scans = folder("scans.pdf");
  const std::string notes = file("notes.md"), bare = file("pdf");
  expect_verdicts({
      {file_type("pdf"), report, true},
      {file_type("pdf"), bak, false},
      {file_type("pdf"), scans, true},  // the path text alone decides
      {file_type("pdf"), bare, false},
      {file_type("pdf"), dir / "gone.pdf", true},
      {file_type("pdf", "", true), report, false},
      {file_type("md"), notes, true},  // typed into the box, not chosen from it
      {file_type(".md"), notes, true},
      {file_type("custom", ".md"), notes, true},
      {file_type("custom", "..md"), notes, true},
      {file_type("custom", "MD"), notes, true},  // letter case does not matter on either side
      {file_type("custom", ""), notes, false},
  });
  // Every leading dot is removed, not just the first.
  EXPECT_EQ(file_type("custom", "..md")._get_ext(), "md");
  EXPECT_EQ(file_type(".md")._get_ext(), ".md");  // only the custom text loses its dots
  // A Regex condition has no extension to give, so the answer is an empty text.
  EXPECT_EQ(regex("x")._get_ext(), "");
}

TEST_F(Conditions, RegexOnTheName) {
  const std::string report = file("report.txt"), reports = folder("reports"), notes = file("notes.txt");
  const std::string old = folder("old.txt"), profile = file(".profile"), ab = file(".a.b");
  // A path that is not a folder on disk is treated as a file, so this one is matched as
  // "Report.final".
  const std::string missing = dir / "Report.final.pdf";
  // An invalid pattern such as "(" counts as no match and so passes under NOT. This is the reverse
  // of sizes and dates, where what cannot be decided is a pass before NOT.
  const struct {
    const char* pattern;
    bool negate;
    std::string path;
    bool pass;
  } cases[] = {
      {"^rep", false, report, true},  {"^rep", false, reports, true},    {"^REP", false, report, true},
      {"txt", false, notes, false},   {"txt", false, old, true},         {"^\\.profile$", false, profile, true},
      {"^\\.a$", false, ab, true},    {"final$", false, missing, true},  {"(", false, report, false},
      {"(", true, report, true},      {"", false, report, true},         {"", true, report, false},
      {".*", false, missing, true},   {"^rep", true, report, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filters::evaluate(regex(c.pattern, c.negate), c.path), c.pass)
        << c.pattern << " not " << c.negate << " " << c.path;
}

// NOT applies to this pass too, so the negated condition rejects everything.
TEST_F(Conditions, AnUnknownTypePasses) {
  SubFilter c = condition("Colour");
  EXPECT_TRUE(filters::evaluate(c, file("a")));
  c.negate = true;
  EXPECT_FALSE(filters::evaluate(c, file("b")));
}

TEST_F(Conditions, AnUnreadableFolderIsAPass) {
  const std::string locked = folder("locked");
  // The file has to exist before the folder is locked. At 10 bytes it would fail "min 1000" if its
  // size could be read, so a pass shows that the size was undecided.
  const std::string inside = file("locked/a.txt", 10);
  // Mode 0 takes away the search permission, so looking up anything inside the folder fails with
  // EACCES.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // Root is not bound by permission bits, so under root the lookup would succeed and the case
  // would prove nothing.
  EXPECT_TRUE(testing_support::run_unprivileged(dir.path(), [&] {
    EXPECT_TRUE(filters::evaluate(size("min", "1000"), inside));
    EXPECT_FALSE(filters::evaluate(size("min", "1000", true), inside));
    // The shared test itself says why.
    try {
      // The underlying test throws where evaluate() above gave a pass; the exception carries the
      // error code and the path.
      filters::ConditionTest::size(true, 1000)(inside);
      ADD_FAILURE() << "read a file in a locked folder";
    } catch (const filters::FileTestError& e) {
      EXPECT_EQ(e.code().value(), EACCES);
      EXPECT_EQ(e.path(), inside);
    }
  }));
  ::chmod(locked.c_str(), 0755);
}

// Records are compared as text, so key order and value types count too: " 2048 " must come out as
// the number 2048, and "..md" as "md".
TEST(ConditionRecords, WrittenAndRead) {
  SubFilter custom = file_type("custom", "..md");
  const struct {
    SubFilter c;
    const char* record;
  } cases[] = {
      {filters::new_sub_filter(kToday), R"({"type":"Size","not":false,"op":"min","val":0})"},
      {size("max", " 2048 ", true), R"({"type":"Size","not":true,"op":"max","val":2048})"},
      {dates("2024-01-01", "2024-01-31"),
       R"({"type":"Date Range","not":false,"start":"2024-01-01","end":"2024-01-31"})"},
      {file_type("pdf"), R"({"type":"File Type","not":false,"ext":"pdf"})"},
      {custom, R"({"type":"File Type","not":false,"ext":"md"})"},
      {regex("^IMG", true), R"({"type":"Regex","not":true,"pattern":"^IMG"})"},
      {condition("Colour"), R"({"type":"Colour","not":false})"},
  };
  for (const auto& c : cases) {
    const Json record = filters::to_dict(c.c);
    EXPECT_EQ(record.dump(), c.record);
    // Read back into a condition of another type, then written again.
    SubFilter back = regex("zzz", !c.c.negate);
    filters::from_dict(back, record, kToday);
    // The records are compared and not the conditions, because the custom text "..md" comes back
    // as "md".
    EXPECT_EQ(filters::to_dict(back).dump(), c.record);
  }
  // A value that evaluate() lets through as undecided is refused here, so no record is written for
  // it.
  EXPECT_THROW(filters::to_dict(size("min", "abc")), filters::ConditionError);
}

// The same condition is read into again and again, so each step also shows that texts from the
// previous record are gone.
TEST(ConditionRecords, ReadingFillsTheEditors) {
  SubFilter c = filters::new_sub_filter(kToday);
  // "md" is not one of the box's own choices, so it goes to the custom entry. The missing "not"
  // reads as false.
  filters::from_dict(c, Json::parse(R"({"type":"File Type","ext":"md"})"), kToday);
  EXPECT_EQ(c.ft, "custom");
  EXPECT_EQ(c.custom, "md");
  EXPECT_FALSE(c.negate);
  filters::from_dict(c, Json::parse(R"({"type":"File Type","ext":"pdf"})"), kToday);
  EXPECT_EQ(c.ft, "pdf");
  EXPECT_EQ(c.custom, "");
  // The word "custom" as an extension is kept as custom text; taken as the box choice alone, it
  // would leave the extension empty.
  filters::from_dict(c, Json::parse(R"({"type":"File Type","ext":"custom"})"), kToday);
  EXPECT_EQ(c.ft, "custom");
  EXPECT_EQ(c.custom, "custom");

  // No pattern: the empty pattern, which every item passes; NOT then fails it.
  filters::from_dict(c, Json::parse(R"({"type":"Regex","not":true})"), kToday);
  EXPECT_EQ(c.pattern, "");
  EXPECT_TRUE(c.negate);
  EXPECT_FALSE(filters::evaluate(c, "/anything"));

  // The other editors are back at their defaults.
  EXPECT_EQ(c.op, "min");
  EXPECT_EQ(c.val, "0");
  EXPECT_EQ(c.start, "2024-01-31");
  EXPECT_EQ(c.end, "2024-03-01");

  // Values that are not texts are shown in their JSON form.
  filters::from_dict(c, Json::parse(R"({"type":"Size","op":"max","val":12})"), kToday);
  EXPECT_EQ(c.val, "12");
}

// Keys are read in the order type, NOT, values. Without a type nothing changes, even though the
// first record has "not" set; without "op" the type and NOT have already been taken over. The
// number 1 counts as true for "not".
TEST(ConditionRecords, AMissingKeyStopsTheReading) {
  const struct {
    const char* record;
    const char* type_after;  // what was read before the failure stays
    bool negate_after;
  } cases[] = {
      {R"({"not":true})", "Regex", false},
      {R"({"type":"Size","not":true,"val":5})", "Size", true},
      {R"({"type":"Size","op":"max"})", "Size", false},
      {R"({"type":"Date Range","start":"2024-01-01"})", "Date Range", false},
      {R"({"type":"File Type","not":1})", "File Type", true},
  };
  for (const auto& c : cases) {
    SubFilter s = regex("x");
    EXPECT_THROW(filters::from_dict(s, Json::parse(c.record), kToday), filters::ConditionError) << c.record;
    EXPECT_EQ(s.type, c.type_after) << c.record;
    EXPECT_EQ(s.negate, c.negate_after) << c.record;
  }
}

TEST_F(Conditions, RowsJoinTheirConditions) {
  const std::string txt = file("a.txt", 10), pdf = file("b.pdf", 10);
  filters::ConditionRow row = filters::new_condition_row(kToday);
  ASSERT_EQ(row.sub_filters.size(), 1u);
  EXPECT_EQ(filters::to_dict(row).dump(),
            R"({"inner_op":"AND","row_op":"AND","filters":[{"type":"Size","not":false,"op":"min","val":0}]})");
  // a.txt meets both conditions; b.pdf, with 10 bytes, meets just the size, so AND rejects it and
  // OR accepts it.
  row.sub_filters = {file_type("txt"), size("min", "5")};
  EXPECT_TRUE(filters::evaluate(row, txt));
  EXPECT_FALSE(filters::evaluate(row, pdf));
  for (const char* op : {"OR", "XOR"}) {  // any operator other than AND joins as OR
    row.inner_op = op;
    EXPECT_TRUE(filters::evaluate(row, pdf)) << op;
    // Neither extension fits b.pdf, so joining with OR still needs at least one condition to pass.
    EXPECT_FALSE(filters::evaluate(filters::ConditionRow{op, "AND", {file_type("txt"), file_type("doc")}}, pdf)) << op;
  }
  EXPECT_TRUE(filters::evaluate(filters::ConditionRow{}, "/nothing/at/all"));  // an empty row passes everything

  EXPECT_EQ(filters::toggled_op("AND"), "OR");
  EXPECT_EQ(filters::toggled_op("OR"), "AND");
  // Whatever is not "AND" toggles to "AND", so an unknown operator becomes a known one.
  EXPECT_EQ(filters::toggled_op("XOR"), "AND");
  EXPECT_EQ(filters::op_colour("AND"), "#16825d");
  // OR has no colour of its own; the row widget shows it in the theme's button colour.
  EXPECT_FALSE(filters::op_colour("OR"));

  // Round trip, and reading with defaults.
  row.row_op = "OR";
  filters::ConditionRow back = filters::new_condition_row(kToday);
  filters::from_dict(back, filters::to_dict(row), kToday);
  EXPECT_EQ(back, row);
  filters::from_dict(back, Json::object(), kToday);
  EXPECT_EQ(back, (filters::ConditionRow{"AND", "AND", {}}));
  // The operator is kept as written, without a check, and an unknown key is ignored.
  filters::from_dict(back, Json::parse(R"({"inner_op":"XOR","extra":1})"), kToday);
  EXPECT_EQ(back.inner_op, "XOR");
  EXPECT_TRUE(back.sub_filters.empty());
  // A condition that cannot be read stops the reading; those before it stay.
  EXPECT_THROW(filters::from_dict(back, Json::parse(R"({"filters":[{"type":"Regex"},{"not":true}]})"), kToday),
               filters::ConditionError);
  // The failing condition is in the list as well: its place is added before its record is read.
  EXPECT_EQ(back.sub_filters.size(), 2u);
  EXPECT_EQ(back.sub_filters[0].type, "Regex");
}

}  // namespace
