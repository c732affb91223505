/*
 * Loads and saves the session history without losing a version of the file that this window has
 * not taken in. load() records the stamp of the file in known_, and save_text() compares it with
 * the file on disk before writing. A different version, or one that could not be used, is kept
 * under another name first. After a write the new stamp is recorded, so the same window can save
 * again without keeping a copy. A save without an earlier load() treats an existing file as
 * another window's.
 */
#include "workspace/session.h"

#include <exception>

#include "platform/json.h"
#include "platform/paths.h"
#include "platform/timefmt.h"
#include "workspace/history_file.h"

namespace workspace {

std::string close_anyway_question(std::string_view error) {
  return "The rename history could not be saved:\n" + std::string(error) + "\n\nClose the window anyway?";
}

std::string default_session_path() { return platform::get_appdata_path(kSessionFileName); }

std::string SessionLoad::log_line() const { return std::string(kSessionLoadErrorPrefix) + error; }

SessionFile::SessionFile(std::string path) : path_(std::move(path)) {}

std::time_t SessionFile::now() const { return fixed_time_ ? *fixed_time_ : std::time(nullptr); }

SessionLoad SessionFile::load() {
  SessionLoad out;
  known_.reset();
  unreadable_ = false;
  // This looks at the link itself, so a dangling link goes on to the read and fails there instead
  // of counting as absent.
  if (!platform::exists_lstat(path_)) return out;

  out.status = SessionLoad::Status::failed;
  // Failure is assumed until the content has been parsed, so both early returns below leave the
  // flag set for save_text().
  unreadable_ = true;
  std::string bytes;
  try {
    platform::FileStamp stamp;
    bytes = platform::read_file(path_, stamp);
    known_ = stamp;
  } catch (const std::exception& e) {
    out.error = e.what();
    // Remember which version could not be read, so that exactly that one is
    // set aside as corrupt later.
    try {
      known_ = platform::file_stamp(path_);
    } catch (const std::exception&) {
    }
    return out;
  }
  LoadedHistory read = parse_history_document(bytes);
  if (!read.ok()) {
    out.error = std::move(read.error);
    return out;
  }
  unreadable_ = false;
  out.status = SessionLoad::Status::loaded;
  out.history = std::move(*read.history);
  return out;
}

SessionSave SessionFile::save(const history::UndoManager& um) {
  std::string bytes;
  try {
    bytes = history_document(um);
  } catch (const std::exception& e) {
    SessionSave out;
    out.error = e.what();
    out.log_lines.push_back(std::string(kSessionSaveErrorPrefix) + *out.error);
    return out;
  }
  return save_text(bytes);
}

SessionSave SessionFile::save_text(std::string_view bytes) {
  SessionSave out;
  try {
    if (const auto on_disk = platform::file_stamp(path_)) {
      const std::string time = platform::format_local_time(now(), "%Y%m%d_%H%M%S");
      // This test comes before unreadable_ because that flag speaks only of the version in known_,
      // not of a newer one.
      if (!known_ || *on_disk != *known_) {
        const std::string kept = platform::set_aside_as(path_, path_ + "." + time, ".bak");
        out.log_lines.push_back("Session history: " + path_ +
                                " was changed by another window since this one read it; that version was kept as " +
                                kept);
      } else if (unreadable_) {
        const std::string kept = platform::set_aside_corrupt(path_, now());
        out.log_lines.push_back("Session history: " + path_ + " could not be read at start; it was kept as " + kept);
      }
    } else if (platform::exists_lstat(path_) && unreadable_) {
      // A dangling link that could not be read: keep it too.
      const std::string kept = platform::set_aside_corrupt(path_, now());
      out.log_lines.push_back("Session history: " + path_ + " could not be read at start; it was kept as " + kept);
    }
    // An exception while setting a file aside skips this write, so a version that could not be
    // kept is not replaced.
    platform::write_file_atomic(path_, bytes);
  } catch (const std::exception& e) {
    out.error = e.what();
    out.log_lines.push_back(std::string(kSessionSaveErrorPrefix) + *out.error);
    return out;
  }
  // Reached only after a successful write; a failed one leaves the flag set for the next attempt.
  unreadable_ = false;
  try {
    known_ = platform::file_stamp(path_);
  } catch (const std::exception&) {
    known_.reset();  // the next save keeps whatever is there as a .bak
  }
  return out;
}

}  // namespace workspace
