#pragma once
// Calendar days for the date filters: the "%Y-%m-%d" texts they are written
// in, reading such a text back, and the lists of days a date range picker
// offers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace filters {

// A day of the proleptic Gregorian calendar.
struct CivilDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  auto operator<=>(const CivilDate&) const = default;
};

// Today in the local time zone.
CivilDate local_today();
// The day `days` days after `d` (before it for a negative count).
CivilDate add_days(CivilDate d, int days);
// "%Y-%m-%d": "2024-03-05".
std::string format_date(CivilDate d);

// A date text as the filters read it: a four-digit year, a month of one or two
// digits and a day of one or two digits (or a blank and one digit), joined by
// "-", naming a real calendar day. The result is yyyymmdd (20240305);
// nullopt for anything else.
std::optional<int> parse_date(std::string_view text);
// The yyyymmdd number of a day.
inline int day_number(CivilDate d) { return d.year * 10000 + d.month * 100 + d.day; }

// How many days a picker offers.
inline constexpr int kDateChoices = 366;
// The days a picker offers when `last` is its default: `last` minus 365 days,
// minus 364, ... up to `last` itself, oldest first, as "%Y-%m-%d" texts.
std::vector<std::string> date_choices(CivilDate last);

// What a new date range picker shows: the start is today minus 30 days, the
// end today, and each list ends with its own default.
struct DateRangeDefaults {
  std::string start;
  std::string end;
  std::vector<std::string> start_choices;
  std::vector<std::string> end_choices;
};
inline constexpr int kStartDaysBack = 30;
DateRangeDefaults date_range_defaults(CivilDate today);

}  // namespace filters
