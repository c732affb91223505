// The change-rules panel and its rows: the editors per type and mode, values
// that survive switching, adding (the new row takes the last row's type and
// mode), reordering and removing, change documents through the dialogs, the
// sample line's marks, and apply_all against the core.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "changes/change_builder.h"
#include "changes/change_row.h"
#include "changes/rule_list.h"
#include "support/app_fixture.h"
#include "support/test_env.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace {

using changes::ChangeRow;
using changes::ChangeRule;
using testing_support::TempDir;
using tk::Obj;

// Binary mode returns the bytes as stored, which the encoding checks need. A file that cannot be
// opened gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Every test begins with a running app. The helpers change widgets through Tk and then generate
// the event a user would cause, because the row's bindings, not the widget's new value, make the
// panel redraw its sample line.
class ChangePanel : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }
  changes::ChangeBuilder& panel() { return app->changes_panel(); }
  // Looks the row up anew on each call, so after a move or a removal the same index can mean
  // another row. An index past the end throws.
  ChangeRow& row(size_t i) { return *panel().changes.at(i); }

  std::string get(const tk::Widget& w) { return w.call({"get"}).str(); }
  // Picks a value in a chooser as the user would.
  void choose(const tk::Widget& cb, const std::string& value) {
    // Setting a combobox from code does not raise its selection event, so the event is generated
    // by hand; without it the row would not react to the choice.
    cb.call({"set", value});
    call({"event", "generate", cb.path(), "<<ComboboxSelected>>"});
  }
  // Replaces an editor's text and releases a key in it.
  void type_into(const tk::Widget& w, const std::string& text) {
    // This assertion leaves only the helper. The calling test carries on, marked as failed.
    ASSERT_TRUE(w) << "no such editor";
    w.call({"delete", 0, "end"});
    w.call({"insert", 0, text});
    // Tk sends key events to the widget with the focus, so the focus is forced and the pending
    // events are handled before the key release is generated.
    call({"focus", "-force", w.path()});
    in().update();
    call({"event", "generate", w.path(), "<KeyRelease>", "-keysym", "a", "-state", 0});
  }
  // A row with the given type and mode, as the user sets it up.
  ChangeRow& add(const std::string& type, const std::string& mode) {
    // The new row is appended and starts with the last row's type and mode, so the type is chosen
    // explicitly whatever the row shows. The mode is chosen only if the type change did not
    // already arrive at it.
    panel().add_change();
    ChangeRow& r = *panel().changes.back();
    choose(r.type, type);
    if (r.mode.call({"get"}).str() != mode) choose(r.mode, mode);
    return r;
  }
  std::vector<std::string> packed_holders() {
    // Pack lists its slaves in packing order, so this is the order in which the rows appear on
    // screen.
    return in().call({"pack", "slaves", panel().sf.path()}).strings();
  }
  std::string preview() {
    // A Tk text widget always ends with a newline of its own; "end-1c" leaves it out.
    return call({panel().preview_txt.path(), "get", "1.0", "end-1c"});
  }
  std::vector<std::string> change_ranges() {
    // The ranges come as a flat list of start and end indices, two per marked stretch, with the
    // end not included. It is empty if nothing carries the tag.
    return in().call({panel().preview_txt.path(), "tag", "ranges", "change"}).strings();
  }
  // A fresh row outside the panel, counting its change notifications.
  std::shared_ptr<ChangeRow> lone_row(int* notified) {
    // The window name is fixed, so a test that needs a second lone row must destroy ".lone" first.
    // The counter is held by pointer and has to outlive the row.
    call({"toplevel", ".lone"});
    auto r = ChangeRow::create(in(), ".lone", [](ChangeRow&) {}, [notified] { ++*notified; });
    r->frame.pack();
    in().update();
    return r;
  }

  TempDir disk;
};

// ------------------------------------------------------------------ a row

TEST_F(ChangePanel, NewRowShowsAddSliceAndNotifiesOnce) {
  int notified = 0;
  auto r = lone_row(&notified);
  // Building the row already reports one change, so the tests that count edits reset the counter
  // first.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(get(r->type), "Add");
  EXPECT_EQ(get(r->mode), "slice");
  EXPECT_EQ(in().call({r->type.path(), "cget", "-values"}).strings(),
            (std::vector<std::string>{"Add", "Remove", "Replace", "Lowercase", "Uppercase",
                                      "Change Extension", "Add Metadata"}));
  EXPECT_EQ(call({r->btn_up.path(), "cget", "-text"}), "\u25B2");
  EXPECT_EQ(call({r->btn_down.path(), "cget", "-text"}), "\u25BC");
  EXPECT_EQ(call({r->btn_remove.path(), "cget", "-text"}), "\u00D7");
  ASSERT_TRUE(r->ss);
  EXPECT_EQ(get(r->ss), "0");
  EXPECT_FALSE(r->se) << "Add has no end";
  ASSERT_TRUE(r->text_e);
  EXPECT_EQ(get(r->text_e), "");
  // Start only, then the text editor; the position choice is hidden.
  EXPECT_EQ(in().call({"pack", "slaves", r->area.path()}).strings(),
            (std::vector<std::string>{r->sf.path(), r->tf.path()}));
}

TEST_F(ChangePanel, TypeChangeKeepsAValidModeElseTakesTheDefault) {
  // A mode is kept if the new type offers it too: "text" survives from Replace to Remove.
  // Otherwise the new type's default applies: Remove has no "full_text", so it falls to "slice",
  // and Change Extension goes to "extension".
  struct Case {
    std::string from_type, from_mode, to_type, mode;
  } cases[] = {
      {"Replace", "text", "Remove", "text"},
      {"Replace", "full_text", "Remove", "slice"},
      {"Add", "position", "Change Extension", "extension"},
      {"Change Extension", "extension", "Lowercase", "slice"},
      {"Remove", "text", "Add Metadata", "slice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from_type + "/" + c.from_mode + " -> " + c.to_type);
    int notified = 0;
    auto r = lone_row(&notified);
    choose(r->type, c.from_type);
    if (get(r->mode) != c.from_mode) choose(r->mode, c.from_mode);
    ASSERT_EQ(get(r->mode), c.from_mode);
    choose(r->type, c.to_type);
    EXPECT_EQ(get(r->mode), c.mode);
    EXPECT_EQ(in().call({r->mode.path(), "cget", "-values"}).strings(),
              changes::modes_for_type(c.to_type));
    // The mode chooser is shown for every type but Change Extension, always
    // between the type chooser and the editors.
    const auto slaves = in().call({"pack", "slaves", r->frame.path()}).strings();
    // Unpacking hides the mode chooser without destroying it, so the test looks for it among the
    // packed widgets and not among the existing ones.
    const bool has_mf = std::find(slaves.begin(), slaves.end(), r->mf.path()) != slaves.end();
    EXPECT_EQ(has_mf, c.to_type != "Change Extension");
    if (has_mf) {
      // Packing the chooser again would by default put it last. The fixed count and positions show
      // that it returns to its place between the type chooser and the editors.
      ASSERT_EQ(slaves.size(), 5u);
      EXPECT_EQ(slaves[1], r->type.path());
      EXPECT_EQ(slaves[2], r->mf.path());
      EXPECT_EQ(slaves[3], r->area.path());
    }
    call({"destroy", ".lone"});
  }
}

TEST_F(ChangePanel, ChoosingTheSameTypeStillRerendersAndNotifies) {
  int notified = 0;
  auto r = lone_row(&notified);
  type_into(r->text_e, "abc");
  r->text_e.configure({"-width", 3});  // a fresh editor would not have this
  notified = 0;
  choose(r->type, "Add");
  // Only a lower bound is checked, since rebuilding the editors may report more than once.
  EXPECT_GE(notified, 1);
  EXPECT_EQ(call({r->text_e.path(), "cget", "-width"}), "15");
  EXPECT_EQ(get(r->text_e), "abc");
}

TEST_F(ChangePanel, TypedValuesSurviveEveryTypeAndModeChange) {
  int notified = 0;
  auto r = lone_row(&notified);
  type_into(r->text_e, "abc");
  choose(r->type, "Remove");
  choose(r->mode, "text");
  // The text typed for Add appears in Remove's editor, because the two types share one text value.
  EXPECT_EQ(get(r->text_e), "abc");
  choose(r->type, "Change Extension");
  type_into(r->ext_e, "md");
  choose(r->type, "Add");
  EXPECT_EQ(get(r->text_e), "abc");
  // An editor that the current layout does not use is an unset handle. The value it held is kept
  // apart from the widget, which is why "md" is back two lines further down.
  EXPECT_FALSE(r->ext_e);
  choose(r->type, "Change Extension");
  EXPECT_EQ(get(r->ext_e), "md");

  // The Add text is the Replace texts too, in both one-entry layouts.
  choose(r->type, "Replace");
  choose(r->mode, "full_text");
  EXPECT_EQ(call({r->text_e.path(), "cget", "-width"}), "22");
  EXPECT_EQ(get(r->text_e), "abc");
  choose(r->mode, "slice");
  EXPECT_EQ(call({r->text_e.path(), "cget", "-width"}), "14");
  EXPECT_EQ(get(r->text_e), "abc");

  // Old and new come back after a detour.
  choose(r->mode, "text");
  // The "text" mode works on old and new strings and not on a range, so the start and end editors
  // are hidden.
  EXPECT_FALSE(in().call({"winfo", "ismapped", r->sf.path()}).to_bool());
  type_into(r->old_e, "name");
  type_into(r->new_e, "file");
  choose(r->mode, "slice");
  EXPECT_FALSE(r->old_e);
  choose(r->type, "Lowercase");
  choose(r->type, "Replace");
  choose(r->mode, "text");
  EXPECT_EQ(get(r->old_e), "name");
  EXPECT_EQ(get(r->new_e), "file");
  // One set of editors in the layout frame, however often it was laid out.
  EXPECT_EQ(in().call({"winfo", "children", r->tf.path()}).strings().size(), 4u);

  // A start typed under Remove slice shows under Replace slice; the position
  // and the metadata choice outlive their editors.
  choose(r->type, "Remove");
  choose(r->mode, "slice");
  type_into(r->ss, "3");
  type_into(r->se, "-2");
  choose(r->type, "Replace");
  choose(r->mode, "slice");
  EXPECT_EQ(get(r->ss), "3");
  EXPECT_EQ(get(r->se), "-2");
  choose(r->type, "Add Metadata");
  EXPECT_EQ(get(r->meta_cb), "Creation Date");
  choose(r->mode, "position");
  choose(r->pos_cb, "end");
  choose(r->meta_cb, "File Size");
  choose(r->type, "Remove");
  choose(r->type, "Add");
  choose(r->mode, "position");
  // The position was chosen under Add Metadata and is read here under Add: the row keeps one
  // position for both types.
  EXPECT_EQ(get(r->pos_cb), "end");
  choose(r->type, "Add Metadata");
  EXPECT_EQ(get(r->meta_cb), "File Size");
  EXPECT_EQ(r->to_rule().position, "end");
}

TEST_F(ChangePanel, EveryEditorEditNotifiesTheOwner) {
  int notified = 0;
  auto r = lone_row(&notified);
  // Resets the counter before each action, so notices caused by the type and mode choices in
  // between do not count.
  auto count = [&](auto&& action) {
    notified = 0;
    action();
    return notified;
  };
  // The helper deletes, inserts and releases a key, yet exactly one notice is expected: it belongs
  // to the end of the gesture and not to each change of the text.
  EXPECT_EQ(count([&] { type_into(r->text_e, "x"); }), 1);
  EXPECT_EQ(count([&] { type_into(r->ss, "2"); }), 1);
  choose(r->type, "Remove");
  EXPECT_EQ(count([&] { type_into(r->se, "4"); }), 1);
  // A click on the spinbox arrows.
  EXPECT_EQ(count([&] {
              call({"event", "generate", r->se.path(), "<ButtonRelease-1>", "-x", 1, "-y", 1,
                    "-state", 256});
            }),
            1);
  choose(r->type, "Replace");
  choose(r->mode, "text");
  EXPECT_EQ(count([&] { type_into(r->old_e, "o"); }), 1);
  EXPECT_EQ(count([&] { type_into(r->new_e, "n"); }), 1);
  choose(r->type, "Change Extension");
  EXPECT_EQ(count([&] { type_into(r->ext_e, "md"); }), 1);
  choose(r->type, "Add Metadata");
  EXPECT_EQ(count([&] { choose(r->meta_cb, "Location"); }), 1);
  choose(r->mode, "position");
  EXPECT_EQ(count([&] { choose(r->pos_cb, "end"); }), 1);
}

TEST_F(ChangePanel, GuardedReadersFallBackInsteadOfFailing) {
  int notified = 0;
  auto r = lone_row(&notified);
  choose(r->type, "Remove");
  struct Case {
    std::string text;
    long long value;
  } cases[] = {{"", 7}, {"-", 7}, {"abc", 7}, {"2.5", 7}, {" 12 ", 12}, {"-4", -4}};
  // Whatever is not a whole number gives the fallback 7, including an empty entry and a lone minus
  // sign, which are normal states while typing. Blanks around a number are accepted, so " 12 "
  // reads as 12.
  for (const Case& c : cases) {
    r->se.call({"delete", 0, "end"});
    r->se.call({"insert", 0, c.text});
    EXPECT_EQ(r->_safe_int(r->se, 7), c.value) << "'" << c.text << "'";
  }
  // A default-made widget stands for an editor that the current layout does not have.
  EXPECT_EQ(r->_safe_int(tk::Widget(), 5), 5);
  type_into(r->text_e, "");
  EXPECT_EQ(r->_safe_get(r->text_e, "dflt"), "") << "an existing empty entry is read as it is";
  EXPECT_EQ(r->_safe_get(tk::Widget(), "dflt"), "dflt");
  // Destroys the entry through Tk without telling the row, so the reader has to cope with a
  // failing widget and not only with an unset handle.
  call({"destroy", r->text_e.path()});
  EXPECT_EQ(r->_safe_get(r->text_e, "dflt"), "dflt");
  EXPECT_EQ(r->to_rule().text, "");
}

TEST_F(ChangePanel, AFailingOwnerRefreshLeavesEditingMovingAndRemovingWorking) {
  panel().add_change();
  panel().add_change();
  // Every row's owner callback now throws. The type, order and list checks that follow hold only
  // if the row's own work does not depend on the callback succeeding.
  for (auto& r : panel().changes) r->on_update = [] { throw std::runtime_error("refresh broke"); };
  type_into(row(0).text_e, "x");
  choose(row(1).type, "Remove");
  EXPECT_EQ(get(row(1).type), "Remove");
  // Moving reorders the list but keeps the row object, so comparing addresses proves that the same
  // row changed places. The pointer is not used again after the removal below.
  ChangeRow* second = &row(1);
  call({second->btn_up.path(), "invoke"});
  EXPECT_EQ(&row(0), second);
  call({second->btn_remove.path(), "invoke"});
  ASSERT_EQ(panel().changes.size(), 1u);
  EXPECT_EQ(row(0).to_rule().text, "x");
}

TEST_F(ChangePanel, RowWithoutOwnerIgnoresArrowsAndStillRemovesItself) {
  call({"toplevel", ".lone"});
  auto r = ChangeRow::create(in(), ".lone", nullptr);
  call({r->btn_up.path(), "invoke"});
  call({r->btn_down.path(), "invoke"});
  // The path is saved first because the frame is gone after the removal. The row object itself
  // lives on through r, so its readers can still be called.
  const std::string path = r->frame.path();
  call({r->btn_remove.path(), "invoke"});
  EXPECT_FALSE(in().exists(path));
  // The readers do not fail on a row whose widgets are gone.
  EXPECT_EQ(r->_safe_get(r->text_e, "d"), "d");
}

// ------------------------------------------------------------------ the list

TEST_F(ChangePanel, ANewRowTakesTheLastRowsTypeAndModeButNotItsValues) {
  panel().add_change();
  EXPECT_EQ(get(row(0).type), "Add");
  EXPECT_EQ(get(row(0).mode), "slice");

  choose(row(0).type, "Replace");
  choose(row(0).mode, "full_text");
  type_into(row(0).text_e, "keep me here");
  panel().add_change();
  EXPECT_EQ(get(row(1).type), "Replace");
  EXPECT_EQ(get(row(1).mode), "full_text");
  // Only type and mode are carried over; the text typed into the row above must not be.
  EXPECT_EQ(get(row(1).text_e), "");

  choose(row(1).type, "Change Extension");
  panel().add_change();
  EXPECT_EQ(get(row(2).type), "Change Extension");
  EXPECT_EQ(get(row(2).mode), "extension");
  // Each row sits in a holder frame of its own, named by master, and the holders must be packed in
  // list order.
  EXPECT_EQ(packed_holders(), (std::vector<std::string>{row(0).master, row(1).master, row(2).master}));
}

TEST_F(ChangePanel, RowsMoveByOnePlaceAndNotPastTheEnds) {
  for (const char* t : {"a", "b", "c"}) {
    add("Add", "position");
    choose(panel().changes.back()->pos_cb, "end");
    type_into(panel().changes.back()->text_e, t);
  }
  // Joins the rows' texts in list order, so "acb" means that the row with "c" now comes second.
  // The sample line has to show the same order, since each rule appends its text at the end.
  auto order = [&] {
    std::string s;
    for (const auto& r : panel().changes) s += r->to_rule().text;
    return s;
  };
  auto holders = [&] {
    std::vector<std::string> v;
    for (const auto& r : panel().changes) v.push_back(r->master);
    return v;
  };
  ASSERT_EQ(preview(), "Rename preview: File_nameabc");

  call({row(2).btn_up.path(), "invoke"});
  EXPECT_EQ(order(), "acb");
  EXPECT_EQ(packed_holders(), holders());
  EXPECT_EQ(preview(), "Rename preview: File_nameacb");

  call({row(0).btn_down.path(), "invoke"});
  EXPECT_EQ(order(), "cab");
  EXPECT_EQ(packed_holders(), holders());

  // At the ends nothing moves and the line is not redrawn.
  call({panel().preview_txt.path(), "configure", "-state", "normal"});
  call({panel().preview_txt.path(), "insert", "end", "!"});
  call({row(0).btn_up.path(), "invoke"});
  call({row(2).btn_down.path(), "invoke"});
  EXPECT_EQ(order(), "cab");
  EXPECT_EQ(preview(), "Rename preview: File_namecab!");
}

TEST_F(ChangePanel, RemovingDropsTheRowAndItsHolder) {
  add("Add", "position");
  type_into(row(0).text_e, "X");
  add("Add", "position");
  type_into(row(1).text_e, "Y");
  // Saved before the removal, since the row and its name are no longer available afterwards.
  const std::string holder = row(0).master;
  call({row(0).btn_remove.path(), "invoke"});
  ASSERT_EQ(panel().changes.size(), 1u);
  EXPECT_FALSE(in().exists(holder));
  EXPECT_EQ(preview(), "Rename preview: YFile_name");

  // A row that is not in the list: its holder still goes, the line is redrawn.
  call({"frame", ".stray"});
  auto stray = ChangeRow::create(in(), ".stray", nullptr);
  call({panel().preview_txt.path(), "configure", "-state", "normal"});
  call({panel().preview_txt.path(), "insert", "end", "!"});
  // The marker "!" placed above has to vanish here, which shows that the line is redrawn although
  // the list did not change.
  panel()._remove(*stray);
  EXPECT_FALSE(in().exists(".stray"));
  EXPECT_EQ(panel().changes.size(), 1u);
  EXPECT_EQ(preview(), "Rename preview: YFile_name");

  call({row(0).btn_remove.path(), "invoke"});
  EXPECT_TRUE(panel().changes.empty());
  // With no rules left the sample line is blank; it does not show the unchanged "File_name".
  EXPECT_EQ(preview(), "");
}

// ------------------------------------------------------------------ names

TEST_F(ChangePanel, ApplyAllThroughThePanelEqualsTheCore) {
  EXPECT_EQ(panel().apply_all("photo", ".jpg"), "photo.jpg");

  add("Add", "position");
  choose(row(0).pos_cb, "end");
  type_into(row(0).text_e, ".old");
  add("Uppercase", "full_text");
  // The name is split again for each rule. The first makes "photo.old", where ".old" now counts as
  // the extension, so upper-casing touches only "photo" and gives "PHOTO.old".
  EXPECT_EQ(panel().apply_all("photo", ""), "PHOTO.old");

  panel().set_rules({});
  add("Change Extension", "extension");
  type_into(row(0).ext_e, "md");
  add("Add", "position");
  choose(row(1).pos_cb, "end");
  type_into(row(1).text_e, "_final");
  // The first rule makes "report.md". The end position means the end of the name before its
  // extension, so "_final" goes in front of ".md".
  EXPECT_EQ(panel().apply_all("report", ".txt"), "report_final.md");

  // A richer list, compared with the core on the rules read back.
  add("Replace", "text");
  type_into(row(2).old_e, "port");
  type_into(row(2).new_e, "p\u00F6rt");
  add("Remove", "slice");
  type_into(row(3).ss, "0");
  type_into(row(3).se, "2");
  add("Add Metadata", "position");
  // Covers a plain, a dotted, a non-ASCII and an empty name, each with and without an extension.
  // The path leads to no file, so the metadata rule has nothing to read and both sides must fall
  // back alike.
  for (const char* name : {"report", "a.b", "\u00E9t\u00E9", ""})
    for (const char* ext : {".txt", ""})
      EXPECT_EQ(panel().apply_all(name, ext, "/no/such/file"),
                changes::apply_all(panel().rules(), name, ext, "/no/such/file"))
          << name << ext;
}

TEST_F(ChangePanel, SampleLineMarksWhatTheRulesChanged) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string line;
    std::vector<std::string> marked;  // Tk index pairs of the "change" tag
  };
  // "Rename preview: " takes 16 characters, so the name starts at 1.16 and the unchanged
  // "File_name" ends at 1.25. With "name" replaced by "file", the new word covers 1.21 to 1.25,
  // but its last "e" matches the old one, so the mark stops at 1.24.
  const Case cases[] = {
      {"nothing changes",
       [&] {
         add("Remove", "text");
         type_into(row(0).text_e, "zzz");
       },
       "Rename preview: File_name",
       {}},
      {"lower-cased",
       [&] { add("Lowercase", "full_text"); },
       "Rename preview: file_name",
       {"1.16", "1.17"}},
      {"added at the end",
       [&] {
         add("Add", "position");
         choose(row(0).pos_cb, "end");
         type_into(row(0).text_e, "_2");
       },
       "Rename preview: File_name_2",
       {"1.25", "1.27"}},
      {"pure deletion shows no mark",
       [&] {
         add("Remove", "slice");
         // The start is left at its default 0, so characters 0 to 4, "File_", are removed and
         // "name" remains.
         type_into(row(0).se, "5");
       },
       "Rename preview: name",
       {}},
      {"replaced inside",
       [&] {
         add("Replace", "text");
         type_into(row(0).old_e, "name");
         type_into(row(0).new_e, "file");
       },
       "Rename preview: File_file",
       {"1.21", "1.24"}},
      {"new extension",
       [&] {
         add("Change Extension", "extension");
         type_into(row(0).ext_e, "txt");
       },
       "Rename preview: File_name.txt",
       {"1.25", "1.29"}},
      {"the second rule sees the first's result",
       [&] {
         add("Add", "position");
         choose(row(0).pos_cb, "end");
         type_into(row(0).text_e, ".old");
         add("Uppercase", "full_text");
       },
       "Rename preview: FILE_NAME.old",
       // Matching anchors on the "l" of ".old": "ILE_NAME.o" and "d" are marked.
       {"1.17", "1.27", "1.28", "1.29"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the rows of the case before, which also means that the next row added starts from the
    // defaults and not from an earlier type.
    panel().set_rules({});
    EXPECT_EQ(preview(), "");
    c.setup();
    EXPECT_EQ(preview(), c.line);
    EXPECT_EQ(change_ranges(), c.marked);
    // Every redraw has to leave the line read-only again.
    EXPECT_EQ(call({panel().preview_txt.path(), "cget", "-state"}), "disabled");
  }
  // A metadata rule shows its placeholder, all of it marked.
  panel().set_rules({});
  add("Add Metadata", "position");
  choose(row(0).pos_cb, "end");
  const std::string line = preview();
  // "File_name" has 9 characters, so cutting them off leaves just what the metadata rule appended.
  // The text is taken from the core and not written out here.
  const std::string placeholder = changes::apply_all(panel().rules(), "File_name", "").substr(9);
  ASSERT_FALSE(placeholder.empty());
  EXPECT_EQ(line, "Rename preview: File_name" + placeholder);
  const auto marked = change_ranges();
  ASSERT_FALSE(marked.empty());
  EXPECT_EQ(marked.front(), "1.25");
  // Reads from the end of the old name to the end of the last marked stretch, so the marking must
  // reach exactly to the placeholder's last character.
  EXPECT_EQ(call({panel().preview_txt.path(), "get", "1.25", marked.back()}), placeholder);
}

// ------------------------------------------------------------------ documents

TEST_F(ChangePanel, SavedDocumentLoadsBackToTheSameRules) {
  add("Replace", "text");
  type_into(row(0).old_e, "caf\u00E9");
  type_into(row(0).new_e, "tea");
  add("Remove", "slice");
  type_into(row(1).ss, "1");
  type_into(row(1).se, "-1");
  add("Add", "position");
  choose(row(2).pos_cb, "To middle");
  type_into(row(2).text_e, "\u65E5");
  const auto before = panel().to_dict();

  const std::string file = disk.path() + "/rules.change.json";
  // The fixture answers file dialogs from this queue, so the answer has to be queued before the
  // panel opens the dialog.
  boxes.file_answers.push_back({file});
  panel().save_json();
  ASSERT_EQ(boxes.files.size(), 1u);
  // Refers into the list of recorded requests, which the load further down extends, so it is used
  // only before that.
  const ui::FileRequest& asked = boxes.files[0];
  EXPECT_EQ(asked.kind, ui::FileRequest::Kind::save);
  EXPECT_EQ(asked.default_extension, ".change.json");
  ASSERT_EQ(asked.types.size(), 2u);
  EXPECT_EQ(asked.types[0].label, "Change JSON");
  EXPECT_EQ(asked.types[0].patterns, std::vector<std::string>{"*.change.json"});
  EXPECT_EQ(asked.types[1].label, "All");
  EXPECT_EQ(asked.types[1].patterns, std::vector<std::string>{"*.*"});
  const std::string text = read_file(file);
  EXPECT_NE(text.find("caf\\u00e9"), std::string::npos) << text;
  EXPECT_NE(text.find("\\u65e5"), std::string::npos) << text;
  for (unsigned char ch : text) EXPECT_LT(ch, 0x80);

  panel().set_rules({});
  // A different rule is put in place before loading, so equality afterwards can come only from the
  // file, and a rule left over would show.
  add("Lowercase", "slice");
  boxes.file_answers.push_back({file});
  panel().load_file();
  ASSERT_EQ(boxes.files.size(), 2u);
  EXPECT_EQ(boxes.files[1].kind, ui::FileRequest::Kind::open);
  ASSERT_EQ(boxes.files[1].types.size(), 1u);
  EXPECT_EQ(boxes.files[1].types[0].label, "Change JSON");
  EXPECT_EQ(panel().to_dict(), before);
  ASSERT_EQ(panel().changes.size(), 3u);
  EXPECT_EQ(get(row(0).old_e), "caf\u00E9");
  EXPECT_EQ(get(row(2).pos_cb), "To middle");
  EXPECT_EQ(packed_holders().size(), 3u) << "the rows were replaced, not appended to";
  EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(ChangePanel, CancelledDialogsChangeNothing) {
  add("Uppercase", "full_text");
  const auto before = panel().to_dict();
  // No answer is queued, which counts as a cancelled dialog. Both dialogs must still have been
  // opened, hence the two recorded requests.
  panel().save_json();
  panel().load_file();
  EXPECT_EQ(boxes.files.size(), 2u);
  EXPECT_EQ(panel().to_dict(), before);
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_TRUE(std::filesystem::is_empty(disk.path()));
}

TEST_F(ChangePanel, ADocumentThatIsNotARuleListKeepsTheRulesAndSaysWhy) {
  add("Add", "position");
  type_into(row(0).text_e, "kept");
  add("Lowercase", "full_text");
  const auto before = panel().to_dict();
  // Holds the widget names of the rows. Comparing them later shows that the rows were left alone
  // and not rebuilt with equal values.
  const std::string holders_before = call({"pack", "slaves", panel().sf.path()});

  // Each document fails at a later stage: no JSON, a list at the top level, "changes" that is no
  // list, and a bad record after a good one. The last would leave half a list behind if rows were
  // replaced while reading.
  const std::string bad[] = {
      "not json at all",
      "[1, 2]",
      R"({"changes": {"type": "Add"}})",
      // The first record is fine, the second has no type.
      R"({"changes": [{"type": "Add", "mode": "slice", "start": 0, "text": "x"}, {"mode": "slice"}]})",
  };
  for (const std::string& doc : bad) {
    SCOPED_TRACE(doc);
    const std::string file = disk.path() + "/bad.change.json";
    testing_support::write_all(file, doc);
    // Cleared in each round so that the count of one belongs to this document alone.
    boxes.messages.clear();
    boxes.file_answers.push_back({file});
    panel().load_file();
    EXPECT_EQ(panel().to_dict(), before);
    EXPECT_EQ(call({"pack", "slaves", panel().sf.path()}), holders_before);
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].title, "Load Error");
    EXPECT_EQ(boxes.messages[0].icon, ui::Icon::error);
    EXPECT_FALSE(boxes.messages[0].message.empty());
  }
  // A file that is not there.
  boxes.messages.clear();
  boxes.file_answers.push_back({disk.path() + "/missing.change.json"});
  panel().load_file();
  EXPECT_EQ(panel().to_dict(), before);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Load Error");

  // from_dict reads the whole record before it touches a row.
  EXPECT_THROW(panel().from_dict(nlohmann::ordered_json::parse(bad[3])), changes::RuleError);
  EXPECT_EQ(panel().to_dict(), before);
}

TEST_F(ChangePanel, ASaveThatFailsSaysSoAndKeepsTheRules) {
  add("Uppercase", "full_text");
  const auto before = panel().to_dict();
  // The parent folders do not exist, so the file cannot be created.
  boxes.file_answers.push_back({disk.path() + "/no/such/folder/x.change.json"});
  panel().save_json();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Save Error");
  EXPECT_FALSE(boxes.messages[0].message.empty());
  EXPECT_EQ(panel().to_dict(), before);
}

TEST_F(ChangePanel, RecordsWithoutChangesEmptyThePanel) {
  EXPECT_EQ(panel().to_dict().dump(), R"({"changes":[]})");
  add("Uppercase", "full_text");
  // An object without "changes" is read as an empty list and removes the existing rule. That
  // differs from "changes" holding something other than a list, which is refused.
  panel().from_dict(nlohmann::ordered_json::object({{"other", 1}}));
  EXPECT_TRUE(panel().changes.empty());
  EXPECT_TRUE(packed_holders().empty());
  EXPECT_EQ(preview(), "");
}

TEST_F(ChangePanel, TextsOutsideWhatTkCanShowKeepTheirExactValue) {
  ChangeRule rule;
  rule.type = "Add";
  rule.mode = "position";
  rule.position = "end";
  rule.text = "_\U0001F600";  // beyond the BMP: the entry shows a stand-in
  panel().set_rules({rule});
  EXPECT_EQ(panel().rules().at(0), rule);
  EXPECT_EQ(panel().apply_all("a", ".b"), "a_\U0001F600.b");
}

TEST_F(ChangePanel, ThemeSwitchRecoloursThePanelAndItsSampleLine) {
  add("Lowercase", "full_text");
  app->change_theme("Light");
  // Taken after the switch, so these are the Light colours. After the change to Dracula the table
  // is asked for again.
  const ui::ColourTable& c = ui::C();
  const std::string t = panel().preview_txt.path();
  EXPECT_EQ(call({t, "cget", "-bg"}), std::string(c.builder_bg));
  EXPECT_EQ(call({t, "tag", "cget", "base", "-foreground"}), std::string(c.tree_fg));
  // The mark's colour is compared with a fixed value, unlike its neighbours, which are compared
  // with the theme's table.
  EXPECT_EQ(call({t, "tag", "cget", "change", "-foreground"}), "#f39c12");
  EXPECT_EQ(call({panel().frame.path(), "cget", "-bg"}), std::string(c.builder_bg));
  EXPECT_EQ(preview(), "Rename preview: file_name");
  // The row's own colours follow the theme too.
  EXPECT_EQ(call({row(0).btn_remove.path(), "cget", "-fg"}), std::string(c.error));
  EXPECT_EQ(call({row(0).btn_remove.path(), "cget", "-bg"}), std::string(c.bg));
  EXPECT_EQ(call({row(0).btn_up.path(), "cget", "-fg"}), std::string(c.fg));
  // Slice mode brings in an end editor while Light is active. The next switch has to reach editors
  // made since the row was created, too.
  choose(row(0).mode, "slice");
  app->change_theme("Dracula");
  EXPECT_EQ(call({row(0).se.path(), "cget", "-bg"}), std::string(ui::C().entry_bg));
}

// ------------------------------------------------------------------ the model

// The rule list is the truth: a change made to it shows in the rows and the
// sample line, and an edit in a row is in it as soon as it is made.
TEST_F(ChangePanel, AChangeOfTheModelShowsInTheRows) {
  changes::RuleList& model = app->rules();
  // The panel and the app must share one list object. With a copy, the changes made to model below
  // would not reach the rows.
  ASSERT_EQ(&panel().model(), &model);
  add("Add", "position");
  type_into(row(0).text_e, "_a");

  ChangeRule replace;
  replace.type = "Replace";
  replace.mode = "text";
  replace.old_text = "name";
  replace.new_text = "file";
  model.set(0, replace);
  EXPECT_EQ(get(row(0).type), "Replace");
  EXPECT_EQ(get(row(0).mode), "text");
  ASSERT_TRUE(row(0).old_e && row(0).new_e);
  EXPECT_EQ(get(row(0).old_e), "name");
  EXPECT_EQ(get(row(0).new_e), "file");
  EXPECT_EQ(row(0).to_rule(), replace);
  EXPECT_EQ(preview(), "Rename preview: File_file");

  // Same type and mode: the editors take the new values in place.
  const std::string old_editor = row(0).old_e.path();
  replace.old_text = "File";
  model.set(0, replace);
  // An unchanged widget path shows that the entry was kept and only its content replaced; it is
  // not a new entry with the same text.
  EXPECT_EQ(row(0).old_e.path(), old_editor);
  EXPECT_EQ(get(row(0).old_e), "File");
  EXPECT_EQ(preview(), "Rename preview: file_name");

  // Inserted, moved and removed rules: rows and holders follow.
  ChangeRule upper;
  upper.type = "Uppercase";
  upper.mode = "full_text";
  // With Uppercase first the name becomes "FILE_NAME", in which the second rule no longer finds
  // "File".
  model.insert(0, upper);
  ASSERT_EQ(panel().changes.size(), 2u);
  EXPECT_EQ(get(row(0).type), "Uppercase");
  EXPECT_EQ(preview(), "Rename preview: FILE_NAME");
  model.move(0, 1);
  EXPECT_EQ(get(row(0).type), "Replace");
  EXPECT_EQ(packed_holders(), (std::vector<std::string>{row(0).master, row(1).master}));
  // The line is the same in both orders: now "File" is first replaced by "file", and upper-casing
  // then gives "FILE_NAME" again. The order is therefore checked through the rows and holders
  // above.
  EXPECT_EQ(preview(), "Rename preview: FILE_NAME");
  const std::string gone = row(1).master;
  model.remove(1);
  EXPECT_EQ(panel().changes.size(), 1u);
  EXPECT_FALSE(in().exists(gone));
  EXPECT_EQ(preview(), "Rename preview: file_name");
}

TEST_F(ChangePanel, AnEditInARowIsInTheModelAsItHappens) {
  changes::RuleList& model = app->rules();
  add("Replace", "text");
  // No key released yet: a paste, a middle click or a program's insert is
  // still in the model at once.
  row(0).old_e.call({"insert", "end", "Fi"});
  EXPECT_EQ(model.at(0).old_text, "Fi");
  row(0).new_e.call({"insert", "end", "Da"});
  EXPECT_EQ(model.at(0).new_text, "Da");
  // "Fi" is replaced by "Da" in "File_name", which leaves "Dale_name". The renamer's function must
  // agree, as it works from the same rules.
  EXPECT_EQ(panel().apply_all("File_name", ""), "Dale_name");
  EXPECT_EQ(app->renamer().rename_function()("File_name", "", ""), "Dale_name");
  EXPECT_EQ(panel().to_dict(), model.to_dict());
  // The sample line waits for the gesture to end.
  EXPECT_EQ(preview(), "Rename preview: File_name");
  // The helper replaces the entry's content, so the new text is "Mi" and not "DaMi". Its key
  // release is what brings the sample line up to date.
  type_into(row(0).new_e, "Mi");
  EXPECT_EQ(preview(), "Rename preview: Mile_name");

  choose(row(0).type, "Remove");
  EXPECT_EQ(model.at(0).type, "Remove");
  EXPECT_EQ(model.at(0).mode, "text");
  type_into(row(0).text_e, "_");
  EXPECT_EQ(model.at(0).text, "_");
  choose(row(0).mode, "slice");
  type_into(row(0).ss, "-3");
  type_into(row(0).se, "x");  // no number: 0, as typed
  EXPECT_EQ(model.at(0).start, -3);
  EXPECT_EQ(model.at(0).end, 0);
  // The entry keeps the unfinished "x" although the model holds 0, so the user's typing is not
  // overwritten in the middle of an edit.
  EXPECT_EQ(get(row(0).se), "x");
  // What the row wrote is all the rule: the model, the row and the record agree.
  EXPECT_EQ(row(0).to_rule(), model.at(0));
  EXPECT_EQ(panel().rules(), model.rules());
}

// A text the entry shows with a stand-in stays exact in the model until the
// user edits that entry; then the model holds what the entry holds.
TEST_F(ChangePanel, StandInsReplaceTheExactTextOnlyWhenEdited) {
  ChangeRule rule;
  rule.type = "Add";
  rule.mode = "position";
  rule.position = "end";
  rule.text = "_\U0001F600";
  panel().set_rules({rule});
  const std::string shown = tk::display_text(rule.text);
  // A precondition of this test: if Tk could show the text as it is, the checks below would prove
  // nothing.
  ASSERT_NE(shown, rule.text);
  EXPECT_EQ(get(row(0).text_e), shown);
  EXPECT_EQ(row(0)._safe_get(row(0).text_e), rule.text);

  // Other editors of the row and a re-render leave it alone.
  choose(row(0).pos_cb, "start");
  // Going to Remove and back lays the editors out again, filling the entry from the stored value.
  // Reading the value back from the display at that point would lose the exact text.
  choose(row(0).type, "Remove");
  choose(row(0).type, "Add");
  EXPECT_EQ(app->rules().at(0).text, rule.text);
  EXPECT_EQ(panel().apply_all("a", ".b"), "_\U0001F600a.b");

  type_into(row(0).text_e, shown + "!");
  EXPECT_EQ(app->rules().at(0).text, shown + "!");
  EXPECT_EQ(row(0)._safe_get(row(0).text_e), shown + "!");
}

}  // namespace
