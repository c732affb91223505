#include "history/history_rows.h"

#include <gtest/gtest.h>

#include <random>

#include "history/present_paths.h"
#include "history_fixture.h"

namespace {

using history::HistoryEntry;
using history::HistoryTree;
using history::LocalTimestamp;
using history::RenameBatchOperation;
using history::RenameOperation;
using history::UndoManager;

// A shown row as one line: text|from|to|time|status|tag|parent|target.
std::string line(const HistoryTree& t, size_t i) {
  const auto& r = t.row(i);
  std::string out = r.text + "|" + r.from + "|" + r.to + "|" + r.time + "|" + r.status + "|" + std::string(r.tag()) +
                    "|" + std::to_string(t.parent(i)) + "|";
  if (const auto target = t.target(i)) {
    out += std::to_string(target->position);
    if (target->member) out += "." + std::to_string(*target->member);
  } else {
    out += "-";
  }
  return out;
}

std::vector<std::string> lines(const HistoryTree& t) {
  std::vector<std::string> out;
  for (size_t i = 0; i < t.size(); ++i) out.push_back(line(t, i));
  return out;
}

class HistoryRows : public history_test::TreeTest {
 protected:
  // A rename made at 2024-05-01 10:00:<second>.
  RenameOperation op(const std::string& from, const std::string& to, int second) const {
    RenameOperation o(p(from), p(to));
    o.timestamp = {2024, 5, 1, 10, 0, second};
    return o;
  }
  // The same, and a file at `to`.
  RenameOperation renamed(const std::string& from, const std::string& to, int second) {
    file(to, from);
    return op(from, to, second);
  }
  RenameBatchOperation batch(std::vector<RenameOperation> ops, int second) {
    RenameBatchOperation b(std::move(ops));
    b.timestamp = {2024, 5, 1, 10, 0, second};
    return b;
  }
  // A → B, a batch of two, C → D, oldest first.
  void example() {
    um.push(renamed("a.txt", "b.txt", 1));
    um.push(batch({renamed("x1.jpg", "Trip 1.JPG", 2), renamed("x2.jpg", "Trip 2.JPG", 2)}, 2));
    um.push(renamed("c.txt", "d.txt", 3));
  }

  UndoManager um;
  HistoryTree tree;
};

TEST_F(HistoryRows, AnEmptyHistoryHasNoRows) {
  tree.refresh(um);
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_EQ(tree.stack_text(), "Undo: 0  Redo: 0");
  EXPECT_EQ(tree.match_text(), "");
  tree.refresh(um, "x");
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_EQ(tree.match_text(), "0 match(es) for \"x\"");
  EXPECT_FALSE(tree.target(0));
}

TEST_F(HistoryRows, TheExampleHistoryNewestFirst) {
  example();
  tree.refresh(um);
  EXPECT_EQ(lines(tree), (std::vector<std::string>{
                             "📄 c.txt → d.txt|c.txt|d.txt|2024-05-01 10:00:03|✔ exists|done|-1|2",
                             "🗂 Batch #2 · 2 rename(s)|||2 rename(s)|✔ exists|batch|-1|1",
                             "    x1.jpg → Trip 1.JPG|x1.jpg|Trip 1.JPG|2024-05-01 10:00:02|done|batch_item|1|1.0",
                             "    x2.jpg → Trip 2.JPG|x2.jpg|Trip 2.JPG|2024-05-01 10:00:02|done|batch_item|1|1.1",
                             "📄 a.txt → b.txt|a.txt|b.txt|2024-05-01 10:00:01|✔ exists|done|-1|0",
                         }));
  EXPECT_TRUE(tree.row(1).open());
  EXPECT_FALSE(tree.row(0).open());
  EXPECT_EQ(tree.stack_text(), "Undo: 3  Redo: 0");
  EXPECT_EQ(tree.match_text(), "");
}

// The query is already lower-cased; names are compared lower-cased. Members
// the query hides keep their place in the batch for restore.
TEST_F(HistoryRows, ASearchShowsMatchingRowsAndCountsMembersAndSingles) {
  example();
  const struct {
    const char* query;
    std::vector<std::string> rows;  // text|parent|target
    const char* match;
  } cases[] = {
      {"trip 2", {"🗂 Batch #2 · 2 rename(s)|-1|1", "    x2.jpg → Trip 2.JPG|0|1.1"}, "1 match(es) for \"trip 2\""},
      {"batch", {"🗂 Batch #2 · 2 rename(s)|-1|1"}, "0 match(es) for \"batch\""},
      {"#2", {"🗂 Batch #2 · 2 rename(s)|-1|1"}, "0 match(es) for \"#2\""},
      {".txt", {"📄 c.txt → d.txt|-1|2", "📄 a.txt → b.txt|-1|0"}, "2 match(es) for \".txt\""},
      {"x", {"📄 c.txt → d.txt|-1|2", "🗂 Batch #2 · 2 rename(s)|-1|1", "    x1.jpg → Trip 1.JPG|1|1.0",
             "    x2.jpg → Trip 2.JPG|1|1.1", "📄 a.txt → b.txt|-1|0"},
       "4 match(es) for \"x\""},
      {"zzz", {}, "0 match(es) for \"zzz\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    tree.refresh(um, c.query);
    std::vector<std::string> got;
    for (size_t i = 0; i < tree.size(); ++i) {
      const std::string full = line(tree, i);
      // keep text, parent and target
      const auto text_end = full.find('|');
      const auto parent_at = full.rfind('|', full.rfind('|') - 1);
      got.push_back(full.substr(0, text_end) + full.substr(parent_at));
    }
    EXPECT_EQ(got, c.rows);
    EXPECT_EQ(tree.match_text(), c.match);
  }
  // The batch row gives the full member count whatever the query shows.
  tree.refresh(um, "trip 1");
  EXPECT_EQ(tree.row(0).time, "2 rename(s)");
}

TEST_F(HistoryRows, SearchQueriesAreTrimmedAndLowerCased) {
  EXPECT_EQ(history::search_query("  ABC \t"), "abc");
  EXPECT_EQ(history::search_query("   "), "");
  EXPECT_EQ(history::search_query(" ÉTÉ "), "été");
  EXPECT_EQ(history::search_query("ÀB\xff"), "àb\xff");  // a stray byte stays

  um.push(renamed("Été.JPG", "summer.jpg", 1));
  tree.refresh(um, history::search_query("ÉTÉ"));
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree.row(0).from, "Été.JPG");
}

TEST_F(HistoryRows, TheRedoQueueIsShownWholeUnmappedAndUncounted) {
  example();
  um.undo_single();  // c.txt back
  um.undo();         // the batch back
  tree.refresh(um, "zzz");
  EXPECT_EQ(lines(tree), (std::vector<std::string>{
                             "⟳ Redo Queue|||2 ops||group|-1|-",
                             "  redo #1|c.txt|d.txt|2024-05-01 10:00:03|undo|undo|0|-",
                             "  redo batch #2|2 ops||2024-05-01 10:00:02|undo|undo|0|-",
                         }));
  EXPECT_EQ(tree.match_text(), "0 match(es) for \"zzz\"");
  EXPECT_EQ(tree.stack_text(), "Undo: 1  Redo: 2");
  EXPECT_TRUE(tree.row(0).open());
}

// Statuses follow the disk at every refresh, and files through later renames:
// of the same path, and (fixed) of a folder above it.
TEST_F(HistoryRows, StatusesFollowLaterRenamesAndTheDisk) {
  // a → b, later b → e: the first row follows the file to e.
  um.push(op("a", "b", 1));
  um.push(renamed("b", "e", 2));
  // A batch that renamed a file in a folder, then the folder.
  folder("dir2");
  file("dir2/b.txt", "a");
  um.push(batch({op("dir/a.txt", "dir/b.txt", 3), op("dir", "dir2", 3)}, 3));
  um.push(batch({renamed("m1", "n1", 4), renamed("m2", "n2", 4)}, 4));

  const auto statuses = [&] {
    std::string out;
    for (size_t i = 0; i < tree.size(); ++i)
      if (tree.row(i).kind != history::RowKind::member) out += tree.row(i).status + " ";
    return out;
  };
  tree.refresh(um);
  EXPECT_EQ(statuses(), "✔ exists ✔ exists ✔ exists ✔ exists ");

  remove("n2");  // one member's file deleted outside the program
  tree.search(um, "");  // a keystroke in the search box does not ask the disk
  EXPECT_EQ(statuses(), "✔ exists ✔ exists ✔ exists ✔ exists ");
  tree.refresh(um, "");
  EXPECT_EQ(statuses(), "✘ missing ✔ exists ✔ exists ✔ exists ");
  EXPECT_EQ(tree.row(1).status, "done");  // member rows say "done" whatever the disk holds

  remove("e");
  dangling_link("n2");  // a dangling link counts as existing
  tree.refresh(um);
  EXPECT_EQ(statuses(), "✔ exists ✔ exists ✘ missing ✘ missing ");
}

TEST_F(HistoryRows, RefreshRebuildsWhenTheHistoryChanges) {
  example();
  tree.refresh(um, "trip");
  EXPECT_EQ(tree.size(), 3u);
  um.push(renamed("q.txt", "trip 3.txt", 5));
  tree.search(um, "trip");
  EXPECT_EQ(tree.size(), 4u);
  EXPECT_EQ(tree.row(0).text, "📄 q.txt → trip 3.txt");
  EXPECT_EQ(tree.target(0), (history::RowTarget{3, std::nullopt}));

  // Another history with the same revision is rebuilt too.
  UndoManager other;
  tree.refresh(other);
  EXPECT_EQ(tree.size(), 0u);
}

// The copy made a slice at a time is the history, whatever the slices; rows
// built from it away from the history and taken over are the rows a refresh
// gives, as a new generation, and with the search asked for.
TEST_F(HistoryRows, RowsBuiltFromACopyAreTheRowsOfARefresh) {
  example();
  std::vector<RenameOperation> many;
  for (int i = 0; i < 7; ++i) many.push_back(renamed("m" + std::to_string(i), "n" + std::to_string(i), 6));
  um.push(batch(many, 6));
  um.push(batch({}, 7));
  um.push(renamed("e.txt", "f.txt", 8));
  um.undo_single();  // f.txt back: the redo side has an entry
  remove("n3");      // one member gone: the batch row says so

  for (const size_t budget : {size_t{1}, size_t{3}, size_t{1000}}) {
    SCOPED_TRACE(budget);
    history::HistoryCopy copy;
    copy.start(um);
    int slices = 1;
    while (!copy.step(um, budget)) ++slices;
    EXPECT_EQ(slices > 1, budget < 12) << slices;
    EXPECT_FALSE(copy.stale(um));
    EXPECT_EQ(copy.revision(), um.revision());
    const history::HistoryStacks stacks = copy.take();
    EXPECT_EQ(stacks.undo, um.undo_stack());
    EXPECT_EQ(stacks.redo, um.redo_stack());

    HistoryTree once;
    once.refresh(um, "n");
    HistoryTree away;
    away.build(stacks);
    tree.refresh(um);
    const auto generation = tree.generation();
    tree.adopt(away, um, copy.revision(), "n");
    EXPECT_EQ(lines(tree), lines(once));
    EXPECT_EQ(tree.stack_text(), once.stack_text());
    EXPECT_EQ(tree.match_text(), once.match_text());
    EXPECT_GT(tree.generation(), generation);
    EXPECT_TRUE(tree.current(um));
    EXPECT_GT(away.all_size(), 0u) << "the rows held before, to be freed elsewhere";
  }

  // A change while copying: the copy is stale.
  history::HistoryCopy copy;
  copy.start(um);
  copy.step(um, 2);
  um.push(renamed("g.txt", "h.txt", 9));
  EXPECT_TRUE(copy.stale(um));
}

// A search of a long history is worked out a few rows at a time: whatever the
// size of the parts, the rows shown do not change until the selection is
// taken, and then they are what a search at once shows.
TEST_F(HistoryRows, ASelectionMadeInPartsIsTheSelectionMadeAtOnce) {
  example();
  um.push(batch({renamed("m1", "n1", 6), renamed("m2", "Trip n2", 6)}, 6));
  um.push(batch({}, 7));
  um.push(renamed("e.txt", "f.txt", 8));
  um.undo_single();  // the redo side has an entry
  for (const char* query : {"", "trip", "batch #2", "x", "n", "zzz"}) {
    HistoryTree once;
    once.refresh(um, query);
    for (const size_t part : {size_t{1}, size_t{2}, size_t{5}, size_t{1000}}) {
      SCOPED_TRACE(std::string(query) + " in parts of " + std::to_string(part));
      tree.refresh(um, "c.txt");
      const std::vector<std::string> before = lines(tree);
      HistoryTree::Selection s = tree.start_select(query);
      size_t calls = 1;
      while (!tree.select_some(s, part)) {
        ++calls;
        ASSERT_EQ(lines(tree), before);
      }
      EXPECT_EQ(calls > 1, part < tree.all_size());
      EXPECT_TRUE(s.complete());
      tree.take(std::move(s));
      EXPECT_EQ(lines(tree), lines(once));
      EXPECT_EQ(tree.match_text(), once.match_text());
      EXPECT_EQ(tree.stack_text(), once.stack_text());
      EXPECT_EQ(tree.query(), query);
    }
  }
}

// A history long enough for its rows to be made on several threads: every row
// stands for its own entry and member, and shows the status of its own paths.
TEST_F(HistoryRows, ALongHistoryKeepsEveryRowInItsPlace) {
  std::vector<RenameOperation> ops;
  for (int m = 0; m < 9000; ++m) ops.push_back(op("a" + std::to_string(m), "b" + std::to_string(m), 1));
  um.push(batch(ops, 1));  // no files: missing
  const auto has_file = [](int s) { return s % 1000 == 0; };
  for (int s = 0; s < 5000; ++s) {
    const std::string from = "s" + std::to_string(s), to = "t" + std::to_string(s);
    um.push(has_file(s) ? renamed(from, to, 2) : op(from, to, 2));
  }
  um.push(renamed("u", "v", 3));
  ASSERT_TRUE(um.undo_single().moved_to_other_stack);

  const auto row_line = [](const history::HistoryRow& r) {
    std::string out = r.text + "|" + r.status;
    if (r.target) out += "|" + std::to_string(r.target->position) + (r.target->member ? "." + std::to_string(*r.target->member) : "");
    return out;
  };
  std::vector<std::string> want;
  for (int s = 4999; s >= 0; --s)
    want.push_back("📄 s" + std::to_string(s) + " → t" + std::to_string(s) + "|" +
                   std::string(has_file(s) ? history::kStatusExists : history::kStatusMissing) + "|" +
                   std::to_string(s + 1));
  want.push_back("🗂 Batch #1 · 9000 rename(s)|" + std::string(history::kStatusMissing) + "|0");
  for (int m = 0; m < 9000; ++m)
    want.push_back("    a" + std::to_string(m) + " → b" + std::to_string(m) + "|done|0." + std::to_string(m));
  want.push_back("⟳ Redo Queue|");
  want.push_back("  redo #1|undo");

  for (const bool away : {false, true}) {
    SCOPED_TRACE(away ? "built from a copy" : "refreshed");
    HistoryTree t;
    if (away) {
      HistoryTree built;
      built.build(history::HistoryStacks{um.undo_stack(), um.redo_stack()});
      t.adopt(built, um, um.revision(), "");
    } else {
      t.refresh(um);
    }
    std::vector<std::string> got;
    for (size_t i = 0; i < t.size(); ++i) got.push_back(row_line(t.row(i)));
    EXPECT_EQ(got, want);
    EXPECT_EQ(t.row(5001 + 8999).text, "    a8999 → b8999");
    EXPECT_EQ(t.parent(5001 + 8999), 5000);
  }
}

// Where each rename's entry is now, against a plain forward walk that applies
// every later rename in turn, over random histories with folder renames,
// renames back and forth, and batches of every size, short and long.
TEST(PresentPaths, MatchTheForwardWalkOverRandomHistories) {
  const std::vector<std::string> pool = {"/r/a", "/r/b", "/r/a/x", "/r/a/y", "/r/b/x", "/r/c",
                                         "/r/a/x/z", "/r/b/x/z", "/r/c/x", "/s", "/s/x", "/r/ab"};
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    std::vector<HistoryEntry> stack;
    std::vector<std::pair<std::string, std::string>> flat;
    // The last history is long enough to be looked through on several threads.
    const int entries = round == 299 ? 3000 : 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < entries; ++e) {
      const int members = static_cast<int>(rng() % 4);  // 0: a single rename
      std::vector<RenameOperation> ops;
      for (int m = 0; m < std::max(members, 1); ++m) {
        ops.emplace_back(pool[rng() % pool.size()], pool[rng() % pool.size()]);
        flat.emplace_back(ops.back().old_path, ops.back().new_path);
      }
      if (members == 0)
        stack.emplace_back(ops.front());
      else
        stack.emplace_back(RenameBatchOperation(ops));
    }
    const history::PresentPaths present(stack);
    size_t i = 0;
    for (size_t pos = 0; pos < stack.size(); ++pos) {
      const size_t n = std::holds_alternative<RenameOperation>(stack[pos])
                           ? 1
                           : std::get<RenameBatchOperation>(stack[pos]).ops.size();
      for (size_t m = 0; m < n; ++m, ++i) {
        std::string at = flat[i].second;
        for (size_t j = i + 1; j < flat.size(); ++j) {
          const auto& [from, to] = flat[j];
          if (at == from)
            at = to;
          else if (at.size() > from.size() && at.compare(0, from.size(), from) == 0 && at[from.size()] == '/')
            at = to + at.substr(from.size());
        }
        ASSERT_EQ(present.of(pos, m), at) << "round " << round << ", rename " << i;
      }
    }
  }
}

}  // namespace
