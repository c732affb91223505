// The history tab in the main window: the rows it shows, its five buttons,
// undo and redo of one rename or a batch, search, restore, and the tree kept
// in line with the rows a slice at a time.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "changes/change_rule.h"
#include "history/history_tab.h"
#include "support/app_fixture.h"
#include "support/gui_env.h"
#include "support/xvfb.h"
#include "tk/text.h"
#include "tk/tk.h"
#include "ui/theme.h"

namespace {

using history::RenameBatchOperation;
using history::RenameOperation;
using testing_support::TempDir;
using testing_support::write_all;

// A text as the widgets show it (characters beyond the BMP have stand-ins).
std::string D(std::string_view text) { return tk::display_text(text); }

class HistoryTabTest : public testing_support::AppFixture, protected testing_support::TestFiles {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
    call({app->shell().nb.path(), "select", app->shell().history_tab.path()});
    in().update();
  }

  history::HistoryTab& tab() { return app->history_tab(); }
  // A rename made on disk and recorded, as the pipeline does.
  RenameOperation moved(const std::string& from, const std::string& to) {
    if (!has(from)) file(from, from);
    std::filesystem::rename(p(from), p(to));
    return RenameOperation(p(from), p(to));
  }
  void record(history::HistoryEntry entry) {
    app->um().push(std::move(entry));
    app->history_changed().emit();
    in().update();
  }
  void single(const std::string& from, const std::string& to) { record(moved(from, to)); }
  void batch(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<RenameOperation> ops;
    for (const auto& [from, to] : pairs) ops.push_back(moved(from, to));
    record(RenameBatchOperation(std::move(ops)));
  }

  void press(const tk::Widget& button) {
    call({button.path(), "invoke"});
    in().update();
    apply_done();
  }
  std::string state(const tk::Widget& w) { return call({w.path(), "cget", "-state"}); }
  // The five history buttons, 1 for enabled: undo, redo, undo batch, redo batch, restore.
  std::string buttons() {
    std::string out;
    for (const tk::Widget* b : {&tab().undo2, &tab().redo2, &tab().undo_batch_btn, &tab().redo_batch_btn,
                                &tab().restore_undo_btn})
      out += state(*b) == "normal" ? '1' : '0';
    return out;
  }
  std::string text_of(const std::string& id) { return call({tab().tree.path(), "item", id, "-text"}); }
  // The tree as lines: the row text, then the four columns, children indented.
  std::vector<std::string> rows() {
    tab().mirror().finish();
    std::vector<std::string> out;
    const std::string t = tab().tree.path();
    for (const std::string& top : in().call({t, "children", ""}).strings()) {
      const auto line = [&](const std::string& id, const std::string& indent) {
        std::string s = indent + text_of(id);
        for (const std::string& v : in().call({t, "item", id, "-values"}).strings()) s += "|" + v;
        return s;
      };
      out.push_back(line(top, ""));
      for (const std::string& child : in().call({t, "children", top}).strings()) out.push_back(line(child, "  "));
    }
    return out;
  }
  // The id of the row whose text is `text`, looked for under the top level and one level down.
  std::string row(const std::string& text) {
    tab().mirror().finish();
    const std::string t = tab().tree.path();
    for (const std::string& top : in().call({t, "children", ""}).strings()) {
      if (text_of(top) == D(text)) return top;
      for (const std::string& child : in().call({t, "children", top}).strings())
        if (text_of(child) == D(text)) return child;
    }
    ADD_FAILURE() << "no row " << text;
    return {};
  }
  void select(const std::string& text) {
    call({tab().tree.path(), "selection", "set", row(text)});
    in().update();
  }
  void type(const std::string& text) {
    for (const char ch : text) {
      call({tab().search_entry.path(), "insert", "end", std::string(1, ch)});
      in().update();
    }
  }
  std::string status() { return call({app->shell().status.path(), "cget", "-text"}); }
  // Until the rows of the last refresh are in and the tree shows them.
  void settle() {
    run_until([this] { return !tab().filling(); });
  }
  // From now on every refresh takes the long way (a copy, the rows made on
  // another thread), a search selects a few rows at a time, and the tree is
  // filled a few rows at a time.
  void long_way() {
    tab().set_build_at_once(0);
    tab().set_select_at_once(0, 7);
    tab().mirror().set_slice_ms(0);
  }
  void search_for(const std::string& text) {
    call({tab().search_entry.path(), "delete", 0, "end"});
    call({tab().search_entry.path(), "insert", 0, text});
  }
  // What a search at once shows for `query` over the history as it is.
  std::vector<std::string> searched_at_once(const std::string& query) {
    history::HistoryTree once;
    once.refresh(app->um(), query);
    std::vector<std::string> out;
    for (size_t i = 0; i < once.size(); ++i) out.push_back((once.parent(i) >= 0 ? "  " : "") + D(once.row(i).text));
    return out;
  }
  // The rows of the model as texts() shows them.
  std::vector<std::string> model_texts() {
    std::vector<std::string> out;
    const history::HistoryTree& r = tab().rows();
    for (size_t i = 0; i < r.size(); ++i) out.push_back((r.parent(i) >= 0 ? "  " : "") + D(r.row(i).text));
    return out;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const std::string& line : rows()) out.push_back(line.substr(0, line.find('|')));
    return out;
  }
  std::string label(const tk::Widget& w) { return call({w.path(), "cget", "-text"}); }
  const ui::MessageRequest& last_box() {
    EXPECT_FALSE(boxes.messages.empty());
    static const ui::MessageRequest none;
    return boxes.messages.empty() ? none : boxes.messages.back();
  }

  // One rule for Apply All: "photo" becomes "holiday".
  void replace_photo_with_holiday() {
    changes::ChangeRule rule;
    rule.type = "Replace";
    rule.mode = "text";
    rule.old_text = "photo";
    rule.new_text = "holiday";
    app->rules().assign({rule});
  }

};

const std::string kTime = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";


// ------------------------------------------------------------------ layout

TEST_F(HistoryTabTest, AFreshStartShowsAnEmptyHistoryWithEveryButtonDisabled) {
  EXPECT_EQ(buttons(), "00000") << "set from the empty stacks right after the window is built";
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 0  Redo: 0");
  EXPECT_EQ(label(tab().match_lbl), "");
  EXPECT_EQ(state(tab().load_btn), "normal");
  EXPECT_EQ(label(tab().undo2), "\u27F2 Undo Last");
  EXPECT_EQ(label(tab().redo2), "\u27F3 Redo Last");
  EXPECT_EQ(label(tab().undo_batch_btn), "\u2B05 Undo Last Batch");
  EXPECT_EQ(label(tab().redo_batch_btn), "\u27A1 Redo Last Batch");
  EXPECT_EQ(label(tab().restore_undo_btn), "\u23EE Restore Selected");
  const std::string t = tab().tree.path();
  EXPECT_EQ(call({t, "cget", "-columns"}), "from to time status");
  struct Col {
    const char* id;
    const char* heading;
    int width;
  };
  for (const Col& c : {Col{"#0", "File / Event", 180}, Col{"from", "From", 200}, Col{"to", "To", 200},
                       Col{"time", "Time", 130}, Col{"status", "Status", 80}}) {
    EXPECT_EQ(call({t, "heading", c.id, "-text"}), c.heading);
    EXPECT_EQ(call({t, "column", c.id, "-minwidth"}), "50");
  }
  EXPECT_EQ(call({t, "tag", "configure", "batch", "-background"}), "#3a2849");
  EXPECT_EQ(call({t, "tag", "configure", "undo", "-foreground"}), "#f14c4c");
  EXPECT_EQ(call({app->shell().nb.path(), "tab", 1, "-text"}), "History");
}

// ------------------------------------------------------------------ rows

TEST_F(HistoryTabTest, TheRowsShowTheHistoryNewestFirstWithTheRedoQueueLast) {
  single("a.txt", "b.txt");
  batch({{"x1.jpg", "Trip 1.JPG"}, {"x2.jpg", "Trip 2.JPG"}});
  single("c.txt", "d.txt");
  std::filesystem::remove(p("b.txt"));  // deleted outside the program
  tab().refresh();
  const auto lines = rows();
  ASSERT_EQ(lines.size(), 5u);
  const auto matches = [](const std::string& line, const std::string& pattern) {
    return std::regex_match(line, std::regex(pattern));
  };
  EXPECT_TRUE(matches(lines[0], D("\U0001F4C4") + " c.txt → d.txt\\|c.txt\\|d.txt\\|" + kTime + "\\|✔ exists")) << lines[0];
  EXPECT_EQ(lines[1], D("\U0001F5C2") + " Batch #2 · 2 rename(s)|||2 rename(s)|✔ exists");
  EXPECT_TRUE(matches(lines[2], "  " + std::string("    x1.jpg → Trip 1.JPG\\|x1.jpg\\|Trip 1.JPG\\|") + kTime + "\\|done"))
      << lines[2];
  EXPECT_TRUE(matches(lines[4], D("\U0001F4C4") + " a.txt → b.txt\\|a.txt\\|b.txt\\|" + kTime + "\\|✘ missing")) << lines[4];
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 3  Redo: 0");
  EXPECT_EQ(buttons(), "10101");
}

// Names are shown as they are: nothing in them is read by Tcl.
TEST_F(HistoryTabTest, HostileNamesInTheTreeRunNoTcl) {
  call({"set", "::pwned", 0});
  const std::vector<std::string> names = {"[set ::pwned 1].txt", "{a} $::pwned \\b.txt", "\"; set ::pwned 2\"",
                                          "a\tb [incr ::pwned].txt"};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < names.size(); ++i) pairs.emplace_back("plain" + std::to_string(i), names[i]);
  batch(pairs);
  single(names[0], "[exit 3]");
  type("[");
  tab().refresh();
  const auto lines = rows();
  EXPECT_EQ(call({"set", "::pwned"}), "0");
  EXPECT_EQ(text_of(row("\U0001F4C4 [set ::pwned 1].txt → [exit 3]")), D("\U0001F4C4 [set ::pwned 1].txt → [exit 3]"));
  EXPECT_NE(row("    plain2 → \"; set ::pwned 2\""), "");
  EXPECT_NE(row("    plain1 → {a} $::pwned \\b.txt"), "");
  // Restoring one of them moves exactly that file.
  select("    plain3 → a\tb [incr ::pwned].txt");
  press(tab().restore_undo_btn);
  EXPECT_TRUE(has("plain3"));
  EXPECT_EQ(last_box().title, "Restored");
  EXPECT_EQ(call({"set", "::pwned"}), "0");
}

// ------------------------------------------------------------------ buttons

TEST_F(HistoryTabTest, TheButtonsFollowTheStacks) {
  single("a", "b");
  EXPECT_EQ(buttons(), "10001") << "a single rename";
  press(tab().undo2);
  EXPECT_EQ(buttons(), "01000") << "undone: the rename waits on the redo side";
  press(tab().redo2);
  batch({{"c", "d"}, {"e", "f"}, {"g", "h"}});
  EXPECT_EQ(buttons(), "10101") << "a batch on top";
  press(tab().undo2);
  EXPECT_EQ(buttons(), "11111") << "one member undone: the batch stays, a batch waits for redo";
  press(tab().undo_batch_btn);
  EXPECT_EQ(buttons(), "11011") << "the rest of the batch undone";
  batch({{"h2", "i"}});
  EXPECT_EQ(buttons(), "10101") << "a new entry empties the redo side";
}

// ------------------------------------------------------------------ steps

TEST_F(HistoryTabTest, UndoAndRedoOneRenameFromTheTab) {
  // Through the pipeline: one file renamed by Apply All.
  file("photo.jpg");
  app->item_panel()._add_item(p("photo.jpg"), false, "rename");
  replace_photo_with_holiday();
  press(app->shell().apply_btn);
  ASSERT_TRUE(has("holiday.jpg"));
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 1  Redo: 0");
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].substr(0, rows()[0].find('|')), D("\U0001F4C4 photo.jpg → holiday.jpg"));

  press(tab().undo2);
  EXPECT_TRUE(has("photo.jpg"));
  EXPECT_FALSE(has("holiday.jpg"));
  EXPECT_EQ(status(), "Undone");
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 0  Redo: 1");
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(rows()[0], "⟳ Redo Queue|||1 ops|");
  EXPECT_EQ(buttons(), "01000");

  press(tab().redo2);
  EXPECT_TRUE(has("holiday.jpg"));
  EXPECT_EQ(status(), "Redone");
  EXPECT_EQ(buttons(), "10001");

  // Nothing left to redo: the box says so.
  app->redo();
  EXPECT_EQ(last_box().title, "Redo");
  EXPECT_EQ(last_box().message, "Nothing to redo");
}

TEST_F(HistoryTabTest, AnApplyWhileTheTabIsHiddenShowsItsBatchWhenTheTabIsSelected) {
  for (const char* name : {"photo1.jpg", "photo2.jpg"}) {
    file(name);
    app->item_panel()._add_item(p(name), false, "rename");
  }
  replace_photo_with_holiday();
  call({app->shell().nb.path(), "select", 0});
  in().update();
  press(app->shell().apply_btn);
  ASSERT_TRUE(has("holiday1.jpg") && has("holiday2.jpg"));
  // The buttons follow at once; the rows wait until the tab is shown.
  EXPECT_EQ(buttons()[0], '1');
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(tab().rows().all_size(), 0u);

  call({app->shell().nb.path(), "select", app->shell().history_tab.path()});
  in().update();
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 1  Redo: 0");
  const auto lines = rows();
  for (const char* shown : {"photo1.jpg → holiday1.jpg", "photo2.jpg → holiday2.jpg"})
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& l) { return l.find(D(shown)) != std::string::npos; }))
        << shown;
}

TEST_F(HistoryTabTest, ARefusedUndoKeepsTheRenameAndSaysWhy) {
  single("a.txt", "b.txt");
  file("a.txt", "someone else's");
  press(tab().undo2);
  EXPECT_EQ(app->um().undo_stack().size(), 1u) << "the rename stays in the history";
  EXPECT_EQ(testing_support::read_all(p("a.txt")), "someone else's");
  EXPECT_TRUE(has("b.txt"));
  EXPECT_NE(status().find("something is already at"), std::string::npos) << status();
  EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(HistoryTabTest, BatchUndoAndRedoMoveEveryMemberAndSayHowManyWereRefused) {
  batch({{"a", "A"}, {"b", "B"}, {"c", "C"}});
  press(tab().undo_batch_btn);
  EXPECT_TRUE(has("a") && has("b") && has("c"));
  EXPECT_EQ(status(), "Batch undone");
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 0  Redo: 1");
  EXPECT_EQ(buttons(), "01010");
  press(tab().redo_batch_btn);
  EXPECT_TRUE(has("A") && has("B") && has("C"));
  EXPECT_EQ(status(), "Batch redone");

  file("b", "in the way");
  press(tab().undo_batch_btn);
  EXPECT_EQ(status(), "Batch undone: 2 of 3 renames; 1 refused");
  EXPECT_TRUE(has("a") && has("B") && has("c"));

  // No batch left on the undo side: the button is disabled, its action says so.
  EXPECT_EQ(state(tab().undo_batch_btn), "disabled");
  tab()._undo_batch();
  EXPECT_EQ(last_box().title, "Undo Batch");
  EXPECT_EQ(last_box().message, "No batch to undo");
}

// ------------------------------------------------------------------ search

TEST_F(HistoryTabTest, SearchShowsMatchingRowsWithACountAndClearShowsAllAgain) {
  batch({{"abc1.txt", "x1.txt"}, {"other.txt", "y.txt"}, {"z.txt", "ABC2.txt"}});
  single("abc3.txt", "q.txt");
  single("none.txt", "n.txt");
  type(" A");
  EXPECT_EQ(label(tab().match_lbl), "3 match(es) for \"a\"");
  type("BC ");
  EXPECT_EQ(label(tab().match_lbl), "3 match(es) for \"abc\"");
  const auto lines = rows();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find('|')), D("\U0001F4C4 abc3.txt → q.txt"));
  EXPECT_EQ(lines[1].substr(0, lines[1].find('|')), D("\U0001F5C2 Batch #1 · 3 rename(s)"));
  EXPECT_EQ(lines[2].substr(0, lines[2].find('|')), "      abc1.txt → x1.txt");
  EXPECT_EQ(lines[3].substr(0, lines[3].find('|')), "      z.txt → ABC2.txt");

  // A member found by the search is restored by its place in the whole batch.
  select("    z.txt → ABC2.txt");
  press(tab().restore_undo_btn);
  EXPECT_TRUE(has("z.txt"));
  EXPECT_EQ(last_box().message, "→ z.txt");
  EXPECT_EQ(label(tab().match_lbl), "") << "the refresh after a change shows the whole history";
  EXPECT_EQ(call({tab().search_entry.path(), "get"}), " ABC ") << "the entry keeps its text";
  EXPECT_EQ(rows().size(), 7u);

  type("x");
  EXPECT_EQ(label(tab().match_lbl), "0 match(es) for \"abc x\"");
  press(tab().clear_btn);
  EXPECT_EQ(call({tab().search_entry.path(), "get"}), "");
  EXPECT_EQ(label(tab().match_lbl), "");
  EXPECT_EQ(rows().size(), 7u);
}

// ------------------------------------------------------------------ restore

TEST_F(HistoryTabTest, RestoreMovesTheSelectedEntryBackAndRecordsIt) {
  tab()._restore_undo();
  EXPECT_EQ(last_box().title, "Restore Undo");
  EXPECT_EQ(last_box().message, "Select an item first.");

  single("a", "b");
  single("b", "c");
  select("\U0001F4C4 a → b");
  press(tab().restore_undo_btn);
  EXPECT_TRUE(has("a"));
  EXPECT_FALSE(has("c"));
  EXPECT_EQ(last_box().title, "Restored");
  EXPECT_EQ(last_box().message, "→ a");
  EXPECT_EQ(status(), "Restored → a");
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 3  Redo: 0");
  EXPECT_EQ(rows()[0].substr(0, rows()[0].find('|')), D("\U0001F4C4 c → a"));

  select("\U0001F4C4 a → b");
  press(tab().restore_undo_btn);
  EXPECT_EQ(last_box().message, "Already at that version.");

  batch({{"p", "P"}, {"q", "Q"}});
  file("q", "taken");
  select("\U0001F5C2 Batch #4 · 2 rename(s)");
  press(tab().restore_undo_btn);
  EXPECT_EQ(last_box().title, "Restore Undo");
  EXPECT_EQ(last_box().message, "Target exists:\n" + p("q"));
  EXPECT_EQ(status(), "Nothing restored: Target exists: " + p("q"));
  EXPECT_TRUE(has("P")) << "checked before anything moved";

  // The redo queue's rows map to nothing.
  std::filesystem::remove(p("q"));
  press(tab().undo2);
  const size_t boxes_before = boxes.messages.size();
  select("⟳ Redo Queue");
  press(tab().restore_undo_btn);
  EXPECT_EQ(boxes.messages.size(), boxes_before);
}

// ------------------------------------------------------------------ look

TEST_F(HistoryTabTest, AThemeSwitchRecoloursTheTabAndTheRedoRows) {
  single("a", "b");
  press(tab().undo2);
  app->change_theme("Light");
  in().try_call({"tk::MenuUnpost", app->shell().theme_menu.path()});
  in().update();
  const ui::ColourTable& c = ui::C();
  EXPECT_EQ(call({tab().frame.path(), "cget", "-bg"}), ui::str(c.history_bg));
  EXPECT_EQ(call({tab().stk_lbl.path(), "cget", "-bg"}), ui::str(c.history_bg));
  EXPECT_EQ(call({tab().tree.path(), "tag", "configure", "undo", "-foreground"}), ui::str(c.error));
  EXPECT_EQ(call({tab().tree.path(), "tag", "configure", "batch", "-foreground"}), "#e8b4f1");
  EXPECT_EQ(call({tab().undo2.path(), "cget", "-bg"}), ui::str(c.accent));
  EXPECT_EQ(buttons(), "01000");
}

// Every theme at the default size and at 1024x640, with a history of every
// kind of row and a search. BRISQUEL_SHOTS=<folder>: a screenshot of each,
// for looking at.
TEST_F(HistoryTabTest, EveryThemeShowsEveryKindOfRow) {
  const char* shots = std::getenv("BRISQUEL_SHOTS");
  single("IMG_20240716_183210.jpg", "Holiday 001.jpg");
  const std::string long_name = "Scans of the family album, summer holiday 1987, page 12.tiff";
  batch({{"Quarterly report - final (revised).docx", "2024 Q3 report.docx"}, {"notes.txt", "2024 notes.txt"},
         {"a rather long file name that goes on and on.pdf", "long.pdf"}, {long_name, "1987-12.tiff"}});
  single("draft.txt", "final.txt");
  std::filesystem::remove(p("final.txt"));  // gone since: "✘ missing"
  single("x.txt", "y.txt");
  press(tab().undo2);
  for (const ui::Theme& t : ui::THEMES()) {
    const std::string theme(t.name);
    if (theme != ui::ACTIVE_THEME()) app->change_theme(theme);
    in().try_call({"tk::MenuUnpost", app->shell().theme_menu.path()});
    EXPECT_EQ(call({tab().frame.path(), "cget", "-bg"}), t.colours.history_bg) << theme;
    EXPECT_EQ(call({tab().tree.path(), "tag", "configure", "undo", "-foreground"}), t.colours.error) << theme;
    EXPECT_EQ(rows().size(), 9u) << theme;
    // The labels' own colours can be read on the tab's background.
    for (const tk::Widget* l : {&tab().title_lbl, &tab().stk_lbl, &tab().match_lbl}) {
      const auto ratio = ui::contrast_ratio(call({l->path(), "cget", "-fg"}), t.colours.history_bg);
      ASSERT_TRUE(ratio) << theme;
      EXPECT_GE(*ratio, 3.0) << theme << " " << l->path();
    }
    for (const char* size : {"1300x760", "1024x640"}) {
      // Beside the test environment's own window in the top left corner.
      call({"wm", "geometry", ".", std::string(size) + (shots ? "+210+0" : "")});
      in().update();
      // The first column shows every text whole, with its indent: a
      // camera's name, a member row, the longest member row (a narrow window
      // scrolls sideways to it).
      const std::string t = tab().tree.path();
      std::string font = call({"ttk::style", "lookup", "Treeview", "-font"});
      if (font.empty()) font = "TkDefaultFont";
      const int indent = std::stoi(call({"ttk::style", "lookup", "Treeview", "-indent"}).empty()
                                       ? "20"
                                       : call({"ttk::style", "lookup", "Treeview", "-indent"}));
      const std::pair<std::string, int> shown[] = {{D("\U0001F4C4 IMG_4032.jpg → Holiday 2024 001.jpg"), 0},
                                                   {"    notes.txt → 2024 notes.txt", 1},
                                                   {"    " + long_name + " → 1987-12.tiff", 1}};
      for (const auto& [text, depth] : shown) {
        const int need = std::stoi(call({"font", "measure", font, text})) + (depth + 1) * indent;
        EXPECT_LE(need, std::stoi(call({t, "column", "#0", "-width"}))) << theme << " " << size << " " << text;
      }
      const double seen = in().call({t, "xview"}).elements().at(1).to_double();
      if (size == std::string("1024x640")) {
        EXPECT_LT(seen, 1.0) << theme << ": the rest is a sideways scroll away";
      }
      EXPECT_LE(std::stoi(call({"font", "measure", font, rows()[0].substr(rows()[0].rfind('|', rows()[0].rfind('|') - 1) + 1,
                                                                      19)})),
                std::stoi(call({t, "column", "time", "-width"})))
          << "a time shown whole";
      if (!shots) continue;
      for (const std::string query : {"", "2024"}) {
        tab().search_var.set(tk::Obj(query));
        tab().mirror().finish();
        in().update();
        std::string name = theme;
        for (char& ch : name) ch = ch == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::string file = std::string(shots) + "/history-" + name + "-" + (size == std::string("1300x760") ? "default" : size) +
                                 (query.empty() ? "" : "-search") + ".png";
        const std::string cmd = "import -display " + testing_support::display() + " -window root " + file;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
      }
      tab().search_var.set(tk::Obj(""));
    }
  }
}

TEST_F(HistoryTabTest, ABatchTheUserClosedComesBackOpenAfterARefresh) {
  batch({{"a", "b"}});
  const std::string id = row("\U0001F5C2 Batch #1 · 1 rename(s)");
  call({tab().tree.path(), "focus", id});
  call({tab().tree.path(), "item", id, "-open", 0});
  call({"event", "generate", tab().tree.path(), "<<TreeviewClose>>"});
  type("a");
  EXPECT_EQ(call({tab().tree.path(), "item", row("\U0001F5C2 Batch #1 · 1 rename(s)"), "-open"}), "1");
}

// Neither a refresh nor a search keeps a selection, however soon the user
// selects again.
TEST_F(HistoryTabTest, ARefreshOrASearchClearsTheSelection) {
  single("a", "b");
  single("c", "d");
  const std::string t = tab().tree.path();
  select("\U0001F4C4 a → b");
  tab().refresh();
  EXPECT_EQ(call({t, "selection"}), "");
  select("\U0001F4C4 c → d");
  type("c");
  EXPECT_EQ(call({t, "selection"}), "");
  // Selected again before the event of the last clear came.
  tab().refresh();
  call({t, "selection", "set", row("\U0001F4C4 c → d")});
  in().update();
  tab().refresh();
  EXPECT_EQ(call({t, "selection"}), "");
  // A clear that found nothing selected (the user had taken the row out of
  // the selection) sends no event: the next selection is still seen.
  select("\U0001F4C4 a → b");
  call({t, "selection", "remove", row("\U0001F4C4 a → b")});
  in().update();
  search_for("c");
  in().update();
  call({t, "selection", "set", row("\U0001F4C4 c → d")});
  in().update();
  search_for("");
  EXPECT_EQ(call({t, "selection"}), "");
}

// ------------------------------------------------------------------ the mirror

// The tree shows exactly the rows of the model after any run of searches,
// refreshes and history changes, also when a fill is cut short by the next.
TEST_F(HistoryTabTest, TheTreeAlwaysEndsAsTheRowsSay) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 600; ++i) pairs.emplace_back("f" + std::to_string(i), "g" + std::to_string(i));
  batch(pairs);
  for (int i = 0; i < 40; ++i) single("s" + std::to_string(i), "t" + std::to_string(i));
  tab().mirror().set_slice_ms(0);  // a few calls per slice: fills are cut short
  std::mt19937 rng(15);
  const std::vector<std::string> queries = {"", "1", "12", "g", "t3", "s", "f59", "zz", "batch", "0"};
  for (int round = 0; round < 60; ++round) {
    const int what = static_cast<int>(rng() % 5);
    if (what == 0) {
      tab().refresh();
    } else if (what == 1 && !app->um().undo_stack().empty()) {
      press(tab().undo2);
    } else if (what == 2 && app->um().can_redo()) {
      press(tab().redo2);
    } else {
      call({tab().search_entry.path(), "delete", 0, "end"});
      call({tab().search_entry.path(), "insert", 0, queries[rng() % queries.size()]});
    }
    if (rng() % 3 == 0) continue;  // the next change lands while the tree is being filled
    ASSERT_EQ(texts(), model_texts()) << "round " << round;
    // Every shown row of the applied history maps to its entry.
    for (size_t i = 0; i < tab().rows().size(); ++i)
      ASSERT_EQ(tab().mirror().target_of(tab().mirror().id_of_shown(i)), tab().rows().target(i))
          << "round " << round << " row " << i;
  }
}

// A fill cut short by a search or by rows built anew ends as that search or
// those rows show at once, and every widget row of the earlier build is
// deleted, members that a search had taken out of their batch among them.
TEST_F(HistoryTabTest, AFillCutShortEndsAsTheNewestRowsAndLeavesNoOldRows) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 300; ++i) pairs.emplace_back("f" + std::to_string(i), "g" + std::to_string(i));
  batch(pairs);
  for (int i = 0; i < 20; ++i) single("s" + std::to_string(i), "t" + std::to_string(i));
  const std::string t = tab().tree.path();
  const auto all_ids = [&] {
    std::vector<std::string> ids;
    for (const std::string& top : in().call({t, "children", ""}).strings()) {
      ids.push_back(top);
      for (const std::string& child : in().call({t, "children", top}).strings()) ids.push_back(child);
    }
    return ids;
  };
  const auto search = [&](const std::string& text) {
    call({tab().search_entry.path(), "delete", 0, "end"});
    call({tab().search_entry.path(), "insert", 0, text});
  };
  const auto renamed = [&](const std::string& name) {
    app->um().push(moved(name, name + "_new"));
    app->history_changed().emit();
  };
  struct Case {
    const char* what;
    std::function<void()> cut;
    size_t rows_then;
  };
  const Case cases[] = {
      {"a search", [&] { search("g1"); }, 1 + 111},
      {"a newer history", [&] { renamed("n1"); }, 1 + 300 + 20 + 3},
      {"a search, then a newer history", [&] {
         search("g2");
         for (int i = 0; i < 3; ++i) Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
         renamed("n2");
       }, 1 + 300 + 20 + 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    search("");
    const std::vector<std::string> before = all_ids();
    search("g3");  // members taken out of the batch
    tab().mirror().finish();

    tab().mirror().set_slice_ms(0);  // a few calls a slice
    renamed("r" + std::to_string(n++));
    ASSERT_TRUE(tab().filling()) << c.what;
    for (int i = 0; i < 3; ++i) Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
    ASSERT_TRUE(tab().filling()) << c.what << ": the fill is cut short";
    c.cut();
    settle();
    tab().mirror().set_slice_ms(history::TreeMirror::kSliceMs);
    EXPECT_EQ(texts(), model_texts()) << c.what;
    EXPECT_EQ(texts().size(), c.rows_then) << c.what;
    for (const std::string& id : before) ASSERT_EQ(call({t, "exists", id}), "0") << c.what << ": " << id;
  }
}

// ------------------------------------------------------------------ long histories

// A long history is copied a slice at a time, its rows are made on another
// thread and the tree is filled a slice at a time. Until they are in, the
// rows shown before stay; in the end the tree is what a refresh at once shows.
TEST_F(HistoryTabTest, ALongHistoryEndsAsARefreshAtOnceShowsIt) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 300; ++i) pairs.emplace_back("f" + std::to_string(i), "g" + std::to_string(i));
  batch(pairs);
  for (int i = 0; i < 30; ++i) single("s" + std::to_string(i), "t" + std::to_string(i));
  std::filesystem::remove(p("t3"));  // "✘ missing"
  press(tab().undo2);                // a redo row
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 30  Redo: 1");

  long_way();
  app->um().push(moved("late", "later"));
  app->history_changed().emit();
  EXPECT_TRUE(tab().filling());
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 30  Redo: 1") << "the rows shown before stay until the new ones are in";
  settle();
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 31  Redo: 0");
  const auto away = rows();
  ASSERT_EQ(away.size(), 1u + 300 + 30);
  // Every shown row maps to its entry.
  for (size_t i = 0; i < tab().rows().size(); ++i)
    ASSERT_EQ(tab().mirror().target_of(tab().mirror().id_of_shown(i)), tab().rows().target(i)) << i;

  tab().set_build_at_once(100000);
  tab().refresh();
  EXPECT_FALSE(tab().filling()) << "a refresh at once";
  EXPECT_EQ(rows(), away);

  // Restore acts on a row of rows made the long way.
  long_way();
  tab().refresh();
  settle();
  select("    f7 → g7");
  press(tab().restore_undo_btn);
  EXPECT_EQ(last_box().message, "→ f7");
  EXPECT_TRUE(has("f7"));
}

// A search typed while the rows are made selects from them when they land;
// of several refreshes on their way only the newest is shown.
TEST_F(HistoryTabTest, ASearchOrANewerRefreshWhileRowsAreMadeShowsOnlyTheirRows) {
  long_way();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 200; ++i) pairs.emplace_back("f" + std::to_string(i), "g" + std::to_string(i));
  batch(pairs);
  single("abc1", "x1");
  single("q", "abc2");
  settle();

  app->um().push(moved("abc3", "y"));
  app->history_changed().emit();
  ASSERT_TRUE(tab().filling());
  type("abc");
  settle();
  EXPECT_EQ(texts(), (std::vector<std::string>{D("\U0001F4C4 abc3 → y"), D("\U0001F4C4 q → abc2"),
                                               D("\U0001F4C4 abc1 → x1")}));
  EXPECT_EQ(label(tab().match_lbl), "3 match(es) for \"abc\"");

  app->um().push(moved("n1", "n2"));
  app->history_changed().emit();
  app->um().push(moved("n3", "n4"));
  app->history_changed().emit();
  settle();
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 6  Redo: 0");
  EXPECT_EQ(label(tab().match_lbl), "") << "a refresh after a change shows the whole history";
  const auto shown = texts();
  ASSERT_EQ(shown.size(), 1u + 200 + 5);
  EXPECT_EQ(shown[0], D("\U0001F4C4 n3 → n4"));
  EXPECT_EQ(shown[1], D("\U0001F4C4 n1 → n2"));
}

// A search of a long history is worked out a few rows at a time while the
// rows shown stay; a newer search or a newer history replaces it whole.
TEST_F(HistoryTabTest, ASearchCutShortByANewerOneOrANewerHistoryLeavesNoMixedRows) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 200; ++i) pairs.emplace_back("f" + std::to_string(i), "g" + std::to_string(i));
  batch(pairs);
  for (int i = 0; i < 20; ++i) single("s" + std::to_string(i), "t" + std::to_string(i));
  long_way();
  struct Case {
    const char* what;
    std::function<void()> cut;
    std::string query;  // what the rows show in the end
    size_t rows;
    const char* match;
  };
  const Case cases[] = {
      {"a newer search", [&] { search_for("g17"); }, "g17", 1 + 11, "11 match(es) for \"g17\""},
      {"a search cleared", [&] { search_for(""); }, "", 1 + 200 + 20, ""},
      {"a newer history", [&] {
         app->um().push(moved("n1", "n2"));
         app->history_changed().emit();
       }, "", 1 + 200 + 21, ""},
  };
  for (const Case& c : cases) {
    search_for("");
    settle();
    const std::vector<std::string> before = texts();
    search_for("g1");
    ASSERT_TRUE(tab().filling()) << c.what;
    for (int i = 0; i < 3; ++i) Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
    ASSERT_TRUE(tab().filling()) << c.what << ": the search is cut short";
    EXPECT_EQ(texts(), before) << c.what << ": the rows shown stay until the new ones are in";
    c.cut();
    settle();
    EXPECT_EQ(texts(), searched_at_once(c.query)) << c.what;
    EXPECT_EQ(texts().size(), c.rows) << c.what;
    EXPECT_EQ(label(tab().match_lbl), c.match) << c.what;
  }
}

// Restore acts on the row the user sees selected: one of the rows shown while
// a search is worked out, one of the rows a search shows, and none while the
// rows of a changed history are on their way; a refresh leaves nothing
// selected.
TEST_F(HistoryTabTest, RestoreActsOnTheSelectedRowTheUserSees) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 200; ++i) pairs.emplace_back("f" + std::to_string(i), "g" + std::to_string(i));
  batch(pairs);
  single("a", "b");
  long_way();
  const std::string t = tab().tree.path();

  // Selected while a search is on its way: the row shown.
  select("    f5 → g5");
  search_for("g1");
  ASSERT_TRUE(tab().filling());
  press(tab().restore_undo_btn);
  EXPECT_EQ(last_box().message, "→ f5");
  EXPECT_TRUE(has("f5"));
  settle();
  EXPECT_EQ(call({t, "selection"}), "") << "the refresh after the restore";
  EXPECT_EQ(label(tab().match_lbl), "") << "the refresh shows the whole history";

  // A row of the rows a search shows.
  search_for("g17");
  settle();
  EXPECT_EQ(label(tab().match_lbl), "11 match(es) for \"g17\"");
  select("    f17 → g17");
  press(tab().restore_undo_btn);
  EXPECT_EQ(last_box().message, "→ f17");
  EXPECT_TRUE(has("f17"));
  EXPECT_FALSE(has("g17"));
  settle();

  // A row of a history that changed since: nothing happens until the new rows are in.
  select("📄 a → b");
  app->um().push(moved("c", "d"));
  app->history_changed().emit();
  ASSERT_TRUE(tab().filling());
  const size_t boxes_before = boxes.messages.size();
  const std::string undo_before = label(tab().stk_lbl);
  press(tab().restore_undo_btn);
  EXPECT_EQ(boxes.messages.size(), boxes_before);
  EXPECT_TRUE(has("b"));
  settle();
  EXPECT_EQ(call({t, "selection"}), "");
  EXPECT_NE(label(tab().stk_lbl), undo_before);
  EXPECT_EQ(texts()[0], D("📄 c → d"));
}

// A theme switch recolours the hidden tab at once; its rows wait until the
// tab is shown again.
TEST_F(HistoryTabTest, AThemeSwitchWithTheTabHiddenRefreshesTheRowsWhenShown) {
  single("a", "b");
  call({app->shell().nb.path(), "select", 0});
  in().update();
  std::filesystem::remove(p("b"));
  app->change_theme("Light");
  in().try_call({"tk::MenuUnpost", app->shell().theme_menu.path()});
  in().update();
  EXPECT_TRUE(tab().stale());
  EXPECT_EQ(call({tab().tree.path(), "tag", "configure", "undo", "-foreground"}), ui::str(ui::C().error));
  EXPECT_EQ(call({tab().frame.path(), "cget", "-bg"}), ui::str(ui::C().history_bg));
  EXPECT_NE(call({tab().title_lbl.path(), "cget", "-fg"}), "#fff") << "white cannot be read on Light's background";
  EXPECT_EQ(tab().rows().row(0).status, history::kStatusExists) << "not refreshed while hidden";

  call({app->shell().nb.path(), "select", app->shell().history_tab.path()});
  in().update();
  EXPECT_FALSE(tab().stale());
  EXPECT_EQ(tab().rows().row(0).status, history::kStatusMissing);
}

// ------------------------------------------------------------------ made when first shown

class HistoryTabNeverShownTest : public HistoryTabTest {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }
  std::string page() { return app->shell().history_tab.path(); }
  void show_tab() {
    call({app->shell().nb.path(), "select", page()});
    in().update();
  }
};

// The tab's widgets are made when it is first shown; what happened before
// (history changes, steps, a theme switch) shows as on a tab made at start.
TEST_F(HistoryTabNeverShownTest, TheWidgetsAreMadeWhenTheTabIsFirstShownShowingWhatHappenedBefore) {
  EXPECT_EQ(call({"winfo", "children", page()}), "") << "nothing made with the window";
  single("a.txt", "b.txt");
  batch({{"c", "d"}, {"e", "f"}});
  app->undo();
  EXPECT_EQ(status(), "Undone");
  EXPECT_TRUE(has("e") && !has("f"));
  app->change_theme("Light");
  in().try_call({"tk::MenuUnpost", app->shell().theme_menu.path()});
  in().update();
  EXPECT_EQ(call({"winfo", "children", page()}), "") << "nothing made for the steps or the theme";

  show_tab();
  EXPECT_NE(call({"winfo", "children", page()}), "");
  EXPECT_EQ(buttons(), "11111");
  EXPECT_EQ(label(tab().stk_lbl), "Undo: 2  Redo: 1");
  EXPECT_EQ(texts(), (std::vector<std::string>{D("\U0001F5C2 Batch #2 · 1 rename(s)"), "      c → d",
                                               D("\U0001F4C4 a.txt → b.txt"), "⟳ Redo Queue", "    redo batch #1"}));
  const ui::ColourTable& c = ui::C();
  EXPECT_EQ(call({tab().frame.path(), "cget", "-bg"}), ui::str(c.history_bg));
  EXPECT_EQ(call({tab().stk_lbl.path(), "cget", "-bg"}), ui::str(c.history_bg));
  EXPECT_EQ(call({tab().tree.path(), "tag", "configure", "undo", "-foreground"}), ui::str(c.error))
      << "the redo rows in the colour a theme switch gives them";
  EXPECT_NE(call({tab().title_lbl.path(), "cget", "-fg"}), "#fff");
  EXPECT_EQ(call({tab().undo2.path(), "cget", "-bg"}), ui::str(c.accent));
}

// A search typed into widgets made before the tab was shown (as a test does)
// selects its rows, and showing the tab keeps them.
TEST_F(HistoryTabNeverShownTest, ASearchBeforeTheTabIsShownSelectsItsRows) {
  batch({{"abc1", "x1"}, {"other", "y"}});
  single("q", "abc2");
  tab().search_var.set(tk::Obj(" ABC"));
  EXPECT_EQ(label(tab().match_lbl), "2 match(es) for \"abc\"");
  show_tab();
  EXPECT_EQ(texts(), (std::vector<std::string>{D("\U0001F4C4 q → abc2"), D("\U0001F5C2 Batch #1 · 2 rename(s)"),
                                               "      abc1 → x1"}));
  EXPECT_EQ(label(tab().match_lbl), "2 match(es) for \"abc\"");
}

// Closing the window while rows are made waits for them, and what they post
// back finds nobody.
TEST_F(HistoryTabTest, ClosingWhileRowsAreMadeIsQuiet) {
  long_way();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 2000; ++i) pairs.emplace_back("f" + std::to_string(i), "g" + std::to_string(i));
  app->um().push(RenameBatchOperation([&] {
    std::vector<RenameOperation> ops;
    for (const auto& [from, to] : pairs) ops.emplace_back(p(from), p(to));
    return ops;
  }()));
  app->history_changed().emit();
  ASSERT_TRUE(tab().filling());
  app.reset();
  for (int i = 0; i < 50; ++i) {
    in().update();
    ::usleep(1000);
  }
}

}  // namespace
