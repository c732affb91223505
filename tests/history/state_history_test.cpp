// The two state histories of the main window: the 500 ms poll that records
// the filters tab's state and the change rules with the items, their steps
// back and forward (buttons, Ctrl+Z / Ctrl+Y), and their buttons.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "changes/change_rule.h"
#include "filters/filter_builder.h"
#include "support/app_fixture.h"
#include "support/change_rules.h"
#include "support/xvfb.h"
#include "tk/tk.h"
#include "ui/theme.h"

namespace {

using testing_support::TempDir;

constexpr auto& replace = testing_support::replace_text;

class StateHistory : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }
  // A tick of the poll, as its timer runs it.
  void tick() { app->_poll_snapshots(); }

  std::string status() { return call({app->shell().status.path(), "cget", "-text"}); }
  std::string state(const tk::Widget& w) { return call({w.path(), "cget", "-state"}); }
  // "⟲ Undo State" and "⟳ Redo State", 1 for enabled.
  std::string state_buttons() {
    return std::string(state(app->shell().undo_btn) == "normal" ? "1" : "0") +
           (state(app->shell().redo_btn) == "normal" ? "1" : "0");
  }
  // Ctrl + `keysym` with the X11 modifier `mods` (4 Control, 1 Shift, 2 Lock) pressed in `w`.
  void key(const std::string& w, const std::string& keysym, int mods = 4) {
    call({"focus", "-force", w});
    in().update();
    call({"event", "generate", w, "<KeyPress>", "-keysym", keysym, "-state", mods});
    in().update();
  }
  std::vector<std::string> rule_texts() {
    std::vector<std::string> out;
    for (const auto& r : app->rules().rules()) out.push_back(r.old_text + ">" + r.new_text);
    return out;
  }
  std::vector<std::string> item_paths() {
    std::vector<std::string> out;
    for (const auto& i : app->item_tree().items()) out.push_back(i.path);
    return out;
  }

  TempDir files;
};

TEST_F(StateHistory, CtrlZStepsARuleEditBackAndCtrlYForward) {
  tick();  // the first: the state at start
  EXPECT_EQ(state_buttons(), "00") << "one state held: nothing to step back to";
  app->rules().assign({replace("a", "b")});
  tick();
  EXPECT_EQ(state_buttons(), "10");
  const std::string bg = call({app->shell().undo_btn.path(), "cget", "-bg"});
  EXPECT_EQ(bg, ui::str(ui::C().accent));

  key(app->shell().status.path(), "z");
  EXPECT_TRUE(rule_texts().empty());
  EXPECT_EQ(status(), "Change state undone");
  EXPECT_EQ(state_buttons(), "01");
  EXPECT_EQ(call({app->shell().undo_btn.path(), "cget", "-bg"}), ui::str(ui::C().entry_bg));
  tick();
  EXPECT_EQ(state_buttons(), "01") << "the restored state is the newest snapshot: the redo side stays";

  key(app->shell().status.path(), "y");
  EXPECT_EQ(rule_texts(), std::vector<std::string>{"a>b"});
  EXPECT_EQ(status(), "Change state redone");
  EXPECT_EQ(state_buttons(), "10");

  // Nothing to redo: nothing changes at all.
  app->set_status("unchanged");
  key(app->shell().status.path(), "y");
  EXPECT_EQ(status(), "unchanged");
}

TEST_F(StateHistory, TheButtonsStepTooAndAnEditAfterAnUndoEmptiesTheRedoSide) {
  tick();
  app->rules().assign({replace("a", "b")});
  tick();
  app->rules().assign({replace("a", "c")});
  tick();
  call({app->shell().undo_btn.path(), "invoke"});
  EXPECT_EQ(rule_texts(), std::vector<std::string>{"a>b"});
  EXPECT_EQ(state_buttons(), "11");
  app->rules().assign({replace("x", "y")});
  tick();
  EXPECT_EQ(state_buttons(), "10");
  call({app->shell().redo_btn.path(), "invoke"});
  EXPECT_EQ(rule_texts(), std::vector<std::string>{"x>y"});
}

// Whatever changed since the last tick is a state of its own: the step goes
// back from it, and a redo brings it back.
TEST_F(StateHistory, AnEditNotYetPolledIsUndoneAloneAndCanBeRedone) {
  tick();
  app->rules().assign({replace("a", "b")});
  tick();
  app->rules().assign({replace("a", "c")});  // no tick since
  app->_change_undo();
  EXPECT_EQ(rule_texts(), std::vector<std::string>{"a>b"});
  app->_change_redo();
  EXPECT_EQ(rule_texts(), std::vector<std::string>{"a>c"});
}

TEST_F(StateHistory, RulesAndItemsShareOneHistory) {
  tick();
  testing_support::write_all(files.path() + "/one.txt", "1");
  testing_support::write_all(files.path() + "/two.txt", "2");
  // An item and a rule within one interval: one step.
  app->item_panel()._add_item(files.path() + "/one.txt", false, "rename");
  app->rules().assign({replace("o", "0")});
  tick();
  // An item in the next interval: a step of its own.
  app->item_panel()._add_item(files.path() + "/two.txt", false, "rename");
  tick();

  app->_change_undo();
  EXPECT_EQ(item_paths(), std::vector<std::string>{files.path() + "/one.txt"});
  EXPECT_EQ(rule_texts(), std::vector<std::string>{"o>0"});
  EXPECT_EQ(call({app->item_panel().file_lbl.path(), "cget", "-text"}), "Files: 1") << "recounted";
  app->_change_undo();
  EXPECT_TRUE(item_paths().empty());
  EXPECT_TRUE(rule_texts().empty());
  app->_change_redo();
  app->_change_redo();
  EXPECT_EQ(item_paths(), (std::vector<std::string>{files.path() + "/one.txt", files.path() + "/two.txt"}));
}

TEST_F(StateHistory, BeforeTheFirstTickCtrlZDoesNothing) {
  ASSERT_TRUE(app->poll_pending());
  ASSERT_FALSE(app->change_sm().can_undo());
  key(app->shell().status.path(), "z");
  EXPECT_EQ(status(), "Ready");
  EXPECT_TRUE(rule_texts().empty());
}

// Ctrl+Z is one step back of the change state wherever the focus is, with
// Shift or Caps Lock too. In the logic box, which keeps an undo of its own,
// Ctrl+Z also takes back its last edit; Ctrl+Shift+Z never steps the box
// forward (Tk on X11 reads it as <<Redo>> of a text).
TEST_F(StateHistory, EveryFormOfCtrlZIsExactlyOneStepBack) {
  const std::string box = app->filters_panel().logic_text.path();
  struct Form {
    const char* name;
    const char* keysym;
    int mods;
    const char* box_after;  // the box had "one", with " two" to redo
  };
  const Form forms[] = {{"Ctrl+z", "z", 4, ""},
                        {"Ctrl+Shift+Z", "Z", 5, "one"},
                        {"Ctrl+Z with Caps Lock", "Z", 6, ""},
                        {"Ctrl+Shift+z with Caps Lock", "z", 7, ""}};
  for (const Form& f : forms) {
    for (const std::string& w : {box, app->item_panel().tree.path()}) {
      for (const char* t : {"a", "b", "c"}) {
        app->rules().assign({replace(t, t)});
        tick();
      }
      call({box, "delete", "1.0", "end"});
      call({box, "edit", "reset"});
      call({box, "insert", "end", "one"});
      call({box, "edit", "separator"});
      call({box, "insert", "end", " two"});
      call({box, "edit", "separator"});
      call({box, "edit", "undo"});
      key(w, f.keysym, f.mods);
      EXPECT_EQ(rule_texts(), std::vector<std::string>{"b>b"}) << w << " " << f.name;
      EXPECT_EQ(call({box, "get", "1.0", "end-1c"}), w == box ? f.box_after : "one") << w << " " << f.name;
    }
  }
  // Ctrl+y and Ctrl+Shift+Y step forward outside the box; in the box they
  // redo its own edit only.
  for (const auto& [keysym, mods] : {std::pair{"y", 4}, std::pair{"Y", 5}}) {
    app->rules().assign({replace("p", "p")});
    tick();
    app->rules().assign({replace("q", "q")});
    tick();
    key(app->item_panel().tree.path(), "z");
    key(app->item_panel().tree.path(), keysym, mods);
    EXPECT_EQ(rule_texts(), std::vector<std::string>{"q>q"}) << keysym;
    key(app->item_panel().tree.path(), "z");
    key(box, keysym, mods);
    EXPECT_EQ(rule_texts(), std::vector<std::string>{"p>p"}) << keysym;
  }
}

TEST_F(StateHistory, TheFiltersTabsStateButtonsStepAFilterChange) {
  filters::FilterBuilder& panel = app->filters_panel();
  const auto buttons = [&] {
    return std::string(state(panel.ui_undo_btn) == "normal" ? "1" : "0") +
           (state(panel.ui_redo_btn) == "normal" ? "1" : "0");
  };
  tick();
  EXPECT_EQ(buttons(), "00");
  app->filter_state().set_scope("only folders");
  tick();
  EXPECT_EQ(buttons(), "10");
  app->filter_state().set_scope("files and folders");  // not polled yet
  call({panel.ui_undo_btn.path(), "invoke"});
  EXPECT_EQ(app->filter_state().scope(), "only folders");
  EXPECT_EQ(status(), "Filter state undone");
  EXPECT_EQ(buttons(), "11");
  call({panel.ui_undo_btn.path(), "invoke"});
  EXPECT_EQ(app->filter_state().scope(), "only files");
  EXPECT_EQ(call({panel.scope_box.path(), "get"}), "only files");
  EXPECT_EQ(buttons(), "01");
  tick();
  EXPECT_EQ(buttons(), "01") << "the restored state is the newest snapshot: the redo side stays";
  call({panel.ui_redo_btn.path(), "invoke"});
  EXPECT_EQ(app->filter_state().scope(), "only folders");
  EXPECT_EQ(status(), "Filter state redone");

  // An editor filter applied is recorded at once, without waiting for a tick.
  call({panel.logic_text.path(), "insert", "end", "f1"});
  panel._apply_logic_expression();
  ASSERT_EQ(app->filter_state().editor_expr(), "f1");
  EXPECT_EQ(buttons(), "10");
  call({panel.ui_undo_btn.path(), "invoke"});
  EXPECT_FALSE(app->filter_state().has_editor_filter());
  EXPECT_EQ(app->filter_state().scope(), "only folders");
  call({panel.ui_redo_btn.path(), "invoke"});
  EXPECT_EQ(app->filter_state().editor_expr(), "f1");
  EXPECT_TRUE(app->filter_state().has_editor_filter());
}

// A tick that fails still arms the next one.
TEST_F(StateHistory, ThePollGoesOnAfterATickFailed) {
  tick();  // the state at start
  ASSERT_TRUE(app->poll_pending());
  call({"destroy", app->shell().undo_btn.path()});  // setting its state fails from now on
  app->rules().assign({replace("a", "b")});
  for (int i = 0; i < 100 && errors.empty(); ++i) {
    call({"after", 20});
    in().update();
  }
  ASSERT_FALSE(errors.empty()) << "the tick after the change tried the buttons";
  errors.clear();
  EXPECT_TRUE(app->poll_pending());
  EXPECT_TRUE(app->change_sm().can_undo()) << "the snapshot was taken before the buttons failed";
}

}  // namespace
