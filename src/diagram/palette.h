#pragma once
// The editor's palette: the nodes a user can add, with the settings each new
// node starts with. There is no RESULT entry: the editor keeps one itself.

#include <string>
#include <vector>

#include "diagram/model.h"
#include "filters/dates.h"

namespace diagram {

struct PaletteEntry {
  std::string label;  // the button's text
  std::string type;   // "filter", "and", "or", "not"; "sep" for the separator
  Json data;          // a filter's starting settings; null for the others
};

// The eight entries in order: "Size Filter", "Date Range Filter" (from 30 days
// before `today` to `today`), "File Type Filter", "Regex Filter", the
// separator, "[&]  AND Gate", "[|]  OR Gate", "[!]  NOT Gate".
std::vector<PaletteEntry> palette_entries(filters::CivilDate today);

// A rule of n box-drawing characters (U+2500).
std::string box_rule(int n);

}  // namespace diagram
