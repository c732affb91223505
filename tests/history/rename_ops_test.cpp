/*
 * Checks undo and redo of file and folder renames, singly and in batches, and how the records
 * behind them are written to and read from JSON. The disk tests build a tree in the state a rename
 * would have left, run undo or redo, then inspect both the reported outcome and the tree itself.
 * Outcomes come in three kinds: done, refused (the move was not allowed) and failed (the move was
 * tried and could not complete), and batches treat the last two differently. The record tests need
 * no tree and work on JSON values alone.
 */
#include "history/rename_ops.h"

#include <gtest/gtest.h>

#include "history_fixture.h"

namespace {

using history::LocalTimestamp;
using history::RenameBatchOperation;
using history::RenameOperation;
using history::RenameOutcome;
using json = nlohmann::ordered_json;

// Passes both names through p(), so tests can use short relative names; message checks must search
// for p(name) as well.
class RenameOps : public history_test::TreeTest {
 protected:
  RenameOperation op(const std::string& from, const std::string& to) const { return RenameOperation(p(from), p(to)); }
};

TEST_F(RenameOps, UndoAndRedoMoveFilesAndWholeFolders) {
  file("new.txt", "data");
  folder("new_dir");
  file("new_dir/inside", "in");

  // Constructing an operation moves nothing, so the files are created under their new names first,
  // as if the rename had already been applied.
  const RenameOperation f = op("old.txt", "new.txt");
  const RenameOperation d = op("old_dir", "new_dir");
  EXPECT_TRUE(f.undo().ok());
  EXPECT_TRUE(d.undo().ok());
  EXPECT_EQ(content("old.txt"), "data");
  EXPECT_EQ(content("old_dir/inside"), "in");
  EXPECT_FALSE(has("new.txt") || has("new_dir"));

  const auto redone = f.redo();
  EXPECT_EQ(redone.outcome, RenameOutcome::done);
  EXPECT_TRUE(redone.message.empty());
  EXPECT_TRUE(d.redo().ok());
  EXPECT_EQ(content("new.txt"), "data");
  EXPECT_EQ(content("new_dir/inside"), "in");
  EXPECT_FALSE(has("old.txt") || has("old_dir"));
}

// Anything at the destination, or nothing at the source, refuses the move and
// leaves both sides exactly as they were, in both directions.
TEST_F(RenameOps, RefusesAnOccupiedDestinationOrAMissingSource) {
  enum Occupant { none, a_file, an_empty_folder, a_dangling_link };
  const struct {
    const char* name;
    bool undo;
    bool source_present;
    Occupant at_destination;
  } cases[] = {
      {"undo, file at old path", true, true, a_file},
      {"undo, empty folder at old path", true, true, an_empty_folder},
      {"undo, dangling link at old path", true, true, a_dangling_link},
      {"undo, new path gone", true, false, none},
      {"redo, file at new path", false, true, a_file},
      {"redo, empty folder at new path", false, true, an_empty_folder},
      {"redo, dangling link at new path", false, true, a_dangling_link},
      {"redo, old path gone", false, false, none},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both names in a case share one number because n is incremented only in the second
    // initializer: the first case gets old0 and new0, the next old1 and new1. Fresh names keep
    // leftovers of one case from affecting another.
    const std::string old_name = "old" + std::to_string(n), new_name = "new" + std::to_string(n++);
    // Undo moves new to old and redo moves old to new, so in the first case src is new0 and dst is
    // old0.
    const std::string src = c.undo ? new_name : old_name, dst = c.undo ? old_name : new_name;
    if (c.source_present) file(src, "mine");
    switch (c.at_destination) {
      case none: break;
      case a_file: file(dst, "theirs"); break;
      case an_empty_folder: folder(dst); break;
      case a_dangling_link: dangling_link(dst); break;
    }

    const RenameOperation o = op(old_name, new_name);
    const auto step = c.undo ? o.undo() : o.redo();
    EXPECT_EQ(step.outcome, RenameOutcome::refused);
    // A refusal names the old path in both directions, whether that path is the source or the
    // destination.
    EXPECT_NE(step.message.find(p(old_name)), std::string::npos) << step.message;

    EXPECT_EQ(content(src), c.source_present ? "mine" : "<missing>");
    switch (c.at_destination) {
      case none: EXPECT_FALSE(has(dst)); break;
      case a_file: EXPECT_EQ(content(dst), "theirs"); break;
      case an_empty_folder: EXPECT_TRUE(empty_folder(dst)); break;
      // Reading the link's own text shows that the link was neither followed nor replaced.
      case a_dangling_link: EXPECT_EQ(link_text(dst), "nowhere"); break;
    }
  }
}

TEST_F(RenameOps, AMissingDestinationFolderFailsTheMove) {
  folder("dir");
  file("dir/new.txt", "x");
  // The parent folder "gone" does not exist. That counts as failed, not refused, and the undo must
  // not create the folder. The message names the new path here.
  const RenameOperation o = op("gone/old.txt", "dir/new.txt");
  const auto step = o.undo();
  EXPECT_EQ(step.outcome, RenameOutcome::failed);
  EXPECT_NE(step.message.find(p("dir/new.txt")), std::string::npos) << step.message;
  EXPECT_EQ(content("dir/new.txt"), "x");
  EXPECT_FALSE(has("gone"));
}

TEST_F(RenameOps, BatchUndoesLastToFirstAndRedoesFirstToLast) {
  // The apply action renamed the file inside the folder, then the folder.
  folder("Photos");
  file("Photos/b.jpg", "jpg");
  const RenameBatchOperation batch({op("Photos/a.jpg", "Photos/b.jpg"), op("Photos", "Pics")});
  // Only the folder is moved on disk, leaving Pics/b.jpg. Undo must first turn Pics back into
  // Photos, because the file member's paths lie under Photos; in the other order Photos/b.jpg
  // would not be found.
  ASSERT_TRUE(platform::move_no_replace(p("Photos"), p("Pics")).ok());

  auto tally = batch.undo();
  EXPECT_TRUE(tally.ok());
  EXPECT_EQ(tally.done, 2);
  EXPECT_EQ(content("Photos/a.jpg"), "jpg");
  EXPECT_FALSE(has("Pics"));

  tally = batch.redo();
  EXPECT_TRUE(tally.ok());
  EXPECT_EQ(tally.done, 2);
  EXPECT_EQ(content("Pics/b.jpg"), "jpg");
  EXPECT_FALSE(has("Photos"));

  // An empty batch succeeds with nothing attempted.
  const RenameBatchOperation none;
  EXPECT_TRUE(none.undo().ok());
  EXPECT_EQ(none.redo().attempted(), 0);
}

TEST_F(RenameOps, ARefusedMemberIsPassedOverAndAFailedMoveEndsTheStep) {
  file("a2", "a");
  file("b2", "b");
  file("b1", "someone else's");  // occupies the second member's old name
  file("c2", "c");
  file("d2", "d");  // its old folder is missing: the move fails
  const RenameBatchOperation batch({op("a1", "a2"), op("none/d1", "d2"), op("b1", "b2"), op("c1", "c2")});

  // Last to first: c is undone, b is refused and passed over, d fails and ends
  // the step, so a is not attempted.
  const auto tally = batch.undo();
  EXPECT_FALSE(tally.ok());
  EXPECT_EQ(tally.done, 1);
  EXPECT_EQ(tally.refused, 1);
  EXPECT_EQ(tally.failed, 1);
  // The attempted count covers done, refused and failed members, 1 + 1 + 1 here, and leaves out
  // the one never reached.
  EXPECT_EQ(tally.attempted(), 3);
  // Only members that were not done leave a message, in the order they were tried. The size is
  // asserted because the next lines index into the list.
  ASSERT_EQ(tally.messages.size(), 2u);
  EXPECT_NE(tally.messages[0].find(p("b1")), std::string::npos) << tally.messages[0];
  EXPECT_NE(tally.messages[1].find(p("d2")), std::string::npos) << tally.messages[1];
  EXPECT_EQ(content("c1"), "c");
  EXPECT_EQ(content("b1"), "someone else's");
  EXPECT_EQ(content("b2"), "b");
  EXPECT_EQ(content("d2"), "d");
  EXPECT_EQ(content("a2"), "a");

  // Redo goes first to last and stops likewise.
  file("e1", "e");
  file("f1", "f");
  file("g1", "g");
  // The second member's target folder is missing, so e moves, f fails and g is never tried.
  const RenameBatchOperation forward({op("e1", "e2"), op("f1", "gone/f2"), op("g1", "g2")});
  const auto again = forward.redo();
  EXPECT_EQ(again.done, 1);
  EXPECT_EQ(again.failed, 1);
  EXPECT_EQ(again.attempted(), 2);
  EXPECT_EQ(content("e2"), "e");
  EXPECT_EQ(content("f1"), "f");
  EXPECT_EQ(content("g1"), "g");
}

TEST(RenameRecords, WriteKeysInOrderAndReadBackEqual) {
  RenameOperation op("/tmp/Ünïcode ファイル 🎉.txt", "/tmp/b \"q\" \\ .txt");
  // The last field is microseconds: 12 is written as .000012, padded to six digits. With zero
  // microseconds, as in the batch below, the fraction is left out.
  op.timestamp = {2024, 3, 5, 7, 8, 9, 12};
  const json rec = op.to_dict();
  EXPECT_EQ(rec.dump(), R"({"type":"rename","old_path":"/tmp/Ünïcode ファイル 🎉.txt","new_path":"/tmp/b \"q\" \\ .txt","timestamp":"2024-03-05T07:08:09.000012"})");

  RenameOperation other("", "");
  RenameBatchOperation batch({op, other});
  batch.timestamp = {2023, 12, 31, 23, 59, 59, 0};
  const json batch_rec = batch.to_dict();
  // The first 50 characters end just after the timestamp's comma, which pins the key order without
  // depending on the members.
  EXPECT_EQ(batch_rec.dump().substr(0, 50), R"({"type":"batch","timestamp":"2023-12-31T23:59:59",)");

  // Through ASCII-only JSON text, as documents are written.
  const json reread = json::parse(batch_rec.dump(2, ' ', true));
  RenameBatchOperation back;
  back.from_dict(reread);
  EXPECT_EQ(back, batch);

  const json empty = RenameBatchOperation().to_dict();
  EXPECT_EQ(empty.at("ops"), json::array());
}

TEST(RenameRecords, AMissingOrUnreadableTimestampBecomesTheTimeOfReading) {
  for (const char* rec : {R"({"old_path":"a"})", R"({"old_path":"a","timestamp":null})",
                          R"({"old_path":"a","timestamp":""})", R"({"old_path":"a","timestamp":"soon"})",
                          R"({"old_path":"a","timestamp":1700000000})"}) {
    SCOPED_TRACE(rec);
    RenameOperation op("x", "y");
    // An old starting value makes a timestamp that was merely left unchanged fail the lower bound
    // below.
    op.timestamp = {2001, 1, 1};
    const LocalTimestamp before = LocalTimestamp::now();
    op.from_dict(json::parse(rec));
    EXPECT_EQ(op.old_path, "a");
    // A missing path key resets the field to empty instead of keeping the previous "y".
    EXPECT_EQ(op.new_path, "");
    EXPECT_LE(before, op.timestamp);
    EXPECT_LE(op.timestamp, LocalTimestamp::now());
  }
}

TEST(RenameRecords, BatchMembersAreSingleRenamesWhateverTheirType) {
  RenameBatchOperation batch;
  // The first member claims to be a batch, but its type and inner ops are ignored and only its own
  // paths are read.
  batch.from_dict(json::parse(R"({"timestamp":"2024-01-02T03:04:05","ops":[
      {"type":"batch","old_path":"a","new_path":"b","ops":[{"old_path":"x"}]},
      {"old_path":"c","new_path":"d","timestamp":"2024-01-02T03:04:06.5"}]})"));
  ASSERT_EQ(batch.ops.size(), 2u);
  EXPECT_EQ(batch.ops[0].old_path, "a");
  EXPECT_EQ(batch.ops[1].new_path, "d");
  // A fraction of .5 means half a second, 500000 microseconds.
  EXPECT_EQ(batch.ops[1].timestamp, (LocalTimestamp{2024, 1, 2, 3, 4, 6, 500000}));
  EXPECT_EQ(batch.timestamp, (LocalTimestamp{2024, 1, 2, 3, 4, 5, 0}));

  // Reading replaces the member list: without an "ops" key the two earlier members are gone. A
  // null "ops" is an error instead.
  batch.from_dict(json::parse(R"({"timestamp":"2024-01-02T03:04:05"})"));
  EXPECT_TRUE(batch.ops.empty());
}

TEST(RenameRecords, MalformedRecordsAreRejectedAndChangeNothing) {
  RenameOperation op("a", "b");
  RenameBatchOperation batch({op});
  const RenameOperation op_before = op;
  const RenameBatchOperation batch_before = batch;
  // In the last record old_path is valid and new_path is not, so assigning fields while still
  // checking would show up as a changed op.
  for (const char* rec : {R"([])", R"("rename")", R"({"old_path":5})", R"({"old_path":"x","new_path":null})"}) {
    SCOPED_TRACE(rec);
    EXPECT_THROW(op.from_dict(json::parse(rec)), std::invalid_argument);
    EXPECT_EQ(op, op_before);
  }
  // The last two records start with a valid member, so all members must be read before the batch
  // is touched.
  for (const char* rec : {R"([])", R"(null)", R"({"ops":{}})", R"({"ops":null})", R"({"ops":[{"old_path":"x"}, 3]})",
                          R"({"ops":[{"old_path":"x"}, {"new_path":["x"]}]})"}) {
    SCOPED_TRACE(rec);
    EXPECT_THROW(batch.from_dict(json::parse(rec)), std::invalid_argument);
    EXPECT_EQ(batch, batch_before);
  }
}

}  // namespace
