/*
 * Turns a filters-tab record into document text and back. Reading runs as a chain: the bytes are
 * parsed as JSON, the record is checked, and only one that passes is handed out; otherwise
 * `record` stays empty and `error` says why. Saving runs no such check and leaves its failures to
 * the caller as exceptions.
 */
#include "filters/filter_document.h"

#include <exception>

#include "platform/fs.h"
#include "platform/json.h"

namespace filters {

std::string dump_filter_document(const FilterTabRecord& record) { return platform::dump_json(record, 2); }

void save_filter_document(const std::string& path, const FilterTabRecord& record) {
  platform::write_file_atomic(path, dump_filter_document(record));
}

// Missing members pass, so {} is accepted. A null "scope" is refused, though, because null is not
// a string, while a null "diagram" passes.
std::optional<std::string> filter_record_error(const Json& record) {
  if (!record.is_object()) return "the JSON value is not an object";
  for (const char* key : {"scope", "editor_expr"})
    if (const auto it = record.find(key); it != record.end() && !it->is_string())
      return std::string("\"") + key + "\" is not a text";
  if (const auto it = record.find("diagram"); it != record.end() && !it->is_null()) {
    // Looked up only in an object; the test below checks the kind again before it reads `nodes`.
    const auto nodes = it->is_object() ? it->find("nodes") : it->end();
    if (!it->is_object() || nodes == it->end() || !nodes->is_array())
      return "\"diagram\" is not a diagram with a \"nodes\" list";
  }
  return std::nullopt;
}

LoadedFilterDocument parse_filter_document(std::string_view bytes) {
  LoadedFilterDocument out;
  std::optional<Json> doc = platform::parse_json_document(bytes, out.error);
  if (!doc) return out;
  if (auto error = filter_record_error(*doc)) {
    out.error = "Not a filter document: " + *error;
    return out;
  }
  out.record = std::move(doc);
  return out;
}

LoadedFilterDocument read_filter_document(const std::string& path) {
  std::string bytes;
  try {
    bytes = platform::read_file(path);
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
  return parse_filter_document(bytes);
}

std::string load_error_line(const std::string& path, const std::string& reason) {
  return "Filter document not loaded: " + path + ": " + reason;
}

}  // namespace filters
