// The filters tab in the main window: its first state, the logic box with its
// keys and statuses, the quick preview, filter documents, the counts, the
// node-graph editor opened from the tab, and Preview and Apply All renaming
// only what the filter lets through.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "changes/change_builder.h"
#include "changes/change_rule.h"
#include "diagram/colours.h"
#include "diagram/editor.h"
#include "diagram/from_expr.h"
#include "diagram/gui_helpers.h"
#include "diagram/pretty_view.h"
#include "filters/filter_builder.h"
#include "filters/filter_document.h"
#include "filters/logic.h"
#include "support/app_fixture.h"
#include "support/test_env.h"
#include "ui/theme.h"

namespace {

using diagram::FilterDiagramEditor;
using diagram_test::find_widget;
using diagram_test::pump_until;
using filters::FilterBuilder;
using testing_support::list_dir;
using testing_support::TempDir;
using testing_support::write_all;

class FiltersTab : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start(false, false, settle_at_start());
  }
  // Whether the window is settled before the test starts.
  virtual bool settle_at_start() const { return true; }
  void TearDown() override {
    FilterDiagramEditor::_instance().reset();
    diagram::_preview_win().reset();
    AppFixture::TearDown();
  }

  FilterBuilder& tab() { return app->filters_panel(); }
  std::string text_of(const tk::Widget& w) { return call({w.path(), "cget", "-text"}); }
  std::string fg_of(const tk::Widget& w) { return call({w.path(), "cget", "-fg"}); }
  std::string box_text() { return call({tab().logic_text.path(), "get", "1.0", "end-1c"}); }

  // Types `text` into the logic box the way the keyboard does: each
  // character inserted, then its key released.
  void type(const std::string& text) {
    const std::string box = tab().logic_text.path();
    call({"focus", "-force", box});
    call({box, "delete", "1.0", "end"});
    for (char c : text) {
      call({box, "insert", "insert", std::string(1, c)});
      call({"event", "generate", box, "<KeyRelease>", "-keysym", "a"});
    }
    in().update();
  }
  void key(const std::string& widget, const std::string& sequence) {
    call({"focus", "-force", widget});
    in().update();
    call({"event", "generate", widget, sequence});
    in().update();
  }
  // Waits until no repaint of the quick preview is pending.
  void settle() {
    ASSERT_TRUE(pump_until(in(), [&] { return !tab().preview_pending(); }));
    in().update();
  }
  size_t drawn(const std::string& tag = "all") {
    return in().call({tab()._tab_preview_cv.path(), "find", "withtag", tag}).strings().size();
  }
  std::string placeholder_text() {
    const auto items = in().call({tab()._tab_preview_cv.path(), "find", "all"}).strings();
    if (items.size() != 1) return {};
    return call({tab()._tab_preview_cv.path(), "itemcget", items[0], "-text"});
  }
  void press(const tk::Widget& button) {
    call({button.path(), "invoke"});
    in().update();
    wait_for_preview();
    apply_done();
  }
};

// The first state, read before the event loop has run: on a busy machine
// the preview's timer could already be due after one update.
class FiltersTabAtStart : public FiltersTab {
 protected:
  bool settle_at_start() const override { return false; }
};

TEST_F(FiltersTabAtStart, ANewTabShowsItsFirstStateAndPaintsItsPreviewLater) {
  FilterBuilder& t = tab();
  EXPECT_EQ(text_of(t.frame), "Filters");
  EXPECT_EQ(t.scope.str(), "only files");
  EXPECT_EQ(in().call({t.scope_box.path(), "cget", "-values"}).strings(),
            (std::vector<std::string>{"only files", "only folders", "files and folders"}));
  EXPECT_EQ(call({t.scope_box.path(), "cget", "-state"}), "readonly");
  const struct {
    tk::Widget w;
    const char* text;
  } texts[] = {
      {t.ui_undo_btn, "\u27F2 State"},       {t.ui_redo_btn, "\u27F3 State"},
      {t.save_btn, "Save JSON"},             {t.load_btn, "Load JSON"},
      {t.editor_btn, "\u26A1 Filter Editor"}, {t.logic_lbl, "Logic: (empty)"},
      {t.apply_btn, "Apply logic"},          {t.edit_btn, "\u270F Edit diagram"},
      {t.logic_status, ""},                  {t.inc_lbl, "Included: 0 files, 0 dirs"},
      {t.ign_lbl, "Ignored: 0 files, 0 dirs"}, {t.tot_lbl, "Total: 0"},
  };
  for (const auto& [w, text] : texts) EXPECT_EQ(text_of(w), text) << w.path();
  for (const tk::Widget& b : {t.ui_undo_btn, t.ui_redo_btn}) EXPECT_EQ(call({b.path(), "cget", "-state"}), "disabled");
  for (const tk::Widget& b : {t.editor_btn, t.edit_btn}) EXPECT_EQ(call({b.path(), "cget", "-state"}), "normal");
  EXPECT_EQ(fg_of(t.logic_lbl), "#4ec9b0");
  EXPECT_FALSE(find_widget(in(), t.frame.path(), "Label",
                           "Logic expression (names like f1, AND, OR, NOT, parentheses). Enter = apply filter.")
                   .empty());
  EXPECT_FALSE(find_widget(in(), t.frame.path(), "Label", "Filter diagram (quick preview)").empty());
  EXPECT_EQ(call({t.logic_text.path(), "cget", "-undo"}), "1");
  EXPECT_EQ(call({t.logic_text.path(), "cget", "-maxundo"}), "-1");
  EXPECT_EQ(call({t._tab_preview_cv.path(), "cget", "-bg"}), diagram::editor_colours().BG);

  // The first paint comes a moment after the start, not during it.
  EXPECT_EQ(t.preview_paints(), 0u);
  ASSERT_TRUE(pump_until(in(), [&] { return t.preview_paints() > 0; }));
  EXPECT_EQ(placeholder_text(), std::string(filters::kPreviewPlaceholder));
  EXPECT_FALSE(t.preview_pending());
}

// At the default size and at the smallest, every control lies whole inside
// the tab, and the labels are not cut short.
TEST_F(FiltersTab, NothingIsCutOffAtTheDefaultOrTheSmallestSize) {
  FilterBuilder& t = tab();
  const auto right = [&](const tk::Widget& w) {
    return in().call({"winfo", "rootx", w.path()}).to_int() + in().call({"winfo", "width", w.path()}).to_int();
  };
  for (const char* size : {"1300x760", "1024x640"}) {
    call({"wm", "geometry", ".", size});
    for (int i = 0; i < 5; ++i) in().update();
    const int edge = right(t.frame);
    for (const tk::Widget& w : {t.scope_box, t.ui_undo_btn, t.ui_redo_btn, t.save_btn, t.load_btn, t.editor_btn,
                                t.logic_lbl, t.logic_text, t.apply_btn, t.edit_btn, t.logic_status, t.inc_lbl,
                                t.ign_lbl, t.tot_lbl, t._tab_preview_cv}) {
      EXPECT_EQ(call({"winfo", "ismapped", w.path()}), "1") << size << " " << w.path();
      EXPECT_LE(right(w), edge) << size << " " << w.path();
      if (call({"winfo", "class", w.path()}) != "Label") continue;
      EXPECT_GE(in().call({"winfo", "width", w.path()}).to_int(), in().call({"winfo", "reqwidth", w.path()}).to_int())
          << size << " " << w.path();
    }
  }
  // Large counts in a tab narrowed by the sash: the counts go onto as many
  // lines as they need, each whole, and the row makes room for them.
  t.show_counts(filters::count_labels({250000, 123456, 4567, 118000, 3977}));
  const std::string split = app->shell().working.path() + ".split";
  for (const int right_width : {420, 340}) {
    call({split, "sashpos", 0, 1024 - right_width});
    for (int i = 0; i < 5; ++i) in().update();
    const int edge = right(t.frame);
    int bottom = 0;
    for (const tk::Widget& w : {t.inc_lbl, t.ign_lbl, t.tot_lbl}) {
      EXPECT_LE(right(w), edge) << right_width << " " << w.path();
      bottom = std::max(bottom, in().call({"winfo", "y", w.path()}).to_int() +
                                    in().call({"winfo", "reqheight", w.path()}).to_int());
    }
    EXPECT_GE(in().call({"winfo", "height", (t.frame.path() + ".counts")}).to_int(), bottom) << right_width;
  }
}

// The placeholder is drawn once, at whatever size the canvas has then; it
// stays in the middle when the layout later gives the canvas another size.
TEST_F(FiltersTab, ThePlaceholderStaysInTheMiddleOfTheCanvasAtEverySize) {
  ASSERT_TRUE(pump_until(in(), [&] { return tab().preview_paints() > 0; }));
  const std::string cv = tab()._tab_preview_cv.path();
  ASSERT_EQ(placeholder_text(), std::string(filters::kPreviewPlaceholder));
  for (const char* size : {"1024x640", "1300x760", "1100x900"}) {
    call({"wm", "geometry", ".", size});
    for (int i = 0; i < 5; ++i) in().update();
    const auto items = in().call({cv, "find", "all"}).strings();
    ASSERT_EQ(items.size(), 1u) << size;
    const auto xy = in().call({cv, "coords", items[0]}).strings();
    ASSERT_EQ(xy.size(), 2u) << size;
    EXPECT_EQ(static_cast<int>(std::stod(xy[0])), in().call({"winfo", "width", cv}).to_int() / 2) << size;
    EXPECT_EQ(static_cast<int>(std::stod(xy[1])), in().call({"winfo", "height", cv}).to_int() / 2) << size;
  }
}

TEST_F(FiltersTab, TypingAnExpressionAndEnterInstallsItAndDrawsIt) {
  const ui::ColourTable& c = ui::C();
  FilterBuilder& t = tab();
  const std::string box = t.logic_text.path();

  // An empty box: a warning, nothing installed.
  key(box, "<Return>");
  EXPECT_EQ(text_of(t.logic_status), "Type an expression first");
  EXPECT_EQ(fg_of(t.logic_status), c.warning);

  type("f1 and (f2 or not f3)");
  settle();
  EXPECT_GT(drawn("pv"), 0u) << "the typed text is drawn before it is applied";
  key(box, "<Return>");
  EXPECT_EQ(box_text(), "(f1 AND (f2 OR NOT (f3)))") << "no line break, the compiled expression shown";
  EXPECT_EQ(text_of(t.logic_status), "\u2714 Applied from text");
  EXPECT_EQ(fg_of(t.logic_status), c.success);
  EXPECT_EQ(text_of(t.logic_lbl), "Active: diagram filter \u2014 (f1 AND (f2 OR NOT (f3)))");
  EXPECT_EQ(fg_of(t.logic_lbl), "#c4b5e0");
  EXPECT_TRUE(app->filter_state().has_editor_filter());
  settle();
  EXPECT_GT(drawn("pv"), 0u);
  EXPECT_EQ(placeholder_text(), "");

  // Half an expression: the message, the text and the filter stay.
  const filters::FilterTabRecord before = app->filter_to_dict();
  type("f1 AND (");
  key(box, "<Control-Return>");
  EXPECT_EQ(text_of(t.logic_status), "Invalid expression \u2014 use names, AND, OR, NOT, ( )");
  EXPECT_EQ(fg_of(t.logic_status), c.error);
  EXPECT_EQ(box_text(), "f1 AND (");
  EXPECT_EQ(app->filter_to_dict(), before);
  EXPECT_EQ(text_of(t.logic_lbl), "Active: diagram filter \u2014 (f1 AND (f2 OR NOT (f3)))");

  // A megabyte pasted in, by any of the ways to paste: refused before it
  // reaches the box, with its own message; nothing changes.
  const std::string megabyte(1 << 20, 'f');
  call({"clipboard", "clear"});
  call({"clipboard", "append", megabyte});
  call({"set", "::primary", megabyte});
  call({"proc", "primary", "offset max", "string range $::primary $offset [expr {$offset + $max - 1}]"});
  call({"selection", "handle", "-selection", "PRIMARY", ".", "primary"});
  call({"selection", "own", "-selection", "PRIMARY", "."});
  for (const char* paste : {"<Control-v>", "<<PasteSelection>>", "<Insert>"}) {
    type("f1 OR ");
    t.show_status("", filters::StatusColour::warning);
    key(box, paste);
    EXPECT_EQ(box_text(), "f1 OR ") << paste;
    EXPECT_EQ(text_of(t.logic_status), "\u26a0 Expression too long (over 100000 characters)") << paste;
    EXPECT_EQ(fg_of(t.logic_status), c.error) << paste;
    EXPECT_EQ(app->filter_to_dict(), before) << paste;
  }
  // Up to the limit a paste goes in; one character more and it does not.
  type("f1 OR ");
  call({"clipboard", "clear"});
  call({"clipboard", "append", std::string(filters::kMaxExpressionText - 6, 'f')});
  key(box, "<Control-v>");
  EXPECT_EQ(box_text().size(), filters::kMaxExpressionText);
  call({"clipboard", "clear"});
  call({"clipboard", "append", "f"});
  key(box, "<Control-v>");
  EXPECT_EQ(box_text().size(), filters::kMaxExpressionText) << "one more is refused";
  call({box, "delete", "1.0", "end"});
  settle();
}

TEST_F(FiltersTab, TheBoxsOwnKeysAndADebouncedPreview) {
  FilterBuilder& t = tab();
  ASSERT_TRUE(pump_until(in(), [&] { return t.preview_paints() > 0; }));
  const std::string box = t.logic_text.path();
  // Ten quick keys: one repaint once they stop.
  const unsigned paints = t.preview_paints();
  type("f1 AND f2x");
  EXPECT_TRUE(t.preview_pending());
  settle();
  EXPECT_EQ(t.preview_paints(), paints + 1);

  // Ctrl+A selects everything but the final newline; the default binding
  // (line start) does not run.
  call({box, "mark", "set", "insert", "1.3"});
  key(box, "<Control-a>");
  EXPECT_EQ(in().call({box, "tag", "ranges", "sel"}).strings(), (std::vector<std::string>{"1.0", "1.10"}));
  EXPECT_EQ(call({box, "index", "insert"}), "1.3");
  key(box, "<Control-A>");
  EXPECT_EQ(in().call({box, "tag", "ranges", "sel"}).strings(), (std::vector<std::string>{"1.0", "1.10"}));
  // Ctrl+Y with nothing to redo: nothing changes, no error; after an undo it redoes.
  call({box, "tag", "remove", "sel", "1.0", "end"});
  call({box, "edit", "reset"});
  key(box, "<Control-y>");
  EXPECT_EQ(box_text(), "f1 AND f2x");
  call({box, "edit", "separator"});
  call({box, "insert", "end", "9"});
  call({box, "edit", "undo"});
  EXPECT_EQ(box_text(), "f1 AND f2x");
  key(box, "<Control-Y>");
  EXPECT_EQ(box_text(), "f1 AND f2x9");
  // Ctrl+V inserts once and asks for a repaint once the text is in.
  call({"clipboard", "clear"});
  call({"clipboard", "append", " OR f3"});
  call({box, "mark", "set", "insert", "end"});
  const unsigned before_paste = t.preview_paints();
  key(box, "<Control-V>");
  EXPECT_EQ(box_text(), "f1 AND f2x9 OR f3");
  ASSERT_TRUE(pump_until(in(), [&] { return t.preview_paints() > before_paste; }));
  settle();
  EXPECT_EQ(t.preview_paints(), before_paste + 1);

  // Dragging with any button pans the drawing; the wheel scrolls.
  key(box, "<Return>");
  settle();
  const std::string cv = t._tab_preview_cv.path();
  call({cv, "configure", "-scrollregion", tk::Obj::list({0, 0, 4000, 4000})});
  for (const char* b : {"1", "2", "3"}) {
    call({cv, "xview", "moveto", 0.5});
    const std::string before = call({cv, "canvasx", 0});
    call({"event", "generate", cv, std::string("<ButtonPress-") + b + ">", "-x", 200, "-y", 50});
    call({"event", "generate", cv, std::string("<B") + b + "-Motion>", "-x", 150, "-y", 50});
    in().update();
    EXPECT_EQ(std::stod(call({cv, "canvasx", 0})), std::stod(before) + 50) << "button " << b;
  }
  // A wheel step of 120 scrolls one unit; the division rounds down.
  call({cv, "configure", "-yscrollincrement", 10, "-xscrollincrement", 10});
  const struct {
    const char* event;
    int delta;
    const char* axis;
    int moved;
  } wheel[] = {
      {"<MouseWheel>", 120, "canvasy", -10}, {"<MouseWheel>", -120, "canvasy", 10},
      {"<MouseWheel>", 60, "canvasy", 0},    {"<MouseWheel>", -60, "canvasy", 10},
      {"<Shift-MouseWheel>", 120, "canvasx", -10},
  };
  for (const auto& w : wheel) {
    call({cv, "xview", "moveto", 0.5});
    call({cv, "yview", "moveto", 0.5});
    const double before = std::stod(call({cv, w.axis, 0}));
    call({"event", "generate", cv, w.event, "-delta", w.delta, "-x", 100, "-y", 50});
    in().update();
    EXPECT_EQ(std::stod(call({cv, w.axis, 0})), before + w.moved) << w.event << " " << w.delta;
  }
}

TEST_F(FiltersTab, SavedFilterLoadsBackInAFreshWindowAndABadDocumentChangesNothing) {
  TempDir dir;
  const std::string path = dir.path() + "/mine.filter.json";
  type("pdf AND NOT draft");
  key(tab().logic_text.path(), "<Return>");
  tab().scope.set("only folders");
  boxes.file_answers.push_back({path});
  press(tab().save_btn);
  ASSERT_EQ(boxes.files.size(), 1u);
  EXPECT_EQ(boxes.files[0].default_extension, ".filter.json");
  EXPECT_EQ(boxes.files[0].types.at(0).label, "Filter JSON");
  EXPECT_EQ(boxes.files[0].types.at(0).patterns, (std::vector<std::string>{"*.filter.json"}));
  EXPECT_TRUE(boxes.messages.empty());
  const filters::FilterTabRecord saved = app->filter_to_dict();

  // A fresh main window.
  app.reset();
  root.interp.reset();
  start();
  EXPECT_NE(app->filter_to_dict(), saved);
  boxes.file_answers.push_back({path});
  press(tab().load_btn);
  EXPECT_EQ(app->filter_to_dict(), saved);
  EXPECT_EQ(tab().scope.str(), "only folders");
  EXPECT_EQ(call({tab().scope_box.path(), "get"}), "only folders");
  EXPECT_EQ(text_of(tab().logic_lbl), "Active: diagram filter \u2014 (pdf AND NOT (draft))");
  EXPECT_EQ(box_text(), "(pdf AND NOT (draft))");

  // Documents that cannot be loaded: the reason in a box, the tab as it was.
  const struct {
    const char* content;
    const char* reason_part;
  } bad[] = {
      {"not json", ""},
      {"[1, 2]", ""},
      {R"({"scope": 5})", "scope"},
      {R"({"diagram": {"nodes": 3}})", "nodes"},
  };
  for (const auto& b : bad) {
    const std::string p = dir.path() + "/bad.filter.json";
    write_all(p, b.content);
    boxes.messages.clear();
    boxes.file_answers.push_back({p});
    press(tab().load_btn);
    ASSERT_EQ(boxes.messages.size(), 1u) << b.content;
    EXPECT_EQ(boxes.messages[0].title, "Load Error");
    EXPECT_EQ(boxes.messages[0].icon, ui::Icon::error);
    EXPECT_NE(boxes.messages[0].message.find(b.reason_part), std::string::npos) << boxes.messages[0].message;
    EXPECT_EQ(app->filter_to_dict(), saved) << b.content;
    EXPECT_EQ(box_text(), "(pdf AND NOT (draft))");
  }

  // A save that cannot be written: the box, the old document untouched.
  boxes.messages.clear();
  boxes.file_answers.push_back({dir.path() + "/missing/x.filter.json"});
  press(tab().save_btn);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Save Error");
  EXPECT_FALSE(boxes.messages[0].message.empty());
  // A cancelled chooser does nothing.
  boxes.messages.clear();
  press(tab().save_btn);
  press(tab().load_btn);
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_EQ(app->filter_to_dict(), saved);
}

class FilteredRuns : public FiltersTab {
 protected:
  std::string p(const std::string& rel) const { return files.path() + "/" + rel; }
  // docs/ holds four files and two folders; the item lists its entries.
  void make_tree() {
    std::filesystem::create_directories(p("docs"));
    for (const char* f : {"a.pdf", "draft1.pdf", "b.txt", "c.PDF"}) write_all(p(std::string("docs/") + f), "x");
    std::filesystem::create_directories(p("docs/sub.pdf"));
    std::filesystem::create_directories(p("docs/plain"));
    app->item_panel()._add_item(p("docs"), true, "contents_shallow");
    changes::ChangeRule add;
    add.type = "Add";
    add.mode = "position";
    add.position = "start";
    add.text = "new_";
    app->changes_panel().set_rules({add});
  }
  std::set<std::string> docs() { return list_dir(p("docs")); }
  TempDir files;
};

TEST_F(FilteredRuns, PreviewCountsAndApplyAllRenameOnlyWhatPasses) {
  make_tree();
  type("f1");  // a new name: File Type pdf
  key(tab().logic_text.path(), "<Return>");
  // The filter changed; the counts wait for a preview.
  EXPECT_EQ(text_of(tab().inc_lbl), "Included: 0 files, 0 dirs");
  press(app->shell().preview_btn);
  EXPECT_EQ(text_of(tab().inc_lbl), "Included: 3 files, 0 dirs");
  EXPECT_EQ(text_of(tab().ign_lbl), "Ignored: 1 files, 0 dirs");
  EXPECT_EQ(text_of(tab().tot_lbl), "Total: 4");

  press(app->shell().apply_btn);
  EXPECT_EQ(boxes.messages.back().message, "Total: 3\nRenamed: 3\nErrors: 0");
  EXPECT_EQ(docs(), (std::set<std::string>{"new_a.pdf", "new_draft1.pdf", "b.txt", "new_c.PDF", "sub.pdf", "plain"}));

  // Only folders, with the same filter: the folder named like a PDF only.
  tab().scope.set("only folders");
  press(app->shell().preview_btn);
  EXPECT_EQ(text_of(tab().inc_lbl), "Included: 0 files, 1 dirs");
  EXPECT_EQ(text_of(tab().ign_lbl), "Ignored: 0 files, 1 dirs");
  EXPECT_EQ(text_of(tab().tot_lbl), "Total: 2");
  press(app->shell().apply_btn);
  EXPECT_EQ(docs(),
            (std::set<std::string>{"new_a.pdf", "new_draft1.pdf", "b.txt", "new_c.PDF", "new_sub.pdf", "plain"}));
}

// The filter built in the node-graph editor opened from the tab: its Apply
// installs it in the tab, and the tab's Preview and Apply All use it.
TEST_F(FilteredRuns, TheEditorOpenedFromTheTabBuildsTheFilterThatRunsUse) {
  make_tree();
  for (const tk::Widget& button : {tab().edit_btn, tab().editor_btn}) {
    press(button);
    auto ed = FilterDiagramEditor::_instance();
    ASSERT_TRUE(ed && ed->is_open());
    ASSERT_TRUE(pump_until(in(), [&] { return ed->fitted(); }));
    // The editor's Scope box is the tab's scope.
    EXPECT_EQ(call({ed->scope_box.path(), "cget", "-textvariable"}), tab().scope.name());
  }
  auto ed = FilterDiagramEditor::_instance();

  // The tab's typed filter shown in the editor; there its "draft" filter
  // becomes a Regex in the properties panel.
  ed->_on_editor_close();
  type("pdf AND NOT draft");
  key(tab().logic_text.path(), "<Return>");
  press(tab().editor_btn);
  ed = FilterDiagramEditor::_instance();
  ASSERT_TRUE(pump_until(in(), [&] { return ed->fitted(); }));
  std::string draft_id;
  for (const auto& [id, n] : ed->model.nodes)
    if (n.value("label", "") == "draft") draft_id = id;
  ASSERT_FALSE(draft_id.empty());
  ed->_select(draft_id);
  in().update();
  const std::string face = ed->_props_inner.path() + ".face";
  std::function<std::vector<std::string>(const std::string&, const std::string&)> widgets =
      [&](const std::string& w, const std::string& cls) {
        std::vector<std::string> out;
        for (const std::string& child : in().call({"winfo", "children", w}).strings()) {
          if (call({"winfo", "class", child}) == cls) out.push_back(child);
          for (std::string& deeper : widgets(child, cls)) out.push_back(std::move(deeper));
        }
        return out;
      };
  const std::string type_box = widgets(face, "TCombobox").at(0);
  call({type_box, "set", "Regex"});
  in().update();
  const std::string pattern = widgets(face + ".details", "Entry").at(0);
  call({pattern, "delete", 0, "end"});
  call({pattern, "insert", 0, "^draft"});
  key(pattern, "<KeyRelease-t>");
  EXPECT_EQ(ed->model.nodes.find(draft_id)->at("data")["pattern"], "^draft");
  call({find_widget(in(), ed->win.path(), "Button", "Apply"), "invoke"});
  in().update();
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_FALSE(ed->is_open());
  EXPECT_EQ(text_of(tab().logic_lbl), "Active: diagram filter \u2014 (pdf AND NOT (draft))");
  EXPECT_EQ(box_text(), "(pdf AND NOT (draft))");
  EXPECT_EQ(app->filter_to_dict()["diagram"]["nodes"].size(), 5u);

  press(app->shell().preview_btn);
  EXPECT_EQ(text_of(tab().inc_lbl), "Included: 2 files, 0 dirs");
  EXPECT_EQ(text_of(tab().ign_lbl), "Ignored: 2 files, 0 dirs");
  press(app->shell().apply_btn);
  EXPECT_EQ(docs(), (std::set<std::string>{"new_a.pdf", "draft1.pdf", "b.txt", "new_c.PDF", "sub.pdf", "plain"}));

  // Reopened, the editor shows the tab's diagram; X Clear Filter empties the tab.
  press(tab().editor_btn);
  ed = FilterDiagramEditor::_instance();
  ASSERT_TRUE(pump_until(in(), [&] { return ed->fitted(); }));
  EXPECT_EQ(ed->model.nodes.size(), 5u);
  call({find_widget(in(), ed->win.path(), "Button", "X Clear Filter"), "invoke"});
  in().update();
  EXPECT_FALSE(app->filter_state().has_editor_filter());
  EXPECT_EQ(box_text(), "");
  EXPECT_EQ(text_of(tab().logic_lbl), "No diagram filter \u2014 all paths match (scope above still applies)");
}

TEST_F(FiltersTab, ThePrettyViewFromTheBoxAndTheQuestionBeforeClearing) {
  FilterBuilder& t = tab();
  // Nothing stored and nothing typed.
  t._open_pretty_logic_view();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Pretty view");
  EXPECT_EQ(boxes.messages[0].message,
            "No saved diagram yet. Apply logic from text, open the Filter Editor, or load a JSON that contains a diagram.");
  // The typed text is shown; its layout taken back installs it.
  type("f1 OR f2");
  t._open_pretty_logic_view();
  auto pv = diagram::_preview_win();
  ASSERT_TRUE(pv);
  EXPECT_EQ(call({"wm", "title", pv->win.path()}), "Filter diagram \u2014 Pretty view");
  press(pv->apply_btn);
  EXPECT_EQ(text_of(t.logic_status), "\u2714 Pretty layout saved to diagram");
  EXPECT_EQ(text_of(t.logic_lbl), "Active: diagram filter \u2014 (f1 OR f2)");
  settle();

  // Clearing asks first; "no" keeps the filter.
  boxes.messages.clear();
  boxes.message_answers = {"no", "yes"};
  t._clear_editor_from_tab();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Clear diagram filter");
  EXPECT_EQ(boxes.messages[0].message, "Remove the diagram filter from this tab?");
  EXPECT_TRUE(app->filter_state().has_editor_filter());
  t._clear_editor_from_tab();
  EXPECT_FALSE(app->filter_state().has_editor_filter());
  EXPECT_EQ(box_text(), "");
  // Without a filter no question.
  t._clear_editor_from_tab();
  EXPECT_EQ(boxes.messages.size(), 2u);
}

TEST_F(FiltersTab, AThemeSwitchRecoloursTheTabAndItsPreview) {
  FilterBuilder& t = tab();
  type("f1 AND f2");
  key(t.logic_text.path(), "<Return>");
  settle();
  // The fills of the drawn node boxes.
  const auto node_fills = [&] {
    const std::string cv = t._tab_preview_cv.path();
    std::vector<std::string> fills;
    for (const std::string& item : in().call({cv, "find", "all"}).strings())
      if (call({cv, "type", item}) == "rectangle") fills.push_back(call({cv, "itemcget", item, "-fill"}));
    return fills;
  };
  const std::vector<std::string> dark = node_fills();
  ASSERT_FALSE(dark.empty());
  for (const char* theme : {"Light", "Dracula", "Ocean Dark", "Dark"}) {
    app->change_theme(theme);
    in().update();
    const ui::ColourTable& c = ui::C();
    EXPECT_EQ(call({t.frame.path(), "cget", "-bg"}), c.builder_bg) << theme;
    EXPECT_EQ(call({t.logic_text.path(), "cget", "-bg"}), c.entry_bg) << theme;
    EXPECT_EQ(call({t.logic_text.path(), "cget", "-fg"}), c.fg) << theme;
    EXPECT_EQ(call({t.ui_undo_btn.path(), "cget", "-bg"}), c.entry_bg) << theme;
    EXPECT_EQ(call({t.apply_btn.path(), "cget", "-bg"}), c.success) << theme;
    // Its text reads on the theme's green, in the colour of Apply All's.
    const std::string apply_fg = call({t.apply_btn.path(), "cget", "-fg"});
    EXPECT_GE(*ui::contrast_ratio(c.success, apply_fg), 3.0) << theme << " " << apply_fg;
    EXPECT_EQ(apply_fg, call({app->shell().apply_btn.path(), "cget", "-fg"})) << theme;
    EXPECT_EQ(fg_of(t.logic_status), c.success) << theme;
    EXPECT_EQ(call({t._tab_preview_cv.path(), "cget", "-bg"}), diagram::editor_colours().BG) << theme;
    EXPECT_EQ(node_fills().size(), dark.size()) << theme;
    if (std::string(theme) == "Light") {
      EXPECT_NE(node_fills(), dark);
    }
  }
  EXPECT_EQ(node_fills(), dark);
}

// Text that Tcl would read as commands, variables or quoting stays text.
TEST_F(FiltersTab, HostileTextRunsNoTcl) {
  call({"proc", "x", "args", "set ::ran 1"});
  call({"set", "::z", "VAR"});
  const std::string hostile = "[x] {y} $z \\";
  type(hostile);
  key(tab().logic_text.path(), "<Return>");
  settle();
  EXPECT_EQ(call({"info", "exists", "::ran"}), "0");
  EXPECT_EQ(box_text(), hostile);
  EXPECT_EQ(text_of(tab().logic_status), "Invalid expression \u2014 use names, AND, OR, NOT, ( )");

  // As a Regex pattern of a loaded filter: saved, loaded and run.
  TempDir dir;
  filters::FilterTabRecord record = app->filter_to_dict();
  record["scope"] = hostile;
  record["editor_expr"] = "f1";
  record["diagram"] = *diagram::diagram_from_expression("f1");
  for (auto& n : record["diagram"]["nodes"])
    if (n["label"] == "f1") n["data"] = {{"filter_type", "Regex"}, {"pattern", hostile}, {"not", false}};
  const std::string path = dir.path() + "/h.filter.json";
  write_all(path, filters::dump_filter_document(record));
  boxes.file_answers.push_back({path});
  press(tab().load_btn);
  EXPECT_EQ(app->filter_state().scope(), hostile);
  EXPECT_EQ(call({tab().scope_box.path(), "get"}), hostile);
  write_all(dir.path() + "/one", "x");
  app->item_panel()._add_item(dir.path() + "/one", false, "rename");
  press(app->shell().preview_btn);
  press(tab().editor_btn);
  auto ed = FilterDiagramEditor::_instance();
  ASSERT_TRUE(ed && pump_until(in(), [&] { return ed->fitted(); }));
  settle();
  EXPECT_EQ(call({"info", "exists", "::ran"}), "0");
}

}  // namespace
