#pragma once
// One change rule as plain data: its type, its mode and the values of its
// editors; the stored record of a rule (to_dict / rule_from_dict); and the
// transformation of one name by one rule.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace changes {

// The change types, in the order the type choice offers them.
inline constexpr std::array<std::string_view, 7> kChangeTypes = {
    "Add", "Remove", "Replace", "Lowercase", "Uppercase", "Change Extension", "Add Metadata"};

// The modes of a type, its default first:
//   "Add", "Add Metadata"            slice, position
//   "Remove"                         slice, text
//   "Replace"                        slice, text, full_text
//   "Change Extension"               extension
//   "Lowercase", "Uppercase", other  slice, text, full_text
std::vector<std::string> modes_for_type(std::string_view type);

// A rule's values. Every field is kept whatever the type and mode, as the row's
// editors keep what was typed while another type is shown; which of them a rule
// uses and stores depends on its type and mode.
struct ChangeRule {
  std::string type = "Add";
  std::string mode = "slice";
  long long start = 0;              // slice start (character index; negative counts from the end)
  long long end = 0;                // slice end, exclusive; not used by Add and Add Metadata
  std::string position = "start";   // "start", "end"; anything else is the middle
  std::string text;                 // text to add/remove/re-case; Replace slice and full_text text
  std::string old_text;             // Replace text: searched text
  std::string new_text;             // Replace text: replacement
  std::string ext;                  // Change Extension: new extension, as typed
  std::string metadata = "Creation Date";  // Add Metadata: the field

  bool operator==(const ChangeRule&) const = default;
};

// A record that cannot be read as a rule, or a rule list that cannot be read or
// written. The message says what is wrong and where.
class RuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The integer a slice spinbox text stands for: platform::parse_int, or
// `fallback` for a text that is no integer.
long long safe_int(std::string_view text, long long fallback = 0);

// The stored record of a rule, keys in this order and only these per type/mode:
//   Add slice: type mode start text        Add position: type mode position text
//   Add Metadata slice: type mode start metadata
//   Add Metadata position: type mode metadata position
//   Remove slice: type mode start end      Remove text: type mode text
//   Replace slice: type mode start end text
//   Replace text: type mode old new        Replace full_text: type mode text
//   Lowercase/Uppercase slice: type mode start end
//   Lowercase/Uppercase text: type mode text
//   Lowercase/Uppercase full_text: type mode
//   Change Extension: type mode ext
// A type outside kChangeTypes stores type, mode and, in mode slice, start end.
nlohmann::ordered_json to_dict(const ChangeRule& rule);

// A rule from its record, older forms upgraded:
//   - Add in mode text or full_text becomes mode position at "end" or the middle;
//   - Remove in mode full_text becomes slice 0..99999 (removes the whole stem);
//   - Change Extension always gets mode extension;
//   - a mode the type does not offer becomes the type's default mode;
//   - Replace slice without text takes `new`;
//   - a non-empty stored position wins over an upgrade.
// Missing keys take the values of a new rule. `start`/`end` may be integers or
// texts (read as safe_int does; an integer beyond the 64-bit range is held at
// the limit); other numbers, booleans, null, arrays and objects read as 0.
// Under a text key a number or a boolean is carried as its text (5 as "5"),
// and null, an array or an object counts as missing; `position` is applied
// only when it is set to something (not null, false, 0 or empty).
// Throws RuleError when the record is not an object or has no `type` (missing,
// null, an array or an object).
ChangeRule rule_from_dict(const nlohmann::ordered_json& record);

// The new full name: the stem transformed by the rule, followed by the extension
// (the new one for Change Extension). `stem` and `ext` are as
// platform::split_name gives them; `path` is the item's full path, read only by
// Add Metadata (empty: the field's placeholder). Character positions count
// characters, see text_units.h.
std::string apply(const ChangeRule& rule, std::string_view stem, std::string_view ext,
                  const std::string& path = {});

}  // namespace changes
