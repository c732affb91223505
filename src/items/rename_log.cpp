/*
 * Turns a list of renames into JSON text and saves it under a name that is still free. The text is
 * complete before a name is tried, and a name is tried by creating the file itself, so no separate
 * test for existence is made. Errors come back as text in the result.
 */
#include "items/rename_log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <exception>
#include <system_error>

#include "platform/fs.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "platform/timefmt.h"

namespace items {

std::string rename_log_json(const std::vector<RenameLogEntry>& entries) {
  // An explicit array makes an empty list come out as [] and not as null.
  nlohmann::ordered_json doc = nlohmann::ordered_json::array();
  for (const auto& e : entries) {
    nlohmann::ordered_json o;
    o["time"] = e.time;
    o["before"] = e.before;
    o["after"] = e.after;
    doc.push_back(std::move(o));
  }
  return platform::dump_json(doc, 2);
}

LogWriteResult write_rename_log(const std::string& folder, const std::vector<RenameLogEntry>& entries,
                                std::time_t when) {
  LogWriteResult r;
  try {
    const std::string bytes = rename_log_json(entries);
    const std::string stem = "rename_log_" + platform::format_local_time(when, "%Y%m%d_%H%M%S");
    for (int n = 0; n < 10000; ++n) {
      const std::string name = n == 0 ? stem + ".json" : stem + "_" + std::to_string(n) + ".json";
      const std::string path = folder.empty() ? name : platform::join_path(folder, name);
      try {
        platform::create_file_atomic(path, bytes);
        r.ok = true;
        r.path = path;
        return r;
      } catch (const std::system_error& e) {
        // Only a taken name moves on to the next number: with the plain name and "_1" taken, n = 2
        // tries "_2". Another error goes to the outer catch and ends the search.
        if (e.code() != std::errc::file_exists) throw;
      }
    }
    r.error = "cannot write the rename log in \"" + folder + "\": every name is taken";
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

LogWriteResult write_rename_log(const std::string& folder, const std::vector<RenameLogEntry>& entries) {
  return write_rename_log(folder, entries, std::time(nullptr));
}

}  // namespace items
