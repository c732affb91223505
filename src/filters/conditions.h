#pragma once
// The filter conditions: the tests of one path (Size, Date Range, File Type,
// Regex), shared by the filter diagrams and by the condition rows, and the
// condition rows' own data: a condition (SubFilter) with its record, and a
// row of conditions (ConditionRow) with its record.
//
// A test has every value that does not depend on the path worked out once.
// It reads the path's metadata at most once per PathProbe (one stat, links
// followed). What a test does when it cannot decide is up to its user: a
// diagram lets the error reach whoever asked (the rename run reports it); a
// condition row counts it as a pass.

#include <sys/stat.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "filters/dates.h"

namespace filters {

using Json = nlohmann::ordered_json;

// A value's truth as a settings flag: false, 0, "", [], {} and null are false.
bool truthy(const Json& v);
// A record value as the text an entry would show: a text as it is, anything
// else in its JSON form (5 -> "5", true -> "true").
std::string text_of(const Json& v);

// A Size or Date Range test could not read the path's metadata. what() is
// "<test>: <system message>", e.g. "Size test: No such file or directory".
class FileTestError : public std::system_error {
 public:
  FileTestError(int error, std::string path, const std::string& test);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A setting of a condition that cannot be read (a size limit that is not a
// whole number, a date that is not "%Y-%m-%d"), or a record that lacks a key.
class ConditionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One path under test, with its metadata read on first demand.
class PathProbe {
 public:
  explicit PathProbe(const std::string& path) : path_(path) {}
  const std::string& path() const { return path_; }
  // stat() of the path, links followed; nullptr when it fails (see error()).
  const struct stat* status();
  int error() const { return error_; }

 private:
  const std::string& path_;
  bool read_ = false;
  int error_ = 0;
  struct stat st_ {};
};

// How many times a PathProbe has asked the file system, since the start of
// the process (for tests and benchmarks).
unsigned long path_stat_count();

// A filter predicate that tests a PathProbe. Kept in a FilterPredicate it
// tests a path as any predicate does; a scope test in front of it that reads
// the path's metadata anyway hands it the probe, so that one stat serves both
// (compose_filter). `reads_status`: whether its tests may read the metadata
// at all (when none does, a scope test does better without a stat).
struct ProbePredicate {
  std::function<bool(PathProbe&)> test;
  bool reads_status = true;
  bool operator()(const std::string& path) const {
    PathProbe probe(path);
    return test(probe);
  }
};

// The characters removed from the front of a typed extension before a dot is
// put in front of it ("pdf", ".pdf" and "..pdf" are all ".pdf").
inline constexpr std::string_view kExtensionStripSet = ".";

class Regex;

// The test of one condition, without its NOT.
struct ConditionTest {
  enum class Kind { size, date, regex, file_type };
  enum class Pattern { always, never, search };

  Kind kind = Kind::file_type;
  bool at_least = true;                    // size: "min" (size >= bound) or else (size <= bound)
  std::optional<long long> bound;          // size in bytes; nullopt: the limit is not a number
  std::optional<int> first_day, last_day;  // date: yyyymmdd, inclusive; nullopt: not a date
  Pattern pattern = Pattern::always;       // regex
  std::shared_ptr<const Regex> re;
  std::string dotted_ext;  // file type: "." and the extension, lower case

  // Size: the size the file system reports for the path (for a folder, that
  // of its own entry), against the bound, both ends inclusive.
  static ConditionTest size(bool at_least, std::optional<long long> bound);
  // Date Range: the local calendar day of the last modification, first <= day
  // <= last. The end is only looked at for a day on or after the start.
  static ConditionTest date(std::optional<int> first_day, std::optional<int> last_day);
  // Regex: searched case-insensitively (Unicode) in the path's last component,
  // without its extension unless the path is an existing folder. An empty
  // pattern passes everything, one that does not compile nothing. Runaway
  // backtracking stops at a limit and counts as no match.
  static ConditionTest regex(std::string_view pattern);
  // File Type: the path, in lower case, ends with "." and the extension (the
  // characters of kExtensionStripSet taken off its front, in lower case).
  static ConditionTest file_type(std::string_view ext);

  // The test's answer. A Size or Date Range test throws FileTestError when the
  // path's metadata cannot be read, and ConditionError for a setting that is
  // not a number or date; Regex and File Type never throw.
  bool eval(PathProbe& probe) const;
  // Whether eval may read the path's metadata.
  bool reads_status() const { return kind == Kind::size || kind == Kind::date || pattern == Pattern::search; }
  bool operator()(const std::string& path) const {
    PathProbe probe(path);
    return eval(probe);
  }
};

// ------------------------------------------------------------ condition rows

// The condition types, the first being that of a new condition.
inline constexpr std::array<std::string_view, 4> SUB_FILTER_TYPES = {"Size", "Date Range", "File Type", "Regex"};
// What the size operator offers.
inline constexpr std::array<std::string_view, 2> kSizeOps = {"min", "max"};
// What the file type box offers; the last entry shows the custom entry.
inline constexpr std::array<std::string_view, 8> kFileTypeChoices = {"pdf", "docx", "xlsx", "jpg",
                                                                     "png", "txt",  "csv",  "custom"};
inline constexpr std::string_view kCustomFileType = "custom";
inline constexpr std::string_view kDefaultPattern = ".*";

// One condition of a row, as its editors show it: the type box, the NOT
// toggle and the editors of every type (only those of `type` are shown).
struct SubFilter {
  std::string type = "Size";
  bool negate = false;       // the NOT toggle
  std::string op = "min";    // Size
  std::string val = "0";     // Size: the spin box text, a size in bytes
  std::string start, end;    // Date Range: the picker's texts
  std::string ft = "pdf";    // File Type: the box's text
  std::string custom;        // File Type: the custom entry's text
  std::string pattern = ".*";  // Regex

  // The extension the condition tests: for File Type the custom text without
  // its leading dots when the box reads "custom", else the box's text as it
  // is; "" for another type.
  std::string _get_ext() const;
  bool operator==(const SubFilter&) const = default;
};

// A new condition: Size, "min", 0, NOT off; the date editors at the picker's
// defaults for `today`.
SubFilter new_sub_filter(CivilDate today = local_today());
// The editors back at their defaults, as rendering a type makes them; the type
// and the NOT toggle stay.
void reset_editors(SubFilter& c, CivilDate today = local_today());

// The record of a condition: "type", "not", then "op" and "val" (Size),
// "start" and "end" (Date Range), "ext" (File Type) or "pattern" (Regex).
using SubFilterRecord = Json;
// Throws ConditionError for a Size whose spin box text is not a whole number.
SubFilterRecord to_dict(const SubFilter& c);
// Reads a record into `c`: the type (editors back at their defaults), the NOT
// flag (false when absent), then the type's values. Throws ConditionError
// when "type", or a key the type needs ("op" and "val", "start" and "end",
// "ext") is missing; what was read before stays. An "ext" that is not one of
// the listed types selects "custom" and goes into the custom entry; a
// missing "pattern" is the empty text.
void from_dict(SubFilter& c, const SubFilterRecord& record, CivilDate today = local_today());

// A condition's settings made into its test, for many paths.
class CompiledCondition {
 public:
  explicit CompiledCondition(const SubFilter& c);
  // The verdict for one path: the test's answer, or true when it cannot be
  // had (a missing or unreadable path, a limit or date that cannot be read,
  // an unknown type), then inverted when NOT is on. Never throws.
  bool operator()(const std::string& path) const;

 private:
  std::optional<ConditionTest> test_;
  bool negate_ = false;
};

// The verdict of `c` for one path (CompiledCondition).
bool evaluate(const SubFilter& c, const std::string& path);

// A row of conditions joined by one inner operator; the row connector is only
// stored. (The row's widget is FilterRow, filters/condition_widgets.h.)
struct ConditionRow {
  std::string inner_op = "AND";
  std::string row_op = "AND";
  std::vector<SubFilter> sub_filters;
  bool operator==(const ConditionRow&) const = default;
};
// A new row: "AND", "AND" and one new condition.
ConditionRow new_condition_row(CivilDate today = local_today());
// "AND" -> "OR", anything else -> "AND".
std::string toggled_op(std::string_view op);
// The colour of an operator's button or label: "#16825d" for "AND", else the
// colour table's `button_bg` (nullopt here).
std::optional<std::string_view> op_colour(std::string_view op);

// The record of a row: "inner_op", "row_op", "filters" (condition records).
using FilterRowRecord = Json;
// Throws ConditionError as to_dict of a condition does.
FilterRowRecord to_dict(const ConditionRow& row);
// Replaces the row with the record: operators default to "AND" and are taken
// as they are; each condition record makes a new condition. Throws
// ConditionError for a condition record that cannot be read (the conditions
// before it, and the failing one as far as it was read, stay) and for a
// "filters" that is not a list.
void from_dict(ConditionRow& row, const FilterRowRecord& record, CivilDate today = local_today());
// Every condition is evaluated, in order; "AND" passes when all pass, any
// other operator when one does. An empty row passes everything.
bool evaluate(const ConditionRow& row, const std::string& path);
// A row's verdict from its conditions' verdicts (`passed` of `count`) as
// evaluate combines them.
bool row_verdict(std::string_view inner_op, size_t passed, size_t count);

}  // namespace filters
