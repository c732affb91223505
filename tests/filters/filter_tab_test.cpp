// The filters tab as plain data: the predicate it hands out (scope first),
// installing and clearing a filter and what the tab shows in which order, its
// record and documents, the counts, and applying a typed expression or a
// laid-out diagram. The diagram code is stood in for by small fakes here; the
// tab with the real diagrams is tested with the diagrams.

#include "filters/filter_tab.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "filters/conditions.h"
#include "filters/filter_document.h"
#include "filters/logic.h"
#include "support/temp_files.h"
#include "support/test_env.h"
#include "tk/guard.h"

namespace {

using filters::FilterTab;
using filters::Json;
using filters::LogicStatus;
using filters::StatusColour;
using Events = std::vector<std::string>;

// Writes down what the tab asks its widgets and its main window for.
struct Recorder : filters::FilterTabView, filters::FilterTabHost {
  Events events;
  void show_scope(const std::string& s) override { events.push_back("scope " + s); }
  void fill_logic_text(const std::string& t) override { events.push_back("text " + t); }
  void show_status(const std::string& t, std::optional<StatusColour> c) override {
    events.push_back("status " + t + (c ? " /" + std::string(filters::colour_key(*c)) : ""));
  }
  void show_logic_label(const filters::LogicLabel& l) override { events.push_back("label " + l.text + " " + l.colour); }
  void schedule_preview() override { events.push_back("preview"); }
  void show_counts(const filters::CountLabels& c) override {
    events.push_back(c.included + " | " + c.ignored + " | " + c.total);
  }
  void snapshot_filter() override { events.push_back("snapshot"); }
  void trigger_realtime_preview() override { events.push_back("live"); }
  void filter_undo() override { events.push_back("undo"); }
  void filter_redo() override { events.push_back("redo"); }
  void set_status(std::string_view) override {}
  void add_theme_refresher(std::string, std::function<void()>) override {}
  Events take() { return std::exchange(events, {}); }
};

const std::string kNoFilter = "label No diagram filter \u2014 all paths match (scope above still applies) #6a9a8a";
std::string active(const std::string& expr) { return "label Active: diagram filter \u2014 " + expr + " #c4b5e0"; }

// A stand-in for the diagram code. A "diagram" here is {"nodes": [...],
// "expr": <text it compiles to>} with "fail": <message> to make the compile
// throw and "unwired": true for a diagram with nothing wired into its result.
// The diagram of a typed text names the text and the diagram it kept from.
filters::DiagramServices fake_diagrams() {
  filters::DiagramServices s;
  s.compile = [](const Json& d) -> filters::CompiledFilter {
    if (d.contains("fail")) throw std::runtime_error(d["fail"].get<std::string>());
    if (d.value("unwired", false)) return {};
    const std::string text = d.value("expr", "?");
    return {[text](const std::string& path) { return path.find(text) != std::string::npos; }, text};
  };
  s.from_expression = [](std::string_view expr, const Json& keep) -> std::optional<Json> {
    if (expr == "nothing") return std::nullopt;
    Json d = {{"nodes", Json::array({{{"id", "n1"}}})}, {"expr", std::string(expr)}};
    if (expr == "failing") d["fail"] = "Undefined: " + std::string(100, 'x');
    if (expr == "unwired") d["unwired"] = true;
    if (!keep.is_null()) d["kept"] = keep;
    return d;
  };
  return s;
}

// A typed text that reads but makes no diagram, one whose diagram does not
// compile, and one whose diagram has nothing wired: "nothing", "failing",
// "unwired".
Json diagram(const std::string& expr) { return {{"version", 1}, {"nodes", Json::array({{{"id", "n1"}}})}, {"expr", expr}}; }

class Tab : public testing_support::TempFiles {
 protected:
  Recorder rec;
  FilterTab tab{fake_diagrams(), &rec, &rec};
};

TEST_F(Tab, TheScopeIsTestedFirst) {
  const std::string f = file("a.txt"), d = folder("b"), missing = dir / "gone";
  int calls = 0;
  std::vector<std::string> asked;
  const filters::FilterPredicate editor = [&](const std::string& p) {
    ++calls;
    asked.push_back(p);
    return true;
  };
  const struct {
    const char* scope;
    bool with_editor;
    bool file, folder, gone;
  } cases[] = {
      {"only files", false, true, false, false},         {"only folders", false, false, true, false},
      {"files and folders", false, true, true, true},   {"", false, true, true, true},  // any other text: no test
      {"only files", true, true, false, false},         {"only folders", true, false, true, false},
      {"files and folders", true, true, true, true},
  };
  for (const auto& c : cases) {
    FilterTab t(fake_diagrams());
    t.set_scope(c.scope);
    if (c.with_editor) t.set_editor_filter(editor, "e", diagram("e"));
    asked.clear();
    const auto ff = t.get_filter_func();
    EXPECT_EQ(!ff || ff(f), c.file) << c.scope;
    EXPECT_EQ(!ff || ff(d), c.folder) << c.scope;
    EXPECT_EQ(!ff || ff(missing), c.gone) << c.scope;
    // The editor filter hears only of the paths inside the scope.
    const size_t inside = size_t{c.file} + size_t{c.folder} + size_t{c.gone};
    EXPECT_EQ(asked.size(), c.with_editor ? inside : 0u) << c.scope;
  }
  EXPECT_GT(calls, 0);
}

TEST_F(Tab, OneStatServesTheScopeAndTheFilter) {
  const std::string f = file("a.txt", 10), d = folder("b"), missing = dir / "gone";
  const filters::ConditionTest big = filters::ConditionTest::size(true, 5);
  std::vector<std::string> asked;
  filters::ProbePredicate probing;
  probing.test = [&](filters::PathProbe& p) {
    asked.push_back(p.path());
    return big.eval(p);
  };
  const struct {
    const char* scope;
    bool file, folder;
  } cases[] = {{"only files", true, false}, {"only folders", false, true}};
  for (const auto& c : cases) {
    asked.clear();
    tab.set_scope(c.scope);
    tab.set_editor_filter(probing, "big", diagram("big"));
    const auto ff = tab.get_filter_func();
    const unsigned long before = filters::path_stat_count();
    EXPECT_EQ(ff(f), c.file) << c.scope;
    EXPECT_EQ(ff(d), c.folder) << c.scope;
    EXPECT_FALSE(ff(missing)) << c.scope;  // out of scope: the filter, which would throw, is not asked
    EXPECT_EQ(filters::path_stat_count() - before, 3u) << c.scope;
    EXPECT_EQ(asked, std::vector<std::string>{c.file ? f : d}) << c.scope;
  }
  // A filter that reads no metadata leaves the scope test to the folder
  // listings: no stat of its own.
  probing.reads_status = false;
  probing.test = [](filters::PathProbe& p) { return filters::ConditionTest::file_type("txt").eval(p); };
  tab.set_scope("only files");
  tab.set_editor_filter(probing, "txt", diagram("txt"));
  const unsigned long before = filters::path_stat_count();
  EXPECT_TRUE(tab.get_filter_func()(f));
  EXPECT_FALSE(tab.get_filter_func()(d));
  EXPECT_EQ(filters::path_stat_count(), before);
}

TEST_F(Tab, APredicateKeepsDecidingAsWhenItWasMade) {
  const std::string f = file("keep.txt"), d = folder("keep_dir");
  const auto files_only = tab.get_filter_func();
  tab.set_scope("only folders");
  EXPECT_TRUE(files_only(f));
  EXPECT_FALSE(files_only(d));
  tab.set_editor_filter([](const std::string&) { return false; }, "no", diagram("no"));
  const auto none = tab.get_filter_func();
  tab.clear_editor_filter();
  EXPECT_FALSE(none(d));
  EXPECT_TRUE(tab.get_filter_func()(d));
  EXPECT_FALSE(tab.get_filter_func()(f));
}

TEST_F(Tab, InstallAndClearInOrder) {
  tab.set_editor_filter([](const std::string&) { return true; }, "f1 AND f2", diagram("f1 AND f2"));
  EXPECT_EQ(rec.take(), (Events{"text f1 AND f2", "status ", active("f1 AND f2"), "preview", "snapshot", "live"}));
  EXPECT_TRUE(tab.has_editor_filter());
  EXPECT_EQ(tab.editor_expr(), "f1 AND f2");

  tab.clear_editor_filter();
  EXPECT_EQ(rec.take(), (Events{"text ", "status ", kNoFilter, "preview", "snapshot", "live"}));
  EXPECT_FALSE(tab.has_editor_filter());
  EXPECT_EQ(tab.editor_expr(), "");
  EXPECT_TRUE(tab.diagram_state().is_null());
  // Clearing with nothing installed runs every step again.
  tab.clear_editor_filter();
  EXPECT_EQ(rec.take(), (Events{"text ", "status ", kNoFilter, "preview", "snapshot", "live"}));

  // An installed predicate with an empty expression still reads as active.
  tab.set_editor_filter([](const std::string&) { return true; }, "", Json());
  EXPECT_EQ(rec.take(), (Events{"text ", "status ", active(""), "preview", "snapshot", "live"}));

  // Without a main window: no snapshot, no live preview.
  Recorder alone;
  FilterTab t(fake_diagrams(), &alone, nullptr);
  t.set_editor_filter([](const std::string&) { return true; }, "x", diagram("x"));
  t.clear_editor_filter();
  t._ui_undo_click();
  t._ui_redo_click();
  EXPECT_EQ(alone.take(), (Events{"text x", "status ", active("x"), "preview", "text ", "status ", kNoFilter,
                                  "preview"}));
  tab._ui_undo_click();
  tab._ui_redo_click();
  EXPECT_EQ(rec.take(), (Events{"undo", "redo"}));
}

// The filter is one model: every change of it is announced once, a scope
// chosen elsewhere shows in the box, and a scope text that is none of the
// three counts as "files and folders" for the targets as for the predicate.
TEST_F(Tab, EveryChangeIsAnnouncedOnce) {
  tk::Lifetime life;
  int notices = 0;
  tab.changed.connect(life.guard(), [&] { ++notices; });
  const auto yes = [](const std::string&) { return true; };
  const struct {
    const char* what;
    std::function<void()> change;
    int notices;
  } cases[] = {
      {"the same scope", [&] { tab.set_scope("only files"); }, 0},
      {"another scope", [&] { tab.set_scope("only folders"); }, 1},
      {"a filter installed", [&] { tab.set_editor_filter(yes, "f1", diagram("f1")); }, 1},
      {"a typed expression applied", [&] { tab._apply_logic_expression("f2"); }, 1},
      {"a typed expression refused", [&] { tab._apply_logic_expression("f1 AND ("); }, 0},
      {"a layout that installs", [&] { tab._apply_pretty_layout_from_tab(diagram("f3")); }, 1},
      {"a layout kept without a filter", [&] { tab._apply_pretty_layout_from_tab({{"nodes", {1}}, {"fail", "x"}}); }, 1},
      {"a layout without nodes", [&] { tab._apply_pretty_layout_from_tab(Json::object()); }, 0},
      {"the filter cleared", [&] { tab.clear_editor_filter(); }, 1},
      {"a record restored", [&] { tab.from_dict(Json::object()); }, 1},
      {"counts", [&] { tab.update_counts_display({{"/x", false}}); }, 0},
  };
  for (const auto& c : cases) {
    notices = 0;
    c.change();
    EXPECT_EQ(notices, c.notices) << c.what;
  }
  rec.take();
  tab.set_scope("only folders");
  EXPECT_EQ(rec.take(), Events{"scope only folders"});
  EXPECT_EQ(tab.target_scope(), filters::Scope::only_folders);
  for (const char* other : {"", "Only Files", "anything"}) {
    tab.set_scope(other);
    EXPECT_EQ(tab.target_scope(), filters::Scope::files_and_folders) << other;
    EXPECT_FALSE(tab.get_filter_func()) << other;
  }
}

TEST_F(Tab, RecordsAndTheirRestore) {
  EXPECT_EQ(tab.to_dict().dump(), R"({"scope":"only files","editor_expr":""})");
  tab.set_scope("only folders");
  tab.set_editor_filter([](const std::string&) { return true; }, "f1", diagram("f1"));
  Json record = tab.to_dict();
  EXPECT_EQ(record.dump(), R"({"scope":"only folders","editor_expr":"f1","diagram":{"version":1,"nodes":[{"id":"n1"}],"expr":"f1"}})");
  record["diagram"]["expr"] = "changed";  // the record shares nothing with the tab
  EXPECT_EQ(tab.diagram_state()["expr"], "f1");
  rec.take();

  const struct {
    const char* what;
    Json record;
    bool active;
    const char* expr;      // after the restore
    const char* box;       // the logic box
    const char* back;      // to_dict afterwards
  } cases[] = {
      {"an empty record", Json::object(), false, "", "", R"({"scope":"only files","editor_expr":""})"},
      {"an expression without a diagram", {{"scope", "files and folders"}, {"editor_expr", "f1 AND f2"}}, false,
       "f1 AND f2", "", R"({"scope":"files and folders","editor_expr":"f1 AND f2"})"},
      {"a diagram that compiles", {{"editor_expr", "typed"}, {"diagram", diagram("f1 OR f2")}}, true, "f1 OR f2",
       "f1 OR f2",
       R"({"scope":"only files","editor_expr":"f1 OR f2","diagram":{"version":1,"nodes":[{"id":"n1"}],"expr":"f1 OR f2"}})"},
      {"nothing wired into the result", {{"editor_expr", "kept"}, {"diagram", {{"nodes", {1}}, {"unwired", true}}}},
       false, "kept", "", R"({"scope":"only files","editor_expr":"kept","diagram":{"nodes":[1],"unwired":true}})"},
      {"a diagram that fails", {{"editor_expr", "kept"}, {"diagram", {{"nodes", {1}}, {"fail", "bad"}}}}, false,
       "kept", "", R"({"scope":"only files","editor_expr":"kept","diagram":{"nodes":[1],"fail":"bad"}})"},
      {"a scope of its own, extra members", {{"scope", "anything"}, {"x", 1}}, false, "", "",
       R"({"scope":"anything","editor_expr":""})"},
      {"members that are not texts", {{"scope", 5}, {"editor_expr", {"f1"}}}, false, "[\"f1\"]", "",
       R"({"scope":"5","editor_expr":"[\"f1\"]"})"},
      {"null members", {{"scope", nullptr}, {"editor_expr", nullptr}, {"diagram", nullptr}}, false, "", "",
       R"({"scope":"only files","editor_expr":""})"},
      {"an empty diagram is not kept", {{"diagram", Json::object()}}, false, "", "",
       R"({"scope":"only files","editor_expr":""})"},
  };
  for (const auto& c : cases) {
    tab.from_dict(c.record);
    EXPECT_EQ(tab.has_editor_filter(), c.active) << c.what;
    EXPECT_EQ(tab.editor_expr(), c.expr) << c.what;
    EXPECT_EQ(tab.to_dict().dump(), c.back) << c.what;
    const Events shown = rec.take();
    ASSERT_GE(shown.size(), 4u) << c.what;
    EXPECT_EQ(shown[0], "scope " + tab.scope()) << c.what;
    EXPECT_EQ(shown[1], c.active ? active(c.expr) : kNoFilter) << c.what;
    EXPECT_EQ(shown[2], std::string("text ") + c.box) << c.what;
    // The box and status emptied without a filter; no snapshot, no live preview.
    EXPECT_EQ(shown.back(), "preview") << c.what;
    EXPECT_EQ(shown.size(), c.active ? 4u : 5u) << c.what;
  }
  EXPECT_THROW(tab.from_dict(Json::array()), std::invalid_argument);
  EXPECT_TRUE(rec.take().empty());
}

TEST_F(Tab, DocumentsAreWrittenByteForByte) {
  const std::string path = dir / "new.filter.json";
  ASSERT_EQ(tab.save_json(path), std::nullopt);
  EXPECT_EQ(testing_support::read_all(path), "{\n  \"scope\": \"only files\",\n  \"editor_expr\": \"\"\n}");

  // Characters outside ASCII are escaped, and read back unchanged.
  tab.set_scope("\u00e9t\u00e9 \U0001F600");
  tab.set_editor_filter([](const std::string&) { return true; }, "f\u00e9", diagram("f\u00e9"));
  ASSERT_EQ(tab.save_json(path), std::nullopt);
  const std::string text = testing_support::read_all(path);
  EXPECT_NE(text.find(R"("scope": "\u00e9t\u00e9 \ud83d\ude00")"), std::string::npos) << text;
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_NE(text.back(), '\n');
  const Json saved = tab.to_dict();
  FilterTab other(fake_diagrams());
  ASSERT_EQ(other.load_file(path), std::nullopt);
  EXPECT_EQ(other.to_dict(), saved);
  EXPECT_TRUE(other.has_editor_filter());

  // A byte that is not UTF-8 goes through as \udcXX and comes back.
  tab.set_editor_filter([](const std::string&) { return true; }, "x\xff", diagram("x\xff"));
  ASSERT_EQ(tab.save_json(path), std::nullopt);
  EXPECT_NE(testing_support::read_all(path).find(R"("editor_expr": "x\udcff")"), std::string::npos);
  ASSERT_EQ(other.load_file(path), std::nullopt);
  EXPECT_EQ(other.editor_expr(), "x\xff");
}

TEST_F(Tab, ASaveThatFailsSaysWhyAndKeepsTheOldFile) {
  const std::string path = dir / "kept.filter.json";
  ASSERT_EQ(tab.save_json(path), std::nullopt);
  const std::string before = testing_support::read_all(path);
  tab.set_scope("only folders");
  // A folder in the way, and a folder that does not exist.
  const std::string in_the_way = folder("in_the_way.filter.json");
  EXPECT_TRUE(tab.save_json(in_the_way).has_value());
  const auto missing = tab.save_json(dir / "no/such/folder/x.filter.json");
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("no/such/folder"), std::string::npos) << *missing;
  // A folder that may not be written: the old document stays whole, and no
  // temporary file is left beside it.
  const std::string locked = folder("locked");
  const std::string doc = locked + "/doc.filter.json";
  ASSERT_EQ(tab.save_json(doc), std::nullopt);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  FilterTab* t = &tab;
  EXPECT_TRUE(testing_support::run_unprivileged(dir.path(), [&] {
    t->set_scope("files and folders");
    EXPECT_TRUE(t->save_json(doc).has_value());
  }));
  ::chmod(locked.c_str(), 0755);
  EXPECT_NE(testing_support::read_all(doc).find("only folders"), std::string::npos);
  EXPECT_EQ(testing_support::list_dir(locked), (std::set<std::string>{"doc.filter.json"}));
  EXPECT_EQ(testing_support::read_all(path), before);
}

TEST_F(Tab, ADocumentThatCannotBeLoadedChangesNothing) {
  tab.set_scope("only folders");
  tab.set_editor_filter([](const std::string&) { return true; }, "f1", diagram("f1"));
  const Json before = tab.to_dict();
  rec.take();
  const struct {
    const char* bytes;
    const char* reason;  // the start of the reason
  } cases[] = {
      {"not json", "Not a JSON document: "},
      {"", "Not a JSON document: "},
      {R"([1, 2])", "Not a filter document: the JSON value is not an object"},
      {R"("text")", "Not a filter document: the JSON value is not an object"},
      {R"({"scope": 5})", "Not a filter document: \"scope\" is not a text"},
      {R"({"scope": null})", "Not a filter document: \"scope\" is not a text"},
      {R"({"editor_expr": ["f1"]})", "Not a filter document: \"editor_expr\" is not a text"},
      {R"({"diagram": []})", "Not a filter document: \"diagram\" is not a diagram with a \"nodes\" list"},
      {R"({"diagram": {}})", "Not a filter document: \"diagram\" is not a diagram with a \"nodes\" list"},
      {R"({"diagram": {"nodes": {}}})", "Not a filter document: \"diagram\" is not a diagram with a \"nodes\" list"},
      {R"({"diagram": "f1"})", "Not a filter document: \"diagram\" is not a diagram with a \"nodes\" list"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "bad.filter.json";
    testing_support::write_all(path, c.bytes);
    const auto reason = tab.load_file(path);
    ASSERT_TRUE(reason.has_value()) << c.bytes;
    EXPECT_EQ(reason->rfind(c.reason, 0), 0u) << *reason;
    EXPECT_EQ(tab.to_dict(), before) << c.bytes;
    EXPECT_TRUE(tab.has_editor_filter()) << c.bytes;
    EXPECT_TRUE(rec.take().empty()) << c.bytes;
  }
  const auto gone = tab.load_file(dir / "gone.filter.json");
  ASSERT_TRUE(gone.has_value());
  EXPECT_NE(gone->find("gone.filter.json"), std::string::npos) << *gone;
  EXPECT_EQ(tab.to_dict(), before);
  EXPECT_EQ(filters::load_error_line("/x/a.filter.json", "why"), "Filter document not loaded: /x/a.filter.json: why");

  // A null diagram is no diagram, as a missing one.
  testing_support::write_all(dir / "null.filter.json", R"({"scope": "only files", "diagram": null})");
  EXPECT_EQ(tab.load_file(dir / "null.filter.json"), std::nullopt);
  EXPECT_EQ(tab.to_dict().dump(), R"({"scope":"only files","editor_expr":""})");
  EXPECT_FALSE(tab.has_editor_filter());
}

TEST_F(Tab, CountsOfIncludedAndIgnored) {
  const std::string a = file("a.txt"), b = file("b.txt"), d = folder("d");
  // An empty list: the zero labels and nothing else.
  EXPECT_TRUE(tab.update_counts_display({}).ok());
  EXPECT_EQ(rec.take(), (Events{"Included: 0 files, 0 dirs | Ignored: 0 files, 0 dirs | Total: 0"}));

  tab.set_scope("files and folders");
  rec.take();
  auto r = tab.update_counts_display({{a, false}, {b, false}, {d, true}});
  EXPECT_EQ(r.counts, (filters::FilterCounts{3, 2, 1, 0, 0}));
  EXPECT_EQ(rec.take(), (Events{"Included: 2 files, 1 dirs | Ignored: 0 files, 0 dirs | Total: 3", kNoFilter, "live"}));

  tab.set_scope("only files");
  r = tab.update_counts_display({{a, false}, {d, true}, {a, false}});  // the same path twice counts twice
  EXPECT_EQ(r.counts, (filters::FilterCounts{3, 2, 0, 0, 1}));
  // The flag decides between files and dirs, not the disk.
  r = tab.update_counts_display({{d, false}, {a, true}});
  EXPECT_EQ(r.counts, (filters::FilterCounts{2, 0, 1, 1, 0}));
  rec.take();

  // A filter that fails for a path: the labels keep their texts, nothing else
  // happens, and the result says which path and why.
  tab.set_scope("files and folders");
  tab.set_editor_filter(
      [&](const std::string& p) -> bool {
        if (p == b) throw std::runtime_error("Size test: No such file or directory");
        return true;
      },
      "f1", diagram("f1"));
  rec.take();
  r = tab.update_counts_display({{a, false}, {b, false}, {d, true}});
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "The filter failed for \"" + b + "\": Size test: No such file or directory");
  EXPECT_EQ(r.counts, filters::FilterCounts{});
  EXPECT_TRUE(rec.take().empty());
  EXPECT_EQ(filters::count_labels({7, 1, 2, 3, 1}),
            (filters::CountLabels{"Included: 1 files, 2 dirs", "Ignored: 3 files, 1 dirs", "Total: 7"}));
}

TEST_F(Tab, ApplyingATypedExpression) {
  const auto applied = [](const std::string& text) { return LogicStatus{text, StatusColour::success}; };
  const auto error = [](const std::string& text) { return LogicStatus{text, StatusColour::error}; };
  const std::string deep = std::string(1001, '(') + "f1" + std::string(1001, ')');
  const std::string long_text = "f" + std::string(100'000, '1');
  const std::string megabyte = [] {
    std::string s;
    while (s.size() < (1u << 20)) s += "f1 AND (f2 OR NOT f3) OR ";
    return s;
  }();
  const struct {
    std::string typed;
    LogicStatus status;
    bool installs;
  } cases[] = {
      {" \n\t ", {std::string(filters::kTypeFirst), StatusColour::warning}, false},
      {"f1 AND (", error(std::string(filters::kInvalidExpression)), false},
      {"f1 f2", error(std::string(filters::kInvalidExpression)), false},
      {"#$%", error(std::string(filters::kInvalidExpression)), false},  // no token at all
      {"nothing", error(std::string(filters::kInvalidExpression)), false},
      {"failing", error("Undefined: " + std::string(61, 'x')), false},  // cut to 72 characters
      {"unwired", error(std::string(filters::kEmptyGraph)), false},
      {deep, error(filters::kTooDeep), false},
      {long_text, error(filters::too_long_message()), false},
      {megabyte, error(filters::too_long_message()), false},
      {"  f1 and (f2 or not f3)\n", applied(std::string(filters::kAppliedFromText)), true},
  };
  tab.set_editor_filter([](const std::string&) { return true; }, "before", diagram("before"));
  for (const auto& c : cases) {
    rec.take();
    const Json state_before = tab.to_dict();
    EXPECT_EQ(tab._apply_logic_expression(c.typed), c.status) << c.typed.substr(0, 40);
    const Events shown = rec.take();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "status " + c.status.text + " /" + std::string(filters::colour_key(c.status.colour)));
    if (!c.installs) {
      // Nothing but the status line changes.
      EXPECT_EQ(shown.size(), 1u) << c.typed.substr(0, 40);
      EXPECT_EQ(tab.to_dict(), state_before) << c.typed.substr(0, 40);
    }
  }
  // Installed: the diagram of the trimmed text, what it compiles to, and the
  // diagram it was made from kept for the settings of its names.
  EXPECT_EQ(tab.editor_expr(), "f1 and (f2 or not f3)");
  EXPECT_EQ(tab.diagram_state()["kept"]["expr"], "before");
  EXPECT_EQ(filters::kStatusErrorChars, 72u);
}

TEST_F(Tab, TheInstallShowsInOrderThenTheStatus) {
  tab._apply_logic_expression("f1");
  EXPECT_EQ(rec.take(), (Events{"text f1", "status ", active("f1"), "preview", "snapshot", "live",
                                "status \u2714 Applied from text /success"}));
}

TEST_F(Tab, TakingALayoutFromThePrettyView) {
  tab.set_editor_filter([](const std::string&) { return true; }, "old", diagram("old"));
  rec.take();
  // Nothing to take: nothing changes, not even a repaint.
  for (const Json& none : {Json(), Json::object(), Json{{"nodes", Json::array()}}, Json{{"conns", {1}}}}) {
    EXPECT_EQ(tab._apply_pretty_layout_from_tab(none), std::nullopt);
    EXPECT_TRUE(rec.take().empty());
    EXPECT_EQ(tab.diagram_state()["expr"], "old");
  }
  // It does not compile: stored all the same, predicate and expression kept.
  const Json failing = {{"nodes", {1}}, {"fail", "x"}};
  EXPECT_EQ(tab._apply_pretty_layout_from_tab(failing),
            (LogicStatus{std::string(filters::kLayoutSavedUnchecked), StatusColour::warning}));
  EXPECT_EQ(rec.take(), (Events{"status Pretty layout saved (check logic before Apply) /warning", "preview"}));
  EXPECT_EQ(tab.diagram_state(), failing);
  EXPECT_EQ(tab.editor_expr(), "old");
  EXPECT_TRUE(tab.has_editor_filter());
  // Nothing wired: stored, no status.
  const Json unwired = {{"nodes", {1}}, {"unwired", true}};
  EXPECT_EQ(tab._apply_pretty_layout_from_tab(unwired), std::nullopt);
  EXPECT_EQ(rec.take(), (Events{"preview"}));
  EXPECT_EQ(tab.diagram_state(), unwired);
  EXPECT_EQ(tab.editor_expr(), "old");
  // It compiles: installed.
  EXPECT_EQ(tab._apply_pretty_layout_from_tab(diagram("new")),
            (LogicStatus{std::string(filters::kLayoutSaved), StatusColour::success}));
  EXPECT_EQ(rec.take(), (Events{"text new", "status ", active("new"), "preview", "snapshot", "live",
                                "status \u2714 Pretty layout saved to diagram /success", "preview"}));
  EXPECT_EQ(tab.diagram_state(), diagram("new"));
}

TEST_F(Tab, TheDiagramToShow) {
  EXPECT_EQ(tab.diagram_to_show(""), std::nullopt);
  EXPECT_EQ(tab.diagram_to_show("f1 AND ("), Json(*fake_diagrams().from_expression("f1 AND (", nullptr)));
  EXPECT_EQ(tab.diagram_to_show("nothing"), std::nullopt);
  EXPECT_EQ(tab.diagram_to_show(" " + std::string(100'001, 'f')), std::nullopt);  // not even converted
  EXPECT_EQ(tab.diagram_to_show(" typed ")->at("expr"), "typed");
  // A stored diagram wins over the typed text, even one without nodes.
  tab.set_editor_filter([](const std::string&) { return true; }, "s", diagram("s"));
  EXPECT_EQ(tab.diagram_to_show("typed"), diagram("s"));
  tab.from_dict({{"diagram", {{"nodes", Json::array()}}}});
  EXPECT_EQ(tab.diagram_to_show("typed"), std::nullopt);
}

}  // namespace
