// Diagrams compiled into the filter predicate, tested on real files: sizes at
// the bound, dates at midnight, names with and without extension, the
// settings errors, undefined and invalid names, and the file system's errors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "diagram/compile.h"
#include "diagram/from_expr.h"
#include "diagram_fixture.h"
#include "filters/logic.h"
#include "items/plan.h"
#include "support/temp_files.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace {

using diagram::CompiledFilter;
using diagram::Json;
using diagram_test::model;
using diagram_test::node;
using diagram_test::wire;
using testing_support::TempDir;

// The diagram of `expr` with the settings given per filter label, compiled.
CompiledFilter compile(std::string_view expr, const std::map<std::string, Json>& data = {}) {
  // The result is dereferenced unchecked, so `expr` has to be an expression that parses. A test of
  // a parse error cannot go through this helper.
  Json state = *diagram::diagram_from_expression(expr);
  // Settings are matched by label and replace the node's whole "data" record rather than being
  // merged into it. A label without an entry in `data` keeps what the expression import gave it,
  // and an entry that matches no label is ignored silently, so a misspelt key tests the default
  // settings.
  for (Json& n : state["nodes"])
    if (const auto it = data.find(n["label"].get<std::string>()); it != data.end()) n["data"] = it->second;
  return diagram::compile_from_state(state);
}

// The message of the error a compilation raises, or "" when it succeeds.
std::string compile_error(const Json& state) {
  // Comparing the result with "" is how the tests below assert that a state compiles. Exceptions
  // not derived from std::exception pass through and fail the test by themselves.
  try {
    diagram::compile_from_state(state);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

using testing_support::local_time;

class Compile : public testing_support::TempFiles {};

// The three sizes lie one byte apart, so reading "min" or "max" as a strict comparison, or being
// off by one, changes at least one of the answers.
TEST_F(Compile, SizeAtTheBound) {
  const std::string f1023 = file("a", 1023), f1024 = file("b", 1024), f1025 = file("c", 1025);
  const auto at_least = compile("f1", {{"f1", {{"filter_type", "Size"}, {"op", "min"}, {"val", 1024}}}});
  EXPECT_EQ(at_least.text, "f1");
  EXPECT_TRUE(at_least.predicate(f1024));
  EXPECT_FALSE(at_least.predicate(f1023));
  // The bound comes as text here and as a number above; both forms have to give the same limit of
  // 1024 bytes.
  const auto at_most = compile("f1", {{"f1", {{"filter_type", "Size"}, {"op", "max"}, {"val", "1024"}}}});
  EXPECT_TRUE(at_most.predicate(f1024));
  EXPECT_FALSE(at_most.predicate(f1025));
  // Other readings of the bound: a real is truncated, blanks are allowed.
  EXPECT_TRUE(compile("f1", {{"f1", {{"filter_type", "Size"}, {"val", 1024.9}}}}).predicate(f1024));
  // Without "op" the bound is a minimum. The text reads as 1025, and 1024 >= 1025 is false; a text
  // that could not be read would have thrown during compilation instead of giving false.
  EXPECT_FALSE(compile("f1", {{"f1", {{"filter_type", "Size"}, {"val", " +1025 "}}}}).predicate(f1024));
  // The bound, about 1e23, does not fit in 64 bits. It has to act as a very large maximum: an
  // error would throw here, and a wrapped value could turn the 1025 byte file away.
  EXPECT_TRUE(compile("f1", {{"f1", {{"filter_type", "Size"}, {"val", "99999999999999999999999"}, {"op", "max"}}}})
                  .predicate(f1025));
  // The file meets the bound exactly (1024 >= 1024), so the plain test is true and "not" makes it
  // false.
  EXPECT_FALSE(compile("f1", {{"f1", {{"filter_type", "Size"}, {"val", 1024}, {"not", true}}}}).predicate(f1024));
  // A folder's own entry size counts, not its contents.
  EXPECT_TRUE(compile("f1", {{"f1", {{"filter_type", "Size"}, {"op", "max"}, {"val", 1 << 20}}}})
                  .predicate(dir.path()));
}

TEST_F(Compile, DatesAtMidnight) {
  // The end date covers its whole day: 23:59 on 31 March is inside and midnight of 1 April is
  // outside. The start date begins at its own midnight, so the last second of 29 February is
  // outside. Times are built as local time, since the day limits are local midnights.
  const std::string last_minute = file("a", 0, local_time(2000, 3, 31, 23, 59));
  const std::string april = file("b", 0, local_time(2000, 4, 1, 0, 0));
  const std::string first = file("c", 0, local_time(2000, 3, 1, 0, 0));
  const std::string before = file("d", 0, local_time(2000, 2, 29, 23, 59, 59));
  // The end is written without a leading zero on purpose; "2000-3-31" has to mean the same day as
  // "2000-03-31".
  const auto march = compile("f1", {{"f1", {{"filter_type", "Date Range"}, {"start", "2000-03-01"}, {"end", "2000-3-31"}}}});
  EXPECT_TRUE(march.predicate(last_minute));
  EXPECT_FALSE(march.predicate(april));
  EXPECT_TRUE(march.predicate(first));
  EXPECT_FALSE(march.predicate(before));
  // A folder is judged by its own modification time, just like a file.
  EXPECT_TRUE(march.predicate(folder("trip", local_time(2000, 3, 15, 12))));

  // Without start and end: 2000-01-01 to 2099-12-31.
  const auto whole = compile("f1", {{"f1", {{"filter_type", "Date Range"}}}});
  // These four files sit on either side of the two default limits. The last day counts up to its
  // end, so 2099-12-31 23:59 passes while the following midnight does not.
  EXPECT_TRUE(whole.predicate(file("e", 0, local_time(2000, 1, 1))));
  EXPECT_FALSE(whole.predicate(file("f", 0, local_time(1999, 12, 31, 23, 59))));
  EXPECT_TRUE(whole.predicate(file("g", 0, local_time(2099, 12, 31, 23, 59))));
  EXPECT_FALSE(whole.predicate(file("h", 0, local_time(2100, 1, 1))));
}

TEST_F(Compile, BadSettingsFailTheCompilation) {
  // Each message quotes the rejected value as JSON, which is why texts appear in quotes while
  // 20000101, [] and false do not. The last case has no "filter_type": it falls back to the File
  // Type test, whose "ext" is then checked.
  const struct {
    Json data;
    const char* error;
  } cases[] = {
      {{{"filter_type", "Date Range"}, {"start", "2000-13-01"}},
       "Invalid start date in filter f1: \"2000-13-01\" (YYYY-MM-DD is needed)"},
      {{{"filter_type", "Date Range"}, {"end", "2001-02-29"}},
       "Invalid end date in filter f1: \"2001-02-29\" (YYYY-MM-DD is needed)"},
      {{{"filter_type", "Date Range"}, {"start", "2000-01-01 "}}, "Invalid start date in filter f1: \"2000-01-01 \" (YYYY-MM-DD is needed)"},
      {{{"filter_type", "Date Range"}, {"start", "99-01-01"}}, "Invalid start date in filter f1: \"99-01-01\" (YYYY-MM-DD is needed)"},
      {{{"filter_type", "Date Range"}, {"start", 20000101}}, "Invalid start date in filter f1: 20000101 (YYYY-MM-DD is needed)"},
      {{{"filter_type", "Size"}, {"val", "12.5"}}, "Invalid size in filter f1: \"12.5\" (a whole number of bytes is needed)"},
      {{{"filter_type", "Size"}, {"val", "abc"}}, "Invalid size in filter f1: \"abc\" (a whole number of bytes is needed)"},
      {{{"filter_type", "Size"}, {"val", Json::array()}}, "Invalid size in filter f1: [] (a whole number of bytes is needed)"},
      {{{"filter_type", "Regex"}, {"pattern", 5}}, "Invalid pattern in filter f1: 5 (a text is needed)"},
      {{{"ext", false}}, "Invalid extension in filter f1: false (a text is needed)"},
  };
  for (const auto& c : cases) {
    // Not even wired: the settings of every filter are read.
    const Json state = diagram_test::state({node("n1", "filter", "f1", c.data), node("n2", "filter", "f2"),
                                            node("n3", "result")},
                                           {wire("c1", "n2", "n3")});
    EXPECT_EQ(compile_error(state), c.error) << c.data.dump();
  }
  // Spellings that must be accepted: one-digit months and days, a blank in place of the leading
  // zero, a leap day and the year 1. A blank after the date is refused in the table above. The
  // diagram has no RESULT node, so success shows that the settings were readable, not that a
  // filter came out.
  for (const char* day : {"2000-1-5", "2000-01-5", "2000-02-29", "2000-12- 5", "0001-01-01"})
    EXPECT_EQ(compile_error(diagram_test::state({node("n1", "filter", "f1", {{"filter_type", "Date Range"}, {"start", day}})})),
              "")
        << day;
}

TEST_F(Compile, RegexOnTheNameWithoutExtension) {
  // Names that show where the extension starts. Just the last one is cut, so report.final.pdf is
  // searched as "report.final". Leading dots do not start an extension, so "..a" and ".profile"
  // are searched whole.
  const std::string img = file("img_001.jpg"), trip = folder("trip.jpg"), dots = file("..a");
  const std::string report = file("report.final.pdf"), profile = file(".profile"), ete = file("\u00c9t\u00e9.txt");
  // The byte 0xff cannot occur in UTF-8, so this name cannot be decoded as it stands. The hex
  // escape ends at the dot, because a dot is not a hex digit.
  const std::string odd = file("x\xff.txt"), missing = dir / "IMG_9.png";
  // The lambda hands out the predicate after its CompiledFilter has gone, so the predicate has to
  // own what it needs, such as the pattern.
  const auto re = [](const char* pattern, bool invert = false) {
    return compile("f1", {{"f1", {{"filter_type", "Regex"}, {"pattern", pattern}, {"not", invert}}}}).predicate;
  };
  // The pattern is searched without regard to letter case: ^IMG finds "img_001". The next check
  // fails because "jpg" was cut off together with the extension.
  EXPECT_TRUE(re("^IMG")(img));
  EXPECT_FALSE(re("jpg$")(img));
  EXPECT_TRUE(re("jpg$")(trip));  // a folder keeps its whole name
  EXPECT_TRUE(re("^\\.\\.a$")(dots));
  EXPECT_TRUE(re("^report\\.final$")(report));
  EXPECT_TRUE(re("^\\.profile$")(profile));
  EXPECT_TRUE(re("^\u00e9t\u00c9$")(ete));  // letter case of any script
  EXPECT_TRUE(re("^\\w+$")(ete));           // Unicode word characters
  EXPECT_TRUE(re("^x")(odd));               // a name that is not UTF-8 is searched all the same
  EXPECT_TRUE(re("^img_9$")(missing));      // a missing path is no error for a pattern
  // An empty pattern matches each name. A pattern that does not compile, "([", matches none and
  // raises no error. "not" turns both round, so a broken pattern with "not" lets these paths
  // through.
  for (const std::string& p : {img, trip, missing}) {
    EXPECT_TRUE(re("")(p));
    EXPECT_FALSE(re("", true)(p));
    EXPECT_FALSE(re("([")(p));
    EXPECT_TRUE(re("([", true)(p));
  }
  // Backtracking that would run for ages stops at the limit: no match.
  const std::string slow = file(std::string(40, 'a') + "!");
  // The 40 letters can be split among the nested repeats in 2^39 ways, and each split fails at the
  // "!". Giving up counts as no match, so the inverted filter on the next line accepts the name.
  EXPECT_FALSE(re("^(a+)+$")(slow));
  EXPECT_TRUE(re("^(a+)+$", true)(slow));
  // A second shape of costly pattern: overlapping alternatives in several repeats, followed by a
  // "b" that the name does not contain.
  EXPECT_FALSE(re("(a|aa|aaa)*(a|aa|aaa)*(a|aa|aaa)*(a|aa|aaa)*b")(slow));
}

TEST_F(Compile, FileTypeIgnoresLetterCase) {
  // Near misses beside the real matches: "pdf" has no dot and so no extension, and
  // "report.pdf.bak" ends in another one. The folder x.pdf does match, since its name is treated
  // like a file's.
  const std::string report = file("Report.PDF"), x = folder("x.pdf"), bare = file("pdf"), bak = file("report.pdf.bak");
  const std::string lower = file("report.pdf");
  const auto type = [](Json data) { return compile("f1", {{"f1", std::move(data)}}).predicate; };
  const auto pdf = type({{"filter_type", "File Type"}, {"ext", "pdf"}});
  EXPECT_TRUE(pdf(report));
  EXPECT_TRUE(pdf(x));
  EXPECT_FALSE(pdf(bare));
  EXPECT_FALSE(pdf(bak));
  // This test looks at the name alone, so a path that does not exist gives an answer where Size
  // and Date Range raise an error.
  EXPECT_TRUE(pdf(dir / "missing.pdf"));
  EXPECT_TRUE(type({{"ext", "PDF"}})(lower));  // the extension's case does not matter either
  // Leading dots in the setting are dropped and its case is ignored, so "..Pdf" means "pdf".
  EXPECT_TRUE(type({{"ext", "..Pdf"}})(report));
  EXPECT_TRUE(type(Json::object())(lower));  // File Type "pdf" by default
  EXPECT_FALSE(type({{"ext", "pdf"}, {"not", true}})(lower));
  // Case folding reaches beyond ASCII: the setting is in capitals, the extension in small letters
  // with accents.
  EXPECT_TRUE(type({{"ext", "\u00c9T\u00c9"}})(file("a.\u00e9t\u00e9")));
}

TEST_F(Compile, MissingAndUnreadablePathsRaiseTheFileSystemError) {
  const std::string missing = dir / "gone.txt";
  // Both values of "not" are tried because inverting must not turn a failed test into a pass: the
  // error has to leave the predicate either way.
  for (const char* type : {"Size", "Date Range"})
    for (bool invert : {false, true}) {
      const auto p = compile("f1", {{"f1", {{"filter_type", type}, {"not", invert}}}}).predicate;
      try {
        p(missing);
        ADD_FAILURE() << type << " passed a missing path";
      } catch (const diagram::FileTestError& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_EQ(e.path(), missing);
        // The message names the Date Range test just "Date". `type` is a C string, so it is
        // compared through std::string; comparing the pointers would not compare the texts.
        EXPECT_EQ(std::string(e.what()),
                  std::string(type == std::string("Size") ? "Size" : "Date") + " test: No such file or directory");
      }
    }
  // Tests that are skipped by a short-circuit read nothing.
  const unsigned long before = diagram::path_stat_count();
  // "gone.txt" is not a "doc", so the AND is decided by t and s is not run. If s were run, the
  // missing path would throw. The counter runs on across tests, so its change is compared and not
  // its value.
  const auto skipped = compile("t AND s", {{"t", {{"ext", "doc"}}}, {"s", {{"filter_type", "Size"}}}});
  EXPECT_FALSE(skipped.predicate(missing));
  EXPECT_EQ(diagram::path_stat_count(), before);

  // The rename pipeline reports the error and renames nothing.
  const items::PreviewData preview =
      items::preview_data({{missing, false}}, compile("f1", {{"f1", {{"filter_type", "Size"}}}}).predicate, {});
  // The pipeline catches the test's error and puts the path in front of its message.
  EXPECT_EQ(preview.error, "The filter failed for \"" + missing + "\": Size test: No such file or directory");
  EXPECT_TRUE(preview.pairs.empty());

  // The file has to be made before the folder loses its permissions; afterwards an ordinary user
  // could not create it. The mode is put back at the end, since a folder without permissions
  // cannot be emptied by such a user.
  const std::string locked = dir / "locked";
  std::filesystem::create_directory(locked);
  const std::string inside = file("locked/a.txt");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // Permission bits do not stop root, so the read is tried without privileges; run as root
  // directly, it would succeed and EACCES would not appear.
  EXPECT_TRUE(testing_support::run_unprivileged(dir.path(), [&] {
    const auto p = compile("f1", {{"f1", {{"filter_type", "Size"}}}}).predicate;
    try {
      p(inside);
      ADD_FAILURE() << "read a file in a locked folder";
    } catch (const diagram::FileTestError& e) {
      EXPECT_EQ(e.code().value(), EACCES);
    }
  }));
  ::chmod(locked.c_str(), 0755);
}

TEST_F(Compile, OneStatPerPathAndEachTestOnce) {
  const std::string p = file("IMG_1.txt", 10, local_time(2010, 5, 5));
  // The file meets s, d, r and t, so evaluation runs on to NOT (d OR r), which is false and
  // decides the result. The names s, d and r occur twice, which shows that their results and the
  // file's stat are shared within one call.
  const auto all = compile("s AND d AND r AND t AND s AND NOT (d OR r)",
                           {{"s", {{"filter_type", "Size"}, {"val", 1}}},
                            {"d", {{"filter_type", "Date Range"}, {"start", "2010-01-01"}}},
                            {"r", {{"filter_type", "Regex"}, {"pattern", "^img"}}},
                            {"t", {{"ext", "txt"}}}});
  const unsigned long before = diagram::path_stat_count();
  EXPECT_FALSE(all.predicate(p));
  EXPECT_EQ(diagram::path_stat_count() - before, 1u);
  EXPECT_TRUE(all.predicate(p) == false);
  // A second call reads the file again, making two reads in total. Nothing is kept from one call
  // to the next, so a changed file is seen.
  EXPECT_EQ(diagram::path_stat_count() - before, 2u);
}

TEST_F(Compile, NamesLabelsAndWiring) {
  // `text` is compared just for the states that compile. Labels are read as expression text: "x.1"
  // and "a-1" are taken as the names x and a, which no filter has, and they are reported in sorted
  // order. The label "f1 OR f2" has to be refused by name, because as text it would silently stand
  // for two other filters.
  const struct {
    const char* what;
    Json state;
    const char* error;  // "" : compiles
    const char* text;
  } cases[] = {
      {"no RESULT node", diagram_test::state({node("n1", "filter", "f1")}), "", ""},
      {"nothing wired into RESULT", diagram_test::state({node("n1", "filter", "f1"), node("n2", "result")}), "", ""},
      {"neither nodes nor conns", Json::object(), "", ""},
      {"labels that are not names",
       diagram_test::state({node("n1", "filter", "x.1"), node("n2", "filter", "a-1"), node("n3", "and"),
                            node("n4", "result")},
                           {wire("c1", "n1", "n3", 0), wire("c2", "n2", "n3", 1), wire("c3", "n3", "n4")}),
       "Undefined: a, x", ""},
      {"f-1", diagram_test::state({node("n1", "filter", "f-1"), node("n2", "result")}, {wire("c1", "n1", "n2")}),
       "Undefined: f", ""},
      {"an unwired gate port",
       diagram_test::state({node("n1", "filter", "f1"), node("n2", "and"), node("n3", "result")},
                           {wire("c1", "n1", "n2"), wire("c2", "n2", "n3")}),
       "Unexpected token: )", ""},
      {"a label that reads as other names",
       diagram_test::state({node("n1", "filter", "f1"), node("n2", "filter", "f2"), node("n3", "filter", "f1 OR f2"),
                            node("n4", "result")},
                           {wire("c1", "n3", "n4")}),
       "Invalid filter name: f1 OR f2", ""},
      {"a keyword as label, unwired",
       diagram_test::state({node("n1", "filter", "f1"), node("n2", "filter", "Not"), node("n3", "result")},
                           {wire("c1", "n1", "n3")}),
       "Invalid filter name: Not", ""},
      {"a label with blanks",
       diagram_test::state({node("n1", "filter", "f1 "), node("n2", "filter", "f1"), node("n3", "result")},
                           {wire("c1", "n2", "n3")}),
       "Invalid filter name: f1 ", ""},
      {"two filters with one label",
       diagram_test::state({node("n1", "filter", "f1", {{"ext", "a"}}), node("n2", "filter", "f1", {{"ext", "b"}}),
                            node("n3", "result")},
                           {wire("c1", "n1", "n3")}),
       "Duplicate filter name: f1", ""},
      {"labels differing by case", diagram_test::state({node("n1", "filter", "F1"), node("n2", "filter", "f1"),
                                                        node("n3", "or"), node("n4", "result")},
                                                       {wire("c1", "n1", "n3", 0), wire("c2", "n2", "n3", 1),
                                                        wire("c3", "n3", "n4")}),
       "", "(F1 OR f1)"},
      {"a node without type", diagram_test::state({Json{{"id", "n1"}}, node("n2", "result")}),
       "Damaged diagram: record \"n1\" has no text \"type\"", ""},
      {"a node without id", diagram_test::state({Json{{"type", "result"}}}), "Damaged diagram: a node has no id", ""},
      {"not a record", Json::array(), "Damaged diagram: not a diagram record", ""},
  };
  for (const auto& c : cases) {
    // The copy is taken before compiling so that the state can be compared with it afterwards, on
    // the failing paths too.
    const Json copy = c.state;
    std::string error;
    CompiledFilter out;
    try {
      out = diagram::compile_from_state(c.state);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.what;
    if (error.empty()) {
      EXPECT_EQ(out.text, c.text) << c.what;
      // A diagram without a wired RESULT compiles to an empty text and an empty predicate. That is
      // no error, so a caller has to test the predicate before calling it.
      EXPECT_EQ(static_cast<bool>(out.predicate), !out.text.empty()) << c.what;
    }
    EXPECT_EQ(c.state, copy) << c.what;  // no "items" or "item" added to the caller's records
  }
}

// A filter's "not" shows in the text ("NOT f1") and inverts its test once.
TEST_F(Compile, AnInvertedFilterIsInvertedOnce) {
  const std::string txt = file("a.txt"), pdf = file("a.pdf");
  // The same inverted settings serve both diagrams. Wired straight to RESULT they refuse a.txt;
  // behind a NOT gate the two inversions cancel and a.txt passes. Applying "not" both in the
  // filter's test and through the NOT in the text would swap these answers.
  const Json inverted = {{"ext", "txt"}, {"not", true}};
  const CompiledFilter alone = diagram::compile_from_state(
      diagram_test::state({node("n1", "filter", "f1", inverted), node("n2", "result")}, {wire("c1", "n1", "n2")}));
  EXPECT_EQ(alone.text, "NOT f1");
  EXPECT_FALSE(alone.predicate(txt));
  EXPECT_TRUE(alone.predicate(pdf));
  const CompiledFilter twice = diagram::compile_from_state(diagram_test::state(
      {node("n1", "filter", "f1", inverted), node("n2", "not"), node("n3", "result")},
      {wire("c1", "n1", "n2"), wire("c2", "n2", "n3")}));
  EXPECT_EQ(twice.text, "NOT (NOT f1)");
  EXPECT_TRUE(twice.predicate(txt));
  EXPECT_FALSE(twice.predicate(pdf));
  // The typed text gives the same filter again.
  EXPECT_FALSE(compile(alone.text, {{"f1", {{"ext", "txt"}}}}).predicate(txt));
}

TEST_F(Compile, APredicateIsASnapshot) {
  diagram::DiagramModel m = model({node("n1", "filter", "f1", {{"ext", "txt"}}), node("n2", "result")},
                                  {wire("c1", "n1", "n2")});
  // The predicate is built before the node's extension and label are edited. It must go on testing
  // "txt" under the name f1, while a rebuild from the edited model tests "pdf" and refuses a.txt.
  const CompiledFilter before = diagram::_build_graph_func(m);
  (*m.nodes.find("n1"))["data"]["ext"] = "pdf";
  (*m.nodes.find("n1"))["label"] = "g";
  const std::string txt = file("a.txt");
  EXPECT_TRUE(before.predicate(txt));
  EXPECT_EQ(before.text, "f1");
  EXPECT_FALSE(diagram::_build_graph_func(m).predicate(txt));
  // The filter test map alone: each label's test, the later of two labels winning.
  diagram::DiagramModel twice = model({node("n1", "filter", "f1", {{"ext", "txt"}}), node("n2", "filter", "f1", {{"ext", "pdf"}})});
  // Two filters share a label here, which a whole compilation rejects as a duplicate name. The map
  // step by itself does not object: the second record overwrites the first, leaving one entry that
  // tests "pdf".
  const auto tests = diagram::_build_filter_funcs(twice);
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_FALSE(tests.at("f1")(txt));
}

}  // namespace
