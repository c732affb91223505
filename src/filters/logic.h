#pragma once
// The logic expression language of the filters: named filters combined with
// AND, OR, NOT and parentheses, as in "f1 AND (f2 OR NOT f3)".
//
// _tokenize reads the text into tokens, _parse builds the tree (NOT binds
// tighter than AND, AND tighter than OR, chains nest to the left), _walk_names
// lists the names of a tree, _eval_ast evaluates it for one path with
// short-circuit AND and OR, and _ast_pretty / pretty_format give an indented
// form for people to read.
//
// Trees are bounded: no tree is ever deeper than kMaxLogicDepth levels and the
// parser never nests more than kMaxLogicDepth parentheses, so every operation
// here recurses at most that far. Deeper input fails to parse with
// "Expression too deep".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace filters {

// One token: kind "OP" (text "AND", "OR" or "NOT", upper case whatever was
// typed), "NAME" (the name as typed) or "PAREN" ("(" or ")").
struct LogicToken {
  std::string kind;
  std::string text;
  bool operator==(const LogicToken&) const = default;
};
using LogicTokens = std::vector<LogicToken>;

// A parse failure. Its message is one of "Unexpected end", "Missing )",
// "Unexpected token: <text>", "Unexpected: <text>" or "Expression too deep".
class LogicSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kMaxLogicDepth = 1000;
inline constexpr const char* kTooDeep = "Expression too deep";

// The longest expression text that is read from the user or written from a
// diagram, in characters.
inline constexpr size_t kMaxExpressionText = 100'000;
// "Expression too long (over 100000 characters)".
std::string too_long_message();

enum class LogicTag : std::uint8_t { name, not_, and_, or_ };

struct LogicNode;
// A parsed expression; null for the empty expression. Nodes never change once
// built and may be shared.
using LogicExpressionTree = std::shared_ptr<const LogicNode>;

struct LogicNode {
  LogicTag tag;
  std::string name;                 // "NAME" only
  LogicExpressionTree left, right;  // "NOT": left only; "AND"/"OR": both
  int height = 1;                   // levels of this subtree, 1 for a name

  // "NAME", "NOT", "AND" or "OR".
  std::string_view tag_text() const;

  // The only ways to build nodes. A node deeper than kMaxLogicDepth throws
  // LogicSyntaxError(kTooDeep).
  static LogicExpressionTree make_name(std::string name);
  static LogicExpressionTree make_not(LogicExpressionTree child);
  static LogicExpressionTree make_binary(LogicTag tag, LogicExpressionTree left, LogicExpressionTree right);
};

// Tokens of `expr`: whole-word keywords in any case, ASCII names
// ([A-Za-z_][A-Za-z0-9_]*) and parentheses; everything else is skipped. Word
// boundaries follow Unicode: a letter or number of any script (and "_") is a
// word character, so in "éAND" the AND is a name. Never fails.
LogicTokens _tokenize(std::string_view expr);

// The tree of `tokens`; null for no tokens. Throws LogicSyntaxError.
LogicExpressionTree _parse(const LogicTokens& tokens);

// Every name of the tree, left to right, repetitions included.
std::vector<std::string> _walk_names(const LogicExpressionTree& node);

using LogicFunc = std::function<bool(const std::string& item)>;
using LogicFuncs = std::map<std::string, LogicFunc, std::less<>>;

// The value of the tree for `item`: null is true, a name missing from `funcs`
// is true, AND and OR evaluate their right side only when the left side does
// not decide. An exception from a function reaches the caller.
bool _eval_ast(const LogicExpressionTree& node, const std::string& item, const LogicFuncs& funcs);

// The indented form of a tree at nesting level `indent` (two spaces a level).
std::string _ast_pretty(const LogicExpressionTree& node, int indent = 0);

// Tokenize, parse and pretty-print `expr`; "(empty)" for a blank text, and
// "(could not prettify: <message>)" + two line feeds + the trimmed text when it
// fails. Never throws.
std::string pretty_format(std::optional<std::string_view> expr);

// `s` without ASCII white space at either end.
std::string_view trim_blanks(std::string_view s);

// A tree flattened for evaluating it many times: each name is resolved once
// to an index (or -1 for a name that has no test and so counts as true).
class LogicProgram {
 public:
  LogicProgram() = default;
  LogicProgram(const LogicExpressionTree& tree, const std::function<int(const std::string& name)>& index_of);

  // The value for one item: `leaf(index)` gives the value of a resolved name.
  // Short-circuits like _eval_ast; an empty program is true.
  template <class Leaf>
  bool eval(Leaf&& leaf) const {
    return root_ < 0 || run(root_, leaf);
  }

 private:
  struct Op {
    LogicTag tag;
    int a = -1, b = -1;  // children
    int leaf = -1;       // name: resolved index, -1 for always true
  };
  int add(const LogicNode& node, const std::function<int(const std::string&)>& index_of);
  template <class Leaf>
  bool run(int i, Leaf& leaf) const {
    const Op& op = ops_[static_cast<size_t>(i)];
    switch (op.tag) {
      case LogicTag::name:
        return op.leaf < 0 || leaf(op.leaf);
      case LogicTag::not_:
        return !run(op.a, leaf);
      case LogicTag::and_:
        return run(op.a, leaf) && run(op.b, leaf);
      case LogicTag::or_:
        return run(op.a, leaf) || run(op.b, leaf);
    }
    return false;
  }
  std::vector<Op> ops_;
  int root_ = -1;
};

}  // namespace filters
