#include "platform/timefmt.h"

#include <cstdio>
#include <vector>

namespace platform {

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

std::string format_local_time(std::time_t t, const char* fmt) {
  if (!fmt || !*fmt) return {};
  struct tm tm {};
  if (!::localtime_r(&t, &tm)) return {};
  // strftime returns 0 both for "too small" and for an empty result; grow a few
  // times and then accept an empty text.
  std::vector<char> buf(128);
  for (int i = 0; i < 8; ++i) {
    const size_t n = std::strftime(buf.data(), buf.size(), fmt, &tm);
    if (n > 0) return std::string(buf.data(), n);
    buf.resize(buf.size() * 4);
  }
  return {};
}

std::string now_local(const char* fmt) { return format_local_time(std::time(nullptr), fmt); }

std::string now_iso8601_local() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::string out = format_local_time(ts.tv_sec, "%Y-%m-%dT%H:%M:%S");
  char micro[32];
  std::snprintf(micro, sizeof micro, ".%06ld", static_cast<long>(ts.tv_nsec / 1000));
  return out + micro;
}

}  // namespace platform
