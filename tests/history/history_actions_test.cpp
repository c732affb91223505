#include "history/history_actions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string_view>

#include "history_fixture.h"

namespace {

using history::ActionReport;
using history::HistoryButtons;
using history::HistoryEntry;
using history::Notice;
using history::RenameBatchOperation;
using history::RenameOperation;
using history::RowTarget;
using history::UndoManager;

Notice info(const std::string& title, const std::string& text) { return {Notice::Kind::info, title, text}; }
Notice error(const std::string& title, const std::string& text) { return {Notice::Kind::error, title, text}; }

class Actions : public history_test::TreeTest {
 protected:
  // A rename that was applied: the file with content `from` is now at `to`.
  RenameOperation applied(const std::string& from, const std::string& to) {
    file(to, from);
    return RenameOperation(p(from), p(to));
  }
  RenameBatchOperation applied_batch(std::initializer_list<std::pair<const char*, const char*>> renames) {
    std::vector<RenameOperation> ops;
    for (const auto& [from, to] : renames) ops.push_back(applied(from, to));
    return RenameBatchOperation(std::move(ops));
  }
  std::string sizes() const {
    return std::to_string(um.undo_stack().size()) + "|" + std::to_string(um.redo_stack().size());
  }

  UndoManager um;
};

TEST_F(Actions, ButtonsFollowTheStacks) {
  EXPECT_EQ(history::history_buttons(um), (HistoryButtons{}));

  um.push(applied("a", "a2"));
  um.push(applied("b", "b2"));
  EXPECT_EQ(history::history_buttons(um), (HistoryButtons{true, false, false, false, true}));

  // A batch below newer single renames still counts; so does an empty one.
  UndoManager below;
  below.push(RenameBatchOperation());
  below.push(RenameOperation("/x", "/y"));
  EXPECT_EQ(history::history_buttons(below), (HistoryButtons{true, false, true, false, true}));

  // One rename of a batch of three undone: both batch buttons are enabled.
  um.push(applied_batch({{"c", "c2"}, {"d", "d2"}, {"e", "e2"}}));
  EXPECT_EQ(history::undo_last(um).status, "Undone");
  EXPECT_EQ(history::history_buttons(um), (HistoryButtons{true, true, true, true, true}));
  EXPECT_EQ(content("e"), "e");

  um.push(applied("f", "f2"));  // a push empties the redo side
  EXPECT_EQ(history::history_buttons(um), (HistoryButtons{true, false, true, false, true}));

  um.from_dict(nlohmann::ordered_json::parse(R"({"redo_stack":[{"type":"batch"},{"old_path":"/q"}]})"));
  EXPECT_EQ(history::history_buttons(um), (HistoryButtons{false, true, false, true, false}));
}

// The batch counters agree with the stacks after any sequence of changes.
TEST_F(Actions, BatchCountersStayInStepWithTheStacks) {
  std::mt19937 rng(7);
  const auto count = [](const std::vector<HistoryEntry>& stack) {
    size_t n = 0;
    for (const auto& e : stack) n += std::holds_alternative<RenameBatchOperation>(e);
    return n;
  };
  int file_no = 0;
  for (int i = 0; i < 400; ++i) {
    switch (rng() % 6) {
      case 0: {
        std::vector<RenameOperation> ops;
        for (unsigned m = rng() % 3; m > 0; --m) {
          const std::string n = std::to_string(file_no++);
          ops.push_back(applied(n, n + ".new"));
        }
        um.push(RenameBatchOperation(std::move(ops)));
        break;
      }
      case 1: {
        const std::string n = std::to_string(file_no++);
        um.push(applied(n, n + ".new"));
        break;
      }
      case 2: um.undo(); break;
      case 3: um.redo(); break;
      case 4: um.undo_single(); break;
      case 5: um.redo_single(); break;
    }
    ASSERT_EQ(um.undo_batch_count(), count(um.undo_stack())) << i;
    ASSERT_EQ(um.redo_batch_count(), count(um.redo_stack())) << i;
  }
}

TEST_F(Actions, OneRenameBackAndForward) {
  ActionReport r = history::undo_last(um);
  EXPECT_EQ(r.notice, info("Undo", "Nothing to undo"));
  EXPECT_TRUE(r.status.empty());
  EXPECT_FALSE(r.history_changed);
  EXPECT_EQ(history::redo_last(um).notice, info("Redo", "Nothing to redo"));

  um.push(applied("a", "b"));
  r = history::undo_last(um);
  EXPECT_EQ(r.status, "Undone");
  EXPECT_TRUE(r.history_changed);
  EXPECT_FALSE(r.notice);
  EXPECT_EQ(content("a"), "a");
  r = history::redo_last(um);
  EXPECT_EQ(r.status, "Redone");
  EXPECT_EQ(content("b"), "a");
}

// Fixed: a refused or failed single step keeps its rename where it was and
// says why on the status line, instead of dropping it with "Nothing to undo".
TEST_F(Actions, ARefusedOrFailedSingleStepSaysWhyAndKeepsTheRename) {
  enum Setup { name_taken, file_gone, folder_gone };
  const struct {
    const char* name;
    Setup setup;
    const char* reason;
  } cases[] = {
      {"old name taken", name_taken, "something is already at"},
      {"file gone", file_gone, "nothing is at"},
      {"old folder gone", folder_gone, "cannot move"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* n : {"a", "b", "sub"}) remove(n);
    folder("sub");
    file("b", "mine");
    UndoManager h;
    h.push(RenameOperation(p(c.setup == folder_gone ? "sub/a" : "a"), p("b")));
    switch (c.setup) {
      case name_taken: file("a", "theirs"); break;
      case file_gone: remove("b"); break;
      case folder_gone: remove("sub"); break;
    }
    const auto revision = h.revision();
    const ActionReport r = history::undo_last(h);
    EXPECT_EQ(r.status.rfind("Cannot undo renaming \"", 0), 0u) << r.status;
    EXPECT_NE(r.status.find(c.reason), std::string::npos) << r.status;
    EXPECT_FALSE(r.notice);
    EXPECT_FALSE(r.history_changed);
    EXPECT_EQ(r.details.size(), 1u);
    EXPECT_EQ(h.undo_stack().size(), 1u);
    EXPECT_EQ(h.revision(), revision);
  }
}

TEST_F(Actions, WholeBatchesBackAndForward) {
  EXPECT_EQ(history::undo_last_batch(um).notice, info("Undo Batch", "No batch to undo"));
  EXPECT_EQ(history::redo_last_batch(um).notice, info("Redo Batch", "No batch to redo"));

  um.push(applied_batch({{"a", "a2"}, {"b", "b2"}, {"c", "c2"}}));
  ActionReport r = history::undo_last_batch(um);
  EXPECT_EQ(r.status, "Batch undone");
  EXPECT_TRUE(r.history_changed);
  EXPECT_EQ(sizes(), "0|1");
  EXPECT_EQ(content("a") + content("b") + content("c"), "abc");
  r = history::redo_last_batch(um);
  EXPECT_EQ(r.status, "Batch redone");
  EXPECT_EQ(sizes(), "1|0");
  EXPECT_EQ(content("c2"), "c");

  // A newer single rename on top: the batch is left alone.
  um.push(applied("d", "d2"));
  r = history::undo_last_batch(um);
  ASSERT_TRUE(r.notice);
  EXPECT_EQ(r.notice->title, "Undo Batch");
  EXPECT_NE(r.notice->text.find("single rename"), std::string::npos);
  EXPECT_FALSE(r.history_changed);
  EXPECT_EQ(sizes(), "2|0");
  EXPECT_EQ(content("d2"), "d");
}

// Fixed: a batch step that refuses some members says how many.
TEST_F(Actions, ABatchStepCountsItsRefusals) {
  um.push(applied_batch({{"a", "a2"}, {"b", "b2"}, {"c", "c2"}}));
  file("a", "theirs");
  remove("b2");
  ActionReport r = history::undo_last_batch(um);
  EXPECT_EQ(r.status, "Batch undone: 1 of 3 renames; 2 refused");
  EXPECT_EQ(r.details.size(), 2u);
  EXPECT_EQ(sizes(), "0|1");  // the batch went to the redo side all the same
  EXPECT_EQ(content("c"), "c");
  EXPECT_EQ(content("a"), "theirs");

  r = history::redo_last_batch(um);
  EXPECT_EQ(r.status, "Batch redone: 1 of 3 renames; 2 refused");

  // A move that fails stops the batch where it is; it stays on its side.
  um.push(RenameBatchOperation({applied("d", "d2"), applied("gone/e", "e2"), applied("f", "f2")}));
  r = history::undo_last_batch(um);
  EXPECT_EQ(r.status.rfind("Batch undo stopped after 1 of 3 renames: cannot undo renaming", 0), 0u) << r.status;
  EXPECT_TRUE(r.history_changed);
  EXPECT_EQ(sizes(), "2|0");
  EXPECT_EQ(content("f"), "f");
  EXPECT_EQ(content("d2"), "d");
}

TEST_F(Actions, RestoreASingleRenameOrAMember) {
  // a → b, later b → c: restoring the first brings c back to a.
  um.push(applied("a", "b"));
  ASSERT_TRUE(platform::move_no_replace(p("b"), p("c")).ok());
  um.push(RenameOperation(p("b"), p("c")));
  um.undo_single();
  um.redo_single();
  ASSERT_EQ(content("c"), "a");

  ActionReport r = history::restore_selection(um, 1, RowTarget{0, std::nullopt});
  EXPECT_EQ(r.notice, info("Restored", "→ a"));
  EXPECT_TRUE(r.history_changed);
  EXPECT_EQ(content("a"), "a");
  EXPECT_EQ(sizes(), "3|0");
  const auto& pushed = std::get<RenameOperation>(um.undo_stack().back());
  EXPECT_EQ(pushed.old_path, p("c"));
  EXPECT_EQ(pushed.new_path, p("a"));

  // Again: nothing to do.
  r = history::restore_selection(um, 1, RowTarget{0, std::nullopt});
  EXPECT_EQ(r.notice, info("Restore Undo", "Already at that version."));
  EXPECT_FALSE(r.history_changed);
  EXPECT_EQ(sizes(), "3|0");

  // The ordinary undo takes the restore back.
  EXPECT_EQ(history::undo_last(um).status, "Undone");
  EXPECT_EQ(content("c"), "a");

  // One member of a batch; the redo side is emptied by the restore.
  um.push(applied_batch({{"m1", "n1"}, {"m2", "n2"}}));
  um.push(applied("z", "z2"));
  history::undo_last(um);
  EXPECT_EQ(um.redo_stack().size(), 1u);
  r = history::restore_selection(um, 1, RowTarget{2, 1});
  EXPECT_EQ(r.notice, info("Restored", "→ m2"));
  EXPECT_EQ(r.status, "Restored → m2");
  EXPECT_EQ(content("m2"), "m2");
  EXPECT_EQ(content("n1"), "m1");
  EXPECT_EQ(um.redo_stack().size(), 0u);
}

TEST_F(Actions, RestoreRefusals) {
  enum Setup { take_m1, link_at_m2, folder_at_m3, delete_n2, delete_n1 };
  const struct {
    const char* name;
    Setup setup;
    std::optional<size_t> member;
    const char* text;  // followed by the path named, relative to the tree
    const char* path;
  } cases[] = {
      {"earlier name taken", take_m1, 0, "Target exists:\n", "m1"},
      {"earlier name is a dangling link", link_at_m2, std::nullopt, "Target exists:\n", "m2"},
      {"earlier name is an empty folder", folder_at_m3, 2, "Target exists:\n", "m3"},
      {"file deleted", delete_n2, std::nullopt, "File not found:\n", "n2"},
      {"member deleted", delete_n1, 0, "File not found:\n", "n1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* n : {"m1", "m2", "m3", "n1", "n2", "n3"}) remove(n);
    UndoManager h;
    h.push(applied_batch({{"m1", "n1"}, {"m2", "n2"}, {"m3", "n3"}}));
    switch (c.setup) {
      case take_m1: file("m1", "theirs"); break;
      case link_at_m2: dangling_link("m2"); break;
      case folder_at_m3: folder("m3"); break;
      case delete_n2: remove("n2"); break;
      case delete_n1: remove("n1"); break;
    }
    const ActionReport r = history::restore_selection(h, 1, RowTarget{0, c.member});
    EXPECT_EQ(r.notice, error("Restore Undo", c.text + p(c.path)));
    std::string said = c.text;
    said.back() = ' ';
    EXPECT_EQ(r.status, "Nothing restored: " + said + p(c.path));
    EXPECT_FALSE(r.history_changed);
    EXPECT_EQ(h.undo_stack().size(), 1u);
    EXPECT_EQ(content("n1") + content("n2"), c.setup == delete_n1 ? "<missing>m2"
                                              : c.setup == delete_n2 ? "m1<missing>"
                                                                     : "m1m2");  // no member moved
  }

  // Something that turns up at the earlier name after the checks is never
  // replaced: the move is refused and says so.
  for (const char* n : {"m1", "m2", "m3", "n1", "n2", "n3"}) remove(n);
  UndoManager h;
  h.push(applied("m1", "n1"));
  const history::RestorePlan plan = history::plan_restore(h, RowTarget{0, std::nullopt});
  ASSERT_TRUE(plan.ready());
  file("m1", "theirs");
  const ActionReport late = history::carry_out_restore(h, plan);
  ASSERT_TRUE(late.notice);
  EXPECT_EQ(late.notice->title, "Error");
  EXPECT_NE(late.notice->text.find("already exists"), std::string::npos) << late.notice->text;
  EXPECT_FALSE(late.history_changed);
  EXPECT_EQ(late.status.rfind("Restore stopped after 0 of 1 rename(s): ", 0), 0u) << late.status;
  EXPECT_EQ(late.status.find('\n'), std::string::npos) << late.status;
  EXPECT_EQ(content("m1"), "theirs");
  EXPECT_EQ(content("n1"), "m1");

  // Nothing selected, a redo row, a row that no longer exists.
  EXPECT_EQ(history::restore_selection(um, 0, std::nullopt).notice, info("Restore Undo", "Select an item first."));
  const ActionReport nothing = history::restore_selection(um, 1, std::nullopt);
  EXPECT_FALSE(nothing.notice || nothing.history_changed);
  EXPECT_FALSE(history::restore_selection(um, 1, RowTarget{5, std::nullopt}).notice);
}

TEST_F(Actions, RestoreAWholeBatch) {
  um.push(applied_batch({{"m1", "n1"}, {"m2", "n2"}, {"m3", "n3"}}));
  // One member back at its earlier name already, through a restore.
  ASSERT_EQ(history::restore_selection(um, 1, RowTarget{0, 1}).notice, info("Restored", "→ m2"));

  ActionReport r = history::restore_selection(um, 1, RowTarget{0, std::nullopt});
  EXPECT_EQ(r.notice, info("Restored Batch", "→ 2 rename(s) restored"));
  EXPECT_EQ(r.status, "Batch restored: 2 rename(s)");
  EXPECT_EQ(content("m1") + content("m2") + content("m3"), "m1m2m3");
  ASSERT_EQ(um.undo_stack().size(), 3u);
  EXPECT_EQ(std::get<RenameBatchOperation>(um.undo_stack().back()).ops.size(), 2u);

  r = history::restore_selection(um, 1, RowTarget{0, std::nullopt});
  EXPECT_EQ(r.notice, info("Restore Undo", "Already at that batch version."));
  EXPECT_EQ(r.status, "Nothing restored: Already at that batch version.");

  // The restore batch is undone like any other.
  EXPECT_EQ(history::undo_last_batch(um).status, "Batch undone");
  EXPECT_EQ(content("n1") + content("m2") + content("n3"), "m1m2m3");
}

// Fixed: a batch that renamed files in a folder and then the folder is
// followed into the renamed folder; restoring the batch, or one member, finds
// the files.
TEST_F(Actions, RestoreFollowsRenamedFolders) {
  folder("dir2");
  file("dir2/b.txt", "a");
  file("dir2/y.txt", "x");
  um.push(RenameBatchOperation({RenameOperation(p("dir/a.txt"), p("dir/b.txt")),
                                RenameOperation(p("dir/x.txt"), p("dir/y.txt")),
                                RenameOperation(p("dir"), p("dir2"))}));

  // One member: its earlier name, in the folder as it is named now.
  ActionReport r = history::restore_selection(um, 1, RowTarget{0, 0});
  EXPECT_EQ(r.notice, info("Restored", "→ a.txt"));
  EXPECT_EQ(content("dir2/a.txt"), "a");
  EXPECT_EQ(history::restore_selection(um, 1, RowTarget{0, 0}).notice,
            info("Restore Undo", "Already at that version."));

  // The whole batch: the folder first, then what was renamed inside it.
  r = history::restore_selection(um, 1, RowTarget{0, std::nullopt});
  EXPECT_EQ(r.notice, info("Restored Batch", "→ 2 rename(s) restored"));
  EXPECT_EQ(content("dir/a.txt"), "a");
  EXPECT_EQ(content("dir/x.txt"), "x");
  EXPECT_FALSE(has("dir2"));

  // Undoing the restore puts everything back where it was.
  EXPECT_EQ(history::undo_last_batch(um).status, "Batch undone");
  EXPECT_EQ(content("dir2/a.txt") + content("dir2/y.txt"), "ax");
}

// Fixed: a batch restore that fails part-way records the moves it made as a
// batch, then says what failed.
TEST_F(Actions, APartialBatchRestoreIsRecorded) {
  folder("sub");
  um.push(RenameBatchOperation({applied("a", "a2"), applied("sub/b", "b2"), applied("c", "c2")}));
  remove("sub");  // b's earlier folder is gone: its move fails after c's is made

  const ActionReport r = history::restore_selection(um, 1, RowTarget{0, std::nullopt});
  ASSERT_TRUE(r.notice);
  EXPECT_EQ(r.notice->kind, Notice::Kind::error);
  EXPECT_EQ(r.notice->title, "Error");
  EXPECT_EQ(r.notice->text.rfind("Cannot move \"" + p("b2") + "\"", 0), 0u) << r.notice->text;
  EXPECT_NE(r.notice->text.find("1 of 3 rename(s) were made"), std::string::npos) << r.notice->text;
  EXPECT_TRUE(r.history_changed);
  ASSERT_EQ(um.undo_stack().size(), 2u);
  const auto& made = std::get<RenameBatchOperation>(um.undo_stack().back()).ops;
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].old_path, p("c2"));
  EXPECT_EQ(made[0].new_path, p("c"));
  EXPECT_EQ(content("c"), "c");
  EXPECT_EQ(content("b2"), "sub/b");
  EXPECT_EQ(content("a2"), "a");

  // A single restore whose move fails records nothing.
  UndoManager single;
  folder("sub");
  single.push(applied("sub/d", "d2"));
  remove("sub");
  const ActionReport s = history::restore_selection(single, 1, RowTarget{0, std::nullopt});
  ASSERT_TRUE(s.notice);
  EXPECT_EQ(s.notice->title, "Error");
  EXPECT_EQ(s.notice->text.find("rename(s) were made"), std::string::npos);
  EXPECT_FALSE(s.history_changed);
  EXPECT_EQ(single.undo_stack().size(), 1u);
}

// Many moves go at once only where their order cannot matter: one depth after
// another, each folder's moves in their order, and nothing new starts after a
// move said stop.
TEST(Moves, GoAtOnceOnlyWhereTheirOrderAllows) {
  // Three depths: files in 6 folders, then the 6 folders, then files again.
  std::vector<std::string> texts;
  for (int i = 0; i < 600; ++i) {
    const std::string d = "/t/d" + std::to_string(i % 6);
    texts.push_back(d + "/f" + std::to_string(i));
    texts.push_back(d + "/g" + std::to_string(i));
  }
  for (int d = 0; d < 6; ++d) {
    texts.push_back("/t/d" + std::to_string(d));
    texts.push_back("/t/e" + std::to_string(d));
  }
  for (int i = 0; i < 300; ++i) {
    const std::string d = "/t/e" + std::to_string(i % 3);
    texts.push_back(d + "/g" + std::to_string(i));
    texts.push_back(d + "/h" + std::to_string(i));
  }
  struct Case {
    const char* what;
    bool leaves_its_folder;  // one move to another folder: all in order
    size_t stop_at;          // the move that says stop (none: past the end)
  };
  for (const Case& c : {Case{"in their folders", false, SIZE_MAX}, Case{"one leaves its folder", true, SIZE_MAX},
                        Case{"a move says stop", false, 100}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string_view, std::string_view>> moves;
    for (size_t i = 0; i + 1 < texts.size(); i += 2) moves.emplace_back(texts[i], texts[i + 1]);
    const std::string elsewhere = "/t/d5/away";
    if (c.leaves_its_folder) moves[3].second = elsewhere;
    std::atomic<int> clock{0};
    std::vector<int> at(moves.size(), -1);
    history::make_moves(moves, 8, [&](size_t i) {
      at[i] = clock++;
      return i != c.stop_at;
    });
    const auto depth = [&](size_t i) { return std::count(moves[i].first.begin(), moves[i].first.end(), '/'); };
    const auto folder = [&](size_t i) { return moves[i].first.substr(0, moves[i].first.rfind('/')); };
    for (size_t i = 0; i < moves.size(); ++i) {
      if (c.stop_at == SIZE_MAX) ASSERT_GE(at[i], 0) << i;
      if (at[i] < 0) continue;
      for (size_t j = i + 1; j < moves.size(); ++j) {
        if (at[j] < 0) continue;
        const bool ordered = c.leaves_its_folder || depth(i) != depth(j) || folder(i) == folder(j) ||
                             (i < 600) != (j < 600);  // the two runs of depth 3 come one after the other
        if (ordered) ASSERT_LT(at[i], at[j]) << i << " before " << j;
      }
    }
    if (c.stop_at != SIZE_MAX) {
      // Nothing of the later depths, nor of the stopped folder after it.
      for (size_t j = 600; j < moves.size(); ++j) EXPECT_LT(at[j], 0) << j;
      for (size_t j = c.stop_at + 6; j < 600; j += 6) EXPECT_LT(at[j], 0) << j;
    }
  }
}

// A batch of folders and the files in them, undone, redone and restored on
// many threads: the folders get their names back before the files in them
// move, and everything ends where one thread would put it.
TEST_F(Actions, ABigBatchStepsAndRestoresOnManyThreadsAsOnOne) {
  constexpr int kFolders = 4, kFiles = 150;
  std::vector<RenameOperation> ops;
  for (int d = 0; d < kFolders; ++d) {
    const std::string old_dir = "d" + std::to_string(d), new_dir = "D" + std::to_string(d);
    folder(new_dir);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = std::to_string(i);
      file(new_dir + "/n" + name, name);
      ops.emplace_back(p(old_dir + "/o" + name), p(old_dir + "/n" + name));
    }
  }
  for (int d = 0; d < kFolders; ++d) ops.emplace_back(p("d" + std::to_string(d)), p("D" + std::to_string(d)));
  um.push(RenameBatchOperation(ops));
  const auto all_at = [&](const char* dir, const char* stem) {
    for (int d = 0; d < kFolders; ++d)
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = dir + std::to_string(d) + "/" + stem + std::to_string(i);
        if (content(name) != std::to_string(i)) return name;
      }
    return std::string();
  };

  const history::BatchMoves undone = history::move_batch(std::get<RenameBatchOperation>(um.undo_stack().back()), true, 8);
  EXPECT_EQ(undone.tally.done, kFolders * (kFiles + 1));
  EXPECT_TRUE(undone.tally.messages.empty());
  ASSERT_EQ(undone.moved.size(), ops.size());
  EXPECT_EQ(undone.moved.front(), std::make_pair(p("D3"), p("d3"))) << "the last member first";
  EXPECT_EQ(all_at("d", "o"), "");
  EXPECT_EQ(history::record_batch_step(um, true, undone.tally).status, "Batch undone");
  EXPECT_EQ(sizes(), "0|1");

  EXPECT_EQ(history::redo_last_batch(um).status, "Batch redone");
  EXPECT_EQ(all_at("D", "n"), "");

  const ActionReport r = history::restore_selection(um, 1, RowTarget{0, std::nullopt});
  EXPECT_EQ(r.status, "Batch restored: " + std::to_string(ops.size()) + " rename(s)");
  EXPECT_EQ(all_at("d", "o"), "");
  ASSERT_EQ(sizes(), "2|0");
  const auto& made = std::get<RenameBatchOperation>(um.undo_stack().back()).ops;
  ASSERT_EQ(made.size(), ops.size());
  for (size_t m = 0; m < made.size(); ++m) {
    const RenameOperation& was = ops[ops.size() - 1 - m];
    // Each from where the moves before it left it: the folders first.
    EXPECT_EQ(made[m].old_path, was.new_path);
    EXPECT_EQ(made[m].new_path, was.old_path);
  }
}

}  // namespace
