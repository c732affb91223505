/*
 * Turns a diagram of filter nodes and wires into one predicate over paths. A saved record is first
 * copied into a bare model; the model's wiring becomes an expression text, which is parsed and
 * flattened into a program that refers to its names by number. The tests behind those numbers come
 * from the settings of the nodes. Checks run in a fixed order, so the first failing one decides
 * the message: settings, the expression's own problem, its syntax, undefined names, then invalid
 * or repeated labels. The result captures the program and its tests, not the model.
 */
#include "diagram/compile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <unordered_map>
#include <utility>

#include "diagram/expr_text.h"
#include "filters/dates.h"
#include "filters/logic.h"
#include "platform/text.h"

namespace diagram {

namespace {

// Serves the error messages, so a damaged node with a missing or non-text label gives "?" instead
// of a second error.
std::string label_of(const Json& node) {
  const Json* l = member(node, "label");
  return l && l->is_string() ? l->get<std::string>() : std::string("?");
}

// A text value is shown in quotes and anything else as its JSON form, so the message tells the
// text "12.5" from the number 12.5.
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
      // One past the signed range, 9223372036854775808, would turn negative in a plain cast and
      // reverse the comparison; it becomes LLONG_MAX instead.
      const auto u = v.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      // NaN and the infinities have no whole part, and casting them to an integer is undefined.
      if (!std::isfinite(d)) return std::nullopt;
      // 9.2e18 lies a little below 2^63, about 9.223e18, so each real that reaches the cast below
      // fits the 64-bit range.
      if (d >= 9.2e18) return LLONG_MAX;
      if (d <= -9.2e18) return LLONG_MIN;
      return static_cast<long long>(std::trunc(d));
    }
    case Json::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case Json::value_t::string:
      return platform::parse_int(v.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

// "%Y-%m-%d" as the filters read it, as yyyymmdd.
std::optional<int> calendar_day(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return filters::parse_date(v.get_ref<const std::string&>());
}

// The value of `key` in the settings, or `absent` when the key is missing or
// null.
const Json& setting(const Json& data, std::string_view key, const Json& absent) {
  // Hands back a reference into the settings or to `absent` itself, so both must outlive the use
  // of the result.
  const Json* v = member(data, key);
  return v && !v->is_null() ? *v : absent;
}

// A missing settings record is an error, but a missing or null key inside it takes its default: {}
// gives a File Type test for "pdf", and a Size filter without further keys gives a "min" bound of
// 0. A type that is none of Size, Date Range and Regex is read as File Type.
FilterTest make_test(const Json& node) {
  const Json* data = member(node, "data");
  if (!data || !data->is_object())
    throw CompileError("Damaged diagram: filter " + label_of(node) + " has no settings");
  static const Json kFileType = "File Type", kMin = "min", kZero = 0, kFirst = "2000-01-01",
                    kLast = "2099-12-31", kPdf = "pdf", kNoPattern = "";
  const Json& type = setting(*data, "filter_type", kFileType);
  if (type == "Size") {
    const Json& val = setting(*data, "val", kZero);
    const auto bound = whole_number(val);
    if (!bound) bad_setting(node, "size", val, "a whole number of bytes is needed");
    // The flag is true for "min" alone; any other value of "op" gives the opposite kind of bound.
    return FilterTest::size(setting(*data, "op", kMin) == "min", *bound);
  }
  if (type == "Date Range") {
    const Json& start = setting(*data, "start", kFirst);
    const Json& end = setting(*data, "end", kLast);
    const auto first = calendar_day(start);
    if (!first) bad_setting(node, "start date", start, "YYYY-MM-DD is needed");
    const auto last = calendar_day(end);
    if (!last) bad_setting(node, "end date", end, "YYYY-MM-DD is needed");
    return FilterTest::date(*first, *last);
  }
  if (type == "Regex") {
    const Json& pattern = setting(*data, "pattern", kNoPattern);
    if (!pattern.is_string()) bad_setting(node, "pattern", pattern, "a text is needed");
    return FilterTest::regex(pattern.get_ref<const std::string&>());
  }
  const Json& ext = setting(*data, "ext", kPdf);
  if (!ext.is_string()) bad_setting(node, "extension", ext, "a text is needed");
  return FilterTest::file_type(ext.get_ref<const std::string&>());
}

// Asks the expression's own tokenizer, so a label counts as a name exactly when the expression
// text would read it back as one NAME. The final comparison turns down a label whose token differs
// from what was typed. Errors of the tokenizer pass through to the caller.
bool is_filter_name(const std::string& label) {
  const filters::LogicTokens tokens = filters::_tokenize(label);
  return tokens.size() == 1 && tokens[0].kind == "NAME" && tokens[0].text == label;
}

// Whether every filter label is one name that is no keyword, and no two
// filter nodes share one.
void check_labels(const DiagramModel& m) {
  std::set<std::string, std::less<>> seen;
  for (const auto& [id, n] : m.nodes) {
    if (text_field(n, "type") != "filter") continue;
    const std::string& label = text_field(n, "label");
    if (!is_filter_name(label)) throw CompileError("Invalid filter name: " + label);
    if (!seen.insert(label).second) throw CompileError("Duplicate filter name: " + label);
  }
}

// What a compiled predicate holds: the flattened expression and the tests
// its names resolved to.
struct Compiled {
  filters::LogicProgram program;
  // Entry i is the test of the name the program knows as number i, so the two fields must be
  // filled together.
  std::vector<FilterTest> tests;

  bool operator()(PathProbe& probe) const {
    // Each test runs at most once per path: -1 not yet, 0 false, 1 true.
    constexpr size_t kInline = 32;
    // The memo lives for one call, which keeps the predicate const and lets no result leak from
    // one path to the next. Up to 32 tests fit on the stack; a 33rd moves the memo to the heap.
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
      // A test that the evaluation never asks for stays at -1 and costs nothing.
      if (r < 0) r = tests[static_cast<size_t>(i)].eval(probe) ? 1 : 0;
      return r == 1;
    });
  }
};

}  // namespace

// ------------------------------------------------------------------ compilation

std::string label_problem(const DiagramModel& m, const std::string& nid) {
  // Reads the node without assuming its shape: an unknown id, a missing type or a label that is no
  // text gives "" rather than an error.
  const Json* n = m.nodes.find(nid);
  const Json* type = n ? member(*n, "type") : nullptr;
  const Json* label = n ? member(*n, "label") : nullptr;
  if (!type || *type != "filter" || !label || !label->is_string()) return {};
  const std::string& text = label->get_ref<const std::string&>();
  try {
    if (!is_filter_name(text)) return "Invalid filter name: " + text;
  } catch (const std::exception&) {
    // A label the tokenizer rejects by throwing gets the same message as one that reads as
    // something other than a name.
    return "Invalid filter name: " + text;
  }
  for (const auto& [id, other] : m.nodes) {
    // The node itself must be passed over, or each label would be its own duplicate.
    if (id == nid) continue;
    const Json* t = member(other, "type");
    const Json* l = member(other, "label");
    if (t && *t == "filter" && l && *l == text) return "Duplicate filter name: " + text;
  }
  return {};
}

FilterTestMap _build_filter_funcs(const DiagramModel& m) {
  FilterTestMap out;
  for (const auto& [id, n] : m.nodes) {
    if (text_field(n, "type") != "filter") continue;
    FilterTest t = make_test(n);
    // Repeated labels are let through here; check_labels refuses them later in the compilation.
    out.insert_or_assign(text_field(n, "label"), std::move(t));
  }
  return out;
}

CompiledFilter _build_graph_func(const DiagramModel& m) {
  FilterTestMap tests;
  try {
    tests = _build_filter_funcs(m);
  } catch (const DiagramError& e) {
    // Callers then see one error type for damaged records. A CompileError from make_test is no
    // DiagramError and passes unchanged.
    throw CompileError(e.what());
  }
  const GraphExpr expr = graph_expression(m);
  if (!expr.problem.empty()) throw CompileError(expr.problem);
  // Leaves before the label check: with nothing wired into RESULT, repeated labels do not stop the
  // compilation, though unreadable settings already have.
  if (expr.text.empty() || expr.text == "(empty)") return {};

  const filters::LogicExpressionTree tree = filters::_parse(filters::_tokenize(expr.text));
  // A sorted set, so names met as x, a, x are reported once each as "Undefined: a, x".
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

  // Shared, so that copies of the predicate use one program and one list of tests.
  auto compiled = std::make_shared<Compiled>();
  std::unordered_map<std::string, int> index;
  compiled->program = filters::LogicProgram(tree, [&](const std::string& name) {
    // A new name takes the next free number and a repeated one keeps its own: f1, f2, f1 give 0,
    // 1, 0 and two stored tests. The lookup in `tests` cannot miss, because undefined names were
    // refused above.
    const auto [it, added] = index.try_emplace(name, static_cast<int>(compiled->tests.size()));
    if (added) compiled->tests.push_back(tests.find(name)->second);
    return it->second;
  });
  filters::ProbePredicate predicate;
  // One status-reading test among those the expression uses is enough; filters left out of it do
  // not count.
  predicate.reads_status = std::any_of(compiled->tests.begin(), compiled->tests.end(),
                                       [](const FilterTest& t) { return t.reads_status(); });
  predicate.test = [compiled](PathProbe& probe) { return (*compiled)(probe); };
  return {std::move(predicate), expr.text};
}

CompiledFilter compile_from_state(const DiagramState& state) {
  if (!state.is_object()) throw CompileError("Damaged diagram: not a diagram record");
  DiagramModel m;
  const Json* nodes = member(state, "nodes");
  const Json* conns = member(state, "conns");
  // A missing list counts as an empty one, while a present value of another kind is damage.
  if ((nodes && !nodes->is_array()) || (conns && !conns->is_array()))
    throw CompileError("Damaged diagram: \"nodes\" and \"conns\" must be lists");
  if (nodes)
    for (const Json& entry : *nodes) {
      const auto key = key_field(entry, "id");
      if (!key) throw CompileError("Damaged diagram: a node has no id");
      Json& n = m.nodes.put(*key, entry);
      // Canvas item ids belong to a drawing. Here there is none, so the copied node and connection
      // start without them.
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
