/*
 * Decides whether a path meets a filter condition, and moves conditions to and from JSON records.
 * Editor texts in a SubFilter are turned into a ConditionTest, where limits, dates and patterns
 * are parsed once; eval then runs that test against a PathProbe, which holds the path's metadata.
 * A ConditionTest reports what it cannot decide by throwing, while CompiledCondition turns such a
 * failure into a pass before it applies NOT. Rows count their conditions' verdicts and leave the
 * AND or OR decision to row_verdict.
 */
#include "filters/conditions.h"

// Must be defined before the header is included: it makes the unsuffixed pcre2 names stand for the
// 8-bit library, which matches the byte strings used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/text.h"

namespace filters {

// ------------------------------------------------------------------ regex

// A compiled pattern: Unicode (UTF + UCP), case-insensitive, JIT-compiled when
// the machine allows, with limits on backtracking so that no pattern can hang
// a test. Names that are not valid UTF-8 are searched all the same.
class Regex {
 public:
  // Returns null when the pattern does not compile; ConditionTest::regex turns that into a test
  // that matches nothing. The length is passed explicitly, so the view needs no terminating zero.
  static std::shared_ptr<const Regex> compile(std::string_view pattern) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
    if (!code) return nullptr;
    auto re = std::shared_ptr<Regex>(new Regex(code));
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter runs when JIT is not there
    return re;
  }
  ~Regex() {
    pcre2_match_context_free(ctx_);
    pcre2_code_free(code_);
  }
  // The object owns two raw pcre2 pointers, so a copy would free them twice. Sharing goes through
  // the shared_ptr instead.
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Whether the pattern occurs in `subject`; false as well when a limit is hit.
  bool search(std::string_view subject) const {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (!md) return false;
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, ctx_);
    pcre2_match_data_free(md);
    // pcre2_match returns a negative code both for no match and for an error such as a limit
    // reached, so the two end alike as false.
    return rc >= 0;
  }

 private:
  explicit Regex(pcre2_code* code) : code_(code), ctx_(pcre2_match_context_create(nullptr)) {
    pcre2_set_match_limit(ctx_, 1'000'000);
    pcre2_set_depth_limit(ctx_, 100'000);
    pcre2_set_heap_limit(ctx_, 64 * 1024);  // KiB
  }
  pcre2_code* code_;
  pcre2_match_context* ctx_;
};

namespace {

// Only a tally that orders no other memory, so relaxed access is enough even with several threads
// probing.
std::atomic<unsigned long> g_stats{0};

// Whether `path`, in lower case, ends with `tail` (already lower case).
bool ends_with_lower(const std::string& path, const std::string& tail) {
  // An ASCII path is compared in place, without building a lowered copy. For "/a/Report.PDF" and
  // ".pdf" the sizes are 13 and 4, so the comparison starts at offset 9 and folds "PDF" letter by
  // letter.
  if (platform::is_ascii(path)) {
    if (path.size() < tail.size()) return false;
    const size_t off = path.size() - tail.size();
    for (size_t i = 0; i < tail.size(); ++i) {
      char c = path[off + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != tail[i]) return false;
    }
    return true;
  }
  // Lowering can change the byte length of non-ASCII letters, so the whole path is mapped before
  // its end is compared.
  return platform::map_case(path, platform::Case::lower).ends_with(tail);
}

const struct stat& status_or_throw(PathProbe& probe, const char* test) {
  const struct stat* st = probe.status();
  if (!st) throw FileTestError(probe.error(), probe.path(), test);
  return *st;
}

}  // namespace

// ------------------------------------------------------------------ values

bool truthy(const Json& v) {
  // Text counts by being empty or not, never by its meaning: "0" and "false" are both true.
  switch (v.type()) {
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
      return v.get<long long>() != 0;
    case Json::value_t::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return v.get<double>() != 0.0;
    case Json::value_t::string:
    case Json::value_t::array:
    case Json::value_t::object:
      return !v.empty();
    default:
      return false;
  }
}

// dump() would put quotes around a string, hence the separate branch.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// ------------------------------------------------------------------ tests

FileTestError::FileTestError(int error, std::string path, const std::string& test)
    : std::system_error(error, std::generic_category(), test), path_(std::move(path)) {}

const struct stat* PathProbe::status() {
  if (!read_) {
    // Set before the call so that a failure is remembered too: later calls return null again with
    // the same error and do not ask the file system a second time.
    read_ = true;
    g_stats.fetch_add(1, std::memory_order_relaxed);
    if (::stat(path_.c_str(), &st_) != 0) error_ = errno;
  }
  return error_ ? nullptr : &st_;
}

unsigned long path_stat_count() { return g_stats.load(std::memory_order_relaxed); }

// A missing bound is accepted here and only reported when eval runs, so building a test from
// half-typed text does not throw.
ConditionTest ConditionTest::size(bool at_least, std::optional<long long> bound) {
  ConditionTest t;
  t.kind = Kind::size;
  t.at_least = at_least;
  t.bound = bound;
  return t;
}

ConditionTest ConditionTest::date(std::optional<int> first_day, std::optional<int> last_day) {
  ConditionTest t;
  t.kind = Kind::date;
  t.first_day = first_day;
  t.last_day = last_day;
  return t;
}

ConditionTest ConditionTest::regex(std::string_view pattern) {
  ConditionTest t;
  t.kind = Kind::regex;
  // An empty pattern keeps the default Pattern::always, so neither a Regex nor a stat is needed
  // for it.
  if (!pattern.empty()) {
    t.re = Regex::compile(pattern);
    t.pattern = t.re ? Pattern::search : Pattern::never;
  }
  return t;
}

ConditionTest ConditionTest::file_type(std::string_view ext) {
  ConditionTest t;
  t.kind = Kind::file_type;
  // find_first_not_of gives npos for a text of dots only or an empty one; min caps that at the
  // size, so everything is removed and the tail becomes just ".". "..PDF" becomes ".pdf".
  ext.remove_prefix(std::min(ext.find_first_not_of(kExtensionStripSet), ext.size()));
  t.dotted_ext = platform::map_case("." + std::string(ext), platform::Case::lower);
  return t;
}

bool ConditionTest::eval(PathProbe& probe) const {
  switch (kind) {
    case Kind::size: {
      // The metadata comes before the bound check, so an unreadable path is reported as
      // FileTestError even when the limit is bad as well.
      const struct stat& st = status_or_throw(probe, "Size test");
      if (!bound) throw ConditionError("Size test: the limit is not a whole number");
      return at_least ? st.st_size >= *bound : st.st_size <= *bound;
    }
    case Kind::date: {
      const struct stat& st = status_or_throw(probe, "Date test");
      std::tm tm{};
      if (!::localtime_r(&st.st_mtime, &tm)) throw FileTestError(EOVERFLOW, probe.path(), "Date test");
      // Packs the local day into one number whose order is calendar order: 5 March 2024 has
      // tm_year 124, tm_mon 2 and tm_mday 5, giving 20240000 + 300 + 5 = 20240305.
      const int day = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
      if (!first_day) throw ConditionError("Date test: the start is not a date");
      if (day < *first_day) return false;
      if (!last_day) throw ConditionError("Date test: the end is not a date");
      return day <= *last_day;
    }
    case Kind::regex: {
      // Answers always and never before touching the probe, which is what lets reads_status() be
      // false for them.
      if (pattern != Pattern::search) return pattern == Pattern::always;
      const std::string& p = probe.path();
      const size_t slash = p.rfind('/');
      std::string_view name = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
      const struct stat* st = probe.status();
      // A failed stat is no error here: the path is treated like a file and loses its extension.
      // An existing folder named "v1.2" is searched under its full name.
      if (!st || !S_ISDIR(st->st_mode)) name = platform::split_name(name).stem;
      return re->search(name);
    }
    case Kind::file_type:
      return ends_with_lower(probe.path(), dotted_ext);
  }
  return false;
}

// ------------------------------------------------------------ condition rows

std::string SubFilter::_get_ext() const {
  if (type != "File Type") return {};
  if (ft != kCustomFileType) return ft;
  std::string_view e = custom;
  e.remove_prefix(std::min(e.find_first_not_of('.'), e.size()));
  return std::string(e);
}

// Resets the editors of every type, not only the current one, so no value of a previously shown
// type survives.
void reset_editors(SubFilter& c, CivilDate today) {
  const DateRangeDefaults dates = date_range_defaults(today);
  c.op = std::string(kSizeOps[0]);
  c.val = "0";
  c.start = dates.start;
  c.end = dates.end;
  c.ft = std::string(kFileTypeChoices[0]);
  c.custom.clear();
  c.pattern = std::string(kDefaultPattern);
}

SubFilter new_sub_filter(CivilDate today) {
  SubFilter c;
  reset_editors(c, today);
  return c;
}

namespace {

// The reference points into `record` and is valid only while that lives. A key holding null counts
// as present.
const Json& required(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end()) throw ConditionError(std::string("The record has no \"") + key + "\"");
  return *it;
}

}  // namespace

SubFilterRecord to_dict(const SubFilter& c) {
  SubFilterRecord r = Json::object();
  r["type"] = c.type;
  r["not"] = c.negate;
  if (c.type == "Size") {
    // Parsed so that the record holds a number rather than the typed text; from_dict brings it
    // back as text through text_of.
    const auto limit = platform::parse_int(c.val);
    if (!limit) throw ConditionError("The size \"" + c.val + "\" is not a whole number");
    r["op"] = c.op;
    r["val"] = *limit;
  } else if (c.type == "Date Range") {
    r["start"] = c.start;
    r["end"] = c.end;
  } else if (c.type == "File Type") {
    // Only the resulting extension is stored, not where it came from: "pdf" typed into the custom
    // entry comes back as the listed "pdf".
    r["ext"] = c._get_ext();
  } else if (c.type == "Regex") {
    r["pattern"] = c.pattern;
  }
  return r;
}

void from_dict(SubFilter& c, const SubFilterRecord& record, CivilDate today) {
  if (!record.is_object()) throw ConditionError("A condition record must be an object");
  c.type = text_of(required(record, "type"));
  // Has to come before the values are read, since it would overwrite them. Fields are written
  // straight into `c`, which is why a later throw leaves a partly read condition.
  reset_editors(c, today);
  const auto nt = record.find("not");
  c.negate = nt != record.end() && truthy(*nt);
  if (c.type == "Size") {
    c.op = text_of(required(record, "op"));
    c.val = text_of(required(record, "val"));
  } else if (c.type == "Date Range") {
    c.start = text_of(required(record, "start"));
    c.end = text_of(required(record, "end"));
  } else if (c.type == "File Type") {
    const Json& ext = required(record, "ext");
    // is_string() guards the get_ref calls, which throw for other JSON types. The match is
    // case-sensitive, so "PDF" goes to the custom entry, and so does the text "custom" itself,
    // which would otherwise select the box entry with nothing typed.
    const bool listed = ext.is_string() && ext.get_ref<const std::string&>() != kCustomFileType &&
                        std::find(kFileTypeChoices.begin(), kFileTypeChoices.end(),
                                  ext.get_ref<const std::string&>()) != kFileTypeChoices.end();
    if (listed) {
      c.ft = ext.get<std::string>();
    } else {
      c.ft = std::string(kCustomFileType);
      c.custom = text_of(ext);
    }
  } else if (c.type == "Regex") {
    const auto p = record.find("pattern");
    // A missing pattern overrides the ".*" that the reset put there.
    c.pattern = p == record.end() ? std::string() : text_of(*p);
  }
}

// An unknown type leaves test_ empty, which operator() counts as a pass. Any size operator other
// than "min" acts as "max".
CompiledCondition::CompiledCondition(const SubFilter& c) : negate_(c.negate) {
  if (c.type == "Size") {
    test_ = ConditionTest::size(c.op == "min", platform::parse_int(c.val));
  } else if (c.type == "Date Range") {
    test_ = ConditionTest::date(parse_date(c.start), parse_date(c.end));
  } else if (c.type == "File Type") {
    test_ = ConditionTest::file_type(c._get_ext());
  } else if (c.type == "Regex") {
    test_ = ConditionTest::regex(c.pattern);
  }
}

bool CompiledCondition::operator()(const std::string& path) const {
  bool raw = true;  // what cannot be decided passes
  if (test_) {
    try {
      raw = (*test_)(path);
    } catch (...) {
      raw = true;
    }
  }
  // NOT also inverts the pass given to an undecidable path: a Size condition on a missing file is
  // true, and false with NOT on.
  return negate_ ? !raw : raw;
}

// Parses the settings, and compiles the pattern, on every call; keep a CompiledCondition when
// testing many paths.
bool evaluate(const SubFilter& c, const std::string& path) { return CompiledCondition(c)(path); }

ConditionRow new_condition_row(CivilDate today) {
  ConditionRow row;
  row.sub_filters.push_back(new_sub_filter(today));
  return row;
}

std::string toggled_op(std::string_view op) { return op == "AND" ? "OR" : "AND"; }

std::optional<std::string_view> op_colour(std::string_view op) {
  if (op == "AND") return "#16825d";
  return std::nullopt;
}

FilterRowRecord to_dict(const ConditionRow& row) {
  FilterRowRecord r = Json::object();
  r["inner_op"] = row.inner_op;
  r["row_op"] = row.row_op;
  // The reference stays valid because no key is added to `r` after it; ordered_json keeps its
  // members in a vector, which may move them when it grows.
  Json& list = r["filters"] = Json::array();
  for (const SubFilter& c : row.sub_filters) list.push_back(to_dict(c));
  return r;
}

void from_dict(ConditionRow& row, const FilterRowRecord& record, CivilDate today) {
  if (!record.is_object()) throw ConditionError("A row record must be an object");
  // Comes after the object check, so a record that is no object leaves the row untouched, while
  // later errors find the old conditions already gone.
  row.sub_filters.clear();
  const auto op = [&](const char* key) {
    const auto it = record.find(key);
    return it == record.end() ? std::string("AND") : text_of(*it);
  };
  row.inner_op = op("inner_op");
  row.row_op = op("row_op");
  const auto filters = record.find("filters");
  if (filters == record.end()) return;
  if (!filters->is_array()) throw ConditionError("The row's \"filters\" must be a list");
  for (const Json& r : *filters) {
    // Appended before it is read, so that a record that throws still leaves its partly read
    // condition in the row.
    row.sub_filters.push_back(new_sub_filter(today));
    from_dict(row.sub_filters.back(), r, today);
  }
}

bool evaluate(const ConditionRow& row, const std::string& path) {
  if (row.sub_filters.empty()) return true;
  size_t passed = 0;
  // There is no early exit, and each condition makes its own probe, so two conditions that need
  // metadata cost two stats for one path.
  for (const SubFilter& c : row.sub_filters) passed += evaluate(c, path) ? 1 : 0;
  return row_verdict(row.inner_op, passed, row.sub_filters.size());
}

bool row_verdict(std::string_view inner_op, size_t passed, size_t count) {
  // Without this an empty row would pass under AND (0 == 0) but fail under OR (0 > 0). With 2 of 3
  // passed, AND gives false and OR true.
  if (count == 0) return true;
  return inner_op == "AND" ? passed == count : passed > 0;
}

}  // namespace filters
