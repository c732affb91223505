#pragma once
// Local-time texts for file names, log entries and documents.

#include <ctime>
#include <string>

namespace platform {

// The number of days of month `m` (1..12) of year `y` in the proleptic
// Gregorian calendar.
int days_in_month(int y, int m);

// `t` in local time, formatted with strftime(`fmt`).
std::string format_local_time(std::time_t t, const char* fmt);
// The current local time formatted with strftime(`fmt`).
std::string now_local(const char* fmt);
// The current local time as "YYYY-MM-DDTHH:MM:SS.ffffff" (microseconds, no zone).
std::string now_iso8601_local();

}  // namespace platform
