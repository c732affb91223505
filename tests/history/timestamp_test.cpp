/*
 * Checks that timestamp text parses to the expected calendar fields, that malformed text yields no
 * value, and that writing a value and parsing it again gives the same value. Text with a UTC
 * offset is converted to local time, so those cases set TZ for each row through a scoped guard.
 * The other tests use text without an offset, whose fields are kept as written whatever the
 * machine's zone.
 */
#include "history/timestamp.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "support/test_env.h"

namespace {

using history::LocalTimestamp;

LocalTimestamp at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  return LocalTimestamp{y, mo, d, h, mi, s, us};
}

// Sets the local time zone for the scope (and re-reads it afterwards).
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    env_.emplace("TZ", tz);
    ::tzset();
  }
  // The override must end before tzset runs. A plain member would outlive this body, so tzset
  // would read the test's zone again; the optional lets it be dropped early.
  ~ScopedZone() {
    env_.reset();
    ::tzset();
  }

 private:
  std::optional<testing_support::ScopedEnv> env_;
};

TEST(Timestamp, ReadsTheWrittenFormsAndLenientOnes) {
  // Fractions are scaled to microseconds: ".5" gives 500000, and nine digits are cut, not rounded,
  // so .123456789 gives 123456.
  const struct {
    const char* text;
    LocalTimestamp want;
  } cases[] = {
      {"2024-03-05T07:08:09.012345", at(2024, 3, 5, 7, 8, 9, 12345)},
      {"2024-03-05T07:08:09", at(2024, 3, 5, 7, 8, 9)},
      {"2024-03-05 07:08:09.5", at(2024, 3, 5, 7, 8, 9, 500000)},
      {"2024-03-05t07:08:09,000001", at(2024, 3, 5, 7, 8, 9, 1)},
      {"2024-03-05T07:08:09.123456789", at(2024, 3, 5, 7, 8, 9, 123456)},
      {"2024-03-05T07:08", at(2024, 3, 5, 7, 8)},
      {"2024-03-05T07", at(2024, 3, 5, 7)},
      {"2024-03-05", at(2024, 3, 5)},
      {"  2024-02-29T23:59:59\n", at(2024, 2, 29, 23, 59, 59)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = LocalTimestamp::parse(c.text);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, c.want);
  }
}

// Many rows are near misses of accepted text: 2023-02-29 fails because 2023 is no leap year, while
// 2024-02-29 parses above.
TEST(Timestamp, RejectsWhatIsNoDateAndTime) {
  for (const char* text : {"", "now", "2024", "2024-3-05", "20240305", "2023-02-29", "2024-04-31",
                           "2024-13-01", "2024-00-10", "0000-01-01", "2024-01-01T24:00:00",
                           "2024-01-01T10:60", "2024-01-01T10:00:60", "2024-01-01T10:00:00.",
                           "2024-01-01T10:00:00x", "2024-01-01X10:00", "2024-01-01T", "2024-01-01T1:00",
                           "2024-01-01T10:00:00+25:00", "2024-01-01T10:00:00+02:", "2024-01-01T10:00:00Z1",
                           "1 Jan 2024"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(LocalTimestamp::parse(text).has_value());
  }
}

// The offset is subtracted to reach UTC, then the zone's own is added: 01:00+05 in UTC0 is 20:00
// the day before.
TEST(Timestamp, ZonedTimesBecomeLocalTime) {
  const struct {
    const char* zone;  // POSIX TZ: "XYZ-3" is three hours ahead of UTC
    const char* text;
    LocalTimestamp want;
  } cases[] = {
      {"UTC0", "2024-01-01T10:00:00Z", at(2024, 1, 1, 10)},
      {"UTC0", "2024-01-01T10:00:00.25+02:00", at(2024, 1, 1, 8, 0, 0, 250000)},
      {"UTC0", "2024-01-01T10:00:00-0130", at(2024, 1, 1, 11, 30)},
      {"UTC0", "2024-01-01T01:00:00+05", at(2023, 12, 31, 20)},
      {"XYZ-3", "2024-02-28T22:00:00Z", at(2024, 2, 29, 1)},
      {"XYZ-3", "2024-02-28T22:00:00+03:00", at(2024, 2, 28, 22)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    // Must be in place before parse, which converts using the current zone.
    ScopedZone zone(c.zone);
    const auto t = LocalTimestamp::parse(c.text);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, c.want);
  }
}

TEST(Timestamp, WritesMicrosecondsOnlyWhenThereAreAny) {
  EXPECT_EQ(at(2024, 3, 5, 7, 8, 9).to_text(), "2024-03-05T07:08:09");
  EXPECT_EQ(at(2024, 3, 5, 7, 8, 9, 5).to_text(), "2024-03-05T07:08:09.000005");
  EXPECT_EQ(at(987, 11, 25, 23, 0, 1, 999999).to_text(), "0987-11-25T23:00:01.999999");
  // An optional without a value compares unequal to t, so a failed parse fails here too.
  for (const LocalTimestamp& t : {at(2024, 3, 5, 7, 8, 9), at(2024, 3, 5, 7, 8, 9, 5), LocalTimestamp::now()})
    EXPECT_EQ(LocalTimestamp::parse(t.to_text()), t) << t.to_text();
}

}  // namespace
