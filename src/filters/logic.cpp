/*
 * Reads filter expressions: text becomes tokens, and tokens become a tree that can be evaluated
 * for an item, listed by name, laid out as text or flattened into a LogicProgram. NOT binds
 * tighter than AND, and AND tighter than OR. The tokenizer skips characters it does not know
 * instead of refusing them, so syntax errors come from the parser and the node factories. Both
 * hold nesting to kMaxLogicDepth, which bounds the recursion of the functions that walk a parsed
 * tree.
 */
#include "filters/logic.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <utility>

#include "platform/icu.h"
#include "platform/text.h"

namespace filters {
namespace {

// Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 'a' (0x61). The neighbours
// stay out, as '@' becomes 0x60 and '[' becomes 0x7B, and bytes from 0x80 up land above 'z'.
bool ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool name_start(unsigned char c) { return ascii_letter(c) || c == '_'; }
bool name_char(unsigned char c) { return name_start(c) || ascii_digit(c); }

// A word character as a Unicode regular expression sees it: a letter or a
// number of any script, or the underscore. Combining marks are not.
bool word_char(UChar32 c) {
  // U8_NEXT gives a negative value for ill-formed UTF-8, which counts as no word character.
  if (c < 0) return false;
  if (c < 0x80) return name_char(static_cast<unsigned char>(c));
  return (U_MASK(platform::icu().char_type(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Whether the character starting at byte i (i < s.size()) is a word character.
bool word_at(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return name_char(b);
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  return word_char(c);
}

// The keyword ("AND", "OR", "NOT") spelled at s[i] in any letter case, or empty.
std::string_view keyword_at(std::string_view s, size_t i) {
  for (std::string_view kw : {std::string_view("AND"), std::string_view("OR"), std::string_view("NOT")}) {
    // `i` must not lie past the end, or this unsigned subtraction would wrap around.
    if (s.size() - i < kw.size()) continue;
    bool same = true;
    // Clearing bit 0x20 folds to upper case, the case of the keywords: 'a' (0x61) becomes 'A'
    // (0x41).
    for (size_t k = 0; k < kw.size() && same; ++k)
      same = (static_cast<unsigned char>(s[i + k]) & ~0x20) == static_cast<unsigned char>(kw[k]);
    if (same) return kw;
  }
  return {};
}

// A recursive descent parser with one method for each level of binding. A method reads from pos_
// and leaves it after the last token it used. "a OR b AND c" becomes OR(a, AND(b, c)), because
// parse_or takes whole AND chains as its operands. The token list is held by reference and must
// outlive the parser.
class Parser {
 public:
  explicit Parser(const LogicTokens& tokens) : t_(tokens) {}

  LogicExpressionTree parse() {
    LogicExpressionTree tree = parse_or();
    // Tokens left over mean that two operands met without an operator: "a b" reads a, then reports
    // "Unexpected: b". A stray closing parenthesis ends here too.
    if (pos_ < t_.size()) throw LogicSyntaxError("Unexpected: " + t_[pos_].text);
    return tree;
  }

 private:
  bool next_is(std::string_view kind, std::string_view text) const {
    return pos_ < t_.size() && t_[pos_].kind == kind && t_[pos_].text == text;
  }

  LogicExpressionTree parse_or() { return parse_chain("OR", LogicTag::or_, &Parser::parse_and); }
  LogicExpressionTree parse_and() { return parse_chain("AND", LogicTag::and_, &Parser::parse_not); }

  // operand (op operand)*, joined to the left.
  LogicExpressionTree parse_chain(std::string_view op, LogicTag tag, LogicExpressionTree (Parser::*operand)()) {
    LogicExpressionTree left = (this->*operand)();
    while (next_is("OP", op)) {
      ++pos_;
      // "a OR b OR c" becomes OR(OR(a, b), c). The tree grows by one level per operator, so a long
      // flat chain can also reach the depth limit in make_binary.
      left = LogicNode::make_binary(tag, std::move(left), (this->*operand)());
    }
    return left;
  }

  // A run of NOTs is read in a loop, not by recursion.
  LogicExpressionTree parse_not() {
    int nots = 0;
    while (next_is("OP", "NOT")) {
      ++pos_;
      // Checked while counting, so an overlong run stops before its operand is read.
      if (++nots > kMaxLogicDepth) throw LogicSyntaxError(kTooDeep);
    }
    LogicExpressionTree tree = parse_atom();
    for (int i = 0; i < nots; ++i) tree = LogicNode::make_not(std::move(tree));
    return tree;
  }

  LogicExpressionTree parse_atom() {
    if (pos_ >= t_.size()) throw LogicSyntaxError("Unexpected end");
    const LogicToken& tok = t_[pos_];
    if (tok.kind == "PAREN" && tok.text == "(") {
      ++pos_;
      // Parentheses leave no node in the tree, so the height check of the factories cannot see
      // "((((a))))". This counter is what bounds the recursion for them.
      if (++nesting_ > kMaxLogicDepth) throw LogicSyntaxError(kTooDeep);
      LogicExpressionTree inner = parse_or();
      --nesting_;
      if (!next_is("PAREN", ")")) throw LogicSyntaxError("Missing )");
      ++pos_;
      return inner;
    }
    if (tok.kind == "NAME") {
      ++pos_;
      return LogicNode::make_name(tok.text);
    }
    throw LogicSyntaxError("Unexpected token: " + tok.text);
  }

  const LogicTokens& t_;
  size_t pos_ = 0;
  int nesting_ = 0;
};

// Names come out from left to right with repeats kept: "a AND b OR a" gives a, b, a.
void walk(const LogicNode& n, std::vector<std::string>& out) {
  switch (n.tag) {
    case LogicTag::name:
      out.push_back(n.name);
      return;
    case LogicTag::not_:
      walk(*n.left, out);
      return;
    case LogicTag::and_:
    case LogicTag::or_:
      walk(*n.left, out);
      walk(*n.right, out);
      return;
  }
}

// Operands go on lines of their own, two spaces deeper, and the closing parenthesis returns to the
// operator's indent. "a AND b" gives the four lines "AND (", "  a,", "  b" and ")".
void pretty(const LogicNode* n, int indent, std::string& out) {
  const std::string pad(static_cast<size_t>(2 * std::max(indent, 0)), ' ');
  out += pad;
  if (!n) {
    out += "(empty)";
    return;
  }
  switch (n->tag) {
    case LogicTag::name:
      out += n->name;
      return;
    case LogicTag::not_:
      out += "NOT (\n";
      pretty(n->left.get(), indent + 1, out);
      out += '\n';
      break;
    case LogicTag::and_:
    case LogicTag::or_:
      out += n->tag_text();
      out += " (\n";
      pretty(n->left.get(), indent + 1, out);
      out += ",\n";
      pretty(n->right.get(), indent + 1, out);
      out += '\n';
      break;
  }
  out += pad;
  out += ')';
}

}  // namespace

std::string too_long_message() {
  return "Expression too long (over " + std::to_string(kMaxExpressionText) + " characters)";
}

std::string_view LogicNode::tag_text() const {
  switch (tag) {
    case LogicTag::name:
      return "NAME";
    case LogicTag::not_:
      return "NOT";
    case LogicTag::and_:
      return "AND";
    case LogicTag::or_:
      return "OR";
  }
  return {};
}

LogicExpressionTree LogicNode::make_name(std::string name) {
  auto n = std::make_shared<LogicNode>();
  n->tag = LogicTag::name;
  n->name = std::move(name);
  return n;
}

LogicExpressionTree LogicNode::make_not(LogicExpressionTree child) {
  if (!child) throw std::invalid_argument("NOT needs an operand");
  // Refuses a child already at the limit, since the new node would stand one level above it.
  if (child->height >= kMaxLogicDepth) throw LogicSyntaxError(kTooDeep);
  auto n = std::make_shared<LogicNode>();
  n->tag = LogicTag::not_;
  // Read before the move below empties `child`.
  n->height = child->height + 1;
  n->left = std::move(child);
  return n;
}

LogicExpressionTree LogicNode::make_binary(LogicTag tag, LogicExpressionTree left, LogicExpressionTree right) {
  if (tag != LogicTag::and_ && tag != LogicTag::or_) throw std::invalid_argument("not a binary operator");
  if (!left || !right) throw std::invalid_argument("AND and OR need two operands");
  // One more than the taller operand: heights 3 and 5 give 6.
  const int h = std::max(left->height, right->height) + 1;
  if (h > kMaxLogicDepth) throw LogicSyntaxError(kTooDeep);
  auto n = std::make_shared<LogicNode>();
  n->tag = tag;
  n->height = h;
  n->left = std::move(left);
  n->right = std::move(right);
  return n;
}

LogicTokens _tokenize(std::string_view s) {
  LogicTokens out;
  bool prev_word = false;  // the character before position i is a word character
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (ascii_letter(c) && !prev_word) {
      const std::string_view kw = keyword_at(s, i);
      // A keyword counts only as a whole word, judged by Unicode on both sides. "ANDROID" is one
      // name, and in "éor" and "oré" the letters "or" are a name, not an operator, although é
      // itself is skipped.
      if (!kw.empty() && (i + kw.size() == s.size() || !word_at(s, i + kw.size()))) {
        out.push_back({"OP", std::string(kw)});
        i += kw.size();
        prev_word = true;
        continue;
      }
    }
    if (name_start(c)) {
      size_t j = i + 1;
      while (j < s.size() && name_char(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({"NAME", std::string(s.substr(i, j - i))});
      i = j;
      prev_word = true;
      continue;
    }
    if (c == '(' || c == ')') {
      out.push_back({"PAREN", std::string(1, static_cast<char>(c))});
      ++i;
      prev_word = false;
      continue;
    }
    // Skipped: step over one whole character.
    int32_t pos = static_cast<int32_t>(i);
    UChar32 cp;
    // Moves `pos` on by at least one byte even when the bytes are ill-formed, so the loop comes to
    // an end.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), cp);
    prev_word = word_char(cp);
    i = static_cast<size_t>(pos);
  }
  return out;
}

LogicExpressionTree _parse(const LogicTokens& tokens) {
  // Null stands for the empty expression only; other token lists give a tree or throw.
  if (tokens.empty()) return nullptr;
  return Parser(tokens).parse();
}

std::vector<std::string> _walk_names(const LogicExpressionTree& node) {
  std::vector<std::string> out;
  if (node) walk(*node, out);
  return out;
}

bool _eval_ast(const LogicExpressionTree& node, const std::string& item, const LogicFuncs& funcs) {
  if (!node) return true;
  switch (node->tag) {
    case LogicTag::name: {
      const auto it = funcs.find(node->name);
      // A name without a function, or with an empty one, passes the item. Under NOT this turns
      // round: NOT of an unknown name rejects everything.
      return it == funcs.end() || !it->second || it->second(item);
    }
    case LogicTag::not_:
      return !_eval_ast(node->left, item, funcs);
    case LogicTag::and_:
      // The right side is not evaluated when the left one already decides, so its functions may
      // not be called for an item.
      return _eval_ast(node->left, item, funcs) && _eval_ast(node->right, item, funcs);
    case LogicTag::or_:
      return _eval_ast(node->left, item, funcs) || _eval_ast(node->right, item, funcs);
  }
  return false;
}

std::string _ast_pretty(const LogicExpressionTree& node, int indent) {
  std::string out;
  pretty(node.get(), indent, out);
  return out;
}

std::string_view trim_blanks(std::string_view s) { return platform::trim_blanks(s); }

std::string pretty_format(std::optional<std::string_view> expr) {
  const std::string_view text = trim_blanks(expr.value_or(std::string_view()));
  if (text.empty()) return "(empty)";
  try {
    // Text without a single token, such as "123", parses to null and is shown as "(empty)" too.
    return _ast_pretty(_parse(_tokenize(text)), 0);
  } catch (const std::exception& e) {
    return "(could not prettify: " + std::string(e.what()) + ")\n\n" + std::string(text);
  }
}

LogicProgram::LogicProgram(const LogicExpressionTree& tree,
                           const std::function<int(const std::string& name)>& index_of) {
  // Without a tree no operation is added and root_ keeps its initial value.
  if (tree) root_ = add(*tree, index_of);
}

// Adds the operands before the node itself, so an operation refers only to smaller indexes and the
// root comes last. "a AND NOT b" gives 0: a, 1: b, 2: NOT of 1, 3: AND of 0 and 2, and returns 3.
// A name used twice gets two operations and asks index_of twice.
int LogicProgram::add(const LogicNode& node, const std::function<int(const std::string&)>& index_of) {
  // Filled in as a local, because the recursive calls append to ops_ in the meantime.
  Op op{node.tag};
  switch (node.tag) {
    case LogicTag::name:
      op.leaf = index_of(node.name);
      break;
    case LogicTag::not_:
      op.a = add(*node.left, index_of);
      break;
    case LogicTag::and_:
    case LogicTag::or_:
      op.a = add(*node.left, index_of);
      op.b = add(*node.right, index_of);
      break;
  }
  ops_.push_back(op);
  return static_cast<int>(ops_.size()) - 1;
}

}  // namespace filters
