/*
 * Checks the RFC 3339 reader and writer in proto/date_time.h against one table. Each text is
 * parsed with parse_rfc3339, moved to UTC and written back with to_rfc3339. The result, or "error:
 * " followed by the parser's message, must match the expected text. Where a case also gives a
 * display text, the same parsed value goes through to_display and is compared as well. The cases
 * cover offsets that cross a day or a year, lower-case and spaced input, colonless offsets,
 * fractional seconds and the edges of the year range.
 */
#include <gtest/gtest.h>

#include <string>

#include "proto/date_time.h"

namespace zorl::proto {
namespace {

struct DateTimeCase {
  std::string text;
  std::string expected;  // written back as RFC 3339 UTC, or "error: " and the message
  // Empty means to_display is not checked. The fraction never shows in the display text, so
  // "10:00:00.5Z" displays as "10:00:00 UTC".
  std::string display = {};
};

// Folds success and failure into one text so a table entry can expect either; the value is only
// written back when parsing succeeded.
std::string outcome(const std::string& text) {
  DateTime value;
  std::string error;
  if (!parse_rfc3339(text, value, error)) return "error: " + error;
  return to_rfc3339(value);
}

// Makes gtest show the input text of a failing case instead of the raw bytes of the struct.
void PrintTo(const DateTimeCase& c, std::ostream* os) { *os << c.text; }

class DateTimeTest : public ::testing::TestWithParam<DateTimeCase> {};

TEST_P(DateTimeTest, ReadsToUtcAndWritesBack) {
  EXPECT_EQ(outcome(GetParam().text), GetParam().expected) << GetParam().text;
  if (!GetParam().display.empty()) {
    DateTime value;
    std::string error;
    ASSERT_TRUE(parse_rfc3339(GetParam().text, value, error));
    EXPECT_EQ(to_display(value), GetParam().display);
  }
}

// An offset is subtracted to reach UTC, so 00:30+01:00 on the first of January becomes 23:30 on
// the last day of the year before. Fractions come back in groups of three digits padded with zeros
// (".5" as ".500", seven digits as nine) and are cut after nine. The year limits apply after the
// shift: 0000-01-01T00:00:00+00:01 lands one minute before year 0000 and fails, while
// 00:01:00+00:01 lands exactly on its start.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeTest,
    ::testing::Values(
        DateTimeCase{"2025-01-01T10:00:00+02:00", "2025-01-01T08:00:00Z",
                     "2025-01-01 08:00:00 UTC"},
        DateTimeCase{"2025-01-01T00:30:00+01:00", "2024-12-31T23:30:00Z",
                     "2024-12-31 23:30:00 UTC"},
        DateTimeCase{"2025-01-01T23:00:00-01:30", "2025-01-02T00:30:00Z"},
        DateTimeCase{"2025-01-01T10:00:00\xE2\x88\x92"
                     "01:30",
                     "2025-01-01T11:30:00Z"},
        DateTimeCase{"2025-01-01t10:00:00z", "2025-01-01T10:00:00Z"},
        DateTimeCase{"2025-01-01 10:00:00 uTc", "2025-01-01T10:00:00Z"},
        DateTimeCase{"2025 -01 -01T10 :00 :00 Z  ", "2025-01-01T10:00:00Z"},
        DateTimeCase{"2025-01-01T10:00:00+0200", "2025-01-01T08:00:00Z"},
        DateTimeCase{"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
        DateTimeCase{"2025-01-01T10:00:00.5Z", "2025-01-01T10:00:00.500Z",
                     "2025-01-01 10:00:00 UTC"},
        DateTimeCase{"2025-01-01T10:00:00.999Z", "2025-01-01T10:00:00.999Z",
                     "2025-01-01 10:00:00 UTC"},
        DateTimeCase{"2025-01-01T10:00:00.000001Z", "2025-01-01T10:00:00.000001Z"},
        DateTimeCase{"2025-01-01T10:00:00.1234567Z", "2025-01-01T10:00:00.123456700Z"},
        DateTimeCase{"2025-01-01T10:00:00.1234567891Z", "2025-01-01T10:00:00.123456789Z"},
        DateTimeCase{"1969-12-31T23:59:59.25Z", "1969-12-31T23:59:59.250Z",
                     "1969-12-31 23:59:59 UTC"},
        DateTimeCase{"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        DateTimeCase{"2025-01-01T10:00:00", "error: premature end of input"},
        DateTimeCase{"2025-01-01", "error: premature end of input"},
        DateTimeCase{"2025-01-01T10:00:00+02", "error: premature end of input"},
        DateTimeCase{"2025-01-01X10:00:00Z", "error: input contains invalid characters"},
        DateTimeCase{"25-01-01T10:00:00Z", "error: input contains invalid characters"},
        DateTimeCase{"2025-01-01T10:00:00Zx", "error: trailing input"},
        DateTimeCase{"2025-01-01T10:00:00+24:00", "error: input is out of range"},
        DateTimeCase{"2025-01-01T10:00:00+02:60", "error: input is out of range"},
        DateTimeCase{"2025-13-01T00:00:00Z", "error: input is out of range"},
        DateTimeCase{"2025-01-01T24:00:00Z", "error: input is out of range"},
        DateTimeCase{"2025-02-29T00:00:00Z", "error: no possible date and time matching input"},
        // Only UTC years 0000 to 9999, whatever the offset carried the date to.
        DateTimeCase{"0000-01-01T00:00:00+23:00", "error: input is out of range"},
        DateTimeCase{"0000-01-01T00:00:00+00:01", "error: input is out of range"},
        DateTimeCase{"0000-01-01T00:01:00+00:01", "0000-01-01T00:00:00Z"},
        DateTimeCase{"0000-01-01T00:00:00-23:59", "0000-01-01T23:59:00Z"},
        DateTimeCase{"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z",
                     "9999-12-31 23:59:59 UTC"},
        DateTimeCase{"9999-12-31T23:59:59-00:01", "error: input is out of range"},
        DateTimeCase{"9999-12-31T00:00:00-23:59", "9999-12-31T23:59:00Z"},
        DateTimeCase{"9999-12-31T23:30:00+01:00", "9999-12-31T22:30:00Z"}));

}  // namespace
}  // namespace zorl::proto
