#include "history/undo_manager.h"

#include <gtest/gtest.h>

#include "history_fixture.h"

namespace {

using history::HistoryEntry;
using history::LocalTimestamp;
using history::RenameBatchOperation;
using history::RenameOperation;
using history::UndoManager;
using json = nlohmann::ordered_json;

// A stack as text: a single rename by its name, a batch as "[a b]".
std::string shape(const std::vector<HistoryEntry>& stack) {
  const auto name = [](const RenameOperation& op) { return op.old_path.substr(op.old_path.rfind('/') + 1); };
  std::string out;
  for (const HistoryEntry& e : stack) {
    if (!out.empty()) out += ' ';
    if (const auto* op = std::get_if<RenameOperation>(&e)) {
      out += name(*op);
    } else {
      out += '[';
      const auto& ops = std::get<RenameBatchOperation>(e).ops;
      for (size_t i = 0; i < ops.size(); ++i) out += (i ? " " : "") + name(ops[i]);
      out += ']';
    }
  }
  return out;
}

class History : public history_test::TreeTest {
 protected:
  // A rename that was applied: the file "<n>" now lies at "<n>.new".
  RenameOperation applied(const std::string& n) {
    file(n + ".new", n);
    return RenameOperation(p(n), p(n + ".new"));
  }
  RenameBatchOperation applied_batch(std::initializer_list<const char*> names) {
    std::vector<RenameOperation> ops;
    for (const char* n : names) ops.push_back(applied(n));
    return RenameBatchOperation(std::move(ops));
  }
  // Where the file "<n>" is now: "old", "new", or "missing".
  std::string at(const std::string& n) const {
    if (content(n) == n) return "old";
    if (content(n + ".new") == n) return "new";
    return "missing";
  }
  std::string stacks() const { return shape(m.undo_stack()) + " | " + shape(m.redo_stack()); }

  UndoManager m;
};

TEST_F(History, AnEmptyHistoryHasNothingToStep) {
  EXPECT_FALSE(m.can_undo());
  EXPECT_FALSE(m.can_redo());
  for (auto step : {m.undo(), m.redo(), m.undo_single(), m.redo_single()}) {
    EXPECT_FALSE(step.had_entry);
    EXPECT_EQ(step.attempted(), 0);
  }
  EXPECT_EQ(m.to_dict().dump(), R"({"undo_stack":[],"redo_stack":[]})");
}

TEST_F(History, WholeEntriesMoveBetweenTheStacksAndPushClearsRedo) {
  m.push(applied("a"));
  m.push(applied_batch({"b", "c"}));
  EXPECT_EQ(stacks(), "a [b c] | ");

  auto step = m.undo();
  EXPECT_TRUE(step.had_entry && step.moved_to_other_stack && step.ok());
  EXPECT_EQ(step.done, 2);
  EXPECT_EQ(stacks(), "a | [b c]");
  EXPECT_EQ(at("b") + at("c"), "oldold");
  m.undo();
  EXPECT_EQ(stacks(), " | [b c] a");
  EXPECT_TRUE(m.can_redo() && !m.can_undo());

  step = m.redo();
  EXPECT_EQ(step.done, 1);
  EXPECT_EQ(at("a"), "new");
  EXPECT_EQ(stacks(), "a | [b c]");

  m.push(applied("d"));
  EXPECT_EQ(stacks(), "a d | ");
}

TEST_F(History, SingleStepsWalkABatchOneRenameAtATime) {
  m.push(applied_batch({"a", "b", "c"}));
  const std::string expected_undo[] = {"[a b] | [c]", "[a] | [b c]", " | [a b c]"};
  for (const std::string& want : expected_undo) {
    const auto step = m.undo_single();
    EXPECT_EQ(step.done, 1);
    EXPECT_EQ(stacks(), want);
  }
  EXPECT_EQ(at("a") + at("b") + at("c"), "oldoldold");

  const std::string expected_redo[] = {"[a] | [b c]", "[a b] | [c]", "[a b c] | "};
  for (const std::string& want : expected_redo) {
    EXPECT_EQ(m.redo_single().done, 1);
    EXPECT_EQ(stacks(), want);
  }
  EXPECT_EQ(at("a") + at("b") + at("c"), "newnewnew");
}

TEST_F(History, UndoneMembersGatherInTheNewestBatchOnTheOtherSide) {
  m.push(applied_batch({"a", "b"}));
  m.push(applied_batch({"c", "d"}));
  for (int i = 0; i < 3; ++i) m.undo_single();
  EXPECT_EQ(stacks(), "[a] | [b c d]");

  // A single rename stays single; a member next to it starts a new batch.
  m.push(applied("e"));
  m.undo_single();
  EXPECT_EQ(stacks(), "[a] | e");
  m.push(applied("f"));
  m.push(applied_batch({"g"}));
  m.undo_single();
  m.undo_single();
  EXPECT_EQ(stacks(), "[a] | [g] f");
  m.redo_single();
  m.redo_single();
  EXPECT_EQ(stacks(), "[a] f [g] | ");

  // A batch made from a moved member carries the time it was made.
  const auto& made = std::get<RenameBatchOperation>(m.undo_stack().back());
  EXPECT_LE(std::get<RenameOperation>(m.undo_stack()[1]).timestamp, made.timestamp);
}

TEST_F(History, EmptyBatchesOnTopAreDiscardedBySingleSteps) {
  m.push(applied("a"));
  m.push(RenameBatchOperation());
  m.push(RenameBatchOperation());
  EXPECT_TRUE(m.can_undo());
  EXPECT_EQ(m.undo_single().done, 1);
  EXPECT_EQ(stacks(), " | a");

  UndoManager only_empty;
  only_empty.push(RenameBatchOperation());
  only_empty.push(RenameBatchOperation());
  const auto step = only_empty.undo_single();
  EXPECT_FALSE(step.had_entry);
  EXPECT_FALSE(only_empty.can_undo());

  // A whole-entry undo takes an empty batch as it is.
  only_empty.push(RenameBatchOperation());
  EXPECT_TRUE(only_empty.undo().had_entry);
  EXPECT_TRUE(only_empty.can_redo());
}

TEST_F(History, RefusedRenamesCountInAWholeStepAndStayPutInASingleOne) {
  m.push(applied("a"));
  m.push(applied_batch({"b", "c", "d"}));
  remove("c.new");
  file("d", "someone else's");

  auto step = m.undo();
  EXPECT_TRUE(step.had_entry && step.moved_to_other_stack);
  EXPECT_FALSE(step.ok());
  EXPECT_EQ(step.done, 1);
  EXPECT_EQ(step.refused, 2);
  EXPECT_EQ(step.messages.size(), 2u);
  EXPECT_EQ(stacks(), "a | [b c d]");
  EXPECT_EQ(content("d"), "someone else's");
  EXPECT_EQ(at("b"), "old");

  // Every rename of an entry refused: it still goes to the other side.
  m.redo();
  remove("b.new");
  step = m.undo();
  EXPECT_TRUE(step.moved_to_other_stack);
  EXPECT_EQ(step.done, 0);
  EXPECT_EQ(step.refused, 3);
  EXPECT_EQ(stacks(), "a | [b c d]");
  EXPECT_EQ(m.redo().refused, 3);
  EXPECT_EQ(stacks(), "a [b c d] | ");
}

// A single step that is refused keeps the rename exactly where it was (a
// single entry, or a member in its batch), says why, and leaves the history
// unchanged; once the way is clear the same step goes through.
TEST_F(History, ARefusedSingleStepKeepsTheRenameAndSaysWhy) {
  const struct {
    const char* name;
    bool undo;
    bool in_batch;
    bool source_gone;  // else the destination is taken
  } cases[] = {
      {"undo of a rename, file gone", true, false, true},
      {"undo of a member, old name taken", true, true, false},
      {"redo of a rename, new name taken", false, false, false},
      {"redo of a member, file gone", false, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string x = "x" + std::to_string(n), y = "y" + std::to_string(n++);
    // x's rename is the next the step takes; y's lies behind it.
    UndoManager h;
    const HistoryEntry other = applied(y);
    const HistoryEntry mine = c.in_batch ? HistoryEntry(applied_batch({x.c_str()})) : HistoryEntry(applied(x));
    h.push(c.undo ? other : mine);
    h.push(c.undo ? mine : other);
    if (!c.undo) {
      h.undo();
      h.undo();
    }
    // Where x is now, and the name the step would give it.
    const std::string from = c.undo ? x + ".new" : x, to = c.undo ? x : x + ".new";
    if (c.source_gone)
      remove(from);
    else
      file(to, "someone else's");
    const auto shape_of = [&] { return shape(h.undo_stack()) + " | " + shape(h.redo_stack()); };
    const std::string before = shape_of();
    const auto revision = h.revision();

    auto step = c.undo ? h.undo_single() : h.redo_single();
    EXPECT_TRUE(step.had_entry);
    EXPECT_FALSE(step.moved_to_other_stack);
    EXPECT_EQ(step.refused, 1);
    ASSERT_EQ(step.messages.size(), 1u);
    EXPECT_NE(step.messages[0].find(p(c.source_gone ? from : to)), std::string::npos) << step.messages[0];
    EXPECT_EQ(shape_of(), before);
    EXPECT_EQ(h.revision(), revision);

    if (c.source_gone)
      file(from, x);
    else
      remove(to);
    step = c.undo ? h.undo_single() : h.redo_single();
    EXPECT_EQ(step.done, 1);
    EXPECT_EQ(content(to), x);
    EXPECT_NE(h.revision(), revision);
  }
}

// A move that fails (here: the folder it goes into is gone) is not a refusal:
// the entry, or the batch member, stays exactly where it was, and the same step
// succeeds once the folder is back.
TEST_F(History, AFailedMoveKeepsTheEntryWhereItWas) {
  const struct {
    const char* name;
    bool undo;
    bool single_step;
    bool in_batch;
  } cases[] = {
      {"undo_single of a rename", true, true, false},   {"undo of a rename", true, false, false},
      {"undo_single of a member", true, true, true},    {"undo of a batch", true, false, true},
      {"redo_single of a rename", false, true, false},  {"redo of a rename", false, false, false},
      {"redo_single of a member", false, true, true},   {"redo of a batch", false, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = "run" + std::to_string(n++);
    folder(run);
    folder(run + "/old");
    folder(run + "/new");
    file(run + "/new/x", "x");
    const RenameOperation x(p(run + "/old/x"), p(run + "/new/x"));
    file(run + "/a.new", "a");
    const RenameOperation a(p(run + "/a"), p(run + "/a.new"));
    file(run + "/b.new", "b");
    const RenameOperation below(p(run + "/b"), p(run + "/b.new"));

    // The failing rename must be the next one the step takes.
    const HistoryEntry entry = !c.in_batch ? HistoryEntry(x)
                               : c.undo    ? HistoryEntry(RenameBatchOperation({a, x}))
                                           : HistoryEntry(RenameBatchOperation({x, a}));
    UndoManager h;
    if (c.undo) {
      h.push(below);
      h.push(entry);
    } else {
      h.push(entry);
      h.push(below);
      h.undo();
      h.undo();
      ASSERT_EQ(content(run + "/old/x"), "x");
    }
    const std::string gone = run + (c.undo ? "/old" : "/new");
    remove(gone);
    const std::string x_now = c.undo ? run + "/new/x" : run + "/old/x";
    const auto stacks_of = [&] { return shape(h.undo_stack()) + " | " + shape(h.redo_stack()); };
    const std::string before = stacks_of();
    const auto step_once = [&] {
      return c.undo ? (c.single_step ? h.undo_single() : h.undo()) : (c.single_step ? h.redo_single() : h.redo());
    };

    auto step = step_once();
    EXPECT_TRUE(step.had_entry);
    EXPECT_FALSE(step.moved_to_other_stack);
    EXPECT_EQ(step.failed, 1);
    EXPECT_EQ(step.done, 0);  // a failed move ends a batch's step: `a` is not attempted
    ASSERT_EQ(step.messages.size(), 1u);
    EXPECT_NE(step.messages[0].find(p(x_now)), std::string::npos) << step.messages[0];
    EXPECT_EQ(stacks_of(), before);
    EXPECT_EQ(content(x_now), "x");

    folder(gone);
    step = step_once();
    EXPECT_EQ(step.failed, 0);
    EXPECT_TRUE(step.moved_to_other_stack);
    EXPECT_FALSE(has(x_now));
  }
}

TEST_F(History, RecordsRoundTripThroughAsciiJson) {
  RenameOperation odd("/data/Ünïcode ファイル 🎉.txt", "/data/\"quoted\" \\ tab\t.txt");
  odd.timestamp = {2024, 2, 29, 23, 59, 59, 0};
  RenameOperation plain("/a", "/b");
  plain.timestamp = {1999, 12, 31, 0, 0, 0, 1};
  RenameBatchOperation batch({odd, plain});
  batch.timestamp = {2020, 1, 1, 1, 1, 1, 999999};
  RenameBatchOperation empty;
  empty.timestamp = {2021, 6, 7};

  m.push(batch);
  m.push(empty);
  m.push(odd);
  m.push(plain);
  m.undo();
  m.undo();
  EXPECT_EQ(stacks(), "[Ünïcode ファイル 🎉.txt a] [] | a Ünïcode ファイル 🎉.txt");

  const json rec = m.to_dict();
  const std::string text = rec.dump(2, ' ', true);
  EXPECT_EQ(text.find("ファ"), std::string::npos);  // written as \u escapes

  UndoManager back;
  back.from_dict(json::parse(text));
  EXPECT_EQ(back.undo_stack(), m.undo_stack());
  EXPECT_EQ(back.redo_stack(), m.redo_stack());
  EXPECT_EQ(back.to_dict(), rec);
}

TEST_F(History, ReadingTellsBatchesByTheirExactTypeOnly) {
  m.from_dict(json::parse(R"({"undo_stack":[
      {"type":"batch","ops":[{"old_path":"/x"}]},
      {"type":"Batch","old_path":"/p","ops":[{"old_path":"/y"}]},
      {"old_path":"/q"},
      {"type":7,"old_path":"/r"},
      {"type":"batch"}]})"));
  EXPECT_EQ(stacks(), "[x] p q r [] | ");
}

TEST_F(History, MalformedRecordsAreRejectedAndTheHistoryStaysAsItWas) {
  m.push(applied("a"));
  m.push(applied_batch({"b", "c"}));
  m.undo();
  const json before = m.to_dict();
  for (const char* rec : {
           R"([])",
           R"(null)",
           R"({"undo_stack":{}})",
           R"({"undo_stack":[],"redo_stack":null})",
           R"({"undo_stack":[{"old_path":"/x"}, "rename"]})",
           R"({"undo_stack":[{"old_path":"/x"}],"redo_stack":[{"type":"batch","ops":{}}]})",
           R"({"undo_stack":[{"type":"batch","ops":[{"old_path":"/x"}, []]}]})",
           R"({"redo_stack":[{"old_path":"/x","new_path":42}]})",
       }) {
    SCOPED_TRACE(rec);
    EXPECT_THROW(m.from_dict(json::parse(rec)), std::invalid_argument);
    EXPECT_EQ(m.to_dict(), before);
  }
  m.from_dict(json::parse(R"({"undo_stack":[{"old_path":"/x"}]})"));
  EXPECT_EQ(stacks(), "x | ");
}

// Stacks read apart from the manager are swapped in whole; the revision moves on.
TEST_F(History, StacksReadBeforehandReplaceTheHistory) {
  m.push(applied("a"));
  const auto rev = m.revision();
  const history::HistoryStacks read = history::stacks_from_dict(json::parse(
      R"({"undo_stack":[{"old_path":"/x"},{"type":"batch","ops":[{"old_path":"/y"}]}],"redo_stack":[{"old_path":"/z"}]})"));
  EXPECT_EQ(stacks(), "a | ") << "reading leaves the manager alone";
  m.replace(read);
  EXPECT_EQ(stacks(), "x [y] | z");
  EXPECT_EQ(m.undo_batch_count(), 1u);
  EXPECT_GT(m.revision(), rev);
  EXPECT_THROW(history::stacks_from_dict(json::parse("[]")), std::invalid_argument);
}

// Written entry by entry, the record is the text of to_dict: empty stacks, an
// empty batch, single renames and batches on both sides.
TEST_F(History, TheRecordWrittenEntryByEntryIsTheTextOfTheWholeRecord) {
  const auto text = [](const UndoManager& um) {
    std::string out;
    platform::JsonWriter w(out, 2);
    um.write(w);
    return out;
  };
  EXPECT_EQ(text(m), platform::dump_json(m.to_dict(), 2));
  m.push(applied("a"));
  m.push(RenameBatchOperation());
  m.push(applied_batch({"b", "c"}));
  m.push(applied("d"));
  m.undo();
  m.undo_single();
  EXPECT_EQ(stacks(), "a [] [b] | d [c]");
  EXPECT_EQ(text(m), platform::dump_json(m.to_dict(), 2));
}

}  // namespace
