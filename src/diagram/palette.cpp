#include "diagram/palette.h"

#include <cstdio>
#include <ctime>

namespace diagram {

std::string iso_date(std::chrono::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

std::string box_rule(int n) {
  std::string line;
  for (int i = 0; i < n; ++i) line += "\u2500";
  return line;
}

std::chrono::year_month_day local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::vector<PaletteEntry> palette_entries(std::chrono::year_month_day today) {
  const std::chrono::year_month_day start{std::chrono::sys_days{today} - std::chrono::days{30}};
  return {
      {"Size Filter", "filter", Json{{"filter_type", "Size"}, {"op", "min"}, {"val", 0}, {"not", false}}},
      {"Date Range Filter", "filter",
       Json{{"filter_type", "Date Range"}, {"start", iso_date(start)}, {"end", iso_date(today)}, {"not", false}}},
      {"File Type Filter", "filter", Json{{"filter_type", "File Type"}, {"ext", "pdf"}, {"not", false}}},
      {"Regex Filter", "filter", Json{{"filter_type", "Regex"}, {"pattern", ""}, {"not", false}}},
      {box_rule(13), "sep", nullptr},
      {"[&]  AND Gate", "and", nullptr},
      {"[|]  OR Gate", "or", nullptr},
      {"[!]  NOT Gate", "not", nullptr},
  };
}

}  // namespace diagram
