/*
 * Converts between ISO 8601 text and a local date and time. Parsing moves one cursor through the
 * trimmed text and may finish after the date, the hour, the minutes or the seconds, the fields not
 * written keeping their defaults. Text with a zone takes a further path: its fields become seconds
 * since 1970 in UTC, which the C library turns back into local fields. The current time goes
 * through the same parser, and both text forms share one formatter.
 */
#include "history/timestamp.h"

#include <cstdio>
#include <ctime>

#include "platform/timefmt.h"

namespace history {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day falls at the year's end: 2024-02-29 becomes
  // day 365, counted from 0, of year 2023.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Reads exactly `n` decimal digits at `pos`.
bool digits(std::string_view s, size_t& pos, size_t n, int& out) {
  // On failure neither `pos` nor `out` changes.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

LocalTimestamp LocalTimestamp::now() {
  // now_iso8601_local always yields the full form, which parse reads back.
  if (auto t = parse(platform::now_iso8601_local())) return *t;
  return LocalTimestamp{};
}

std::optional<LocalTimestamp> LocalTimestamp::parse(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);

  LocalTimestamp t;
  size_t pos = 0;
  // The order matters: each read moves `pos`, and the size test guards the separator read after
  // it.
  if (!digits(s, pos, 4, t.year) || pos >= s.size() || s[pos++] != '-' ||
      !digits(s, pos, 2, t.month) || pos >= s.size() || s[pos++] != '-' || !digits(s, pos, 2, t.day))
    return std::nullopt;
  // The month is checked before it is used to look up the month's length.
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > platform::days_in_month(t.year, t.month))
    return std::nullopt;
  if (pos == s.size()) return t;

  const char sep = s[pos++];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  if (!digits(s, pos, 2, t.hour) || t.hour > 23) return std::nullopt;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!digits(s, pos, 2, t.minute) || t.minute > 59) return std::nullopt;
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!digits(s, pos, 2, t.second) || t.second > 59) return std::nullopt;
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        const size_t start = pos;
        // The first digit counts 100000 microseconds, so ".5" gives 500000. After six digits the
        // scale is 0 and further digits add nothing.
        int scale = 100000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          t.microsecond += (s[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        if (pos == start) return std::nullopt;
      }
    }
  }
  if (pos == s.size()) return t;

  // A zone: the written time is converted to local time.
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos++] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!digits(s, pos, 2, oh) || oh > 23) return std::nullopt;
    // The minutes may be absent, but a colon must be followed by them: "+05" passes, "+05:" fails.
    if (pos < s.size()) {
      if (s[pos] == ':') ++pos;
      if (!digits(s, pos, 2, om) || om > 59) return std::nullopt;
    }
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  // The offset is subtracted to reach UTC: 12:00+02:00 is 10:00 UTC.
  const long long epoch = days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
                          t.hour * 3600LL + t.minute * 60LL + t.second - offset_minutes * 60LL;
  const std::time_t tt = static_cast<std::time_t>(epoch);
  struct tm tm {};
  if (!::localtime_r(&tt, &tm)) return std::nullopt;
  LocalTimestamp local;
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  // A leap second is held at 59 to keep the field's range.
  local.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  local.microsecond = t.microsecond;
  // The conversion can cross a year's end and so leave the range that the date check established.
  if (local.year < 1 || local.year > 9999) return std::nullopt;
  return local;
}

std::string LocalTimestamp::date_time_text(char separator) const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d", year, month, day, separator, hour, minute,
                second);
  return buf;
}

std::string LocalTimestamp::to_text() const {
  std::string out = date_time_text('T');
  if (microsecond != 0) {
    char buf[16];
    // Padding keeps the place value: 5000 microseconds are written ".005000".
    std::snprintf(buf, sizeof buf, ".%06d", microsecond);
    out += buf;
  }
  return out;
}

std::string LocalTimestamp::shown_text() const { return date_time_text(' '); }

}  // namespace history
