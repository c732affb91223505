// The filters tab with the real diagram code: applying typed expressions and
// their statuses, the settings of known filters kept across an apply, the
// document of a tab with a diagram, counts and a rename run with the tab's
// filter on real files.

#include "diagram/tab_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagram/compile.h"
#include "diagram/from_expr.h"
#include "filters/conditions.h"
#include "filters/filter_document.h"
#include "filters/filter_tab.h"
#include "filters/logic.h"
#include "items/plan.h"
#include "support/temp_files.h"

namespace {

using filters::FilterTab;
using filters::Json;
using filters::LogicStatus;
using filters::StatusColour;

class TabWithDiagrams : public testing_support::TempFiles {
 protected:
  // The filter settings of the tab's diagram by filter name.
  std::map<std::string, Json> settings() const {
    std::map<std::string, Json> out;
    for (const Json& n : tab.diagram_state()["nodes"])
      if (n["type"] == "filter") out[n["label"].get<std::string>()] = n["data"];
    return out;
  }
  // Sets the settings of the filter `name` in the tab's diagram, as the
  // editor would, and installs the diagram again.
  void configure(const std::string& name, Json data) {
    Json d = tab.diagram_state();
    for (Json& n : d["nodes"])
      if (n["label"] == name) n["data"] = std::move(data);
    auto compiled = diagram::compile_from_state(d);
    tab.set_editor_filter(std::move(compiled.predicate), std::move(compiled.text), std::move(d));
  }
  FilterTab tab{diagram::filter_tab_services()};
};

TEST_F(TabWithDiagrams, StatusesOfTypedExpressions) {
  const auto error = [](std::string text) { return LogicStatus{std::move(text), StatusColour::error}; };
  const LogicStatus applied{std::string(filters::kAppliedFromText), StatusColour::success};
  const LogicStatus invalid = error(std::string(filters::kInvalidExpression));
  std::string megabyte;
  while (megabyte.size() < (1u << 20)) megabyte += "f1 AND (f2 OR NOT f3) OR ";
  std::string nots;
  for (int i = 0; i < 1001; ++i) nots += "NOT ";
  const struct {
    std::string typed;
    LogicStatus status;
    const char* expr;  // installed afterwards
  } cases[] = {
      {"f1 and (f2 or not f3)", applied, "(f1 AND (f2 OR NOT (f3)))"},
      {"f1 AND (", invalid, "(f1 AND (f2 OR NOT (f3)))"},
      {"\n  \t", {std::string(filters::kTypeFirst), StatusColour::warning}, "(f1 AND (f2 OR NOT (f3)))"},
      {"AND OR", invalid, "(f1 AND (f2 OR NOT (f3)))"},
      {"\u00e9\u00e9 !", invalid, "(f1 AND (f2 OR NOT (f3)))"},
      {std::string(1001, '(') + "f1" + std::string(1001, ')'), error(filters::kTooDeep), "(f1 AND (f2 OR NOT (f3)))"},
      {nots + "f1", error(filters::kTooDeep), "(f1 AND (f2 OR NOT (f3)))"},
      {megabyte, error(filters::too_long_message()), "(f1 AND (f2 OR NOT (f3)))"},
      {"  a  or  b   and  c ", applied, "(a OR (b AND c))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tab._apply_logic_expression(c.typed), c.status) << c.typed.substr(0, 30);
    EXPECT_EQ(tab.editor_expr(), c.expr) << c.typed.substr(0, 30);
    EXPECT_TRUE(tab.has_editor_filter());
  }
  // Every new name tests for pdf files.
  const std::string pdf = file("x.PDF"), txt = file("y.txt");
  EXPECT_TRUE(tab.get_filter_func()(pdf));
  EXPECT_FALSE(tab.get_filter_func()(txt));
}

TEST_F(TabWithDiagrams, KnownFiltersKeepTheirSettings) {
  ASSERT_EQ(tab._apply_logic_expression("f1 AND f2").text, filters::kAppliedFromText);
  const Json size = {{"filter_type", "Size"}, {"op", "min"}, {"val", 1024}, {"not", false}};
  const Json pattern = {{"filter_type", "Regex"}, {"pattern", "^draft"}, {"not", false}};
  configure("f1", size);
  configure("f2", pattern);

  // f1 is known and keeps its size; f3 is new and tests for pdf; f2 is gone.
  ASSERT_EQ(tab._apply_logic_expression("f1 AND NOT f3").text, filters::kAppliedFromText);
  const auto s = settings();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s.at("f1"), size);
  EXPECT_EQ(s.at("f3"), (Json{{"filter_type", "File Type"}, {"ext", "pdf"}, {"not", false}}));
  const std::string big_txt = file("big.txt", 2000), big_pdf = file("big.pdf", 2000), small_txt = file("s.txt", 10);
  const auto ff = tab.get_filter_func();
  EXPECT_TRUE(ff(big_txt));
  EXPECT_FALSE(ff(big_pdf));
  EXPECT_FALSE(ff(small_txt));

  // A filter inverted in the diagram shows as "NOT f1" in the text; applying
  // that text again keeps its meaning (the NOT is not doubled).
  configure("f1", {{"filter_type", "Size"}, {"op", "min"}, {"val", 1024}, {"not", true}});
  const std::string shown = tab.editor_expr();
  EXPECT_EQ(shown, "(NOT f1 AND NOT (f3))");
  EXPECT_TRUE(tab.get_filter_func()(small_txt));
  ASSERT_EQ(tab._apply_logic_expression(shown).text, filters::kAppliedFromText);
  EXPECT_EQ(tab.editor_expr(), "(NOT (f1) AND NOT (f3))");  // a NOT gate now
  EXPECT_EQ(settings().at("f1")["not"], false);
  EXPECT_TRUE(tab.get_filter_func()(small_txt));
  EXPECT_FALSE(tab.get_filter_func()(big_txt));

  // A kept setting that cannot be read: the compilation's message, cut.
  configure("f3", {{"filter_type", "File Type"}, {"ext", "pdf"}});
  Json d = tab.diagram_state();
  for (Json& n : d["nodes"])
    if (n["label"] == "f3") n["data"] = {{"filter_type", "Date Range"}, {"start", std::string(80, '9')}};
  tab.from_dict({{"diagram", d}});  // stored, but it does not compile
  EXPECT_FALSE(tab.has_editor_filter());
  const LogicStatus bad = tab._apply_logic_expression("f3");
  EXPECT_EQ(bad.colour, StatusColour::error);
  EXPECT_EQ(bad.text, ("Invalid start date in filter f3: \"" + std::string(80, '9')).substr(0, 72));
}

TEST_F(TabWithDiagrams, TheDocumentOfATabWithADiagram) {
  ASSERT_EQ(tab._apply_logic_expression("f1").text, filters::kAppliedFromText);
  const std::string path = dir / "one.filter.json";
  ASSERT_EQ(tab.save_json(path), std::nullopt);
  EXPECT_EQ(testing_support::read_all(path), R"({
  "scope": "only files",
  "editor_expr": "f1",
  "diagram": {
    "version": 1,
    "nodes": [
      {
        "id": "n1",
        "type": "filter",
        "x": 80,
        "y": 40,
        "w": 192,
        "h": 98,
        "label": "f1",
        "in_count": 0,
        "data": {
          "filter_type": "File Type",
          "ext": "pdf",
          "not": false
        },
        "items": []
      },
      {
        "id": "n2",
        "type": "result",
        "x": 342,
        "y": 63,
        "w": 138,
        "h": 52,
        "label": "[>] RESULT",
        "in_count": 1,
        "data": {},
        "items": []
      }
    ],
    "conns": [
      {
        "id": "c1",
        "src": "n1",
        "src_p": 0,
        "dst": "n2",
        "dst_p": 0,
        "item": null
      }
    ]
  }
})");

  // Loaded into a fresh tab: the same record, and a filter that decides alike.
  configure("f1", {{"filter_type", "Regex"}, {"pattern", "^caf\u00e9"}, {"not", false}});
  tab.set_scope("files and folders");
  ASSERT_EQ(tab.save_json(path), std::nullopt);
  EXPECT_NE(testing_support::read_all(path).find(R"("pattern": "^caf\u00e9")"), std::string::npos);
  FilterTab fresh(diagram::filter_tab_services());
  ASSERT_EQ(fresh.load_file(path), std::nullopt);
  EXPECT_EQ(fresh.to_dict(), tab.to_dict());
  const std::string cafe = file("Caf\u00e9 noir.txt"), tea = file("tea.txt");
  EXPECT_TRUE(fresh.get_filter_func()(cafe));
  EXPECT_FALSE(fresh.get_filter_func()(tea));
}

TEST_F(TabWithDiagrams, APathThatCannotBeTestedIsReportedNotCounted) {
  ASSERT_EQ(tab._apply_logic_expression("big").text, filters::kAppliedFromText);
  configure("big", {{"filter_type", "Size"}, {"op", "min"}, {"val", 100}});
  tab.set_scope("files and folders");
  const std::string a = file("a.txt", 200), gone = dir / "gone.txt";
  const auto r = tab.update_counts_display({{a, false}, {gone, false}});
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "The filter failed for \"" + gone + "\": Size test: No such file or directory");
  // Under "only files" the missing path is out of scope and never tested.
  // One stat a path serves the scope test and the filter.
  tab.set_scope("only files");
  const unsigned long before = filters::path_stat_count();
  const auto in_scope = tab.update_counts_display({{a, false}, {gone, false}});
  ASSERT_TRUE(in_scope.ok()) << in_scope.error;
  EXPECT_EQ(in_scope.counts, (filters::FilterCounts{2, 1, 0, 1, 0}));
  EXPECT_EQ(filters::path_stat_count() - before, 2u);
}

TEST_F(TabWithDiagrams, ARenameRunRenamesOnlyWhatPasses) {
  ASSERT_EQ(tab._apply_logic_expression("pdf AND NOT draft").text, filters::kAppliedFromText);
  configure("draft", {{"filter_type", "Regex"}, {"pattern", "^draft"}});
  const std::vector<std::string> names = {"a.pdf", "draft1.pdf", "b.txt", "c.PDF"};
  std::vector<items::RenameTarget> targets;
  for (const std::string& n : names) targets.push_back({file(n), false});
  targets.push_back({folder("d.pdf"), true});  // out of scope
  const items::NameFn prefix = [](std::string_view stem, std::string_view ext, const std::string&) {
    return "new_" + std::string(stem) + std::string(ext);
  };
  items::RenamePlan plan = items::make_plan(targets, tab.get_filter_func(), prefix);
  ASSERT_TRUE(plan.ok()) << plan.error;
  const items::ApplyResult result = items::apply_pairs(std::move(plan.pairs));
  EXPECT_EQ(result.renamed, 2);
  EXPECT_EQ(testing_support::list_dir(dir.path()),
            (std::set<std::string>{"new_a.pdf", "draft1.pdf", "b.txt", "new_c.PDF", "d.pdf"}));
}

}  // namespace
