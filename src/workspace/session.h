#pragma once
// The session history file (".session_history.json" in the application-data
// folder): the rename history, read once when the main window is built and
// written when it closes with auto-save on.
//
// Several windows (processes) share the file. A SessionFile remembers the
// version of the file it read or last wrote (its FileStamp). When it is about
// to write and the file on disk is another version (another window closed in
// between, or the file appeared since), that version is first set aside beside
// it as "<file>.<time>.bak", so no window silently replaces another's history.
// A file that could not be read at start is set aside as
// "<file>.corrupt-<time>" before the first write replaces it. Every write is
// atomic. Each such step gives a line for the error log.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/undo_manager.h"
#include "platform/fs.h"

namespace workspace {

inline constexpr std::string_view kSessionFileName = ".session_history.json";
// Status text after the history was read at start.
inline constexpr std::string_view kSessionRestoredStatus = "Session history restored";
// Prefixes of the log lines of a failed load or save.
inline constexpr std::string_view kSessionLoadErrorPrefix = "Session load error: ";
inline constexpr std::string_view kSessionSaveErrorPrefix = "Session save error: ";
// The box shown when the history could not be saved at close; "Yes" closes
// the window all the same, "No" keeps it open.
inline constexpr std::string_view kSessionSaveErrorTitle = "Session History";
std::string close_anyway_question(std::string_view error);

// The session file's path: get_appdata_path(kSessionFileName).
std::string default_session_path();

struct SessionLoad {
  enum class Status {
    absent,  // nothing at the path: nothing to do, nothing to say
    loaded,  // `history` holds the whole history of the file
    failed,  // the file cannot be used; `error` says why
  };
  Status status = Status::absent;
  history::HistoryStacks history;
  std::string error;
  // "Session load error: <error>" for the log (failed only).
  std::string log_line() const;
};

struct SessionSave {
  // Why the history was not written; nullopt when it was.
  std::optional<std::string> error;
  // Lines for the error log: files set aside, and "Session save error: ..."
  // when the save failed.
  std::vector<std::string> log_lines;
  bool ok() const { return !error.has_value(); }
};

class SessionFile {
 public:
  explicit SessionFile(std::string path);
  const std::string& path() const { return path_; }

  // Reads and checks the whole file. The history manager is not touched: the
  // caller replaces its history with the result only when it loaded.
  SessionLoad load();

  // Writes the history of `um` as the file's content (sets another version or
  // an unreadable file aside first, see above). On failure the file on disk is
  // as it was, apart from a version that was already set aside.
  SessionSave save(const history::UndoManager& um);
  // The same with the document text already made (history_document).
  SessionSave save_text(std::string_view bytes);

  // The time used in the names of set-aside files; the current time when not
  // set (tests fix it).
  void set_clock_for_test(std::time_t when) { fixed_time_ = when; }

 private:
  std::time_t now() const;

  std::string path_;
  // The version this window last read or wrote; nullopt: none (the file was
  // absent at start, or nothing has been read).
  std::optional<platform::FileStamp> known_;
  // The version in known_ is one that could not be read.
  bool unreadable_ = false;
  std::optional<std::time_t> fixed_time_;
};

}  // namespace workspace
