/*
 * Translates between a filter node's JSON settings and the values its settings form shows. Readers
 * accept damaged data and fall back to defaults without writing them; writers first make sure the
 * data is an object, then set only their own keys.
 */
#include "diagram/settings.h"

#include <algorithm>
#include <charconv>

#include "filters/conditions.h"
#include "platform/text.h"

namespace diagram {
namespace {

// The text of `key`, or `absent` when the key is missing; a value that is
// not a text in its JSON form.
std::string field_text(const FilterNodeData& data, std::string_view key, std::string_view absent) {
  // Data that is not an object is treated like an object without the key.
  const Json* v = data.is_object() ? member(data, key) : nullptr;
  return v ? filters::text_of(*v) : std::string(absent);
}

// Replaces null, a list or a plain value with an empty object, so that the writers can assign by
// key; the old value is lost.
void ensure_object(FilterNodeData& data) {
  if (!data.is_object()) data = Json::object();
}

}  // namespace

// An unknown type gets the file type form, in line with the default in shown_filter_type.
SettingsEditor settings_editor_for(std::string_view filter_type) {
  if (filter_type == "Size") return SettingsEditor::size;
  if (filter_type == "Date Range") return SettingsEditor::date_range;
  if (filter_type == "Regex") return SettingsEditor::regex;
  return SettingsEditor::file_type;
}

std::string shown_filter_type(const FilterNodeData& data) { return field_text(data, "filter_type", "File Type"); }

// Settings of the previous type stay under their own keys, so an "ext" survives a change to
// "Size".
void store_filter_type(FilterNodeData& data, const std::string& type) {
  ensure_object(data);
  data["filter_type"] = type;
}

bool is_inverted(const FilterNodeData& data) {
  const Json* v = data.is_object() ? member(data, "not") : nullptr;
  return v && filters::truthy(*v);
}

// A missing "not" counts as false, so the first toggle stores and returns true. Whatever form the
// old value had, a real boolean replaces it.
bool toggle_not(FilterNodeData& data) {
  const bool now = !is_inverted(data);
  ensure_object(data);
  data["not"] = now;
  return now;
}

SizeFields size_fields(const FilterNodeData& data) {
  return {field_text(data, "op", "min"), field_text(data, "val", "0")};
}

// Accepts an optional sign and decimal digits: "+12" gives 12 and "-5" gives -5, while "1.5",
// "10MB" and a lone "-" give nothing.
std::optional<long long> parse_size_value(std::string_view text) {
  text = platform::trim_blanks(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Read with its sign, so that the smallest 64-bit number is one too.
  const std::string digits = (negative ? "-" : "") + std::string(text);
  long long v = 0;
  // from_chars takes a minus but no plus, which is why a plus was dropped above. It also reports
  // overflow: 9223372036854775808 is refused, yet fits with a minus.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 10);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

bool store_size(FilterNodeData& data, const std::string& op, std::string_view value) {
  // Parsed before anything is written, so a refused value leaves the operator unchanged too.
  const std::optional<long long> v = parse_size_value(value);
  if (!v) return false;
  ensure_object(data);
  data["op"] = op;
  data["val"] = *v;
  return true;
}

// Today only fills the gaps in what is shown; it reaches the data through store_dates.
DateFields date_fields(const FilterNodeData& data, filters::CivilDate today) {
  const std::string now = filters::format_date(today);
  return {field_text(data, "start", now), field_text(data, "end", now)};
}

void store_dates(FilterNodeData& data, const std::string& start, const std::string& end) {
  ensure_object(data);
  data["start"] = start;
  data["end"] = end;
}

// An extension outside the listed choices is returned in both choice and custom; a listed one
// leaves custom empty.
ExtFields ext_fields(const FilterNodeData& data) {
  ExtFields f{field_text(data, "ext", "pdf"), {}};
  const auto& choices = filters::kFileTypeChoices;
  if (std::find(choices.begin(), choices.end(), f.choice) == choices.end()) f.custom = f.choice;
  return f;
}

void store_ext(FilterNodeData& data, const std::string& choice, std::string_view custom) {
  ensure_object(data);
  if (choice == filters::kCustomFileType) {
    // Strips characters of the set from the front only. A text made up of nothing else, or an
    // empty one, is stored as an empty extension.
    const size_t start = custom.find_first_not_of(filters::kExtensionStripSet);
    data["ext"] = start == std::string_view::npos ? std::string() : std::string(custom.substr(start));
  } else {
    data["ext"] = choice;
  }
}

std::string pattern_field(const FilterNodeData& data) { return field_text(data, "pattern", ""); }

void store_pattern(FilterNodeData& data, const std::string& pattern) {
  ensure_object(data);
  data["pattern"] = pattern;
}

// Blank text gives no value, so a caller can tell it from a real label.
std::optional<std::string> typed_label(std::string_view text) {
  const std::string_view t = platform::trim_blanks(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace diagram
