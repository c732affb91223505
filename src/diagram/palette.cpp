/*
 * Supplies the palette's fixed rows, deriving the date filter's range from the day passed in and
 * not from a clock.
 */
#include "diagram/palette.h"

namespace diagram {

// A count of zero or below gives an empty string.
std::string box_rule(int n) {
  std::string line;
  for (int i = 0; i < n; ++i) line += "\u2500";
  return line;
}

std::vector<PaletteEntry> palette_entries(filters::CivilDate today) {
  // With 31 March as today the range starts on 1 March; both ends are stored as text.
  const filters::CivilDate start = filters::add_days(today, -30);
  return {
      {"Size Filter", "filter", Json{{"filter_type", "Size"}, {"op", "min"}, {"val", 0}, {"not", false}}},
      {"Date Range Filter", "filter",
       Json{{"filter_type", "Date Range"}, {"start", filters::format_date(start)}, {"end", filters::format_date(today)}, {"not", false}}},
      {"File Type Filter", "filter", Json{{"filter_type", "File Type"}, {"ext", "pdf"}, {"not", false}}},
      {"Regex Filter", "filter", Json{{"filter_type", "Regex"}, {"pattern", ""}, {"not", false}}},
      {box_rule(13), "sep", nullptr},
      {"[&]  AND Gate", "and", nullptr},
      {"[|]  OR Gate", "or", nullptr},
      {"[!]  NOT Gate", "not", nullptr},
  };
}

}  // namespace diagram
