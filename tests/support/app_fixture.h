#pragma once
// A fixture for tests of the main window: APPDATA in a temporary folder, the
// scripted dialog service, a fresh interpreter and BrisquelApp per test, and
// background errors collected (a test fails when any was reported).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "app/startup.h"
#include "items/item_panel.h"
#include "items/item_tree.h"
#include "items/rename_controller.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/settings.h"
#include "ui/theme.h"

namespace testing_support {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    appdata_env_ = std::make_unique<ScopedEnv>("APPDATA", appdata.path().c_str());
    ui::init_theme_state();
    ui::set_dialogs(&boxes);
  }
  void TearDown() override {
    app.reset();
    root.interp.reset();
    ui::set_dialogs(nullptr);
    ui::set_active_theme("Dark");
    appdata_env_.reset();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  // Builds the main window; with `dnd`, tkdnd is loaded first as start-up does.
  // `settle`: run the event loop once after the window is built (a test of
  // what the constructor itself leaves pending passes false).
  void start(bool dnd = false, bool withdrawn = false, bool settle = true) {
    root.interp = tk::Interp::create();
    root.interp->set_error_reporter([this](const std::string& m) { errors.push_back(m); });
    if (withdrawn) in().call({"wm", "withdraw", "."});
    if (dnd) {
      app::enable_dnd(root);
      ASSERT_TRUE(root.dnd_available) << "tkdnd did not load";
    }
    app = std::make_unique<app::BrisquelApp>(root);
    if (settle) in().update();
  }

  tk::Interp& in() { return *root.interp; }
  // Runs the event loop until `done()` holds (work that a background thread
  // hands back); fails the test after a minute, idle or not (a timer that
  // keeps posting itself again must not hold the test forever).
  template <class Done>
  void run_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // One event at a time, so that a test can step in between two of them.
    while (std::chrono::steady_clock::now() < end) {
      if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) ::usleep(1000);
      if (done()) return;
    }
    ADD_FAILURE() << "the event loop never got there";
  }
  // Runs the event loop for about `ms` milliseconds, whatever comes.
  void run_for(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
      if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) ::usleep(1000);
  }
  // One tick of the file-system sync, started now and waited for. A tick (or
  // an add) already under way may have read the disk before the test changed
  // it, and asking for a tick meanwhile only marks one to follow: that one
  // ends first, then the tick asked for here starts and is waited for.
  void sync_now() {
    items::ItemPanel& panel = app->item_panel();
    run_until([&] { return !panel.fs_sync_running(); });
    panel._sync_tree_with_fs();
    ASSERT_TRUE(panel.fs_sync_running()) << "the sync did not start (held?)";
    run_until([&] { return !panel.fs_sync_running(); });
  }
  // Runs the event loop until a Preview press and a live refresh on their
  // way have been shown (their data come from a background thread).
  void wait_for_preview() {
    if (app) run_until([this] { return app->renamer().idle(); });
  }
  // Waits until a run of renames (Apply All, the preview window's Apply, a
  // batch step or a restore of the history) is over: reported, or ended
  // without a move. Nothing when none goes.
  void apply_done() {
    if (app)
      run_until([this] { return !app->renamer().apply_running() && !app->history_tab().run_going(); });
  }
  std::string call(std::initializer_list<tk::Obj> words) { return in().call(words).str(); }
  // The item tree (model and widget) holds exactly the rows a fresh listing
  // of `item` gives, with their names, places and paths.
  void expect_tree_of_fresh_listing(const items::SelectedItem& item) {
    items::ItemTree fresh;
    items::TreeChange listed;
    fresh.add_item(item, listed);
    EXPECT_EQ(app->item_tree().row_count(), fresh.row_count());
    EXPECT_EQ(app->item_panel().tree_rows().size(), fresh.row_count());
    const std::string tree = app->item_panel().tree.path();
    for (const items::Row& row : listed.added) {
      const items::ItemTree::Node* node = app->item_tree().row(row.path);
      ASSERT_TRUE(node) << row.path;
      EXPECT_EQ(node->name, fresh.row(row.path)->name) << row.path;
      EXPECT_EQ(node->parent, fresh.row(row.path)->parent) << row.path;
      EXPECT_EQ(node->depth, row.depth) << row.path;
      std::vector<std::string> kids = node->children, want = fresh.row(row.path)->children;
      std::sort(kids.begin(), kids.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(kids, want) << row.path;
      const std::string id = app->item_panel().tree_rows().id_of(row.path);
      ASSERT_FALSE(id.empty()) << row.path;
      if (row.depth > 0) {
        EXPECT_EQ(call({tree, "item", id, "-text"}), row.name);
        EXPECT_EQ(in().call({tree, "item", id, "-values"}).strings().at(2), row.path);
      }
    }
  }

  TempDir appdata;
  ui::ScriptedDialogs boxes;
  app::Root root;
  std::unique_ptr<app::BrisquelApp> app;
  std::vector<std::string> errors;

 private:
  std::unique_ptr<ScopedEnv> appdata_env_;
};

// A temporary folder for a test's files, named by paths relative to it.
class TestFiles {
 protected:
  std::string p(const std::string& rel) const { return files.path() + "/" + rel; }
  // A file at `rel`, its folders made as needed.
  void file(const std::string& rel, const std::string& content = "x") {
    std::filesystem::create_directories(std::filesystem::path(p(rel)).parent_path());
    write_all(p(rel), content);
  }
  // Whether `rel` exists (a dangling link does).
  bool has(const std::string& rel) const {
    struct stat st {};
    return ::lstat(p(rel).c_str(), &st) == 0;
  }

  TempDir files;
};

}  // namespace testing_support
