#include "filters/filter_document.h"

#include <exception>

#include "platform/fs.h"
#include "platform/json.h"

namespace filters {

std::string dump_filter_document(const FilterTabRecord& record) { return platform::dump_json(record, 2); }

void save_filter_document(const std::string& path, const FilterTabRecord& record) {
  platform::write_file_atomic(path, dump_filter_document(record));
}

LoadedFilterDocument parse_filter_document(std::string_view bytes) {
  LoadedFilterDocument out;
  Json doc;
  try {
    doc = platform::parse_json(bytes);
  } catch (const platform::JsonError& e) {
    out.error = std::string("Not a JSON document: ") + e.what();
    return out;
  }
  if (!doc.is_object()) {
    out.error = "Not a filter document: the JSON value is not an object";
    return out;
  }
  for (const char* key : {"scope", "editor_expr"})
    if (const auto it = doc.find(key); it != doc.end() && !it->is_string()) {
      out.error = std::string("Not a filter document: \"") + key + "\" is not a text";
      return out;
    }
  if (const auto it = doc.find("diagram"); it != doc.end() && !it->is_null()) {
    const auto nodes = it->is_object() ? it->find("nodes") : it->end();
    if (!it->is_object() || nodes == it->end() || !nodes->is_array()) {
      out.error = "Not a filter document: \"diagram\" is not a diagram with a \"nodes\" list";
      return out;
    }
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
