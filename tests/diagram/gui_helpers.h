#pragma once
// The diagram windows' GUI tests: a fixture that starts each test on the
// "Dark" theme with scripted message boxes and leaves no window behind,
// waiting for the event loop, and finding widgets.

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "diagram/colours.h"
#include "diagram/editor.h"
#include "diagram/pretty_view.h"
#include "support/gui_env.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace diagram_test {

// Runs the event loop until `done` or `seconds` have passed; false on time out.
inline bool pump_until(tk::Interp& in, const std::function<bool()>& done, int seconds = 5) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    in.update();
    ::usleep(2000);
  }
  return true;
}

// The first widget below `w` of Tk class `cls` whose -text is `text`, or "".
inline std::string find_widget(tk::Interp& in, const std::string& w, const std::string& cls, const std::string& text) {
  for (const std::string& child : in.call({"winfo", "children", w}).strings()) {
    if (in.call({"winfo", "class", child}).str() == cls && in.call({child, "cget", "-text"}).str() == text) return child;
    if (std::string found = find_widget(in, child, cls, text); !found.empty()) return found;
  }
  return {};
}

class DiagramWindowTest : public testing_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ui::set_dialogs(&boxes);
    ui::set_active_theme("Dark");
    diagram::recompute_editor_colours();
  }
  void TearDown() override {
    diagram::FilterDiagramEditor::_instance().reset();
    diagram::_preview_win().reset();
    ui::set_active_theme("Dark");
    diagram::recompute_editor_colours();
    ui::set_dialogs(nullptr);
    GuiTest::TearDown();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  std::string call(std::initializer_list<tk::Obj> words) { return in().call(words).str(); }
  std::vector<std::string> list(std::initializer_list<tk::Obj> words) { return in().call(words).strings(); }

  ui::ScriptedDialogs boxes;
};

}  // namespace diagram_test
