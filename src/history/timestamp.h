#pragma once
// The time stamp of a history entry: a local date and time without a zone, to
// the microsecond, written as ISO 8601 text.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace history {

struct LocalTimestamp {
  int year = 1970;  // 1 to 9999
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to the length of the month
  int hour = 0;     // 0 to 23
  int minute = 0;
  int second = 0;       // 0 to 59
  int microsecond = 0;  // 0 to 999999

  // The current local date and time.
  static LocalTimestamp now();

  // Reads ISO 8601 text leniently. Accepted: "YYYY-MM-DD" alone (midnight), or
  // followed by 'T', 't' or a space and "HH", "HH:MM" or "HH:MM:SS", the seconds
  // optionally with a fraction after '.' or ',' (any number of digits; past the
  // sixth they are cut off), then optionally a zone: 'Z' or "+HH", "+HH:MM",
  // "+HHMM" (or '-'). A time with a zone is converted to local time; without one
  // it is taken as local time already. Surrounding white space is ignored.
  // Anything else, or an impossible date or time (Feb 30, 24:00, second 60),
  // gives nullopt.
  static std::optional<LocalTimestamp> parse(std::string_view text);

  // "YYYY-MM-DDTHH:MM:SS", followed by ".ffffff" when the microseconds are not zero.
  std::string to_text() const;
  // "YYYY-MM-DD HH:MM:SS", as the history tab shows a time.
  std::string shown_text() const;

  auto operator<=>(const LocalTimestamp&) const = default;

 private:
  std::string date_time_text(char separator) const;
};

}  // namespace history
