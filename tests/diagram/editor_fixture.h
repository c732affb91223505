#pragma once
// The editor window's GUI tests: a filters tab as the editor sees it, and a
// fixture that opens the editor on it and drives its buttons and keys.
//
// The fake tab installs an applied filter through the filters tab's own core
// (filters::FilterTab, composed with its scope) and counts targets with it,
// as the real tab does.

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagram/editor.h"
#include "diagram/tab_services.h"
#include "filters/filter_tab.h"
#include "gui_helpers.h"

namespace diagram_test {

using diagram::FilterDiagramEditor;
using diagram::Json;

// What the filters tab would show: its label and its counts.
struct TabShown : filters::FilterTabView {
  void show_scope(const std::string&) override {}
  void fill_logic_text(const std::string& text) override { logic_text = text; }
  void show_status(const std::string&, std::optional<filters::StatusColour>) override {}
  void show_logic_label(const filters::LogicLabel& l) override { label = l.text; }
  void schedule_preview() override {}
  void show_counts(const filters::CountLabels& c) override { counts = c.included + " / " + c.ignored; }
  std::string logic_text, label, counts;
};

class FakeTab : public diagram::EditorHost {
 public:
  explicit FakeTab(tk::Interp& in) {
    if (!in.exists(".tab")) in.call({"frame", ".tab"});
    scope = in.var("only files", ".tab");
  }
  std::string parent_window() override { return "."; }
  tk::Var scope_variable() override { return scope; }
  std::optional<diagram::DiagramState> diagram_state() override { return saved; }
  std::string editor_expr() override { return expr; }
  void set_editor_filter(filters::FilterPredicate predicate, const std::string& text,
                         const diagram::DiagramState& state) override {
    core.set_scope(scope.str());
    core.set_editor_filter(std::move(predicate), text, state);
    expr = text;
    saved = state;
    ++installs;
    core.update_counts_display(targets);
  }
  void clear_editor_filter() override {
    core.clear_editor_filter();
    expr.clear();
    saved.reset();
    ++clears;
    core.update_counts_display(targets);
  }

  tk::Var scope;
  std::optional<Json> saved;
  std::string expr;
  TabShown shown;
  filters::FilterTab core{diagram::filter_tab_services(), &shown};
  std::vector<filters::RenameTarget> targets;  // what the counts count
  int installs = 0, clears = 0;
};

// Runs the event loop for `ms` milliseconds.
inline void pump_for(tk::Interp& in, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    in.update();
    ::usleep(2000);
  }
}

inline Json node_at(const diagram::DiagramModel& m, const std::string& id) { return *m.nodes.find(id); }

class Editor : public DiagramWindowTest {
 protected:
  void SetUp() override {
    DiagramWindowTest::SetUp();
    tab = std::make_unique<FakeTab>(in());
  }

  // Opens the editor and waits until it has loaded the diagram and fitted it.
  std::shared_ptr<FilterDiagramEditor> open() {
    auto ed = FilterDiagramEditor::open(in(), *tab);
    EXPECT_TRUE(pump_until(in(), [&] { return ed->fitted(); }));
    return ed;
  }
  void press(const std::shared_ptr<FilterDiagramEditor>& ed, const std::string& text) {
    const std::string b = find_widget(in(), ed->win.path(), "Button", text);
    ASSERT_FALSE(b.empty()) << text;
    call({b, "invoke"});
  }
  size_t items_tagged(const std::shared_ptr<FilterDiagramEditor>& ed, const std::string& tag) {
    return list({ed->cv.path(), "find", "withtag", tag}).size();
  }
  // Gives the application the keyboard focus, on `widget`.
  void focus(const std::string& widget) {
    call({"focus", "-force", widget});
    in().update();
  }
  void key(const std::string& widget, const std::string& sequence) {
    call({"event", "generate", widget, sequence});
    in().update();
  }
  std::string command_count() {
    return std::to_string(list({"info", "commands", "::bq::*"}).size()) + " commands, " +
           std::to_string(list({"info", "vars", "::bq::*"}).size()) + " variables, " +
           std::to_string(list({"after", "info"}).size()) + " timers";
  }

  std::unique_ptr<FakeTab> tab;
};

}  // namespace diagram_test
