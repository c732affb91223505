/*
 * Carries out undo, redo and restore on the rename history and turns each outcome into an
 * ActionReport: a notice, a status line, details and whether the history changed. A batch step
 * checks the top of the stack, makes the moves on disk, then records the tally, while a restore is
 * planned, moved and recorded the same way. The disk phases take no UndoManager, so only the first
 * and last phases touch the history. The recording phase must get the result of moves made for
 * that same stack top or plan, since it words its totals from them.
 */
#include "history/history_actions.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "history/present_paths.h"
#include "platform/fs.h"
#include "platform/parallel.h"
#include "platform/paths.h"

namespace history {
namespace {

Notice info(std::string_view title, std::string text) { return {Notice::Kind::info, std::string(title), std::move(text)}; }
Notice error(std::string_view title, std::string text) {
  return {Notice::Kind::error, std::string(title), std::move(text)};
}

// A reason as the status line or a box starts it.
std::string sentence(std::string text) {
  // Only an ASCII letter is changed, so a text that starts with a multi-byte character or a path
  // keeps its bytes.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string of_renames(int done, size_t total) {
  return std::to_string(done) + " of " + std::to_string(total) + " renames";
}

// The revision is read before the step and compared after it, so a change to the history is
// reported even when no rename was made.
ActionReport step_last(UndoManager& um, bool undo) {
  const std::uint64_t before = um.revision();
  const HistoryStep step = undo ? um.undo_single() : um.redo_single();
  ActionReport r;
  r.details = step.messages;
  r.history_changed = um.revision() != before || step.done > 0;
  if (!step.had_entry) {
    r.notice = undo ? info("Undo", "Nothing to undo") : info("Redo", "Nothing to redo");
  } else if (step.done == 1) {
    r.status = undo ? "Undone" : "Redone";
  } else if (!step.messages.empty()) {
    r.status = sentence(step.messages.back());  // the rename stays where it was: say why
  }
  return r;
}

}  // namespace

HistoryButtons history_buttons(const UndoManager& um) {
  HistoryButtons b;
  b.undo_last = um.can_undo();
  b.redo_last = um.can_redo();
  // Counts batches anywhere in the stack, so the button can be on while a single rename lies on
  // top; batch_step_refused then tells the user to take that one first.
  b.undo_batch = um.undo_batch_count() > 0;
  b.redo_batch = um.redo_batch_count() > 0;
  b.restore = b.undo_last;
  return b;
}

ActionReport undo_last(UndoManager& um) { return step_last(um, true); }
ActionReport redo_last(UndoManager& um) { return step_last(um, false); }
namespace {

// A path whose depth is its number of '/': absolute, no empty, "." or ".."
// component, no '/' at the end.
bool plain(std::string_view path) {
  // The root "/" is refused here along with relative paths. With a trailing '/' ruled out as well,
  // the last component below cannot be empty.
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  // Walks the components: in "/a//b" the first is "a", the next starts at index 3 where another
  // '/' stands, so it is empty and the path is refused.
  for (size_t at = 1; at <= path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string_view c = path.substr(at, end - at);
    if (c.empty() || c == "." || c == "..") return false;
    at = end + 1;
  }
  return true;
}

// Below this many moves in one depth, threads do not pay for themselves.
constexpr size_t kMinSharedMoves = 256;

ActionReport step_last_batch(UndoManager& um, bool undo) {
  // Must come first: once it returns nothing, the stack is not empty and its last entry is a
  // batch, which the std::get below relies on.
  if (auto refused = batch_step_refused(um, undo)) return std::move(*refused);
  const auto& side = undo ? um.undo_stack() : um.redo_stack();
  // The batch is read in place on the stack, so the moves have to finish before record_batch_step
  // changes that stack.
  BatchMoves made = move_batch(std::get<RenameBatchOperation>(side.back()), undo, platform::worker_threads());
  return record_batch_step(um, undo, std::move(made.tally));
}

}  // namespace

void make_moves(const std::vector<std::pair<std::string_view, std::string_view>>& moves, unsigned threads,
                const std::function<bool(size_t)>& move) {
  // Threads are used only when every move is a plain path renamed within its own folder. The depth
  // and folder handed on below come from the source path alone, so they describe the target too
  // only under this condition. A single odd path puts the whole set on one thread.
  const bool shared = threads > 1 && moves.size() >= kMinSharedMoves &&
                      std::all_of(moves.begin(), moves.end(), [](const auto& m) {
                        return plain(m.first) && plain(m.second) &&
                               platform::split_path(m.first).folder == platform::split_path(m.second).folder;
                      });
  // Each move is given a depth, 3 for "/a/b/c", and its folder as the group key. The callback
  // returns false to report a failed move.
  platform::run_in_groups(
      moves.size(), [&](size_t i) { return static_cast<int>(std::count(moves[i].first.begin(), moves[i].first.end(), '/')); },
      [&](size_t i) { return platform::split_path(moves[i].first).folder; }, shared ? threads : 1, kMinSharedMoves,
      move);
}

std::optional<ActionReport> batch_step_refused(const UndoManager& um, bool undo) {
  const auto& side = undo ? um.undo_stack() : um.redo_stack();
  const std::string_view title = undo ? "Undo Batch" : "Redo Batch";
  ActionReport r;
  // The count is tested before side.back() is reached, because back() on an empty stack is
  // undefined.
  if ((undo ? um.undo_batch_count() : um.redo_batch_count()) == 0) {
    r.notice = info(title, undo ? "No batch to undo" : "No batch to redo");
    return r;
  }
  if (!std::holds_alternative<RenameBatchOperation>(side.back())) {
    r.notice = info(title, undo ? "The newest entry is a single rename: undo it first with \"⟲ Undo Last\"."
                                : "The next entry to redo is a single rename: redo it first with \"⟳ Redo Last\".");
    return r;
  }
  return std::nullopt;
}

BatchMoves move_batch(const RenameBatchOperation& batch, bool undo, unsigned threads) {
  const size_t n = batch.ops.size();
  // Undo takes the members from last to first, since a later member may start from the name an
  // earlier one gave: with three members, step 0 is ops[2].
  const auto op = [&](size_t i) -> const RenameOperation& { return undo ? batch.ops[n - 1 - i] : batch.ops[i]; };
  // These are views into the batch's own strings, so the batch must stay alive and unchanged until
  // the moves are done.
  std::vector<std::pair<std::string_view, std::string_view>> paths(n);
  for (size_t i = 0; i < n; ++i)
    paths[i] = undo ? std::pair<std::string_view, std::string_view>(op(i).new_path, op(i).old_path)
                    : std::pair<std::string_view, std::string_view>(op(i).old_path, op(i).new_path);
  std::vector<RenameStep> steps(n);
  // Kept as char rather than bool: vector<bool> packs neighbours into one byte, and threads
  // setting different members would then race.
  std::vector<char> tried(n, 0);
  make_moves(paths, threads, [&](size_t i) {
    steps[i] = undo ? op(i).undo() : op(i).redo();
    tried[i] = 1;
    // A refused rename lets the others go on; only a failed one reports false.
    return steps[i].outcome != RenameOutcome::failed;
  });
  // Told in the step's order, a failure last: it is what ended the step.
  BatchMoves out;
  for (size_t i = 0; i < n; ++i) {
    // Members that were not tried enter neither loop, so the tally covers only what was attempted.
    if (!tried[i] || steps[i].outcome == RenameOutcome::failed) continue;
    out.tally.add(steps[i]);
    if (steps[i].ok()) out.moved.emplace_back(paths[i].first, paths[i].second);
  }
  for (size_t i = 0; i < n; ++i)
    if (tried[i] && steps[i].outcome == RenameOutcome::failed) out.tally.add(steps[i]);
  return out;
}

ActionReport record_batch_step(UndoManager& um, bool undo, RenameTally made) {
  const auto& side = undo ? um.undo_stack() : um.redo_stack();
  const auto* batch = side.empty() ? nullptr : std::get_if<RenameBatchOperation>(&side.back());
  // The total is taken before recording, because recording may move the entry to the other stack
  // and leave the batch pointer dangling.
  const size_t total = batch ? batch->ops.size() : 0;
  const HistoryStep step = undo ? um.record_undo(std::move(made)) : um.record_redo(std::move(made));
  ActionReport r;
  r.details = step.messages;
  r.history_changed = step.moved_to_other_stack || step.done > 0;
  if (step.failed > 0) {
    // With 3 done out of 5 and 1 refused, this reads "Batch undo stopped after 3 of 5 renames (1
    // refused): " and then the failure.
    r.status = std::string("Batch ") + (undo ? "undo" : "redo") + " stopped after " + of_renames(step.done, total);
    if (step.refused > 0) r.status += " (" + std::to_string(step.refused) + " refused)";
    r.status += ": " + step.messages.back();  // the failure ends the step: its message is the last
  } else {
    r.status = undo ? "Batch undone" : "Batch redone";
    if (step.refused > 0)
      r.status += ": " + of_renames(step.done, total) + "; " + std::to_string(step.refused) + " refused";
  }
  return r;
}

ActionReport undo_last_batch(UndoManager& um) { return step_last_batch(um, true); }
ActionReport redo_last_batch(UndoManager& um) { return step_last_batch(um, false); }

RestorePlan plan_restore(const UndoManager& um, const RowTarget& target) {
  return plan_restore(um.undo_stack(), target);
}

RestorePlan plan_restore(const std::vector<HistoryEntry>& applied, const RowTarget& target) {
  RestorePlan plan;
  // A stale row, or a member number the entry does not have, gives a plan with neither moves nor
  // notice. A single rename accepts only member 0.
  if (target.position >= applied.size()) return plan;
  const auto* batch = std::get_if<RenameBatchOperation>(&applied[target.position]);
  if (batch && target.member && *target.member >= batch->ops.size()) return plan;
  if (!batch && target.member && *target.member != 0) return plan;
  const PresentPaths present(applied);

  // Checks one entry's move from `now` to `earlier`: a refusal becomes the
  // plan's notice, else the move is appended.
  const auto check = [&](std::string_view now, const std::string& earlier) {
    if (!platform::exists_lstat(std::string(now))) {
      plan.notice = error(kRestoreTitle, "File not found:\n" + std::string(now));
    } else if (platform::exists_lstat(earlier)) {
      plan.notice = error(kRestoreTitle, "Target exists:\n" + earlier);
    } else {
      plan.moves.emplace_back(std::string(now), earlier);
    }
  };

  // The earlier name is given back in the folder the entry's folder is in
  // now, when later renames moved that folder.
  const MoveSequence& renames = present.renames();
  if (batch && !target.member) {
    plan.whole_batch = true;
    // The batch's own folder renames are taken back by the moves themselves
    // (the last member first); only later entries move the folders.
    const std::uint32_t after = present.end_of(target.position);
    // Two members may have moved one entry (a rename of a rename): the first
    // of them has the name it had before the batch.
    std::unordered_set<std::string_view> claimed;
    std::vector<std::pair<std::string_view, std::string>> wanted;
    for (size_t m = 0; m < batch->ops.size(); ++m) {
      const std::string_view now = present.of(target.position, m);
      // If the members are a to b and b to c, both now stand at c. The first claims c and keeps
      // the old name a, the second is skipped, and the plan holds the one move c to a.
      if (!claimed.insert(now).second) continue;
      std::string earlier = renames.follow_folder_of(batch->ops[m].old_path, after);
      if (now != earlier) wanted.emplace_back(now, std::move(earlier));
    }
    // The disk is asked on all threads; the first refusal in member order is
    // the one told.
    std::vector<char> free(wanted.size(), 0);
    platform::parallel_chunks(wanted.size(), 2048, platform::worker_threads(), [&](size_t lo, size_t hi) {
      for (size_t i = lo; i < hi; ++i)
        free[i] = platform::exists_lstat(std::string(wanted[i].first)) && !platform::exists_lstat(wanted[i].second);
    });
    // A row that is not free is asked again by check to get the wording. If the disk has changed
    // meanwhile and the move is now possible, check appends it instead.
    for (size_t i = 0; i < wanted.size() && !plan.notice; ++i) {
      if (free[i])
        plan.moves.emplace_back(std::string(wanted[i].first), std::move(wanted[i].second));
      else
        check(wanted[i].first, wanted[i].second);  // says why
    }
    if (plan.notice) {
      // A batch is restored whole or not at all: one refusal drops the moves already gathered.
      plan.moves.clear();
    } else if (plan.moves.empty()) {
      plan.notice = info(kRestoreTitle, "Already at that batch version.");
    }
    std::reverse(plan.moves.begin(), plan.moves.end());
    return plan;
  }

  const size_t member = target.member.value_or(0);
  const RenameOperation& op = batch ? batch->ops[member] : std::get<RenameOperation>(applied[target.position]);
  // Counting starts just after this very rename, so later members of its own batch move the folder
  // too. After /d/a to /d/b and then /d to /e, the entry at /e/b goes back to /e/a.
  const std::string earlier = renames.follow_folder_of(op.old_path, present.index(target.position, member) + 1);
  const std::string_view now = present.of(target.position, member);
  if (now == earlier)
    plan.notice = info(kRestoreTitle, "Already at that version.");
  else
    check(now, earlier);
  return plan;
}

RestoreMoves make_restore_moves(const RestorePlan& plan, unsigned threads) {
  RestoreMoves out;
  if (!plan.ready()) return out;
  // Where each move starts: a folder moved back by an earlier move of the
  // plan takes along what a later one starts from. A move stops the restore
  // when it fails, so the later ones count on every earlier one being made.
  MoveSequence earlier;
  // A deque keeps its strings in place as it grows. The views in moves point into them and would
  // dangle if a vector reallocated.
  std::deque<std::string> sources;
  std::vector<std::pair<std::string_view, std::string_view>> moves;
  moves.reserve(plan.moves.size());
  for (const RenameOperation& move : plan.moves) {
    // For a batch of /d/a to /d/b and /d to /e, the plan is /e to /d, then /e/b to /d/a. The first
    // move takes the file along, so the second has to start from /d/b.
    const std::string& from = sources.emplace_back(earlier.follow(move.old_path));
    if (from == move.new_path) continue;  // a folder moved back brings it home
    earlier.add(from, move.new_path);
    moves.emplace_back(from, move.new_path);
  }
  std::vector<platform::MoveOutcome> outcomes(moves.size());
  std::vector<char> tried(moves.size(), 0);
  make_moves(moves, threads, [&](size_t i) {
    outcomes[i] = platform::rename_entry(std::string(moves[i].first), std::string(moves[i].second));
    tried[i] = 1;
    return outcomes[i].ok();
  });
  const LocalTimestamp when = LocalTimestamp::now();
  // Results are read in plan order, whatever order the threads worked in, and only the first
  // failure is kept as the reason.
  for (size_t i = 0; i < moves.size(); ++i) {
    if (!tried[i]) continue;
    if (outcomes[i].ok())
      out.made.emplace_back(std::string(moves[i].first), std::string(moves[i].second), when);
    else if (out.failure.empty())
      out.failure = sentence(outcomes[i].message);
  }
  return out;
}

ActionReport record_restore(UndoManager& um, const RestorePlan& plan, RestoreMoves moves) {
  ActionReport r;
  if (!plan.ready()) {
    r.notice = plan.notice;
    if (plan.notice) {
      std::string why = plan.notice->text;
      // The notice text has line breaks, the status line gets spaces: "Nothing restored: File not
      // found: /x".
      std::replace(why.begin(), why.end(), '\n', ' ');
      r.status = "Nothing restored: " + why;
    }
    return r;
  }
  std::vector<RenameOperation>& made = moves.made;
  std::string& failure = moves.failure;
  // Counted now because the push below moves the vector's contents away.
  const size_t count = made.size();
  if (count > 0) {
    // A restore that stopped midway is also pushed as a batch, so the renames it did make stay
    // together as one entry.
    if (plan.whole_batch || !failure.empty())
      um.push(RenameBatchOperation(std::move(made)));
    else
      um.push(std::move(made.front()));
    r.history_changed = true;
  }
  if (!failure.empty()) {
    if (count > 0)
      failure += "\n\n" + std::to_string(count) + " of " + std::to_string(plan.moves.size()) +
                 " rename(s) were made before this; they are recorded in the history as one batch.";
    // Only the first line of the failure goes into the status; without a line break, find gives
    // npos and substr takes the whole text. This has to be built before the text is moved into the
    // notice.
    r.status = "Restore stopped after " + std::to_string(count) + " of " + std::to_string(plan.moves.size()) +
               " rename(s): " + failure.substr(0, failure.find('\n'));
    r.notice = error("Error", std::move(failure));
  } else if (plan.whole_batch) {
    r.status = "Batch restored: " + std::to_string(count) + " rename(s)";
    r.notice = info("Restored Batch", "→ " + std::to_string(count) + " rename(s) restored");
  } else {
    // The name comes from the plan because the made rename has already been moved into the
    // history.
    r.status = "Restored → " + platform::base_name(plan.moves.front().new_path);
    r.notice = info("Restored", "→ " + platform::base_name(plan.moves.front().new_path));
  }
  return r;
}

ActionReport carry_out_restore(UndoManager& um, const RestorePlan& plan) {
  return record_restore(um, plan, make_restore_moves(plan, platform::worker_threads()));
}

ActionReport restore_selection(UndoManager& um, size_t selected, const std::optional<RowTarget>& target) {
  if (selected == 0) {
    ActionReport r;
    r.notice = info(kRestoreTitle, std::string(kSelectFirst));
    return r;
  }
  // Rows are selected but none resolves to a target: the report stays empty and nothing is
  // touched.
  if (!target) return {};
  return carry_out_restore(um, plan_restore(um, *target));
}

}  // namespace history
