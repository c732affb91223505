#pragma once
// History entries: one applied rename (RenameOperation) and the renames of one
// apply action (RenameBatchOperation). Both take their renames back and perform
// them again by moving entries on disk, never replacing anything, and both turn
// into and out of plain JSON records.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "history/timestamp.h"

namespace history {

enum class RenameOutcome {
  done,     // the entry was moved
  refused,  // nothing at the source, or something at the destination: nothing moved
  failed,   // the move itself failed (missing folder, permission, ...): nothing moved
};

// What one undo or redo of one rename did.
struct RenameStep {
  RenameOutcome outcome = RenameOutcome::done;
  std::string message;  // readable, naming both paths; empty when done
  bool ok() const { return outcome == RenameOutcome::done; }
};

// The renames one undo or redo attempted, counted by outcome.
struct RenameTally {
  int done = 0;
  int refused = 0;
  int failed = 0;
  std::vector<std::string> messages;  // one per refused or failed rename, in the order tried

  void add(const RenameStep& step);
  void add(const RenameTally& other);
  int attempted() const { return done + refused + failed; }
  // True when every attempted rename was made (also when there was none).
  bool ok() const { return refused == 0 && failed == 0; }
};

class RenameOperation {
 public:
  // Stores both paths; the time stamp is the current local time.
  RenameOperation(std::string old_path, std::string new_path);
  // Stores both paths and the time given (a batch made at one moment).
  RenameOperation(std::string old_path, std::string new_path, LocalTimestamp timestamp);

  std::string old_path;  // where the entry was before the rename
  std::string new_path;  // where the rename put it
  LocalTimestamp timestamp;

  // Moves the entry at new_path back to old_path (platform::rename_entry).
  // Refused, with nothing moved, when nothing is at new_path or anything (a
  // dangling link included) is at old_path, unless that is the entry itself
  // under another spelling (a case-only rename on a folder that ignores case).
  // Missing folders are not created: that move fails.
  RenameStep undo() const;
  // Moves the entry at old_path to new_path again, under the same rules.
  RenameStep redo() const;

  // {"type": "rename", "old_path", "new_path", "timestamp"} in that order.
  nlohmann::ordered_json to_dict() const;
  // Replaces all three fields from a record. A missing path becomes the empty
  // text; a time stamp that is missing, not text or unreadable becomes the
  // current time. "type" is not read. Throws std::invalid_argument when the
  // record is not an object or a path is present but not text; the operation is
  // then unchanged.
  void from_dict(const nlohmann::ordered_json& record);
  // The operation of a record, read as from_dict reads it (the clock is read
  // only for a record without a readable time stamp).
  static RenameOperation from_record(const nlohmann::ordered_json& record);

  bool operator==(const RenameOperation&) const = default;
};

class RenameBatchOperation {
 public:
  RenameBatchOperation() : RenameBatchOperation(std::vector<RenameOperation>{}) {}
  // Keeps its own copy of `ops` (in the order they were applied); the time stamp
  // is the current local time.
  explicit RenameBatchOperation(std::vector<RenameOperation> ops);

  std::vector<RenameOperation> ops;
  LocalTimestamp timestamp;

  // Undoes the members, last to first. A refused member (nothing at its source,
  // or its destination taken) is passed over and the others go on; a move that
  // fails (a missing folder, no permission, ...) ends the step there: the
  // members before it stay moved and the rest are not attempted.
  RenameTally undo() const;
  // Redoes the members, first to last, likewise.
  RenameTally redo() const;

  // {"type": "batch", "timestamp", "ops": [member records]} in that order.
  nlohmann::ordered_json to_dict() const;
  // Replaces the time stamp and all members from a record; every element of
  // "ops" is read as a single rename whatever its "type", and a missing "ops"
  // means no members. Throws std::invalid_argument when the record is not an
  // object, "ops" is not an array, or a member is malformed; the batch is then
  // unchanged.
  void from_dict(const nlohmann::ordered_json& record);

  bool operator==(const RenameBatchOperation&) const = default;
};

}  // namespace history
