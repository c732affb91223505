#pragma once
// The filter document (*.filter.json): one filters-tab record as JSON with an
// indent of 2, members in record order, every character outside ASCII as a
// \u escape, no line break at the end; written and read through the
// program's JSON codec (platform/json.h).

#include <optional>
#include <string>
#include <string_view>

#include "filters/filter_tab.h"

namespace filters {

inline constexpr std::string_view kFilterExtension = ".filter.json";
inline constexpr std::string_view kFilterFileType = "Filter JSON";
inline constexpr std::string_view kFilterPattern = "*.filter.json";
inline constexpr std::string_view kSaveErrorTitle = "Save Error";
inline constexpr std::string_view kLoadErrorTitle = "Load Error";

// The document text of a record.
std::string dump_filter_document(const FilterTabRecord& record);
// Writes the document atomically (a failure leaves the old file as it was).
// Throws std::system_error or std::runtime_error with the reason.
void save_filter_document(const std::string& path, const FilterTabRecord& record);

// Why a filters-tab record cannot be loaded, nullopt when it can: it is not an
// object, has a "scope" or "editor_expr" that is not a text, or a "diagram"
// that is not an object with a "nodes" list (a null "diagram" means none).
// Filter documents and workspaces check their record with this.
std::optional<std::string> filter_record_error(const Json& record);

// A document read and checked: the record, or why it cannot be loaded.
struct LoadedFilterDocument {
  std::optional<FilterTabRecord> record;
  std::string error;
};
// The record of a document text. It is refused when the text is not JSON or
// filter_record_error finds a reason.
LoadedFilterDocument parse_filter_document(std::string_view bytes);
// The same for the file at `path` (a file that cannot be read is refused).
LoadedFilterDocument read_filter_document(const std::string& path);
// The line written to the error log when a document is refused.
std::string load_error_line(const std::string& path, const std::string& reason);

}  // namespace filters
