#pragma once
// The rename pipeline after the targets: the preview pairs, the rename plan with
// conflict numbering, and the moves that carry a plan out and become one history
// entry. Nothing here shows a window; the GUI asks, shows and pushes.
//
// Every function takes the targets in build order and orders them itself
// (deepest first, stable), so the preview and the apply run always agree.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "history/rename_ops.h"
#include "history/undo_manager.h"
#include "items/move_feed.h"
#include "items/rename_log.h"
#include "items/targets.h"
#include "platform/folder_watch.h"
#include "platform/fs.h"
#include "platform/listing.h"
#include "platform/parallel.h"

namespace items {

// The change rules: the new full name for a name's stem and extension (with its
// dot, or empty) and the target's full path. A callback that throws leaves the
// name unchanged.
using NameFn = std::function<std::string(std::string_view stem, std::string_view ext, const std::string& path)>;
// The filters: whether a path is renamed at all (filters/predicate.h).
using PredicateFn = filters::PredicateFn;

// One rename: the entry at `before` gets the name at the end of `after`, in the
// same folder. `problem` is set when the new name cannot be used (see
// invalid_name_reason); such a pair is never moved.
struct RenamePair {
  std::string before;
  std::string after;
  std::string problem;
  bool changed() const { return after != before; }
  bool operator==(const RenamePair&) const = default;
};

// The new name of a pair as the rules computed it: `after` without the folder
// of `before`. For a refused name this is the name itself (empty, "..",
// "a/b.txt", ...), not the last component of `after`.
std::string_view new_name_of(const RenamePair& pair);

// How a run shares out its pure work (the predicate and the rules, each asked
// about one target at a time) and where it reads its folders.
struct PlanOptions {
  // Threads the targets are shared out between; 0: platform::worker_threads().
  // The predicate, the rules and the probe may then be called from several
  // threads at once. A run of a few hundred targets stays on the calling
  // thread. The result is the same whatever the number.
  unsigned threads = 0;
  // The folders the run has read so far (the targets' listings, say): a
  // folder is listed once per run. A fresh set when empty.
  std::shared_ptr<platform::RunListings> listings;
};

// What the preview window shows: one pair per target the predicate accepts,
// deepest first, each path once. `after` is the rules' name joined to the
// target's folder, unnumbered; an unchanged name gives after == before.
struct PreviewData {
  std::vector<RenamePair> pairs;
  std::string error;  // set when the predicate threw; `pairs` is then empty
  // Folders whose contents could not be listed (build_targets); set by the caller.
  std::vector<UnreadFolder> unread;
  bool ok() const { return error.empty(); }
};
PreviewData preview_data(const std::vector<RenameTarget>& targets, const PredicateFn& accept, const NameFn& rename,
                         const PlanOptions& options = {});

// A new name that had to be numbered: the rules asked for `proposed`, the plan
// gives `chosen`.
struct Conflict {
  std::string old_path;
  std::string proposed;
  std::string chosen;
  bool operator==(const Conflict&) const = default;
};

// The apply run's plan: one pair per accepted target (unchanged pairs
// included), each path once, deepest first; new names that collide with an
// entry on disk or with a name given out earlier in the plan are numbered
// "stem(1).ext", "stem(2).ext", ... at the first free number.
struct RenamePlan {
  std::vector<RenamePair> pairs;
  std::vector<Conflict> conflicts;
  std::string error;  // set when the predicate threw; nothing else is then set
  bool ok() const { return error.empty(); }
};

// What the plan asks of the disk about a path: its identity, or nothing when
// no entry is there (lstat, links not followed). Tests may stand in for it.
using EntryInfo = platform::EntryInfo;
using EntryProbe = std::function<std::optional<EntryInfo>(const std::string& path)>;
using platform::probe_entry;

// Plans the run. A candidate new path is free when it is not given out already
// and either nothing is on disk there or what is there is the target's own
// entry (same device and inode, and not a second hard link: a case-only rename
// on a folder that ignores case).
//
// The predicate and the rules run for every target first, shared out between
// threads (options); the claims and the numbering then go through the targets
// in order, so the plan is exactly the one a single thread would make. When
// the predicate throws, the error is that of the first target in run order
// whose test threw.
RenamePlan make_plan(const std::vector<RenameTarget>& targets, const PredicateFn& accept, const NameFn& rename,
                     const EntryProbe& probe = probe_entry, const PlanOptions& options = {});
// The same, the targets handed over: their paths become the pairs' `before`
// instead of being copied. `targets` is left empty.
RenamePlan make_plan(std::vector<RenameTarget>&& targets, const PredicateFn& accept, const NameFn& rename,
                     const EntryProbe& probe = probe_entry, const PlanOptions& options = {});

// The plan for other rules over the targets of `earlier`, a plan made for the
// same items, scope and predicate over a disk that has not changed since (the
// caller knows it has not): the folders are not read again, the targets not
// built nor ordered again, and the predicate is not asked again (the earlier
// pairs are the targets it took). The result is the plan make_plan would give
// for the targets. `earlier` is used up; its pairs' memory is reused.
RenamePlan remake_plan(RenamePlan&& earlier, const NameFn& rename, const EntryProbe& probe = probe_entry,
                       const PlanOptions& options = {});

// The plan of an apply run over the items under `scope`: the folders the
// targets need are read first, on all threads (read_item_folders, into
// options.listings, made when empty), then the targets are built from those
// listings and planned. Folders that could not be listed are added to
// `unread` when given.
RenamePlan plan_items(const ItemList& list, Scope scope, const PredicateFn& accept, const NameFn& rename,
                      PlanOptions options = {}, std::vector<UnreadFolder>* unread = nullptr);

// A reader that watches each folder through `watch` before reading it. A
// listing of another folder than the one watched (the path was changed in
// between) spoils the watch. With `cache`, a folder whose stamp says it is
// as the cache has it is not read again, and the listing is the cache's own
// (a change after the watch began is the watch's to see).
platform::FolderReader watching_reader(std::shared_ptr<platform::FolderWatch> watch,
                                       std::shared_ptr<platform::ListingCache> cache = {});

// plan_items made so that the plan can be kept for later: while `watch`
// stays unchanged, a plan made then gives exactly this plan. The folders
// are read through options.listings, which must read through
// watching_reader(watch); the folders that hold the items are watched too.
// With `reads_metadata` (the rules or the filter read the entries' own
// data) every folder target is watched as well, and a file target that is a
// link or has more than one name spoils the watch: a change made at the
// link's end or through another name reaches no watched folder. Nothing
// (and no plan) when `cancelled` was set meanwhile.
std::optional<RenamePlan> plan_items_watched(const ItemList& list, Scope scope, const PredicateFn& accept,
                                             const NameFn& rename, const PlanOptions& options,
                                             platform::FolderWatch& watch, bool reads_metadata,
                                             std::vector<UnreadFolder>* unread,
                                             const std::atomic<bool>* cancelled = nullptr);

// The confirmation asked before numbered names are used.
inline constexpr std::string_view kConflictTitle = "Name Conflicts Detected";
std::string conflict_question(const std::vector<Conflict>& conflicts);

// What carrying out pairs did.
struct ApplyResult {
  int total = 0;    // changed pairs attempted (refused names included)
  int renamed = 0;  // moves made
  int errors = 0;   // pairs not renamed
  std::vector<history::RenameOperation> ops;  // one per move made, in plan order
  std::vector<std::string> error_lines;       // "Error: ..." lines
  std::vector<RenameLogEntry> log;            // one per move made, when asked for

  // The run's history entry: nothing for no move, the operation itself for
  // one, a batch of all of them for several. Leaves `ops` empty.
  std::optional<history::HistoryEntry> take_history_entry();
};

// The order in which the moves of a set of pairs are made (see apply_pairs):
// the changed pairs, and for each the path depth of its `before` and its
// folder. A plan made ahead of a press carries it, so that the press does not
// wait for it.
struct MoveOrder {
  static constexpr uint32_t kKey = uint32_t{1} << 31;
  std::vector<uint32_t> todo;    // positions of the changed pairs, in order
  std::vector<uint32_t> depth;   // by changed pair: path_depth of `before`
  // By changed pair: the length of the folder that starts `before`, or kKey
  // and the place of its lexical key in `keys` when it is not lexically normal.
  std::vector<uint32_t> folder;
  std::deque<std::string> keys;
  // The changed pairs by level (depth) and, in a level shared out, by folder.
  platform::Groups groups;
  size_t pairs = 0;  // the number of pairs it was made for

  bool made_for(const std::vector<RenamePair>& of) const { return pairs == of.size(); }
  // Whether it is the order of `of` too: as many pairs, the same ones
  // changed. A plan remade for other rules has the same pairs' `before`, in
  // the same places, so the levels and folders are those of the earlier plan.
  bool fits(const std::vector<RenamePair>& of) const;
  // The folder of the `j`th changed pair, as moves tell folders apart.
  std::string_view folder_of(const std::vector<RenamePair>& of, size_t j) const;
};
// Works out the order of `pairs` into `order`, on up to `threads` threads.
void order_moves(const std::vector<RenamePair>& pairs, unsigned threads, MoveOrder& order);

struct ApplyOptions {
  // Record a rename-log entry (local time right after the move) per move.
  bool log = false;
  // When the entry is missing at `before` or something is at `after`, keep the
  // error line in error_lines but do not write it to `out` (the preview
  // window's apply does so).
  bool quiet_refusals = false;
  // Where the error lines are written, besides error_lines: all of them, in
  // plan order, once the moves are done.
  std::ostream* out = nullptr;
  // Each move, once made, is added here, a batch at a time from each thread:
  // the moves of one folder in order, and every move of a level before any of
  // the next level. The feed is given the pairs (MoveFeed::set_pairs; a copy
  // when they are passed as const) and each move is added as its pair's
  // position. Not closed here.
  MoveFeed* feed = nullptr;
  // The order of exactly these pairs, worked out beforehand; worked out here
  // when null or made for another number of pairs.
  const MoveOrder* order = nullptr;
};

// Carries out the pairs. An unchanged pair is skipped and not counted.
// A pair whose new name is refused, or whose `after` does not lie in the folder
// of `before`, is counted as an error without touching the disk. Every move is
// platform::rename_entry: an entry at `after`, even one that appeared after
// planning, makes that move fail, counted as an error; nothing is replaced. A
// rename to another spelling of the entry's own name (a folder that ignores
// case) goes through a free temporary name in the same folder.
//
// The pairs are taken level by level: a level is a run of consecutive changed
// pairs whose `before` has the same path_depth, and one level is done before
// the next begins (in a plan, everything inside a folder before the folder).
// Within a level the pairs of one folder are moved in order by one thread;
// a big level (a few hundred moves, more than one folder) is shared out by
// folder between apply_thread_count() threads, a small one is done on the
// calling thread. Counters, operations, log entries and error lines come out
// in plan order, whichever thread made the move; the results are those of
// moving the pairs one after another in that order (unless links make two
// folder paths of one level one folder: their moves may then meet).
ApplyResult apply_pairs(const std::vector<RenamePair>& pairs, const ApplyOptions& options = {});
// The same, handing the paths of each moved pair on to its operation instead of
// copying them (the pairs are used up).
ApplyResult apply_pairs(std::vector<RenamePair>&& pairs, const ApplyOptions& options = {});

// The threads a big level of apply_pairs is shared out between: one per
// hardware thread, at most 8, at least 1.
unsigned apply_thread_count();
// The threads the moves are shared out between while the window follows them
// as they are made (ApplyOptions::feed): one fewer than apply_thread_count(),
// at least 1, so that the thread showing them has a core of its own.
unsigned followed_move_thread_count();

// Counts each folder the targets could not list as an error of the run (and in
// its total): its line (unread_folder_line) goes before the lines of the moves
// and is written to `out` when given.
void add_unread_folders(ApplyResult& r, const std::vector<UnreadFolder>& unread, std::ostream* out);

// Status line and summary box of the apply run; the preview window's summary.
std::string status_text(const ApplyResult& r);   // "Done: 3 renamed, 1 errors"
std::string summary_text(const ApplyResult& r);  // "Total: 4\nRenamed: 3\nErrors: 1"
std::string preview_apply_text(const ApplyResult& r);  // "OK: 3" or "OK: 3  Errors: 1"
// Why: the first `shown` error lines, one a line, then "… and N more" when
// there are more. Empty without errors.
std::string error_reasons(const std::vector<std::string>& lines, size_t shown = 10);

}  // namespace items
