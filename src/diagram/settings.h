#pragma once
// A filter node's settings (FilterNodeData) as the properties panel reads and
// writes them: which editor a filter type gets, the texts each editor starts
// with, and what each edit stores. The record is edited in place; keys of
// other types stay in it when the type changes.

#include <optional>
#include <string>
#include <string_view>

#include "diagram/model.h"
#include "filters/dates.h"

namespace diagram {

// The editor a filter type is shown with: any text other than "Size",
// "Date Range" and "Regex" gets the File Type editor.
enum class SettingsEditor { size, date_range, file_type, regex };
SettingsEditor settings_editor_for(std::string_view filter_type);

// The type the chooser shows: `filter_type`, or "File Type" when absent.
std::string shown_filter_type(const FilterNodeData& data);
// Every render stores the chosen type.
void store_filter_type(FilterNodeData& data, const std::string& type);

// The NOT toggle: inverts `not` (absent counts as false), stores it as a
// boolean and returns it.
bool toggle_not(FilterNodeData& data);
bool is_inverted(const FilterNodeData& data);

// ---- Size
struct SizeFields {
  std::string op;   // `op`, or "min"
  std::string val;  // `val` as text, or "0"
};
SizeFields size_fields(const FilterNodeData& data);
// A size bound typed in bytes: a whole decimal number, blanks around it and
// a sign allowed. nullopt for anything else, and for a number beyond 64 bits.
std::optional<long long> parse_size_value(std::string_view text);
// Stores `op` and `val` together when `value` is a size bound; otherwise
// stores nothing and returns false.
bool store_size(FilterNodeData& data, const std::string& op, std::string_view value);

// ---- Date Range
struct DateFields {
  std::string start, end;  // `start` and `end`, or today as "%Y-%m-%d"
};
DateFields date_fields(const FilterNodeData& data, filters::CivilDate today);
void store_dates(FilterNodeData& data, const std::string& start, const std::string& end);

// ---- File Type
struct ExtFields {
  std::string choice;  // `ext`, or "pdf"
  std::string custom;  // `ext` when it is none of the choices, else ""
};
ExtFields ext_fields(const FilterNodeData& data);
// "custom" stores the custom text without the leading characters of
// kExtensionStripSet; any other choice is stored as it is.
void store_ext(FilterNodeData& data, const std::string& choice, std::string_view custom);

// ---- Regex
std::string pattern_field(const FilterNodeData& data);  // `pattern`, or ""
void store_pattern(FilterNodeData& data, const std::string& pattern);

// ---- names
// What the panel stores for a typed name: the text without blanks around it,
// or nullopt for a blank text (the label stays).
std::optional<std::string> typed_label(std::string_view text);

}  // namespace diagram
