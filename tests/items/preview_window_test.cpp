// The rename pipeline in the main window: Preview and its window (panes,
// marks, counts, shared scrolling, click highlight, live refresh, one window at
// a time), the window's Apply with its rename log, and Apply All with its
// conflict question.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/brisquel_app.h"
#include "changes/change_builder.h"
#include "changes/change_rule.h"
#include "filters/filter_builder.h"
#include "filters/filter_tab.h"
#include "items/item_tree.h"
#include "items/preview_marks.h"
#include "items/plan.h"
#include "items/preview_window.h"
#include "support/app_fixture.h"
#include "support/case_folding.h"
#include "support/change_rules.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace {

using items::PreviewWindow;
using testing_support::list_dir;
using testing_support::read_all;
using testing_support::replace_text;
using testing_support::ScopedCwd;
using testing_support::TempDir;
using testing_support::write_all;

class Pipeline : public testing_support::AppFixture, protected testing_support::TestFiles {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }

  void add(const std::string& rel, bool is_dir = false, const std::string& mode = "rename") {
    app->item_panel()._add_item(p(rel), is_dir, mode);
  }
  void rules(const std::vector<changes::ChangeRule>& list) { app->changes_panel().set_rules(list); }

  std::shared_ptr<PreviewWindow> window() {
    auto w = PreviewWindow::_instance();
    return w && w->is_open() ? w : nullptr;
  }
  // The button that starts an apply run: Apply All, or the Apply of a preview
  // window opened now.
  tk::Widget apply_button(bool from_preview) {
    if (!from_preview) return app->shell().apply_btn;
    press(app->shell().preview_btn);
    const auto w = window();
    EXPECT_TRUE(w);
    return w ? w->apply_btn : tk::Widget();
  }
  // The text of a pane, without Tk's final newline.
  std::string text(const tk::Widget& pane) { return call({pane.path(), "get", "1.0", "end-1c"}); }
  // The texts a pane shows under `tag`, in order.
  std::vector<std::string> tagged(const tk::Widget& pane, const std::string& tag) {
    std::vector<std::string> out;
    const auto ranges = in().call({pane.path(), "tag", "ranges", tag}).strings();
    for (size_t i = 0; i + 1 < ranges.size(); i += 2)
      out.push_back(call({pane.path(), "get", ranges[i], ranges[i + 1]}));
    return out;
  }
  std::vector<std::string> stats(const PreviewWindow& w) {
    std::vector<std::string> out;
    for (const std::string& child : in().call({"winfo", "children", w.stats_frame.path()}).strings())
      out.push_back(call({child, "cget", "-text"}));
    return out;
  }
  int toplevel_previews() {
    int n = 0;
    for (const std::string& child : in().call({"winfo", "children", "."}).strings())
      if (child.rfind(".preview", 0) == 0) ++n;
    return n;
  }
  // Presses the button and waits until what it started has been shown.
  void press(const tk::Widget& button) {
    call({button.path(), "invoke"});
    in().update();
    wait_for_preview();
    apply_done();
  }
  std::vector<std::string> logs(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& name : list_dir(dir))
      if (name.rfind("rename_log_", 0) == 0) out.push_back(name);
    return out;
  }

};

TEST_F(Pipeline, PreviewWithoutItemsOrMatchesOpensNothing) {
  press(app->shell().preview_btn);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Warning");
  EXPECT_EQ(boxes.messages[0].message, "No items selected!");
  EXPECT_EQ(boxes.messages[0].icon, ui::Icon::warning);

  file("a.txt");
  add("a.txt");
  app->filters_panel().scope.set("only folders");
  press(app->shell().preview_btn);
  ASSERT_EQ(boxes.messages.size(), 2u);
  EXPECT_EQ(boxes.messages[1].title, "Preview");
  EXPECT_EQ(boxes.messages[1].message, "No items match the filters.");
  EXPECT_EQ(window(), nullptr);
  EXPECT_EQ(toplevel_previews(), 0);
}

TEST_F(Pipeline, PreviewShowsNamesMarksAndCountsDeepestFirst) {
  file("report_old.txt");
  file("Photo.JPG");
  file("keep.txt");
  file("sub/deep_old.txt");
  add("report_old.txt");
  add("Photo.JPG");
  add("keep.txt");
  add("sub", true, "rename");  // only files: its file, not the folder itself
  rules({replace_text("_old", ""), replace_text("Photo", "photo")});
  press(app->shell().preview_btn);

  auto w = window();
  ASSERT_TRUE(w);
  EXPECT_EQ(call({"wm", "title", w->win.path()}), "Preview Changes");
  EXPECT_EQ(call({"wm", "geometry", w->win.path()}).substr(0, 8), "1060x640");
  EXPECT_EQ(stats(*w), (std::vector<std::string>{"Will rename: 3", "No change: 1"}));
  EXPECT_EQ(text(w->bef), "deep_old.txt\nreport_old.txt\nPhoto.JPG\nkeep.txt\n");
  EXPECT_EQ(text(w->aft), "deep.txt\nreport.txt\nphoto.JPG\nkeep.txt\n");
  // Removing a suffix marks it on the left only; a change of case marks both sides.
  EXPECT_EQ(tagged(w->bef, "del"), (std::vector<std::string>{"_old", "_old", "P"}));
  EXPECT_EQ(tagged(w->aft, "add"), (std::vector<std::string>{"p"}));
  EXPECT_EQ(call({w->bef.path(), "cget", "-state"}), "disabled");
  // The names as they were: nothing moved.
  EXPECT_TRUE(has("report_old.txt") && has("Photo.JPG") && has("sub/deep_old.txt"));
}

TEST_F(Pipeline, NamesThatTclOrTheLinesCouldMisreadShowAsTheyAre) {
  const std::string odd = "[pwned] {x} $y \"q\"\\.txt";
  file(odd);
  file("two\nlines.txt");
  add(odd);
  add("two\nlines.txt");
  rules({replace_text("q", "Q"), replace_text("lines", "rows")});
  press(app->shell().preview_btn);
  auto w = window();
  ASSERT_TRUE(w);
  // One line per pair: a line break in a name is written out.
  EXPECT_EQ(text(w->bef), odd + "\ntwo\\x0Alines.txt\n");
  EXPECT_EQ(text(w->aft), "[pwned] {x} $y \"Q\"\\.txt\ntwo\\x0Arows.txt\n");
  EXPECT_EQ(call({"info", "commands", "pwned"}), "");
}

TEST_F(Pipeline, ASecondPreviewReplacesTheFirstAndEditsRefreshIt) {
  file("a_old.txt");
  add("a_old.txt");
  press(app->shell().preview_btn);
  auto first = window();
  ASSERT_TRUE(first);
  EXPECT_EQ(stats(*first), (std::vector<std::string>{"Will rename: 0", "No change: 1"}));
  const std::string first_win = first->win.path();

  press(app->shell().preview_btn);
  auto second = window();
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), first.get());
  EXPECT_FALSE(first->is_open());
  EXPECT_FALSE(in().exists(first_win));
  EXPECT_EQ(toplevel_previews(), 1);

  // A rule edit reaches the open window through the live refresh.
  rules({replace_text("_old", "_new")});
  run_until([&] { return !app->renamer().live_refresh_pending(); });
  EXPECT_EQ(text(second->aft), "a_new.txt\n");
  EXPECT_EQ(stats(*second), (std::vector<std::string>{"Will rename: 1", "No change: 0"}));
  // So does a new item, at the next refresh.
  file("b_old.txt");
  add("b_old.txt");
  app->_trigger_realtime_preview();
  wait_for_preview();
  EXPECT_EQ(text(second->aft), "a_new.txt\nb_new.txt\n");

  // Closed by the user: the instance is gone and refreshing does nothing.
  second->_on_close();
  EXPECT_EQ(PreviewWindow::_instance(), nullptr);
  app->_trigger_realtime_preview();
  EXPECT_EQ(toplevel_previews(), 0);
}

// Pressing Preview while a window is open works the data out once; edits in
// a burst are shown by one live refresh.
TEST_F(Pipeline, PreviewWithAWindowOpenComputesOnceAndEditsRefreshOnce) {
  file("a_old.txt");
  add("a_old.txt");
  press(app->shell().preview_btn);
  ASSERT_TRUE(window());
  const uint64_t before = app->renamer().previews_computed();
  press(app->shell().preview_btn);
  EXPECT_EQ(app->renamer().previews_computed(), before + 1);
  for (const char* to : {"_n", "_ne", "_new"}) rules({replace_text("_old", to)});
  run_until([&] { return !app->renamer().live_refresh_pending(); });
  EXPECT_EQ(app->renamer().previews_computed(), before + 2);
  EXPECT_EQ(text(window()->aft), "a_new.txt\n");
}

// Preview works its data out in the background: meanwhile the main window
// shows the busy cursor and takes no clicks, and a second press adds nothing.
// An edit made meanwhile reaches the window right after it opens.
TEST_F(Pipeline, PressedTwiceWhileItComputesGivesOneComputationAndOneWindow) {
  file("a_old.txt");
  add("a_old.txt");
  rules({replace_text("_old", "_x")});
  const uint64_t before = app->renamer().previews_computed();
  const std::string button = app->shell().preview_btn.path();
  call({button, "invoke"});
  ASSERT_TRUE(app->renamer().preview_pending());
  EXPECT_EQ(call({"tk", "busy", "status", "."}), "1");
  EXPECT_EQ(call({"tk", "busy", "cget", ".", "-cursor"}), "watch");
  call({button, "invoke"});
  wait_for_preview();
  EXPECT_EQ(app->renamer().previews_computed(), before + 1);
  EXPECT_EQ(toplevel_previews(), 1);
  ASSERT_TRUE(window());
  EXPECT_EQ(text(window()->aft), "a_x.txt\n");
  EXPECT_EQ(call({"tk", "busy", "status", "."}), "0");
  EXPECT_TRUE(boxes.messages.empty());

  const auto first = window();
  call({button, "invoke"});
  rules({replace_text("_old", "_new")});
  wait_for_preview();
  EXPECT_EQ(toplevel_previews(), 1);
  ASSERT_TRUE(window());
  EXPECT_NE(window().get(), first.get());
  EXPECT_EQ(text(window()->aft), "a_new.txt\n");
  EXPECT_EQ(app->renamer().previews_computed(), before + 3) << "the press, then one refresh for the edit";
}

// The user may close the preview window, or the main window, while a press
// computes.
TEST_F(Pipeline, ClosingAWindowWhileThePressComputesIsSafe) {
  file("a_old.txt");
  add("a_old.txt");
  press(app->shell().preview_btn);
  const auto first = window();
  ASSERT_TRUE(first);
  call({app->shell().preview_btn.path(), "invoke"});
  first->_on_close();
  wait_for_preview();
  EXPECT_EQ(toplevel_previews(), 1);
  ASSERT_TRUE(window());
  EXPECT_NE(window().get(), first.get());
  EXPECT_EQ(text(window()->bef), "a_old.txt\n");

  window()->_on_close();
  call({app->shell().preview_btn.path(), "invoke"});
  ASSERT_TRUE(app->renamer().preview_pending());
  app.reset();
  for (int i = 0; i < 20; ++i) {
    in().update();
    ::usleep(1000);
  }
  EXPECT_EQ(toplevel_previews(), 0);
  EXPECT_EQ(call({"tk", "busy", "status", "."}), "0");
  EXPECT_TRUE(boxes.messages.empty());
}

// A filter that fails gives the "Filter Error" box and an open window keeps
// its lines; when nothing passes the filters the "Preview" box comes and an
// open window shows that nothing matches.
TEST_F(Pipeline, TheBoxesOfAPressComeWhenItsDataAreBack) {
  file("a_old.txt");
  file("b_old.txt");
  add("a_old.txt");
  add("b_old.txt");
  press(app->shell().preview_btn);
  const auto w = window();
  ASSERT_TRUE(w);
  app->filter_state().set_editor_filter(
      [](const std::string& path) -> bool {
        if (path.ends_with("b_old.txt")) throw std::runtime_error("unreadable");
        return true;
      },
      "broken", nlohmann::json());
  press(app->shell().preview_btn);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Filter Error");
  EXPECT_EQ(boxes.messages[0].icon, ui::Icon::error);
  EXPECT_EQ(boxes.messages[0].message, "The filter failed for \"" + p("b_old.txt") + "\": unreadable");
  EXPECT_EQ(window(), w);
  run_until([&] { return !w->filling(); });
  EXPECT_EQ(text(w->bef), "a_old.txt\nb_old.txt\n");

  app->filter_state().clear_editor_filter();
  app->filters_panel().scope.set("only folders");
  press(app->shell().preview_btn);
  ASSERT_EQ(boxes.messages.size(), 2u);
  EXPECT_EQ(boxes.messages[1].title, "Preview");
  EXPECT_EQ(boxes.messages[1].message, "No items match the filters.");
  EXPECT_EQ(window(), w);
  EXPECT_EQ(text(w->bef), "");
  EXPECT_EQ(stats(*w), (std::vector<std::string>{"Will rename: 0", "No change: 0"}));
  EXPECT_EQ(toplevel_previews(), 1);
  EXPECT_EQ(call({"tk", "busy", "status", "."}), "0");
}

// Edits of the filters reach an open window through the live refresh: one
// computation for a burst of edits, showing the last.
TEST_F(Pipeline, FilterEditsRefreshAnOpenWindowOncePerBurst) {
  for (const char* n : {"a_old.txt", "b_old.txt", "c_old.txt"}) {
    file(n);
    add(n);
  }
  rules({replace_text("_old", "_new")});
  press(app->shell().preview_btn);
  const auto w = window();
  ASSERT_TRUE(w);
  const uint64_t before = app->renamer().previews_computed();
  for (const char* keep : {"a_old", "b_old", "c_old"})
    app->filter_state().set_editor_filter(
        [keep = std::string(keep)](const std::string& path) { return path.find(keep) != std::string::npos; }, keep,
        nlohmann::json());
  EXPECT_TRUE(app->renamer().live_refresh_pending());
  wait_for_preview();
  run_until([&] { return !w->filling(); });
  EXPECT_EQ(app->renamer().previews_computed(), before + 1);
  EXPECT_EQ(text(w->bef), "c_old.txt\n");
  EXPECT_EQ(text(w->aft), "c_new.txt\n");

  app->filter_state().clear_editor_filter();
  wait_for_preview();
  EXPECT_EQ(app->renamer().previews_computed(), before + 2);
  EXPECT_EQ(text(w->aft), "a_new.txt\nb_new.txt\nc_new.txt\n");
}

// Many lines go into the panes a slice at a time. A refresh that comes while
// an older one is still filling replaces it whole: no line of the older one
// stays, and a pane copied whole gives every line.
TEST_F(Pipeline, AFillCancelledByANewerOneLeavesOnlyTheNewerLines) {
  constexpr int kFiles = 6000;
  std::filesystem::create_directories(p("many"));
  for (int i = 0; i < kFiles; ++i) write_all(p("many/f" + std::to_string(i) + ".txt"), "");
  add("many", true, "contents_shallow");
  // Every row in first: rows still coming during the press would bring a
  // live refresh of the real data on top of the refreshes below.
  run_until([&] { return !app->item_panel().adding(); });
  rules({replace_text("f", "old")});
  call({app->shell().preview_btn.path(), "invoke"});
  run_until([&] { return !app->renamer().preview_pending(); });
  auto w = window();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->filling()) << "the panes were filled in one go";
  items::PreviewData newer = w->data;
  for (auto& pair : newer.pairs) pair.after = pair.before;  // no change
  w->refresh(w->data);
  w->refresh(newer);
  run_until([&] { return !w->filling(); });
  std::string want;
  for (const auto& pair : newer.pairs) want.append(items::split_path(pair.before).name).append("\n");
  EXPECT_TRUE(text(w->aft) == want);
  EXPECT_TRUE(text(w->bef) == want);
  EXPECT_TRUE(tagged(w->aft, "add").empty());
  EXPECT_TRUE(tagged(w->bef, "del").empty());

  // Selected whole and copied, as the user would.
  call({w->bef.path(), "tag", "add", "sel", "1.0", "end-1c"});
  call({"tk_textCopy", w->bef.path()});
  const std::string copied = call({"clipboard", "get"});
  EXPECT_EQ(copied.size(), want.size());
  EXPECT_TRUE(copied == want);
}

// Many lines, filled over many slices, with every kind of mark: a removed
// and an added run, a refused name on both sides, unchanged lines, and
// characters of more than one byte before the marks. Both ways of filling
// (the lines worked out ahead by the press, and on the GUI thread) give every
// line and exactly the marks each pair calls for, and the pane copied whole
// gives every line.
TEST_F(Pipeline, EveryLineAndMarkOfAManySliceFillIsInThePanes) {
  constexpr int kEach = 1000;
  std::filesystem::create_directories(p("many"));
  for (int i = 0; i < kEach; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string& name : {"x_old_" + n + ".txt", "keep_" + n + ".txt", "cut_" + n + ".txt",
                                    "\u00e9t\u00e9_" + n + "_old.txt"})
      write_all(p("many/" + name), "");
  }
  add("many", true, "contents_shallow");
  run_until([&] { return !app->item_panel().adding(); });
  rules({replace_text("old", "new"), replace_text("cut_", "a/")});
  call({app->shell().preview_btn.path(), "invoke"});
  run_until([&] { return !app->renamer().preview_pending(); });
  auto w = window();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->filling()) << "the panes were filled in one go";

  // What each pane must hold, worked out from the marks of each pair alone.
  const auto chars = [](std::string_view s) {
    size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  std::string want_bef, want_aft;
  std::vector<std::string> del, add_, refused_bef, refused_aft;
  std::vector<items::MarkedRun> runs_b, runs_a;
  const auto marked = [&](const std::string& line, const std::vector<items::MarkedRun>& runs,
                          std::vector<std::string>& out) {
    size_t col = 0;
    bool open = false;  // the last range ends here: a marked run right after extends it
    for (const items::MarkedRun& r : runs) {
      const size_t len = chars(r.text);
      if (len == 0) continue;
      if (r.mark == items::Mark::none) {
        open = false;
      } else if (open) {
        out.back() = line + std::to_string(col + len);
      } else {
        out.push_back(line + std::to_string(col));
        out.push_back(line + std::to_string(col + len));
        open = true;
      }
      col += len;
    }
  };
  int refused = 0, unchanged = 0;
  for (size_t i = 0; i < w->data.pairs.size(); ++i) {
    const items::RenamePair& pair = w->data.pairs[i];
    const std::string line = std::to_string(i + 1) + ".";
    const std::string before(items::split_path(pair.before).name), after(items::new_name_of(pair));
    want_bef += before + "\n";
    want_aft += after + "\n";
    if (pair.changed() && !pair.problem.empty()) {
      ++refused;
      refused_bef.insert(refused_bef.end(), {line + "0", line + std::to_string(chars(before))});
      refused_aft.insert(refused_aft.end(), {line + "0", line + std::to_string(chars(after))});
      continue;
    }
    unchanged += !pair.changed();
    items::mark_names(before, after, runs_b, runs_a);
    marked(line, runs_b, del);
    marked(line, runs_a, add_);
  }
  ASSERT_EQ(w->data.pairs.size(), 4u * kEach);
  EXPECT_EQ(refused, kEach);
  EXPECT_EQ(unchanged, kEach);

  const auto check = [&](const char* how) {
    SCOPED_TRACE(how);
    run_until([&] { return !w->filling(); });
    EXPECT_TRUE(text(w->bef) == want_bef);
    EXPECT_TRUE(text(w->aft) == want_aft);
    EXPECT_TRUE(in().call({w->bef.path(), "tag", "ranges", "del"}).strings() == del);
    EXPECT_TRUE(in().call({w->aft.path(), "tag", "ranges", "add"}).strings() == add_);
    EXPECT_TRUE(in().call({w->bef.path(), "tag", "ranges", "refused"}).strings() == refused_bef);
    EXPECT_TRUE(in().call({w->aft.path(), "tag", "ranges", "refused"}).strings() == refused_aft);
    EXPECT_TRUE(in().call({w->aft.path(), "tag", "ranges", "del"}).strings().empty());
    EXPECT_TRUE(in().call({w->bef.path(), "tag", "ranges", "add"}).strings().empty());
    EXPECT_EQ(stats(*w), (std::vector<std::string>{"Will rename: " + std::to_string(2 * kEach),
                                                   "No change: " + std::to_string(kEach),
                                                   "Refused names: " + std::to_string(kEach)}));
    // Selected whole and copied, as the user would.
    call({w->aft.path(), "tag", "add", "sel", "1.0", "end-1c"});
    call({"tk_textCopy", w->aft.path()});
    EXPECT_TRUE(call({"clipboard", "get"}) == want_aft);
    call({w->aft.path(), "tag", "remove", "sel", "1.0", "end"});
  };
  check("lines worked out ahead");
  ASSERT_GT(del.size(), 2u * kEach);
  ASSERT_GT(add_.size(), 2u * kEach);
  w->refresh(w->data);
  EXPECT_TRUE(w->filling());
  check("lines worked out on the GUI thread");
}

// The rows follow the moves of a run (Apply All, or the preview window's
// Apply): the rows of the moved entries show their new names in place (the
// same rows), the rows below a renamed folder its new path, and a refused
// rename keeps its row and name, also where the rows still follow once the
// run's result is recorded. The tree is then the one a fresh listing gives,
// and the history holds exactly the moves made.
TEST_F(Pipeline, TheRowsFollowTheMovesOfARunAndEndAsAFreshListing) {
  for (const bool from_preview : {false, true}) {
    SCOPED_TRACE(from_preview ? "the preview's Apply" : "Apply All");
    TempDir cwd;
    ScopedCwd here(cwd.path());
    const std::string top = from_preview ? "pv" : "all";
    std::vector<std::pair<std::string, std::string>> moved = {
        {"a_old.txt", "a_new.txt"},
        {"sub_old", "sub_new"},
        {"sub_old/b_old.txt", "sub_new/b_new.txt"},
        {"sub_old/deeper_old", "sub_new/deeper_new"},
        {"sub_old/deeper_old/c_old.txt", "sub_new/deeper_new/c_new.txt"},
        {"keep.txt", "keep.txt"},
        {"z_old.txt", "z_old.txt"}};
    // Enough moves in several folders for a level to be shared out between
    // threads (the folders still move after everything in them), and for the
    // history's operations to be made beside the moves.
    for (int d = 0; d < 4; ++d) {
      const std::string folder = "m" + std::to_string(d);
      moved.emplace_back(folder + "_old", folder + "_new");
      for (int i = 0; i < 1100; ++i) {
        const std::string name = "/f" + std::to_string(i);
        moved.emplace_back(folder + "_old" + name + "_old.txt", folder + "_new" + name + "_new.txt");
      }
    }
    for (const auto& [before, after] : moved)
      if (before.ends_with(".txt")) file(top + "/" + before);
    app->item_panel().replace_items({});
    add(top, true, "contents_deep");
    app->filter_state().set_scope(std::string(filters::kScopeBoth));
    // z's new name has a "/": refused, nothing moves.
    rules({replace_text("_old", "_new"), replace_text("z_new", "z/bad")});
    sync_now();
    const auto row = [&](const std::string& rel) { return app->item_panel().tree_rows().id_of(p(top + "/" + rel)); };
    std::vector<std::string> rows;
    for (const auto& [before, after] : moved) {
      rows.push_back(row(before));
      ASSERT_FALSE(rows.back().empty()) << before;
    }

    call({apply_button(from_preview).path(), "invoke"});
    apply_done();
    run_until([&] { return !app->item_panel().showing_moves(); });
    ASSERT_TRUE(has(top + "/sub_new/deeper_new/c_new.txt"));
    ASSERT_TRUE(has(top + "/z_old.txt"));
    EXPECT_EQ(boxes.messages.back().message,
              from_preview ? "OK: 4409  Errors: 1" : "Total: 4410\nRenamed: 4409\nErrors: 1");
    // Each move as it was made: the entries in a folder took their new
    // names before the folder did.
    std::set<std::pair<std::string, std::string>> made, want;
    for (const auto& [before, after] : moved)
      if (before != after && before != "z_old.txt")
        want.emplace(p(top + "/" + before),
                     p(top + "/" + before.substr(0, before.rfind('/') + 1) + after.substr(after.rfind('/') + 1)));
    const auto* batch = std::get_if<history::RenameBatchOperation>(&app->um().undo_stack().back());
    ASSERT_TRUE(batch);
    for (const auto& op : batch->ops) made.emplace(op.old_path, op.new_path);
    EXPECT_EQ(batch->ops.size(), want.size());
    EXPECT_EQ(made, want);
    const std::string tree = app->item_panel().tree.path();
    for (size_t i = 0; i < moved.size(); ++i) {
      const std::string& after = moved[i].second;
      EXPECT_EQ(row(after), rows[i]) << after;
      EXPECT_EQ(call({tree, "item", rows[i], "-text"}), after.substr(after.rfind('/') + 1));
      EXPECT_EQ(call({tree, "set", rows[i], "Path"}), p(top + "/" + after));
    }
    sync_now();
    for (size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(row(moved[i].second), rows[i]) << moved[i].second;
    expect_tree_of_fresh_listing({p(top), true, "contents_deep"});
  }
}

// A run works from what the items, filters and rules were at the press: a
// press of Apply All or of the preview's Apply while it goes does nothing,
// and an edit meanwhile does not reach it.
TEST_F(Pipeline, APressWhileARunGoesDoesNothingAndEditsDoNotReachTheRun) {
  for (const bool from_preview : {false, true}) {
    SCOPED_TRACE(from_preview ? "the preview's Apply" : "Apply All");
    TempDir cwd;
    ScopedCwd here(cwd.path());
    const std::string dir = from_preview ? "pv" : "all";
    for (int i = 0; i < 300; ++i) file(dir + "/f" + std::to_string(i) + "_x.txt");
    app->item_panel().replace_items({});
    add(dir, true, "contents_shallow");
    // Run twice, each name would grow twice.
    rules({replace_text("_x", "_xx")});
    const size_t entries = app->um().undo_stack().size();
    const tk::Widget first = apply_button(from_preview);
    boxes.messages.clear();
    call({first.path(), "invoke"});
    EXPECT_TRUE(app->renamer().apply_running());
    EXPECT_EQ(call({".", "cget", "-cursor"}), "watch");
    // The main window takes no clicks, and what would change the history or
    // the items waits for the run: an undo now would race its moves.
    EXPECT_EQ(call({"tk", "busy", "status", "."}), "1");
    app->undo();
    app->history_tab()._restore_undo();
    app->_ws_open_file(p("missing.brisquel"));
    EXPECT_EQ(app->um().undo_stack().size(), entries);
    EXPECT_EQ(call({app->shell().status.path(), "cget", "-text"}), "Renaming in progress: try again when it has finished.");
    EXPECT_TRUE(boxes.messages.empty());
    call({app->shell().apply_btn.path(), "invoke"});
    if (in().exists(first.path())) call({first.path(), "invoke"});
    rules({replace_text("_x", "_edited")});
    // The disk sync waits while the run goes: the rows show its moves.
    app->item_panel()._sync_tree_with_fs();
    EXPECT_FALSE(app->item_panel().sync_ticking());
    apply_done();
    sync_now();

    for (int i = 0; i < 300; ++i) {
      const std::string stem = dir + "/f" + std::to_string(i);
      EXPECT_TRUE(has(stem + "_xx.txt")) << stem;
      EXPECT_TRUE(app->item_tree().has_row(p(stem + "_xx.txt"))) << stem;
      EXPECT_FALSE(has(stem + "_x.txt") || has(stem + "_xxxx.txt") || has(stem + "_edited.txt")) << stem;
    }
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].message, from_preview ? "OK: 300" : "Total: 300\nRenamed: 300\nErrors: 0");
    EXPECT_EQ(app->um().undo_stack().size(), entries + 1);
    EXPECT_EQ(call({".", "cget", "-cursor"}), "");
    EXPECT_EQ(call({"tk", "busy", "status", "."}), "0");
  }
}

// Closing the window while the moves run waits for them: every rename is in
// the history the session file keeps, and no report is shown.
TEST_F(Pipeline, ClosingWhileTheMovesRunKeepsEveryRenameInTheSavedHistory) {
  for (const bool from_preview : {false, true}) {
    SCOPED_TRACE(from_preview ? "the preview's Apply" : "Apply All");
    TempDir cwd;
    ScopedCwd here(cwd.path());
    constexpr int kFolders = 8, kFiles = 250;
    for (int d = 0; d < kFolders; ++d)
      for (int i = 0; i < kFiles; ++i) file("top/d" + std::to_string(d) + "/f" + std::to_string(i) + "_old.txt");
    add("top", true, "contents_deep");
    rules({replace_text("_old", "_new")});
    const tk::Widget button = apply_button(from_preview);
    boxes.messages.clear();
    call({button.path(), "invoke"});
    // Without the event loop: wait until the first entry has moved.
    const auto moved_any = [&] {
      for (int d = 0; d < kFolders; ++d)
        for (const std::string& name : list_dir(p("top/d" + std::to_string(d))))
          if (name.find("_new") != std::string::npos) return true;
      return false;
    };
    while (!moved_any()) ::usleep(100);
    in().call({"uplevel", "#0", call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});

    EXPECT_FALSE(in().exists("."));
    EXPECT_TRUE(boxes.messages.empty());
    ASSERT_EQ(app->um().undo_stack().size(), 1u);
    const auto* batch = std::get_if<history::RenameBatchOperation>(&app->um().undo_stack()[0]);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->ops.size(), size_t{kFolders * kFiles});
    const std::string saved = read_all(app->session_file().path());
    for (int d = 0; d < kFolders; ++d)
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = "top/d" + std::to_string(d) + "/f" + std::to_string(i) + "_new.txt";
        ASSERT_TRUE(has(name)) << name;
        ASSERT_NE(saved.find(p(name)), std::string::npos) << name;
      }
    if (from_preview) {
      EXPECT_EQ(logs(cwd.path()).size(), 1u);
    }

    // A fresh window, with no session history, for the next case.
    std::filesystem::remove(app->session_file().path());
    app.reset();
    root.interp.reset();
    std::filesystem::remove_all(files.path());
    std::filesystem::create_directories(files.path());
    start();
  }
}

TEST_F(Pipeline, ClickHighlightsOneLineInBothPanes) {
  for (const char* n : {"a_x_y.txt", "b.txt", "c_x.txt"}) {
    file(n);
    add(n);
  }
  rules({replace_text("_x", "_X")});
  press(app->shell().preview_btn);
  auto w = window();
  ASSERT_TRUE(w);
  in().update();
  const auto click_line = [&](const tk::Widget& pane, int line) {
    const auto box = in().call({pane.path(), "bbox", std::to_string(line) + ".0"}).strings();
    ASSERT_EQ(box.size(), 4u);
    call({"event", "generate", pane.path(), "<ButtonRelease-1>", "-x", std::stoi(box[0]) + 1, "-y",
          std::stoi(box[1]) + 1});
    in().update();
  };
  click_line(w->bef, 3);
  EXPECT_EQ(in().call({w->bef.path(), "tag", "ranges", "highlight"}).strings(),
            (std::vector<std::string>{"3.0", "3.7"}));
  EXPECT_EQ(in().call({w->aft.path(), "tag", "ranges", "highlight"}).strings(),
            (std::vector<std::string>{"3.0", "3.7"}));
  EXPECT_EQ(tagged(w->bef, "del_high"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(tagged(w->aft, "add_high"), (std::vector<std::string>{"X"}));

  // Another line, from the other pane: the old marks go, all runs of the new line get them.
  click_line(w->aft, 1);
  EXPECT_EQ(in().call({w->bef.path(), "tag", "ranges", "highlight"}).strings(),
            (std::vector<std::string>{"1.0", "1.9"}));
  EXPECT_EQ(tagged(w->bef, "del_high"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(tagged(w->aft, "add_high"), (std::vector<std::string>{"X"}));

  // A refresh starts over without a highlight; so does a theme switch, which
  // gives the highlight the new selection colour and keeps the marks.
  w->refresh(w->data);
  EXPECT_TRUE(tagged(w->bef, "highlight").empty());
  EXPECT_TRUE(tagged(w->bef, "del_high").empty());
  click_line(w->bef, 1);
  app->change_theme("Light");
  EXPECT_TRUE(tagged(w->aft, "highlight").empty());
  EXPECT_EQ(call({w->aft.path(), "tag", "cget", "highlight", "-background"}), std::string(ui::C().select_bg));
  EXPECT_EQ(call({w->win.path(), "cget", "-bg"}), std::string(ui::C().bg));
  EXPECT_EQ(call({w->bef.path(), "cget", "-bg"}), std::string(ui::C().tree_bg));
  EXPECT_EQ(call({w->aft.path(), "cget", "-fg"}), std::string(ui::C().fg));
  EXPECT_EQ(tagged(w->bef, "del"), (std::vector<std::string>{"x", "x"}));
}

TEST_F(Pipeline, BothPanesScrollTogether) {
  for (int i = 0; i < 80; ++i) {
    const std::string n = "f" + std::to_string(100 + i) + ".txt";
    file(n);
    add(n);
  }
  press(app->shell().preview_btn);
  auto w = window();
  ASSERT_TRUE(w);
  in().update();
  const auto top = [&](const tk::Widget& pane) { return call({pane.path(), "index", "@0,0"}); };
  const struct {
    int delta;
    const char* bef_top;
  } wheel[] = {{-120, "2.0"}, {-240, "4.0"}, {120, "3.0"}, {60, "3.0"}, {-60, "4.0"}};
  for (const auto& c : wheel) {
    SCOPED_TRACE(c.delta);
    call({"event", "generate", w->bef.path(), "<MouseWheel>", "-delta", c.delta});
    in().update();
    EXPECT_EQ(top(w->bef), c.bef_top);
    EXPECT_EQ(top(w->aft), c.bef_top);
  }
  // The shared scrollbar moves both; a pane's own view change moves the other.
  call({w->sv.path(), "set", "0", "0.2"});
  in().call({"eval", in().call({w->sv.path(), "cget", "-command"}).str() + " moveto 0.5"});
  in().update();
  EXPECT_EQ(top(w->bef), top(w->aft));
  call({w->aft.path(), "yview", "moveto", "0"});
  in().update();
  EXPECT_EQ(top(w->bef), "1.0");
}

TEST_F(Pipeline, ApplyFromThePreviewRenamesLogsAndCloses) {
  TempDir cwd;
  ScopedCwd here(cwd.path());
  file("one_old.txt", "1");
  file("two_old.txt", "2");
  file("three_old.txt", "3");
  file("keep.txt");
  for (const char* n : {"one_old.txt", "two_old.txt", "three_old.txt", "keep.txt"}) add(n);
  rules({replace_text("_old", "_new")});
  press(app->shell().preview_btn);
  auto w = window();
  ASSERT_TRUE(w);
  file("two_new.txt", "someone else's");  // appears after the preview was made

  press(w->apply_btn);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Done");
  EXPECT_EQ(boxes.messages[0].message, "OK: 2  Errors: 1");
  // The box says why, and warns: the pair whose target was taken is listed.
  EXPECT_EQ(boxes.messages[0].icon, ui::Icon::warning);
  EXPECT_EQ(boxes.messages[0].detail, "Error: cannot move \"" + p("two_old.txt") + "\" to \"" + p("two_new.txt") +
                                          "\": the target already exists");
  EXPECT_EQ(read_all(p("one_new.txt")), "1");
  EXPECT_EQ(read_all(p("three_new.txt")), "3");
  EXPECT_EQ(read_all(p("two_old.txt")), "2");
  EXPECT_EQ(read_all(p("two_new.txt")), "someone else's");
  EXPECT_FALSE(w->is_open());
  EXPECT_EQ(PreviewWindow::_instance(), w);  // closed directly, still the last one

  ASSERT_EQ(app->um().undo_stack().size(), 1u);
  const auto* batch = std::get_if<history::RenameBatchOperation>(&app->um().undo_stack()[0]);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->ops.size(), 2u);
  EXPECT_EQ(batch->ops[0].old_path, p("one_old.txt"));
  EXPECT_EQ(batch->ops[1].new_path, p("three_new.txt"));

  const auto names = logs(cwd.path());
  ASSERT_EQ(names.size(), 1u);
  const auto log = nlohmann::json::parse(read_all(cwd.path() + "/" + names[0]));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["before"], p("one_old.txt"));
  EXPECT_EQ(log[1]["after"], p("three_new.txt"));

  // After Apply a live refresh and a theme switch find the window gone.
  app->_trigger_realtime_preview();
  app->change_theme("Light");
  EXPECT_FALSE(w->is_open());
  EXPECT_EQ(toplevel_previews(), 0);
}

TEST_F(Pipeline, ApplyWithNothingToDoOrOneRename) {
  TempDir cwd;
  ScopedCwd here(cwd.path());
  file("same.txt");
  add("same.txt");
  press(app->shell().preview_btn);
  press(window()->apply_btn);
  EXPECT_EQ(boxes.messages.back().message, "OK: 0");
  EXPECT_TRUE(app->um().undo_stack().empty());
  EXPECT_TRUE(logs(cwd.path()).empty());
  EXPECT_EQ(window(), nullptr);

  rules({replace_text("same", "other")});
  press(app->shell().preview_btn);
  press(window()->apply_btn);
  EXPECT_EQ(boxes.messages.back().message, "OK: 1");
  EXPECT_EQ(boxes.messages.back().icon, ui::Icon::info);
  EXPECT_EQ(boxes.messages.back().detail, "");
  ASSERT_EQ(app->um().undo_stack().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<history::RenameOperation>(app->um().undo_stack()[0]));
  EXPECT_TRUE(has("other.txt"));
  EXPECT_EQ(logs(cwd.path()).size(), 1u);
}

// The "Done" box lets the event loop run: the user may close the window (or a
// new preview may replace it) before the box is dismissed.
TEST_F(Pipeline, TheWindowClosedWhileTheDoneBoxIsUpLetsApplyFinish) {
  TempDir cwd;
  ScopedCwd here(cwd.path());
  struct ClosingDialogs : ui::ScriptedDialogs {
    tk::Interp* in = nullptr;
    std::string message(const ui::MessageRequest& r) override {
      if (r.title == "Done") {
        const std::string close = in->call({"wm", "protocol", r.parent, "WM_DELETE_WINDOW"}).str();
        in->call({"uplevel", "#0", close});
      }
      return ScriptedDialogs::message(r);
    }
  } closing;
  closing.in = &in();
  ui::set_dialogs(&closing);
  file("a_old.txt");
  file("b_old.txt");
  add("a_old.txt");
  add("b_old.txt");
  rules({replace_text("_old", "_new")});
  press(app->shell().preview_btn);
  auto w = window();
  ASSERT_TRUE(w);
  const std::weak_ptr<PreviewWindow> weak = w;
  const tk::Widget apply = w->apply_btn;
  w.reset();  // the test holds no window object while Apply runs
  press(apply);
  ui::set_dialogs(&boxes);
  ASSERT_EQ(closing.messages.size(), 1u);
  EXPECT_EQ(closing.messages[0].message, "OK: 2");
  EXPECT_TRUE(weak.expired());  // closed by the user, then let go once Apply was done
  EXPECT_EQ(PreviewWindow::_instance(), nullptr);
  EXPECT_TRUE(has("a_new.txt") && has("b_new.txt"));
  EXPECT_EQ(app->um().undo_stack().size(), 1u);
  EXPECT_EQ(logs(cwd.path()).size(), 1u);
  EXPECT_EQ(toplevel_previews(), 0);
}

TEST_F(Pipeline, ALogThatCannotBeWrittenIsReportedAndTheRenamesStay) {
  TempDir gone;
  const std::string dir = gone.path() + "/cwd";
  std::filesystem::create_directories(dir);
  ScopedCwd here(dir);
  std::filesystem::remove(dir);  // the working folder no longer exists
  file("a_old.txt");
  add("a_old.txt");
  rules({replace_text("_old", "_new")});
  press(app->shell().preview_btn);
  auto w = window();
  ASSERT_TRUE(w);
  press(w->apply_btn);
  ASSERT_EQ(boxes.messages.size(), 2u);
  EXPECT_EQ(boxes.messages[0].message, "OK: 1");
  EXPECT_EQ(boxes.messages[1].title, "Rename Log");
  EXPECT_EQ(boxes.messages[1].icon, ui::Icon::error);
  EXPECT_TRUE(has("a_new.txt"));
  EXPECT_EQ(app->um().undo_stack().size(), 1u);
  EXPECT_FALSE(w->is_open());
}

TEST_F(Pipeline, ApplyAllAsksBeforeNumberingAndNoChangesNothing) {
  file("a.txt", "a");
  file("b.txt", "b");
  file("c.txt", "taken");
  add("a.txt");
  add("b.txt");
  rules({replace_text("a", "c"), replace_text("b", "c")});

  boxes.message_answers = {"no"};
  press(app->shell().apply_btn);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Name Conflicts Detected");
  EXPECT_EQ(boxes.messages[0].buttons, ui::Buttons::yesno);
  EXPECT_EQ(boxes.messages[0].message,
            "2 name conflict(s) found. They will be auto-numbered:\n\n"
            "  a.txt \u2192 c(1).txt (was c.txt)\n"
            "  b.txt \u2192 c(2).txt (was c.txt)\n\n"
            "Continue with renaming?");
  EXPECT_TRUE(has("a.txt") && has("b.txt"));
  EXPECT_TRUE(app->um().undo_stack().empty());
  EXPECT_EQ(call({app->shell().status.path(), "cget", "-text"}), "Ready");

  boxes.message_answers = {"yes"};
  press(app->shell().apply_btn);
  ASSERT_EQ(boxes.messages.size(), 3u);
  EXPECT_EQ(boxes.messages[2].title, "Done");
  EXPECT_EQ(boxes.messages[2].message, "Total: 2\nRenamed: 2\nErrors: 0");
  EXPECT_EQ(read_all(p("c(1).txt")), "a");
  EXPECT_EQ(read_all(p("c(2).txt")), "b");
  EXPECT_EQ(read_all(p("c.txt")), "taken");
  EXPECT_EQ(call({app->shell().status.path(), "cget", "-text"}), "Done: 2 renamed, 0 errors");
  ASSERT_EQ(app->um().undo_stack().size(), 1u);

  // Undo puts both back.
  EXPECT_EQ(app->um().undo().done, 2);
  EXPECT_EQ(read_all(p("a.txt")), "a");
  EXPECT_EQ(read_all(p("b.txt")), "b");
}

TEST_F(Pipeline, ApplyAllWithoutConflictsAsksNothingAndReportsErrors) {
  press(app->shell().apply_btn);
  EXPECT_EQ(boxes.messages.back().message, "No items selected!");

  file("dir/x_old.txt");
  file("dir/y_old.txt");
  add("dir", true, "contents_shallow");
  rules({replace_text("_old", "/bad")});  // a name with "/" is refused, nothing moves
  press(app->shell().apply_btn);
  EXPECT_EQ(boxes.messages.back().message, "Total: 2\nRenamed: 0\nErrors: 2");
  EXPECT_EQ(boxes.messages.back().icon, ui::Icon::warning);
  EXPECT_EQ(boxes.messages.back().detail,
            "Error: cannot rename \"" + p("dir/x_old.txt") +
                "\": refused new name \"x/bad.txt\": the new name contains \"/\"\n"
                "Error: cannot rename \"" + p("dir/y_old.txt") +
                "\": refused new name \"y/bad.txt\": the new name contains \"/\"");
  EXPECT_EQ(call({app->shell().status.path(), "cget", "-text"}), "Done: 0 renamed, 2 errors");
  EXPECT_TRUE(has("dir/x_old.txt") && has("dir/y_old.txt"));
  EXPECT_TRUE(app->um().undo_stack().empty());

  // Scope "files and folders" renames the listed folder's entries only.
  rules({replace_text("_old", "_new")});
  app->filters_panel().scope.set("files and folders");
  press(app->shell().apply_btn);
  EXPECT_EQ(boxes.messages.back().message, "Total: 2\nRenamed: 2\nErrors: 0");
  EXPECT_EQ(boxes.messages.back().icon, ui::Icon::info);
  EXPECT_TRUE(has("dir/x_new.txt") && has("dir/y_new.txt") && has("dir"));
}

TEST_F(Pipeline, ManyErrorsListTheFirstTenAndHowManyMore) {
  for (int i = 0; i < 13; ++i) {
    file("many/f" + std::to_string(10 + i) + ".txt");
    file("many/g" + std::to_string(10 + i) + ".txt", "taken");
  }
  add("many", true, "contents_shallow");
  rules({replace_text("f", "g")});
  app->filters_panel().scope.set("only files");
  // Every new name is taken: Apply All would number them, the preview's apply
  // refuses them.
  press(app->shell().preview_btn);
  press(window()->apply_btn);
  const ui::MessageRequest& box = boxes.messages.back();
  EXPECT_EQ(box.message, "OK: 0  Errors: 13");
  EXPECT_EQ(box.icon, ui::Icon::warning);
  const std::string detail = box.detail;
  size_t lines = 0;
  for (size_t at = 0; (at = detail.find("Error: cannot move", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 10u);
  EXPECT_TRUE(detail.ends_with("\n\u2026 and 3 more")) << detail;
  EXPECT_NE(detail.find(p("many/f10.txt")), std::string::npos) << detail;
}

// A new name the run will refuse shows as the rules made it, in the error
// colour, and is not counted as a rename.
TEST_F(Pipeline, RefusedNamesShowAsComputedInTheErrorColour) {
  file("2024-no_extension");
  file("b.txt");
  add("2024-no_extension");
  add("b.txt");
  changes::ChangeRule whole_stem;  // Remove over the whole stem
  whole_stem.type = "Remove";
  whole_stem.mode = "slice";
  whole_stem.start = 0;
  whole_stem.end = 99999;
  rules({whole_stem});
  press(app->shell().preview_btn);
  auto w = window();
  ASSERT_TRUE(w);
  // An empty name is shown empty, not as the name of the folder.
  EXPECT_EQ(text(w->bef), "2024-no_extension\nb.txt\n");
  EXPECT_EQ(text(w->aft), "\n.txt\n");
  EXPECT_EQ(stats(*w), (std::vector<std::string>{"Will rename: 1", "No change: 0", "Refused names: 1"}));
  EXPECT_EQ(tagged(w->bef, "refused"), (std::vector<std::string>{"2024-no_extension"}));
  EXPECT_EQ(tagged(w->bef, "del"), (std::vector<std::string>{"b"}));
  const std::string error(ui::C().error);
  EXPECT_EQ(call({w->aft.path(), "tag", "cget", "refused", "-foreground"}), error);

  // A rule that puts "a/b" into a name: the name is shown whole, never as "b.txt".
  rules({replace_text("b", "a/b")});
  run_until([&] { return !app->renamer().live_refresh_pending(); });
  EXPECT_EQ(text(w->aft), "2024-no_extension\na/b.txt\n");
  EXPECT_EQ(tagged(w->aft, "refused"), (std::vector<std::string>{"a/b.txt"}));
  EXPECT_TRUE(tagged(w->aft, "add").empty());
  EXPECT_EQ(stats(*w), (std::vector<std::string>{"Will rename: 0", "No change: 1", "Refused names: 1"}));
  // The colour follows the theme.
  app->change_theme("Light");
  EXPECT_EQ(call({w->aft.path(), "tag", "cget", "refused", "-foreground"}), std::string(ui::C().error));
  EXPECT_EQ(tagged(w->aft, "refused"), (std::vector<std::string>{"a/b.txt"}));
}

// A folder that the targets could not list is not passed over in silence: a
// folder item that vanished after it was added (a locked one is the same to
// the walk; the core tests lock one).
TEST_F(Pipeline, FoldersThatCannotBeReadAreCountedAndReported) {
  file("ok/a_old.txt");
  file("gone/b_old.txt");
  add("ok", true, "contents_shallow");
  add("gone", true, "contents_deep");
  std::filesystem::remove_all(p("gone"));
  rules({replace_text("_old", "_new")});

  press(app->shell().preview_btn);
  auto w = window();
  ASSERT_TRUE(w);
  EXPECT_EQ(stats(*w), (std::vector<std::string>{"Will rename: 1", "No change: 0", "Unreadable folders: 1"}));
  const std::string line = "Error: cannot read the folder \"" + p("gone") + "\": No such file or directory";
  {
    TempDir cwd;
    ScopedCwd here(cwd.path());
    press(w->apply_btn);
  }
  EXPECT_EQ(boxes.messages.back().message, "OK: 1  Errors: 1");
  EXPECT_EQ(boxes.messages.back().icon, ui::Icon::warning);
  EXPECT_EQ(boxes.messages.back().detail, line);

  file("ok/c_old.txt");
  press(app->shell().apply_btn);
  EXPECT_EQ(boxes.messages.back().message, "Total: 2\nRenamed: 1\nErrors: 1");
  EXPECT_EQ(boxes.messages.back().icon, ui::Icon::warning);
  EXPECT_EQ(boxes.messages.back().detail, line);
  EXPECT_EQ(call({app->shell().status.path(), "cget", "-text"}), "Done: 1 renamed, 1 errors");
  EXPECT_TRUE(has("ok/a_new.txt") && has("ok/c_new.txt"));
}

// On a folder that ignores case, a case-only rename made by the preview's
// Apply and one made by Apply All are both undone and redone: every one of
// these moves goes through the program's one rename, which takes the entry
// through a temporary name.
TEST_F(Pipeline, CaseOnlyRenamesAreAppliedUndoneAndRedone) {
  TempDir cwd;
  ScopedCwd here(cwd.path());
  testing_support::CaseFoldingFolder folder(files.path());
  folder.create("photo.jpg", "p");
  add("photo.jpg");

  rules({replace_text("photo", "Photo")});
  press(app->shell().preview_btn);
  ASSERT_TRUE(window());
  press(window()->apply_btn);
  EXPECT_EQ(boxes.messages.back().message, "OK: 1");
  EXPECT_EQ(folder.spelling("photo.jpg"), "Photo.jpg");
  EXPECT_EQ(folder.moves.size(), 3u);

  // The item keeps its path: on such a folder it names the entry still.
  rules({replace_text("photo", "PHOTO")});
  press(app->shell().apply_btn);
  EXPECT_EQ(boxes.messages.back().message, "Total: 1\nRenamed: 1\nErrors: 0");
  EXPECT_EQ(folder.spelling("photo.jpg"), "PHOTO.jpg");
  ASSERT_EQ(app->um().undo_stack().size(), 2u);

  folder.moves.clear();
  EXPECT_EQ(app->um().undo().done, 1);
  EXPECT_EQ(folder.spelling("photo.jpg"), "photo.jpg");
  EXPECT_EQ(app->um().undo().done, 1);
  EXPECT_EQ(folder.spelling("photo.jpg"), "photo.jpg") << "back to the spelling before the first rename";
  EXPECT_EQ(app->um().redo().done, 1);
  EXPECT_EQ(folder.spelling("photo.jpg"), "Photo.jpg");
  EXPECT_EQ(app->um().redo().done, 1);
  EXPECT_EQ(folder.spelling("photo.jpg"), "PHOTO.jpg");
  EXPECT_EQ(folder.moves.size(), 12u) << "four steps of three moves each";
  EXPECT_EQ(read_all(p("photo.jpg")), "p");
}

// Apply All after the window was idle uses the plan made ahead, unless the
// items, the filters, the rules or a listed folder changed since; either way
// the run does what a plan made at the press gives (its question, its moves
// and its report).
TEST_F(Pipeline, ApplyAllUsesThePlanMadeAheadOnlyWhileNothingChanged) {
  struct Case {
    const char* what;
    std::function<void()> change;  // right before the press; nothing: none
    bool reused;
    bool remade = false;  // remade for the rules now from the plan made ahead
    std::function<void()> before = nullptr;  // before the plan is made ahead
  };
  const std::vector<Case> cases = {
      {"nothing changed", nullptr, true},
      // Remade at once: the press waits for it.
      {"a rule edited", [&] { rules({replace_text("_x", "_y")}); }, true, true},
      // The new names meet names on disk: numbered as a plan made now numbers them.
      {"a rule edited to names taken", [&] { rules({replace_text("_x", "_z")}); }, true, true,
       [&] { file("d/f1_z.txt", "there"); }},
      // Other pairs change: the moves are ordered again.
      {"a rule edited to change fewer names", [&] { rules({replace_text("1_x", "1_y")}); }, true, true},
      {"a rule edited to change more names", [&] { rules({replace_text("_x", "_y")}); }, true, true,
       [&] { rules({replace_text("1_x", "1_xx")}); }},
      {"a rule edited, and the plan remade ahead",
       [&] {
         rules({replace_text("_x", "_y")});
         run_until([&] { return app->renamer().plan_ahead_ready(); });
       },
       true, true},
      {"a file created, then a rule edited",
       [&] {
         file("d/f2_y.txt", "new");
         rules({replace_text("_x", "_y")});
       },
       false},
      {"a rule that reads the entries' data",
       [&] {
         changes::ChangeRule meta;
         meta.type = "Add Metadata";
         rules({replace_text("_x", "_y"), meta});
       },
       false},
      {"a filter set",
       [&] {
         app->filter_state().set_editor_filter(
             [](const std::string& path) { return path.find("f1_") == std::string::npos; }, "not f1", nlohmann::json());
       },
       false},
      {"the scope changed", [&] { app->filter_state().set_scope(std::string(filters::kScopeBoth)); }, false},
      {"an item added", [&] { add("extra_x.txt"); }, false},
      // A new name taken meanwhile: a plan made now numbers it.
      {"a file created", [&] { file("d/f2_xx.txt", "new"); }, false},
      {"a file renamed", [&] { std::filesystem::rename(p("d/f3_x.txt"), p("d/g3_x.txt")); }, false},
      {"a file deleted", [&] { std::filesystem::remove(p("d/f4_x.txt")); }, false},
      {"a file written", [&] { write_all(p("d/f5_x.txt"), "more"); }, false},
      {"a file's mode changed", [&] { ::chmod(p("d/f6_x.txt").c_str(), 0600); }, false},
      {"a subfolder renamed", [&] { std::filesystem::rename(p("d/sub"), p("d/sub2")); }, false},
      {"the item's folder moved", [&] { std::filesystem::rename(p("d"), p("d_moved")); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(p("d"));
    std::filesystem::remove_all(p("d_moved"));
    for (int i = 0; i < 8; ++i) file("d/f" + std::to_string(i) + "_x.txt");
    file("d/sub/s_x.txt");
    file("extra_x.txt");
    app->item_panel().replace_items({});
    app->filter_state().clear_editor_filter();
    app->filter_state().set_scope(std::string(filters::kScopeFiles));
    add("d", true, "contents_deep");
    rules({replace_text("_x", "_xx")});
    if (c.before) c.before();
    sync_now();
    run_until([&] { return app->renamer().plan_ahead_ready(); });
    const uint64_t made = app->renamer().plans_made(), reused = app->renamer().plans_reused(),
                   remade = app->renamer().plans_remade();

    if (c.change) c.change();
    // What a plan made at the press gives.
    std::vector<items::UnreadFolder> unread;
    const items::RenamePlan fresh =
        items::plan_items(app->item_tree().list(), app->filter_state().target_scope(),
                          app->filter_state().get_filter_func(), app->renamer().rename_function(), {}, &unread);
    ASSERT_TRUE(fresh.ok());
    int changed = 0;
    for (const auto& pair : fresh.pairs) changed += pair.changed();
    const int total = changed + static_cast<int>(unread.size());
    boxes.messages.clear();
    boxes.message_answers = {"yes"};
    app->apply_changes();
    apply_done();

    EXPECT_EQ(app->renamer().plans_reused() - reused, c.reused ? 1u : 0u);
    EXPECT_EQ(app->renamer().plans_remade() - remade, c.remade ? 1u : 0u);
    // Reused: the press made no plan (the one remade ahead is the only one).
    if (c.reused) EXPECT_EQ(app->renamer().plans_made(), made + (c.remade ? 1 : 0));
    ASSERT_EQ(boxes.messages.size(), fresh.conflicts.empty() ? 1u : 2u);
    if (!fresh.conflicts.empty()) EXPECT_EQ(boxes.messages[0].message, items::conflict_question(fresh.conflicts));
    EXPECT_EQ(boxes.messages.back().message, "Total: " + std::to_string(total) + "\nRenamed: " +
                                                 std::to_string(changed) + "\nErrors: " + std::to_string(unread.size()));
    for (const auto& pair : fresh.pairs) {
      if (!pair.changed()) continue;
      EXPECT_TRUE(std::filesystem::exists(pair.after)) << pair.after;
      EXPECT_FALSE(std::filesystem::exists(pair.before)) << pair.before;
    }
  }
}

// Edits of the rules in a row, as typing makes them: a plan remade for one
// edit and cancelled by the next still serves to remake the plan of the last,
// which the press uses.
TEST_F(Pipeline, ApplyAllAfterRuleEditsInARowUsesAPlanRemadeAhead) {
  for (int i = 0; i < 6; ++i) file("t/f" + std::to_string(i) + "_x.txt");
  file("t/f0_xyz.txt");
  add("t", true, "contents_deep");
  rules({replace_text("_x", "_a")});
  run_until([&] { return app->renamer().plan_ahead_ready(); });
  const uint64_t reused = app->renamer().plans_reused(), remade = app->renamer().plans_remade();
  rules({replace_text("_x", "_xy")});
  rules({replace_text("_x", "_xyz")});
  run_for(5);
  rules({replace_text("_x", "_xyzw")});
  run_until([&] { return app->renamer().plan_ahead_ready(); });
  boxes.messages.clear();
  app->apply_changes();
  apply_done();
  EXPECT_EQ(app->renamer().plans_reused() - reused, 1u);
  EXPECT_GE(app->renamer().plans_remade() - remade, 1u);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].message, "Total: 7\nRenamed: 7\nErrors: 0");
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(has("t/f" + std::to_string(i) + "_xyzw.txt"));
  EXPECT_TRUE(has("t/f0_xyzwyz.txt"));
}

// No plan is made ahead when its folders cannot all be watched: the press
// plans for itself.
TEST_F(Pipeline, ApplyAllPlansAtThePressWhenTheFoldersCannotAllBeWatched) {
  for (int i = 0; i < 3; ++i) file("w/s" + std::to_string(i) + "/f_x.txt");
  app->renamer().limit_watches(2);
  add("w", true, "contents_deep");
  const uint64_t made = app->renamer().plans_made();
  rules({replace_text("_x", "_y")});
  // The plan made ahead is on its way or given up by now; the press waits for it.
  run_until([&] { return app->renamer().plans_made() > made; });
  app->apply_changes();
  apply_done();
  EXPECT_EQ(app->renamer().plans_reused(), 0u);
  EXPECT_EQ(app->renamer().plans_made(), made + 2);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].message, "Total: 3\nRenamed: 3\nErrors: 0");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(has("w/s" + std::to_string(i) + "/f_y.txt"));
  app->renamer().limit_watches(0);
}

}  // namespace
