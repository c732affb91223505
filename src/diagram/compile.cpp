#include "diagram/compile.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <set>
#include <unordered_map>
#include <utility>

#include "changes/change_rule.h"
#include "changes/rule_list.h"
#include "changes/text_units.h"
#include "diagram/expr_text.h"
#include "filters/logic.h"

namespace diagram {

// ------------------------------------------------------------------ regex

// A compiled pattern: Unicode (UTF + UCP), case-insensitive, JIT-compiled when
// the machine allows, with limits on backtracking so that no pattern can hang
// a test. Paths that are not valid UTF-8 are searched all the same.
class Regex {
 public:
  static std::shared_ptr<const Regex> compile(const std::string& pattern) {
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
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Whether the pattern occurs in `subject`; false as well when a limit is hit.
  bool search(std::string_view subject) const {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (!md) return false;
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, ctx_);
    pcre2_match_data_free(md);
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

// ------------------------------------------------------------------ probes

namespace {

std::atomic<unsigned long> g_stats{0};

std::string label_of(const Json& node) {
  const Json* l = member(node, "label");
  return l && l->is_string() ? l->get<std::string>() : std::string("?");
}

[[noreturn]] void bad_setting(const Json& node, const std::string& what, const Json& value, const char* hint) {
  throw CompileError("Invalid " + what + " in filter " + label_of(node) + ": " +
                     (value.is_string() ? "\"" + value.get<std::string>() + "\"" : value.dump()) + " (" + hint +
                     ")");
}

// A size bound: an integer, a real truncated toward zero, a boolean as 0 or 1,
// or a text holding a whole decimal number with blanks around it. Values past
// the 64-bit range are saturated, which keeps every comparison with a file
// size the same.
std::optional<long long> whole_number(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
      return v.get<long long>();
    case Json::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      if (!std::isfinite(d)) return std::nullopt;
      if (d >= 9.2e18) return LLONG_MAX;
      if (d <= -9.2e18) return LLONG_MIN;
      return static_cast<long long>(std::trunc(d));
    }
    case Json::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case Json::value_t::string:
      return changes::parse_int(v.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// "%Y-%m-%d": a four-digit year, a month of one or two digits, a day of one or
// two digits (or a blank and one digit), naming a real calendar day. The
// result is yyyymmdd.
std::optional<int> calendar_day(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  const size_t d1 = s.find('-');
  const size_t d2 = d1 == std::string::npos ? d1 : s.find('-', d1 + 1);
  if (d1 != 4 || d2 == std::string::npos) return std::nullopt;
  const auto digits = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view year(s.data(), 4), month(s.data() + 5, d2 - 5);
  std::string_view day(s.data() + d2 + 1, s.size() - d2 - 1);
  if (day.size() == 2 && day[0] == ' ') day.remove_prefix(1);  // " 5" reads as a day too
  if (!digits(year) || !digits(month) || !digits(day) || month.size() > 2 || day.size() > 2) return std::nullopt;
  const int y = std::stoi(std::string(year)), m = std::stoi(std::string(month)), d = std::stoi(std::string(day));
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return std::nullopt;
  return y * 10000 + m * 100 + d;
}

// The value of `key` in the settings, or `absent` when the key is missing or
// null.
const Json& setting(const Json& data, std::string_view key, const Json& absent) {
  const Json* v = member(data, key);
  return v && !v->is_null() ? *v : absent;
}

FilterTest make_test(const Json& node) {
  const Json* data = member(node, "data");
  if (!data || !data->is_object())
    throw CompileError("Damaged diagram: filter " + label_of(node) + " has no settings");
  FilterTest t;
  static const Json kFileType = "File Type", kMin = "min", kZero = 0, kFirst = "2000-01-01",
                    kLast = "2099-12-31", kPdf = "pdf", kNoPattern = "";
  const Json& type = setting(*data, "filter_type", kFileType);
  if (type == "Size") {
    t.kind = FilterTest::Kind::size;
    t.at_least = setting(*data, "op", kMin) == "min";
    const Json& val = setting(*data, "val", kZero);
    const auto bound = whole_number(val);
    if (!bound) bad_setting(node, "size", val, "a whole number of bytes is needed");
    t.bound = *bound;
  } else if (type == "Date Range") {
    t.kind = FilterTest::Kind::date;
    const Json& start = setting(*data, "start", kFirst);
    const Json& end = setting(*data, "end", kLast);
    const auto first = calendar_day(start);
    if (!first) bad_setting(node, "start date", start, "YYYY-MM-DD is needed");
    const auto last = calendar_day(end);
    if (!last) bad_setting(node, "end date", end, "YYYY-MM-DD is needed");
    t.first_day = *first;
    t.last_day = *last;
  } else if (type == "Regex") {
    t.kind = FilterTest::Kind::regex;
    const Json& pattern = setting(*data, "pattern", kNoPattern);
    if (!pattern.is_string()) bad_setting(node, "pattern", pattern, "a text is needed");
    const std::string& p = pattern.get_ref<const std::string&>();
    if (!p.empty()) {
      t.re = Regex::compile(p);
      t.pattern = t.re ? FilterTest::Pattern::search : FilterTest::Pattern::never;
    }
  } else {
    t.kind = FilterTest::Kind::file_type;
    const Json& ext = setting(*data, "ext", kPdf);
    if (!ext.is_string()) bad_setting(node, "extension", ext, "a text is needed");
    std::string_view e = ext.get_ref<const std::string&>();
    e.remove_prefix(std::min(e.find_first_not_of(kExtensionStripSet), e.size()));
    t.dotted_ext = changes::text::map_case("." + std::string(e), changes::text::Case::lower);
  }
  return t;
}

// Whether `path`, in lower case, ends with `tail` (already lower case).
bool ends_with_lower(const std::string& path, const std::string& tail) {
  const bool ascii = changes::text::is_ascii(path);
  if (ascii) {
    if (path.size() < tail.size()) return false;
    const size_t off = path.size() - tail.size();
    for (size_t i = 0; i < tail.size(); ++i) {
      char c = path[off + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != tail[i]) return false;
    }
    return true;
  }
  return changes::text::map_case(path, changes::text::Case::lower).ends_with(tail);
}

// Whether every filter label is one name that is no keyword, and no two
// filter nodes share one.
void check_labels(const DiagramModel& m) {
  std::set<std::string, std::less<>> seen;
  for (const auto& [id, n] : m.nodes) {
    if (text_field(n, "type") != "filter") continue;
    const std::string& label = text_field(n, "label");
    const filters::LogicTokens tokens = filters::_tokenize(label);
    if (tokens.size() != 1 || tokens[0].kind != "NAME" || tokens[0].text != label)
      throw CompileError("Invalid filter name: " + label);
    if (!seen.insert(label).second) throw CompileError("Duplicate filter name: " + label);
  }
}

// What a compiled predicate holds: the flattened expression and the tests
// its names resolved to.
struct Compiled {
  filters::LogicProgram program;
  std::vector<FilterTest> tests;

  bool operator()(const std::string& path) const {
    PathProbe probe(path);
    // Each test runs at most once per path: -1 not yet, 0 false, 1 true.
    constexpr size_t kInline = 32;
    signed char inline_memo[kInline];
    std::vector<signed char> heap_memo;
    signed char* memo = inline_memo;
    if (tests.size() > kInline) {
      heap_memo.assign(tests.size(), -1);
      memo = heap_memo.data();
    } else {
      std::fill_n(inline_memo, tests.size(), static_cast<signed char>(-1));
    }
    return program.eval([&](int i) {
      signed char& r = memo[i];
      if (r < 0) r = tests[static_cast<size_t>(i)].eval(probe) ? 1 : 0;
      return r == 1;
    });
  }
};

}  // namespace

// ------------------------------------------------------------------ tests

FileTestError::FileTestError(int error, std::string path, const std::string& test)
    : std::system_error(error, std::generic_category(), test), path_(std::move(path)) {}

const struct stat* PathProbe::status() {
  if (!read_) {
    read_ = true;
    g_stats.fetch_add(1, std::memory_order_relaxed);
    if (::stat(path_.c_str(), &st_) != 0) error_ = errno;
  }
  return error_ ? nullptr : &st_;
}

unsigned long path_stat_count() { return g_stats.load(std::memory_order_relaxed); }

bool FilterTest::eval(PathProbe& probe) const {
  bool r = false;
  switch (kind) {
    case Kind::size: {
      const struct stat* st = probe.status();
      if (!st) throw FileTestError(probe.error(), probe.path(), "Size test");
      r = at_least ? st->st_size >= bound : st->st_size <= bound;
      break;
    }
    case Kind::date: {
      const struct stat* st = probe.status();
      if (!st) throw FileTestError(probe.error(), probe.path(), "Date test");
      std::tm tm{};
      if (!::localtime_r(&st->st_mtime, &tm)) throw FileTestError(EOVERFLOW, probe.path(), "Date test");
      const int day = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
      r = first_day <= day && day <= last_day;
      break;
    }
    case Kind::regex: {
      if (pattern != Pattern::search) {
        r = pattern == Pattern::always;
        break;
      }
      const std::string& p = probe.path();
      const size_t slash = p.rfind('/');
      std::string_view name = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
      const struct stat* st = probe.status();
      if (!st || !S_ISDIR(st->st_mode)) name = changes::split_name(name).stem;
      r = re->search(name);
      break;
    }
    case Kind::file_type:
      r = ends_with_lower(probe.path(), dotted_ext);
      break;
  }
  return r;
}

FilterTestMap _build_filter_funcs(const DiagramModel& m) {
  FilterTestMap out;
  for (const auto& [id, n] : m.nodes) {
    if (text_field(n, "type") != "filter") continue;
    FilterTest t = make_test(n);
    out.insert_or_assign(text_field(n, "label"), std::move(t));
  }
  return out;
}

CompiledFilter _build_graph_func(const DiagramModel& m) {
  FilterTestMap tests;
  try {
    tests = _build_filter_funcs(m);
  } catch (const DiagramError& e) {
    throw CompileError(e.what());
  }
  const GraphExpr expr = graph_expression(m);
  if (!expr.problem.empty()) throw CompileError(expr.problem);
  if (expr.text.empty() || expr.text == "(empty)") return {};

  const filters::LogicExpressionTree tree = filters::_parse(filters::_tokenize(expr.text));
  std::set<std::string> undefined;
  for (const std::string& name : filters::_walk_names(tree))
    if (!tests.contains(name)) undefined.insert(name);
  if (!undefined.empty()) {
    std::string msg = "Undefined: ";
    for (auto it = undefined.begin(); it != undefined.end(); ++it) msg += (it == undefined.begin() ? "" : ", ") + *it;
    throw CompileError(msg);
  }
  try {
    check_labels(m);
  } catch (const DiagramError& e) {
    throw CompileError(e.what());
  }

  auto compiled = std::make_shared<Compiled>();
  std::unordered_map<std::string, int> index;
  compiled->program = filters::LogicProgram(tree, [&](const std::string& name) {
    const auto [it, added] = index.try_emplace(name, static_cast<int>(compiled->tests.size()));
    if (added) compiled->tests.push_back(tests.find(name)->second);
    return it->second;
  });
  return {[compiled](const std::string& path) { return (*compiled)(path); }, expr.text};
}

CompiledFilter compile_from_state(const DiagramState& state) {
  if (!state.is_object()) throw CompileError("Damaged diagram: not a diagram record");
  DiagramModel m;
  const Json* nodes = member(state, "nodes");
  const Json* conns = member(state, "conns");
  if ((nodes && !nodes->is_array()) || (conns && !conns->is_array()))
    throw CompileError("Damaged diagram: \"nodes\" and \"conns\" must be lists");
  if (nodes)
    for (const Json& entry : *nodes) {
      const auto key = key_field(entry, "id");
      if (!key) throw CompileError("Damaged diagram: a node has no id");
      Json& n = m.nodes.put(*key, entry);
      n["items"] = Json::array();
    }
  if (conns)
    for (const Json& entry : *conns) {
      if (!entry.is_object()) throw CompileError("Damaged diagram: a connection is not a record");
      m.conns.push_back(entry);
      m.conns.back()["item"] = nullptr;
    }
  return _build_graph_func(m);
}

}  // namespace diagram
