// The row-based condition widgets: the date range picker, one condition and a
// row of conditions, on real temporary files.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filters/condition_widgets.h"
#include "support/gui_env.h"
#include "support/temp_files.h"
#include "support/test_env.h"
#include "ui/theme.h"

namespace {

using filters::CivilDate;
using filters::DateRangePicker;
using filters::FilterRow;
using filters::Json;
using filters::SubFilterFrame;
using testing_support::TempDir;
using testing_support::write_all;

// Fixture whose tests drive the widgets through Tcl commands on the interpreter in() and compare
// Tcl's text replies with the state of the C++ objects. Files are made in dir, so conditions meet
// real sizes, times and names.
class ConditionWidgets : public testing_support::GuiTest {
 protected:
  std::string call(std::initializer_list<tk::Obj> words) { return in().call(words).str(); }
  std::vector<std::string> list(std::initializer_list<tk::Obj> words) { return in().call(words).strings(); }
  // One byte is enough where the name or the modification time decides; the Size steps pass an
  // exact length.
  std::string file(const std::string& name, size_t bytes = 1) {
    const std::string p = dir.path() + "/" + name;
    write_all(p, std::string(bytes, 'x'));
    return p;
  }
  std::string folder(const std::string& name) {
    const std::string p = dir.path() + "/" + name;
    std::filesystem::create_directories(p);
    return p;
  }
  // Sets a combobox as a selection from its list does.
  void choose(const tk::Widget& box, const std::string& value) {
    // A combobox's "set" changes the text without firing <<ComboboxSelected>>, so the event is
    // generated by hand; without it the handlers that swap editors would not run. The update lets
    // pending Tk work finish before a test looks at the result.
    call({box.path(), "set", value});
    call({"event", "generate", box.path(), "<<ComboboxSelected>>"});
    in().update();
  }
  // Delete and insert raise no key events, so text put in this way does not trigger a <KeyRelease>
  // binding.
  void type_into(const tk::Widget& entry, const std::string& text) {
    call({entry.path(), "delete", 0, "end"});
    call({entry.path(), "insert", 0, text});
  }
  TempDir dir;
};

// Both lists hold 366 days, ends included, and the start list stops 30 days before today. From
// 2024-03-01, going back 30 days crosses a 29-day February to 2024-01-31; from 2023-03-01 it
// crosses 28 days to 2023-01-30.
TEST_F(ConditionWidgets, TheDatePickerOffersAYearOfDays) {
  const struct {
    CivilDate today;
    const char* first_start;
    const char* last_start;
    bool has_leap_day;
  } cases[] = {
      {{2024, 3, 1}, "2023-01-31", "2024-01-31", true},
      {{2023, 3, 1}, "2022-01-30", "2023-01-30", false},
  };
  for (const auto& c : cases) {
    DateRangePicker p(in(), ".");
    DateRangePicker dated(in(), ".", c.today);
    const std::vector<std::string> starts = list({dated.start.path(), "cget", "-values"});
    const std::vector<std::string> ends = list({dated.end.path(), "cget", "-values"});
    ASSERT_EQ(starts.size(), 366u);
    ASSERT_EQ(ends.size(), 366u);
    EXPECT_EQ(starts.front(), c.first_start);
    EXPECT_EQ(starts.back(), c.last_start);
    EXPECT_EQ(ends.back(), filters::format_date(c.today));
    EXPECT_EQ(std::find(ends.begin(), ends.end(), std::to_string(c.today.year) + "-02-29") != ends.end(),
              c.has_leap_day);
    EXPECT_EQ(dated.get(), std::make_pair(std::string(c.last_start), filters::format_date(c.today)));
    // Read-only stops typing, but the widget's own "set" command still works, which the next step
    // uses.
    EXPECT_EQ(call({dated.start.path(), "cget", "-state"}), "readonly");
    // A caller may set a day outside the list; a start after the end stays.
    dated.start.call({"set", "2000-01-01"});
    dated.end.call({"set", "1999-01-01"});
    EXPECT_EQ(dated.get(), std::make_pair(std::string("2000-01-01"), std::string("1999-01-01")));
    const CivilDate today = filters::local_today();
    EXPECT_EQ(p.get(), std::make_pair(filters::format_date(filters::add_days(today, -30)), filters::format_date(today)));
  }
}

// One widget is carried through the types in turn, so later steps inherit the NOT state, the
// owner's count and the files of earlier ones. Moving a step can change what a later one expects.
TEST_F(ConditionWidgets, AConditionMirrorsItsEditorsIntoItsTest) {
  ui::set_active_theme("Dark");
  int schedules = 0;
  struct Owner : filters::ConditionOwner {
    // A local class cannot use the enclosing function's local variables, so the counter is reached
    // through a pointer, set before the owner is used.
    int* n;
    void _schedule_tab_preview() override { ++*n; }
  } owner;
  owner.n = &schedules;
  bool removed = false;
  // The callback just records the call. The test keeps ownership, so the C++ object outlives the
  // destruction of its frame at the end.
  auto c = std::make_unique<SubFilterFrame>(in(), ".", &owner, [&](SubFilterFrame&) { removed = true; });
  c->frame.pack();
  EXPECT_EQ(list({c->type_cb.path(), "cget", "-values"}),
            (std::vector<std::string>{"Size", "Date Range", "File Type", "Regex"}));
  EXPECT_EQ(c->data().type, "Size");

  // 99 and 100 bytes lie on either side of the minimum of 100, which is inclusive.
  const std::string small = file("small.txt", 99), exact = file("exact.txt", 100);
  // Size: the operator box and the value.
  choose(c->op, "min");
  type_into(c->val, "100");
  EXPECT_FALSE(c->evaluate(small));
  EXPECT_TRUE(c->evaluate(exact));
  type_into(c->val, "abc");  // cannot be decided: passes; to_dict refuses
  EXPECT_TRUE(c->evaluate(small));
  EXPECT_THROW(c->to_dict(), filters::ConditionError);
  // The value is still "abc": the undecided pass is inverted like an ordinary one and becomes a
  // fail.
  c->_toggle_not();
  EXPECT_FALSE(c->evaluate(small));
  EXPECT_EQ(call({c->not_btn.path(), "cget", "-bg"}), ui::C().error);
  EXPECT_EQ(call({c->not_btn.path(), "cget", "-fg"}), "#fff");
  // NOT goes off again because the File Type record below expects "not" to be false.
  c->_toggle_not();
  EXPECT_EQ(call({c->not_btn.path(), "cget", "-bg"}), ui::C().entry_bg);

  // File Type: the custom entry shows only on a selection of "custom".
  choose(c->type_cb, "File Type");
  ASSERT_TRUE(c->ft && c->custom_e);
  // "winfo manager" answers with an empty string for a widget that no geometry manager holds, and
  // with "pack" once it is packed.
  EXPECT_EQ(call({"winfo", "manager", c->custom_e.path()}), "");
  choose(c->ft, "custom");
  EXPECT_EQ(call({"winfo", "manager", c->custom_e.path()}), "pack");
  type_into(c->custom_e, ".md");
  EXPECT_EQ(c->_get_ext(), "md");
  EXPECT_TRUE(c->evaluate(file("notes.md")));
  EXPECT_EQ(c->to_dict(), (Json{{"type", "File Type"}, {"not", false}, {"ext", "md"}}));
  call({c->ft.path(), "set", "pdf"});  // typed, not chosen: the entry stays
  EXPECT_EQ(call({"winfo", "manager", c->custom_e.path()}), "pack");
  // The extension is now "pdf", so the ".md" left in the custom entry has no effect, and a folder
  // passes by its name alone.
  EXPECT_TRUE(c->evaluate(folder("scans.pdf")));

  // Regex: each key asks the owner for a repaint.
  choose(c->type_cb, "Regex");
  ASSERT_TRUE(c->pattern_e);
  type_into(c->pattern_e, "^rep");
  // Key events need the window to have the focus, so it is forced before the event is generated.
  call({"focus", "-force", c->pattern_e.path()});
  in().update();
  call({"event", "generate", c->pattern_e.path(), "<KeyRelease>", "-keysym", "p"});
  // The count runs from the start of the test, so it also shows that the selections, NOT toggles
  // and inserted text before this key asked for nothing.
  EXPECT_EQ(schedules, 1);
  EXPECT_TRUE(c->evaluate(file("report.txt")));
  EXPECT_TRUE(c->evaluate(folder("reports")));
  // An invalid pattern fails, unlike a size that cannot be read as a number, which passes.
  type_into(c->pattern_e, "(");
  EXPECT_FALSE(c->evaluate(file("report.txt")));

  // A record shown: type, NOT and values; a theme switch keeps them.
  c->from_dict(Json{{"type", "Date Range"}, {"not", true}, {"start", "2024-01-01"}, {"end", "2024-01-31"}});
  ASSERT_TRUE(c->picker);
  EXPECT_EQ(c->picker->get(), std::make_pair(std::string("2024-01-01"), std::string("2024-01-31")));
  const std::string jan = file("jan.txt"), feb = file("feb.txt");
  // The end day counts to its last minute: 23:59 on 31 January is in the range and fails under
  // NOT, while 00:00 on 1 February is outside and passes.
  testing_support::set_mtime(jan, testing_support::local_time(2024, 1, 31, 23, 59));
  testing_support::set_mtime(feb, testing_support::local_time(2024, 2, 1, 0, 0));
  EXPECT_FALSE(c->evaluate(jan));
  EXPECT_TRUE(c->evaluate(feb));
  ui::set_active_theme("Light");
  c->refresh_theme();
  EXPECT_EQ(c->data().type, "Date Range");
  EXPECT_TRUE(c->not_on());
  EXPECT_EQ(c->picker->get(), std::make_pair(std::string("2024-01-01"), std::string("2024-01-31")));
  EXPECT_EQ(call({c->not_btn.path(), "cget", "-bg"}), ui::C().error);
  ui::set_active_theme("Dark");
  // A Regex record without a pattern reads as the empty pattern; that matches every name, so NOT
  // makes it fail.
  c->from_dict(Json{{"type", "Regex"}, {"not", true}});
  EXPECT_EQ(c->data().pattern, "");
  EXPECT_FALSE(c->evaluate(jan));

  // Hostile text in the pattern is a pattern, not Tcl.
  call({"proc", "x", "args", "set ::ran 1"});
  type_into(c->pattern_e, "[x] {y} $z \\");
  EXPECT_EQ(c->data().pattern, "[x] {y} $z \\");
  c->evaluate(jan);
  EXPECT_EQ(call({"info", "exists", "::ran"}), "0");

  // The path is copied first because the frame no longer exists after _remove().
  const std::string path = c->frame.path();
  c->_remove();
  EXPECT_TRUE(removed);
  EXPECT_EQ(call({"winfo", "exists", path}), "0");
}

// Counts the row's requests and acts on none of them, so _remove_row() leaves the row itself in
// place.
struct RowOwner : filters::FilterRowOwner {
  void _schedule_tab_preview() override {}
  void _remove_row(FilterRow&) override { ++removals; }
  void _update_logic_label() override { ++labels; }
  int removals = 0, labels = 0;
};

TEST_F(ConditionWidgets, ARowLaysOutItsConditionsAndJoinsThem) {
  ui::set_active_theme("Dark");
  RowOwner owner;
  FilterRow row(in(), ".", owner);
  // Lists the joining words as "text colour", for example "AND #16825d". Labels that are not
  // packed are skipped, as they are not on show.
  const auto op_labels = [&] {
    std::vector<std::string> out;
    for (const std::string& w : list({"winfo", "children", row.filter_area.path()}))
      if (call({"winfo", "class", w}) == "Label" && call({"winfo", "manager", w}) == "pack")
        out.push_back(call({w, "cget", "-text"}) + " " + call({w, "cget", "-bg"}));
    return out;
  };
  ASSERT_EQ(row.sub_filters.size(), 1u);
  EXPECT_TRUE(op_labels().empty());
  EXPECT_EQ(call({row.inner_op_btn.path(), "cget", "-text"}), "inner: AND");
  EXPECT_EQ(call({row.inner_op_btn.path(), "cget", "-bg"}), "#16825d");
  EXPECT_EQ(call({"winfo", "manager", row.conn_btn.path()}), "");
  EXPECT_EQ(row.to_dict(), (Json{{"inner_op", "AND"}, {"row_op", "AND"},
                                 {"filters", {{{"type", "Size"}, {"not", false}, {"op", "min"}, {"val", 0}}}}}));

  row._add_filter();
  row._add_filter();
  // Three conditions need two joining labels, one between each pair of neighbours; a single
  // condition had none.
  EXPECT_EQ(op_labels(), (std::vector<std::string>{"AND #16825d", "AND #16825d"}));
  // Building the row and adding conditions may already have called the owner, so the increase is
  // checked and not the total.
  const int labels = owner.labels;
  row._toggle_inner_op();
  EXPECT_EQ(owner.labels, labels + 1);
  // OR takes the theme's button colour, where AND has a fixed one.
  EXPECT_EQ(op_labels(), (std::vector<std::string>{"OR " + std::string(ui::C().button_bg), "OR " + std::string(ui::C().button_bg)}));
  EXPECT_EQ(call({row.inner_op_btn.path(), "cget", "-text"}), "inner: OR");
  row._toggle_connector();
  EXPECT_EQ(call({row.conn_btn.path(), "cget", "-text"}), "\u2500\u2500 OR \u2500\u2500");
  EXPECT_EQ(row.inner_op, "OR");

  // Size at least 100 bytes OR File Type txt.
  const std::string big = file("big.bin", 200), small_txt = file("s.txt", 5), small_bin = file("s.bin", 5);
  // Reading replaces the three conditions: big.bin passes by size (200 >= 100), s.txt by
  // extension, and s.bin, with 5 bytes, by neither.
  row.from_dict(Json{{"inner_op", "OR"},
                     {"row_op", "AND"},
                     {"filters",
                      {{{"type", "Size"}, {"not", false}, {"op", "min"}, {"val", 100}},
                       {{"type", "File Type"}, {"not", false}, {"ext", "txt"}}}}});
  EXPECT_TRUE(row.evaluate(big));
  EXPECT_TRUE(row.evaluate(small_txt));
  EXPECT_FALSE(row.evaluate(small_bin));
  // Back to AND: big.bin is still large enough but is not a txt file, so it fails.
  row._toggle_inner_op();
  EXPECT_FALSE(row.evaluate(big));
  const Json record = row.to_dict();
  FilterRow again(in(), ".", owner);
  again.from_dict(record);
  EXPECT_EQ(again.to_dict(), record);

  // Removing every condition leaves a row that passes everything.
  while (!row.sub_filters.empty()) row.sub_filters.front()->_remove();
  in().update();
  EXPECT_TRUE(row.evaluate(small_bin));
  EXPECT_TRUE(op_labels().empty());
  // An empty record gives a row without conditions, not the single default condition of a new row.
  row.from_dict(Json::object());
  EXPECT_TRUE(row.sub_filters.empty());
  EXPECT_EQ(row.inner_op, "AND");
  row._remove_row();
  EXPECT_EQ(owner.removals, 1);
}

}  // namespace
