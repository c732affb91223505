// The days a date range picker offers, and date texts read back.

#include "filters/dates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using filters::CivilDate;

bool offers(const std::vector<std::string>& list, const char* day) {
  return std::find(list.begin(), list.end(), day) != list.end();
}

TEST(DateChoices, AYearOfDaysEndingWithTheDefault) {
  const struct {
    CivilDate last;
    const char* first;
    bool has_leap_day;
  } cases[] = {
      {{2024, 3, 1}, "2023-03-02", true},    // 1 March of a leap year: 29 February is offered
      {{2023, 3, 1}, "2022-03-01", false},   // of a common year: no 29 February
      {{2025, 1, 1}, "2024-01-02", true},    // across a year boundary
      {{2024, 12, 31}, "2024-01-01", true},  // 366 days of a leap year
  };
  for (const auto& c : cases) {
    const auto list = filters::date_choices(c.last);
    ASSERT_EQ(list.size(), 366u);
    EXPECT_EQ(list.front(), c.first) << list.back();
    EXPECT_EQ(list.back(), filters::format_date(c.last));
    EXPECT_EQ(offers(list, std::to_string(c.last.year - (c.last.month < 3 ? 1 : 0)).append("-02-29").c_str()),
              c.has_leap_day)
        << list.back();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  }
}

TEST(DateChoices, PickerDefaults) {
  const filters::DateRangeDefaults d = filters::date_range_defaults({2024, 3, 1});
  EXPECT_EQ(d.start, "2024-01-31");
  EXPECT_EQ(d.end, "2024-03-01");
  ASSERT_EQ(d.start_choices.size(), 366u);
  ASSERT_EQ(d.end_choices.size(), 366u);
  EXPECT_EQ(d.start_choices.front(), "2023-01-31");  // today minus 395 days
  EXPECT_EQ(d.start_choices.back(), d.start);       // nothing later than today minus 30 days
  EXPECT_EQ(d.end_choices.front(), "2023-03-02");   // today minus 365 days
  EXPECT_EQ(d.end_choices.back(), d.end);
  // Today is a real day and formats as "%Y-%m-%d".
  const CivilDate today = filters::local_today();
  EXPECT_TRUE(filters::parse_date(filters::format_date(today)));
  EXPECT_EQ(filters::add_days(filters::add_days(today, -30), 30), today);
}

TEST(DateTexts, ReadBack) {
  const struct {
    const char* text;
    int day;  // 0: not a date
  } cases[] = {
      {"2024-03-05", 20240305}, {"2024-3-5", 20240305},  {"2024-12- 5", 20241205}, {"2024-02-29", 20240229},
      {"0001-01-01", 10101},    {"2023-02-29", 0},       {"2024-13-01", 0},        {"2024-00-10", 0},
      {"24-01-01", 0},          {"2024-01-01 ", 0},      {"2024/01/01", 0},        {"", 0},
      {"2024-01", 0},           {"2024-001-01", 0},      {"abcd-01-01", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(filters::parse_date(c.text).value_or(0), c.day) << c.text;
}

}  // namespace
