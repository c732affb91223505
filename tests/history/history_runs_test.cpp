// Batch undo, redo and restore of the history in the main window: the moves
// run while the window goes on, every other way of renaming waits for them,
// and the history, the disk and the item tree agree when they are done.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/brisquel_app.h"
#include "changes/change_builder.h"
#include "history/history_tab.h"
#include "items/preview_window.h"
#include "support/app_fixture.h"
#include "support/change_rules.h"
#include "support/xvfb.h"
#include "tk/tk.h"

namespace {

using history::RenameBatchOperation;
using history::RenameOperation;
using testing_support::read_all;

constexpr const char* kWait = "Renaming in progress: try again when it has finished.";

class HistoryRuns : public testing_support::AppFixture, protected testing_support::TestFiles {
 protected:
  static constexpr int kFolders = 3, kFiles = 200;

  void SetUp() override {
    AppFixture::SetUp();
    start();
  }

  history::HistoryTab& tab() { return app->history_tab(); }
  std::string status() { return call({app->shell().status.path(), "cget", "-text"}); }
  std::string sizes() {
    return std::to_string(app->um().undo_stack().size()) + "|" + std::to_string(app->um().redo_stack().size());
  }
  std::string old_name(int d, int i) { return "top/d" + std::to_string(d) + "/f" + std::to_string(i) + "_old.txt"; }
  std::string new_name(int d, int i) { return "top/d" + std::to_string(d) + "/f" + std::to_string(i) + "_new.txt"; }

  // kFolders x kFiles files renamed from _old to _new, recorded as Apply All
  // records them, with "top" as an item. `old_of` may give a member another
  // earlier name.
  void applied_batch(const std::function<std::string(int, int)>& old_of = {}) {
    std::vector<RenameOperation> ops;
    for (int d = 0; d < kFolders; ++d)
      for (int i = 0; i < kFiles; ++i) {
        file(new_name(d, i), std::to_string(d * kFiles + i));
        const std::string was = old_of ? old_of(d, i) : std::string();
        ops.emplace_back(p(was.empty() ? old_name(d, i) : was), p(new_name(d, i)));
      }
    app->um().push(RenameBatchOperation(std::move(ops)));
    app->history_changed().emit();
    app->item_panel()._add_item(p("top"), true, "contents_deep");
    tree_settled();
  }
  void tree_settled() {
    run_until([&] { return !app->item_panel().fs_sync_running(); });
  }
  // Each file is at its old or its new name, once, with its content; how many
  // at the old one.
  int at_old() {
    int n = 0;
    for (int d = 0; d < kFolders; ++d)
      for (int i = 0; i < kFiles; ++i) {
        const bool old = has(old_name(d, i)), fresh = has(new_name(d, i));
        EXPECT_NE(old, fresh) << new_name(d, i);
        if (old == fresh) continue;
        EXPECT_EQ(read_all(p(old ? old_name(d, i) : new_name(d, i))), std::to_string(d * kFiles + i));
        n += old;
      }
    return n;
  }
  // Shows the History tab and selects the newest entry's row.
  void select_newest() {
    call({app->shell().nb.path(), "select", app->shell().history_tab.path()});
    in().update();
    run_until([&] { return !tab().filling(); });
    const std::vector<std::string> top = in().call({tab().tree.path(), "children", ""}).strings();
    ASSERT_FALSE(top.empty());
    call({tab().tree.path(), "selection", "set", top.front()});
    in().update();
  }
};

// Each run moves every file once, and while it goes every other way of
// renaming or of changing the history does nothing and says why; afterwards
// the stacks say exactly what moved and the item tree is the one a fresh
// listing gives.
TEST_F(HistoryRuns, EachBatchStepOrRestoreMovesEveryFileOnceWhileOtherRenamesWait) {
  applied_batch();
  // Apply All, or the Apply of the preview window, would rename every file
  // again, were they to run.
  app->changes_panel().set_rules({testing_support::replace_text("_", "-")});
  app->preview_changes();
  wait_for_preview();
  const auto preview = items::PreviewWindow::_instance();
  ASSERT_TRUE(preview && preview->is_open());
  struct Step {
    const char* what;
    void (history::HistoryTab::*press)();
    const char* said;
    const char* stacks;
    int at_old;
  };
  const std::string restored = "Batch restored: " + std::to_string(kFolders * kFiles) + " rename(s)";
  for (const Step& step : {Step{"undo", &history::HistoryTab::_undo_batch, "Batch undone", "0|1", kFolders * kFiles},
                           Step{"redo", &history::HistoryTab::_redo_batch, "Batch redone", "1|0", 0},
                           Step{"restore", &history::HistoryTab::_restore_undo, restored.c_str(), "2|0",
                                kFolders * kFiles}}) {
    SCOPED_TRACE(step.what);
    if (step.press == &history::HistoryTab::_restore_undo) select_newest();
    const std::string before = sizes();
    boxes.messages.clear();
    (tab().*step.press)();
    ASSERT_TRUE(tab().run_going());
    EXPECT_EQ(call({"tk", "busy", "status", "."}), "1");
    EXPECT_EQ(call({".", "cget", "-cursor"}), "watch");
    // Presses meanwhile: the same again, the other history actions, Apply
    // All, a workspace, the disk sync.
    (tab().*step.press)();
    tab()._undo_batch();
    tab()._redo_batch();
    tab()._restore_undo();
    app->undo();
    app->redo();
    app->apply_changes();
    call({preview->apply_btn.path(), "invoke"});
    app->_ws_open_file(p("missing.brisquel"));
    app->_load_history_file();
    app->item_panel()._sync_tree_with_fs();
    EXPECT_FALSE(app->item_panel().fs_sync_running());
    EXPECT_FALSE(app->renamer().apply_running());
    EXPECT_EQ(status(), kWait);
    EXPECT_EQ(sizes(), before);
    EXPECT_TRUE(boxes.messages.empty());

    apply_done();
    tree_settled();
    EXPECT_EQ(status(), step.said);
    EXPECT_EQ(sizes(), step.stacks);
    EXPECT_EQ(at_old(), step.at_old);
    EXPECT_EQ(call({"tk", "busy", "status", "."}), "0");
    EXPECT_EQ(call({".", "cget", "-cursor"}), "");
    if (step.press == &history::HistoryTab::_restore_undo) {
      ASSERT_EQ(boxes.messages.size(), 1u);
      EXPECT_EQ(boxes.messages[0].title, "Restored Batch");
    } else {
      EXPECT_TRUE(boxes.messages.empty());
    }
    expect_tree_of_fresh_listing({p("top"), true, "contents_deep"});
  }
}

// A move that fails stops the run; a taken name is passed over. Either way
// the history records exactly the moves made.
TEST_F(HistoryRuns, AFailedOrRefusedMoveLeavesRecordsOfExactlyWhatMoved) {
  // An earlier name no folder can hold: moving back to it fails.
  const std::string too_long = "top/d1/" + std::string(300, 'x');
  struct Case {
    const char* what;
    bool restore;
    bool taken;  // else the failing name
  };
  for (const Case& c : {Case{"undo, a name taken", false, true}, Case{"undo, a move fails", false, false},
                        Case{"restore, a move fails", true, false}}) {
    SCOPED_TRACE(c.what);
    app->item_panel().replace_items({});
    std::filesystem::remove_all(p("top"));
    app->um().replace({});
    app->history_changed().emit();
    applied_batch([&](int d, int i) { return !c.taken && d == 1 && i == 100 ? too_long : std::string(); });
    if (c.taken) file(old_name(2, 7), "someone else's");
    boxes.messages.clear();
    if (c.restore) {
      select_newest();
      tab()._restore_undo();
    } else {
      tab()._undo_batch();
    }
    apply_done();
    tree_settled();
    const int total = kFolders * kFiles;
    if (c.taken) {
      EXPECT_EQ(read_all(p(old_name(2, 7))), "someone else's");
      EXPECT_TRUE(has(new_name(2, 7)));
      std::filesystem::remove(p(old_name(2, 7)));
      EXPECT_EQ(at_old(), total - 1);
      EXPECT_EQ(status(), "Batch undone: " + std::to_string(total - 1) + " of " + std::to_string(total) +
                              " renames; 1 refused");
      EXPECT_EQ(sizes(), "0|1");
      continue;
    }
    const int moved = at_old();
    EXPECT_LT(moved, total);
    EXPECT_TRUE(has(new_name(1, 100)));
    if (!c.restore) {
      EXPECT_EQ(status().rfind("Batch undo stopped after " + std::to_string(moved) + " of " + std::to_string(total) +
                                   " renames: cannot undo renaming",
                               0),
                0u)
          << status();
      EXPECT_EQ(sizes(), "1|0") << "the batch stays to be tried again";
      continue;
    }
    EXPECT_EQ(status().rfind("Restore stopped after " + std::to_string(moved) + " of " + std::to_string(total) +
                                 " rename(s): ",
                             0),
              0u)
        << status();
    ASSERT_EQ(sizes(), "2|0");
    const auto& made = std::get<RenameBatchOperation>(app->um().undo_stack().back()).ops;
    ASSERT_EQ(made.size(), static_cast<size_t>(moved));
    for (const RenameOperation& op : made) {
      EXPECT_FALSE(std::filesystem::exists(op.old_path)) << op.old_path;
      EXPECT_TRUE(std::filesystem::exists(op.new_path)) << op.new_path;
    }
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].title, "Error");
  }
}

// Closing the window while the moves run waits for them and saves them in
// the session history.
TEST_F(HistoryRuns, ClosingDuringARunRecordsItsMovesInTheSavedHistory) {
  applied_batch();
  boxes.messages.clear();
  tab()._undo_batch();
  ASSERT_TRUE(tab().run_going());
  in().call({"uplevel", "#0", call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});

  EXPECT_FALSE(in().exists("."));
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_EQ(sizes(), "0|1");
  EXPECT_EQ(at_old(), kFolders * kFiles);
  const auto saved = nlohmann::json::parse(read_all(app->session_file().path()));
  EXPECT_TRUE(saved.at("undo_stack").empty());
  ASSERT_EQ(saved.at("redo_stack").size(), 1u);
  EXPECT_EQ(saved.at("redo_stack")[0].at("ops").size(), static_cast<size_t>(kFolders * kFiles));
}

}  // namespace
