#pragma once
// A diagram compiled into the filter predicate over paths.
//
// The meaning of the wiring is the diagram's expression text (expr_text.h);
// each filter node gives, by its label, one test of a path: Size, Date Range,
// Regex or File Type, possibly inverted. The predicate evaluates the parsed
// text over those tests, left to right with short-circuit AND and OR. It is a
// snapshot: later edits of the diagram do not change it.
//
// One evaluation reads the path's metadata at most once (one stat, links
// followed) and runs each test at most once, however often its label occurs.

#include <sys/stat.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "diagram/model.h"
#include "items/plan.h"

namespace diagram {

// The compilation failed: bad settings, a damaged record, an undefined,
// invalid or repeated filter name, or an expression text that is too long.
// Parse errors of the text reach the caller as filters::LogicSyntaxError.
class CompileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A Size or Date Range test could not read the path's metadata. what() is
// "<test>: <system message>", e.g. "Size test: No such file or directory".
class FileTestError : public std::system_error {
 public:
  FileTestError(int error, std::string path, const std::string& test);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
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

class Regex;

// The test of one filter node, with every value that does not depend on the
// path worked out once. A filter's "not" is not part of its test: the
// expression text already says "NOT f1" for it, and inverting the test as
// well would cancel that out.
struct FilterTest {
  enum class Kind { size, date, regex, file_type };
  enum class Pattern { always, never, search };

  Kind kind = Kind::file_type;
  bool at_least = true;     // size: "min" (size >= bound) or else (size <= bound)
  long long bound = 0;      // size, bytes
  int first_day = 0;        // date: yyyymmdd, inclusive
  int last_day = 0;
  Pattern pattern = Pattern::always;  // regex
  std::shared_ptr<const Regex> re;
  std::string dotted_ext;   // file type: "." and the extension, lower case

  bool eval(PathProbe& probe) const;
  bool operator()(const std::string& path) const {
    PathProbe probe(path);
    return eval(probe);
  }
};

// Label -> test of every filter node, in node order; a later node with the
// same label replaces an earlier one. Throws CompileError for settings that
// cannot be read (a size that is not a whole number, a date that is not
// YYYY-MM-DD) and for damaged records, even for nodes that are not wired.
using FilterTestMap = std::map<std::string, FilterTest, std::less<>>;
FilterTestMap _build_filter_funcs(const DiagramModel& m);

// The pair a compilation gives: the predicate (empty when nothing is wired
// into RESULT) and the expression text it evaluates.
struct CompiledFilter {
  items::PredicateFn predicate;
  std::string text;
};

// Compiles the model. (empty predicate, "") when there is no RESULT node or
// nothing enters it. Throws filters::LogicSyntaxError when the text does not
// parse (unwired ports, cycles, too deep), CompileError "Undefined: a, x" for
// names without a filter node, "Invalid filter name: <label>" for a filter
// label that is not one name or is AND, OR or NOT, "Duplicate filter name:
// <label>" for a label two filter nodes carry, and the errors of
// _build_filter_funcs.
CompiledFilter _build_graph_func(const DiagramModel& m);

// Compiles a diagram record without an editor: its nodes (keyed by id, a
// repeated id replacing the earlier node at its place) and connections are
// copied into a bare model. The record is not changed. A record that is not a
// diagram, or a node without an id, throws CompileError.
CompiledFilter compile_from_state(const DiagramState& state);

// The characters removed from the front of a typed extension before a dot is
// put in front of it ("pdf", ".pdf" and "..pdf" are all ".pdf").
inline constexpr std::string_view kExtensionStripSet = ".";

}  // namespace diagram
