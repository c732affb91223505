#pragma once
// The rename log: one JSON file per applied preview, listing what was renamed.

#include <ctime>
#include <string>
#include <vector>

namespace items {

struct RenameLogEntry {
  std::string time;  // local "YYYY-MM-DDTHH:MM:SS.ffffff" (no fraction when zero)
  std::string before;
  std::string after;
  bool operator==(const RenameLogEntry&) const = default;
};

// The log's bytes: a JSON array of {"time", "before", "after"} objects, indent
// 2, ASCII only (\u escapes, surrogate pairs beyond U+FFFF), no final line
// break. A path byte that is not part of valid UTF-8 is written as \udcXX, so
// the log names every path exactly (platform/json.h).
std::string rename_log_json(const std::vector<RenameLogEntry>& entries);

struct LogWriteResult {
  bool ok = false;
  std::string path;   // the file written
  std::string error;  // why nothing was written
};

// Writes the log as a new file "rename_log_<%Y%m%d_%H%M%S of `when`>.json" in
// `folder` (the current folder when empty). An existing file is never touched:
// when the name is taken, "_1", "_2", ... is added before ".json". Failures are
// returned, not thrown.
LogWriteResult write_rename_log(const std::string& folder, const std::vector<RenameLogEntry>& entries,
                                std::time_t when);
LogWriteResult write_rename_log(const std::string& folder, const std::vector<RenameLogEntry>& entries);

}  // namespace items
