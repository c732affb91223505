// The logic expression language: tokens, parse trees and their errors, depth
// bounds, names, evaluation with short-circuits, and the pretty form.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "filters/logic.h"

namespace {

using filters::LogicExpressionTree;
using filters::LogicTag;

// Tokens as "OP:AND NAME:f1 PAREN:(".
std::string tokens_of(std::string_view text) {
  // The separator goes in only once out holds something, so text without tokens gives an empty
  // string and there is no leading space.
  std::string out;
  for (const auto& t : filters::_tokenize(text)) out += (out.empty() ? "" : " ") + t.kind + ":" + t.text;
  return out;
}

// A tree written as the tuples it stands for: OR(AND(f1, f2), NOT(f3)).
std::string show(const LogicExpressionTree& t) {
  // A null tree is what text without any tokens parses to, so it needs its own spelling before the
  // tag is read.
  if (!t) return "null";
  switch (t->tag) {
    case LogicTag::name:
      return t->name;
    case LogicTag::not_:
      return "NOT(" + show(t->left) + ")";
    default:
      return std::string(t->tag_text()) + "(" + show(t->left) + ", " + show(t->right) + ")";
  }
}

// The tree of a text, or "error: <message>".
std::string parsed(std::string_view text) {
  // Only LogicSyntaxError becomes text. Any other exception leaves the helper and fails the
  // calling test.
  try {
    return show(filters::_parse(filters::_tokenize(text)));
  } catch (const filters::LogicSyntaxError& e) {
    return std::string("error: ") + e.what();
  }
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Operators are matched in any case and come out in capitals, while names keep their spelling. A
// keyword counts only as a whole word: ANDROID stays one name, but Not(f1)Or(f2) splits because
// parentheses are not word characters.
TEST(LogicTokens, Table) {
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"", ""},
      {"   \t", ""},
      {"f1 AND (f2 OR NOT f3)", "NAME:f1 OP:AND PAREN:( NAME:f2 OP:OR OP:NOT NAME:f3 PAREN:)"},
      {"and And aNd or Or not NoT", "OP:AND OP:AND OP:AND OP:OR OP:OR OP:NOT OP:NOT"},
      {"Not(f1)Or(f2)", "OP:NOT PAREN:( NAME:f1 PAREN:) OP:OR PAREN:( NAME:f2 PAREN:)"},
      {"ANDROID order notes", "NAME:ANDROID NAME:order NAME:notes"},
      {"f1AND", "NAME:f1AND"},
      {"2and", "NAME:and"},           // a digit before it: no word boundary
      {"f-1", "NAME:f"},              // the digit cannot start a name
      {"!f1 & | f2", "NAME:f1 NAME:f2"},
      {"_x9 __", "NAME:_x9 NAME:__"},
      {"?.NOT (?)", "OP:NOT PAREN:( PAREN:)"},
      // Word boundaries follow Unicode: letters and numbers of any script are
      // word characters, combining marks are not.
      {"\u00e9AND", "NAME:AND"},
      {"AND\u00e9", "NAME:AND"},
      {"\u65e5\u672cAND or", "NAME:AND OP:OR"},
      {"\u00b2and", "NAME:and"},
      {"a\u0660and", "NAME:a NAME:and"},
      {"e\u0301AND", "NAME:e OP:AND"},
      {"\u00e9 AND", "OP:AND"},
      // Names are ASCII: other letters are skipped.
      {"f\u00e9e x", "NAME:f NAME:e NAME:x"},
      {"\xff" "and\xfe", "OP:AND"},  // bytes that are not UTF-8 are no word characters
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

// NOT binds tighter than AND, AND tighter than OR, and chains of equal operators lean left.
// "Unexpected token" means an operand was due and something else came. "Unexpected" with just the
// text means tokens were left after a complete expression, as with f2 in "f1 f2".
TEST(LogicParse, TreesAndErrors) {
  const struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"", "null"},
      {"  ", "null"},
      {"123 && ||", "null"},
      {"f1", "f1"},
      {"f1 and f2 or not f3", "OR(AND(f1, f2), NOT(f3))"},
      {"f1 AND (f2 OR NOT f3)", "AND(f1, OR(f2, NOT(f3)))"},
      {"a OR b OR c", "OR(OR(a, b), c)"},
      {"a AND b AND c", "AND(AND(a, b), c)"},
      {"f1 OR f2 AND f3", "OR(f1, AND(f2, f3))"},
      {"NOT f1 AND f2", "AND(NOT(f1), f2)"},
      {"NOT NOT f1", "NOT(NOT(f1))"},
      {"Not(f1)Or(f2)", "OR(NOT(f1), f2)"},
      {"((f1))", "f1"},
      {"!f1", "f1"},
      {"f1 AND", "error: Unexpected end"},
      {"NOT", "error: Unexpected end"},
      {"(", "error: Unexpected end"},
      {"(f1", "error: Missing )"},
      {"(f1 OR f2 f3", "error: Missing )"},
      {"AND f1", "error: Unexpected token: AND"},
      {"and f1", "error: Unexpected token: AND"},
      {"()", "error: Unexpected token: )"},
      {"f1 AND OR f2", "error: Unexpected token: OR"},
      {"NOT (?)", "error: Unexpected token: )"},
      {"f1 f2", "error: Unexpected: f2"},
      {"f1 )", "error: Unexpected: )"},
      {"f1 & f2", "error: Unexpected: f2"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.tree) << c.text;
}

TEST(LogicParse, DeepInputFailsCleanly) {
  const std::string too_deep = std::string("error: ") + filters::kTooDeep;
  // Parentheses: 1,000 levels parse, one more does not.
  EXPECT_EQ(parsed(repeat("(", 1000) + "f" + repeat(")", 1000)), "f");
  // Parentheses add no tree nodes, so this tree would have height 1. The error shows that nesting
  // is bounded on its own, apart from tree height.
  EXPECT_EQ(parsed(repeat("(", 1001) + "f" + repeat(")", 1001)), too_deep);
  // A tree of 1,000 levels parses: 999 NOTs over a name, a chain of 1,000 names.
  EXPECT_EQ(filters::_parse(filters::_tokenize(repeat("NOT ", 999) + "f"))->height, 1000);
  // 1,000 NOTs plus the name would make a tree of 1,001 levels.
  EXPECT_EQ(parsed(repeat("NOT ", 1000) + "f"), too_deep);
  // The chain leans left, so each AND puts one more level on top: f0 alone has height 1, and 999
  // operators bring it to 1,000.
  std::string chain = "f0";
  for (int i = 1; i < 1000; ++i) chain += " AND f" + std::to_string(i);
  EXPECT_EQ(filters::_parse(filters::_tokenize(chain))->height, 1000);
  // The OR would become the root above the full chain, making 1,001 levels. Comparing inside
  // EXPECT_TRUE keeps a failure from printing the long strings.
  EXPECT_TRUE(parsed(chain + " OR g") == too_deep);
  // Here the chain is the right operand and uses one pair of parentheses, so it is the tree height
  // that breaks the bound, not the nesting.
  EXPECT_TRUE(parsed("x AND (" + chain + ")") == too_deep);
  // Far beyond: no stack overflow, the same message, also when unbalanced.
  EXPECT_EQ(parsed(repeat("(", 200'000)), too_deep);
  EXPECT_EQ(parsed(repeat("NOT ", 200'000) + "f"), too_deep);
  // The 1,000 parentheses would pass alone, but the NOTs between them lift the tree to 1,001
  // levels.
  EXPECT_TRUE(parsed(repeat("NOT (", 1000) + "f" + repeat(")", 1000)) == too_deep);
  // pretty_format does not throw on a syntax error: it returns the message, a blank line and the
  // input.
  EXPECT_EQ(filters::pretty_format(repeat("(", 5000) + "f"),
            "(could not prettify: Expression too deep)\n\n" + repeat("(", 5000) + "f");
  // Trees can only be built within the bound.
  auto t = filters::LogicNode::make_name("f");
  // The name has height 1 and the loop adds kMaxLogicDepth - 1 levels, so t ends exactly at the
  // bound and one more node of either kind must throw.
  for (int i = 1; i < filters::kMaxLogicDepth; ++i) t = filters::LogicNode::make_not(t);
  EXPECT_THROW(filters::LogicNode::make_not(t), filters::LogicSyntaxError);
  EXPECT_THROW(filters::LogicNode::make_binary(LogicTag::and_, t, filters::LogicNode::make_name("g")),
               filters::LogicSyntaxError);
}

TEST(LogicParse, LongShallowInput) {
  // A balanced expression of 2^15 names: long, but only 16 levels deep.
  std::vector<std::string> level;
  for (int i = 0; i < (1 << 15); ++i) level.push_back("f" + std::to_string(i));
  // Each pass joins neighbours in pairs and switches the operator, halving the list. The size is a
  // power of two, so level[i + 1] exists in each pass. After 15 passes one string is left: 15
  // operator levels over the names, hence height 16.
  for (bool use_and = true; level.size() > 1; use_and = !use_and) {
    std::vector<std::string> next;
    for (size_t i = 0; i < level.size(); i += 2)
      next.push_back("(" + level[i] + (use_and ? " AND " : " OR ") + level[i + 1] + ")");
    level = std::move(next);
  }
  const LogicExpressionTree tree = filters::_parse(filters::_tokenize(level[0]));
  EXPECT_EQ(tree->height, 16);
  const auto names = filters::_walk_names(tree);
  ASSERT_EQ(names.size(), 1u << 15);
  EXPECT_EQ(names.front(), "f0");
  EXPECT_EQ(names.back(), "f32767");
  // No functions are given, so each name counts as true, and AND and OR over true values stay
  // true.
  EXPECT_TRUE(filters::_eval_ast(tree, "x", {}));
  // One line per name and two per operator.
  const std::string pretty = filters::_ast_pretty(tree);
  // The text does not end in a newline, so the line count is one more than the newlines: 32,768
  // names plus 2 * 32,767 operator lines make 98,302.
  EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n') + 1, (1 << 15) + 2 * ((1 << 15) - 1));
}

TEST(LogicNames, LeftToRightWithRepeats) {
  EXPECT_TRUE(filters::_walk_names(nullptr).empty());
  const auto names = [](std::string_view t) { return filters::_walk_names(filters::_parse(filters::_tokenize(t))); };
  EXPECT_EQ(names("f1 AND f1"), (std::vector<std::string>{"f1", "f1"}));
  EXPECT_EQ(names("NOT (b OR a) AND NOT c"), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(LogicEval, NamesShortCircuitsAndErrors) {
  std::vector<std::string> calls;
  // The function outlives this call, so it copies name and value. calls is taken by reference so
  // that all recorders write to the one list.
  const auto rec = [&calls](std::string name, bool value) {
    return filters::LogicFunc([&calls, name, value](const std::string& item) {
      calls.push_back(name + "@" + item);
      return value;
    });
  };
  const filters::LogicFuncs funcs{{"t", rec("t", true)}, {"f", rec("f", false)}};
  const auto eval = [&](std::string_view text) {
    // Clearing first means that calls describes just the latest evaluation.
    calls.clear();
    return filters::_eval_ast(filters::_parse(filters::_tokenize(text)), "p", funcs);
  };
  EXPECT_TRUE(filters::_eval_ast(nullptr, "p", funcs));
  EXPECT_TRUE(eval("fx"));  // a name without a test lets everything pass
  EXPECT_FALSE(eval("NOT fx"));
  // f is false and settles the AND, so t must not be called.
  EXPECT_FALSE(eval("f AND t"));
  EXPECT_EQ(calls, std::vector<std::string>{"f@p"});
  EXPECT_TRUE(eval("t OR f"));
  EXPECT_EQ(calls, std::vector<std::string>{"t@p"});
  // Reads as f OR (t AND (NOT f)). f fails, t passes, and f is then called a second time: results
  // are not remembered between occurrences.
  EXPECT_TRUE(eval("f OR t AND NOT f"));
  EXPECT_EQ(calls, (std::vector<std::string>{"f@p", "t@p", "f@p"}));
  EXPECT_TRUE(eval("T"));  // exact lookup: T is not t, so it counts as true
  EXPECT_TRUE(calls.empty());

  // An exception from a test function must reach the caller instead of counting as true or false.
  const filters::LogicFuncs failing{{"bad", [](const std::string&) -> bool { throw std::runtime_error("no disk"); }}};
  EXPECT_THROW(filters::_eval_ast(filters::_parse(filters::_tokenize("bad")), "p", failing), std::runtime_error);
}

TEST(LogicEval, FlattenedProgramAgreesWithTheTree) {
  // The fixed seed gives the same number sequence on each run.
  std::mt19937 rng(7);
  const std::vector<std::string> names{"a", "b", "c", "d", "zz"};  // zz has no test
  for (int round = 0; round < 300; ++round) {
    // A random expression of up to 12 names.
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      // An operator precedes each operand but the first. An operand is a name or, about one time
      // in four, a parenthesised pair, and either may have a NOT before it.
      if (i) text += rng() % 2 ? " AND " : " OR ";
      if (rng() % 3 == 0) text += "NOT ";
      if (rng() % 4 == 0) text += "(" + names[rng() % 5] + " OR NOT " + names[rng() % 5] + ")";
      else text += names[rng() % 5];
    }
    const LogicExpressionTree tree = filters::_parse(filters::_tokenize(text));
    // The program gets names resolved to numbers up front: a to d become 0 to 3, and -1 marks a
    // name without a test, which must count as true as it does in the tree.
    const filters::LogicProgram program(tree, [](const std::string& name) { return name == "zz" ? -1 : name[0] - 'a'; });
    // The 16 masks cover every assignment of the four tested names. Bit k is the result for
    // names[k], so bits = 5 makes a and c true, b and d false.
    for (unsigned bits = 0; bits < 16; ++bits) {
      filters::LogicFuncs funcs;
      // zz is left out on purpose, so _eval_ast takes its path for a name without a function.
      for (int k = 0; k < 4; ++k)
        funcs[names[static_cast<size_t>(k)]] = [bits, k](const std::string&) { return ((bits >> k) & 1) != 0; };
      const bool expected = filters::_eval_ast(tree, "p", funcs);
      EXPECT_EQ(program.eval([bits](int k) { return ((bits >> k) & 1) != 0; }), expected) << text << " " << bits;
    }
  }
  // A default program matches the null tree: it passes everything, even when the callback would
  // return false.
  EXPECT_TRUE(filters::LogicProgram().eval([](int) { return false; }));
}

TEST(LogicPretty, Goldens) {
  EXPECT_EQ(filters::pretty_format("f1 AND (f2 OR NOT f3)"),
            "AND (\n"
            "  f1,\n"
            "  OR (\n"
            "    f2,\n"
            "    NOT (\n"
            "      f3\n"
            "    )\n"
            "  )\n"
            ")");
  EXPECT_EQ(filters::pretty_format("f1 AND f2 AND f3"),
            "AND (\n"
            "  AND (\n"
            "    f1,\n"
            "    f2\n"
            "  ),\n"
            "  f3\n"
            ")");
  // The echoed input is trimmed, so the trailing blank is gone.
  EXPECT_EQ(filters::pretty_format("f1 AND "), "(could not prettify: Unexpected end)\n\nf1 AND");
  EXPECT_EQ(filters::pretty_format("  (f1 "), "(could not prettify: Missing ))\n\n(f1");
  // No value, empty text, blanks and text without tokens all give the same placeholder, not an
  // error.
  for (auto blank : {std::optional<std::string_view>(), std::optional<std::string_view>(""),
                     std::optional<std::string_view>(" \n "), std::optional<std::string_view>("&& 42")})
    EXPECT_EQ(filters::pretty_format(blank), "(empty)");
  // The second argument counts indent levels of two spaces, so 2 puts four spaces in front, also
  // for a null tree.
  EXPECT_EQ(filters::_ast_pretty(nullptr, 2), "    (empty)");
  EXPECT_EQ(filters::_ast_pretty(filters::LogicNode::make_name("x"), 1), "  x");
}

}  // namespace
