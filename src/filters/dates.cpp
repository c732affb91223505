/*
 * Turns calendar days into texts and picker lists, and date texts into sortable numbers. Picker
 * defaults grow from one given day: add_days steps back from it and format_date writes each
 * result. Reading goes the other way, checking the text's shape before its values. Only
 * local_today depends on the clock.
 */
#include "filters/dates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/timefmt.h"

namespace filters {

namespace {

bool all_digits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and checks no overflow; parse_date passes at most four.
int to_int(std::string_view digits) {
  int v = 0;
  for (const char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

CivilDate local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // A failed conversion yields the default day, 1970-01-01.
  if (!::localtime_r(&now, &tm)) return {};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

CivilDate add_days(CivilDate d, int days) {
  using namespace std::chrono;
  // Going through a day count carries across months and leap years: 2024-03-01 minus 1 gives
  // 2024-02-29.
  const year_month_day ymd{sys_days{year{d.year} / month{static_cast<unsigned>(d.month)} /
                                    day{static_cast<unsigned>(d.day)}} +
                           std::chrono::days{days}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::string format_date(CivilDate d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::optional<int> parse_date(std::string_view s) {
  const size_t d1 = s.find('-');
  const size_t d2 = d1 == std::string_view::npos ? d1 : s.find('-', d1 + 1);
  if (d1 != 4 || d2 == std::string_view::npos) return std::nullopt;
  const std::string_view year = s.substr(0, 4), month = s.substr(5, d2 - 5);
  // A third "-" ends up in the day and fails the digit check.
  std::string_view day = s.substr(d2 + 1);
  if (day.size() == 2 && day[0] == ' ') day.remove_prefix(1);  // " 5" reads as a day too
  if (!all_digits(year) || !all_digits(month) || !all_digits(day) || month.size() > 2 || day.size() > 2)
    return std::nullopt;
  const int y = to_int(year), m = to_int(month), d = to_int(day);
  // The month is checked first, so days_in_month only gets 1 to 12.
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > platform::days_in_month(y, m)) return std::nullopt;
  return y * 10000 + m * 100 + d;
}

std::vector<std::string> date_choices(CivilDate last) {
  std::vector<std::string> out;
  out.reserve(kDateChoices);
  for (int back = kDateChoices - 1; back >= 0; --back) out.push_back(format_date(add_days(last, -back)));
  return out;
}

DateRangeDefaults date_range_defaults(CivilDate today) {
  // The start list ends here, so it reaches back 30 + 365 = 395 days from today.
  const CivilDate start = add_days(today, -kStartDaysBack);
  return {format_date(start), format_date(today), date_choices(start), date_choices(today)};
}

}  // namespace filters
