/*
 * Checks format_line, which turns one log event into a line: a UTC timestamp with microseconds (or
 * a placeholder when the clock gives nothing), the level, the target, the message and the fields,
 * ending in a newline. Golden files fix the whole layout with colour and without it. The other
 * tests compare exact strings for the timestamp rules and for how control characters are written.
 * A Field built with true as its third member is written plain; one without it is written in debug
 * form through proto::debug_quote.
 */
#include "link/log/line_format.h"
#include "proto/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/golden.h"

namespace zorl::log {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// The time is fixed to the microsecond so every expected line is stable. The 12345us part shows as
// .012345, which proves the fraction is zero-padded to six digits.
const TimePoint kFixedTime = sys_days{2024y / March / 5} + 7h + 8min + 9s + 12345us;

// Views are enough here because every target and message below is a literal or a namespace-level
// constant that outlives the vector.
struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::vector<Field> fields;
};

// Formats every event at the same fixed time. One golden file then covers every level, both plain
// and debug fields, and a debug value that holds quotes and a newline.
std::string format_golden_events(bool colour) {
  const std::vector<Event> events = {
      {Level::Info,
       kTools,
       "wallet_send request",
       {{"wallet", "main", true}, {"recipient", "9xQe", true}, {"amount", "1.5", true}}},
      {Level::Error,
       kTools,
       "Failed to communicate with TUI: No such file or directory (os error 2)",
       {{"wallet", "main", true}}},
      {Level::Info, kSocket, "TUI response: WalletList { request_id: \"r-1\", wallets: [] }", {}},
      {Level::Warn, kMain, "Listening on 127.0.0.1:8000", {}},
      {Level::Debug, "hyper::proto", "parsed headers", {{"count", "3"}}},
      {Level::Trace, "hyper::proto", "read", {{"bytes", "a \"b\"\n"}}},
  };
  std::string text;
  // format_line ends each line with its own newline, so plain concatenation gives one event per
  // line.
  for (const auto& e : events)
    text += format_line(kFixedTime, e.level, e.target, e.message, e.fields, colour);
  return text;
}

TEST(LineFormat, MatchesGoldenLayoutWithoutColour) {
  zorl::testing::expect_golden(format_golden_events(false), "log/golden/layout_plain.txt");
}

// The same events go to a separate golden file, since colour changes the bytes of the layout.
TEST(LineFormat, MatchesGoldenLayoutWithColour) {
  zorl::testing::expect_golden(format_golden_events(true), "log/golden/layout_colour.txt");
}

// A clock that yields nullopt puts the placeholder where the timestamp goes, and the rest of the
// line is unchanged.
TEST(LineFormat, UnreadableClockShowsUnknownTime) {
  EXPECT_EQ(format_line(std::nullopt, Level::Info, kMain, "hello", {}, false),
            "<unknown time>  INFO zorl_link: hello\n");
}

// In this order: the date and time of day are kept from one line to the next within a
// second, so a line may follow one of the same second, of another, or one out of range.
TEST(LineFormat, TimeIsUtcWithMicroseconds) {
  // The cases cover the epoch, the last microsecond of a leap day, and a one-microsecond fraction
  // that must keep its leading zeros. A time before the epoch shows its fraction counting forward
  // from the whole second (500000, not a negative value). A five-digit year is shown as unknown.
  const std::vector<std::pair<TimePoint, std::string>> cases = {
      {TimePoint{}, "1970-01-01T00:00:00.000000Z"},
      {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999999us,
       "2024-02-29T23:59:59.999999Z"},
      {sys_days{2024y / February / 29} + 23h + 59min + 59s + 1us, "2024-02-29T23:59:59.000001Z"},
      {sys_days{1969y / December / 31} + 23h + 59min + 59s + 500000us,
       "1969-12-31T23:59:59.500000Z"},
      {sys_days{10000y / January / 1}, "<unknown time>"},
      {sys_days{10000y / January / 1} + 5us, "<unknown time>"},
      {TimePoint{} + 5us, "1970-01-01T00:00:00.000005Z"},
  };
  for (const auto& [time, expected] : cases) {
    // The level sits in a five-column field: ERROR fills it and gets one space after the
    // timestamp, while INFO gets two.
    EXPECT_EQ(format_line(time, Level::Error, "t", "m", {}, false), expected + " ERROR t: m\n");
  }
}

// text is the raw input; shown is exactly what the line must contain for it.
struct EscapeCase {
  std::string text;
  std::string shown;
};

// Messages and plain field values: every control, line breaks included, and every
// bidirectional control becomes text, a backslash is doubled, the rest is unchanged.
TEST(LineFormat, ControlsInMessagesAndPlainValuesAreWrittenAsText) {
  const std::vector<EscapeCase> cases = {
      {"a\x1b[31mb", "a\\x1b[31mb"},
      {"bell\x07 back\x08 feed\x0c del\x7f", "bell\\x07 back\\x08 feed\\x0c del\\x7f"},
      {"next\xC2\x85line", "next\\u{85}line"},
      {"\xC2\x80\xC2\x9F", "\\u{80}\\u{9f}"},
      {"line\nnext\r\ttab \x01", "line\\nnext\\r\\ttab \\x01"},
      {"caf\xC3\xA9 \xC2\xA0 \\x1b", "caf\xC3\xA9 \xC2\xA0 \\\\x1b"},
      {"bad \xFF\x9B byte", "bad \\xff\\x9b byte"},
      {"pay \xE2\x80\xAEverified", "pay \\u{202e}verified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // The same text goes in as the message and as a plain field value, so one expected string
    // checks both paths.
    const Field field{"value", c.text, true};
    const std::string line = format_line(kFixedTime, Level::Info, "t", c.text, {&field, 1}, false);
    EXPECT_EQ(line, "2024-03-05T07:08:09.012345Z  INFO t: " + c.shown + " value=" + c.shown + "\n");
    // This catches a raw ESC surviving anywhere in the line, not only where the expected string
    // would show it.
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
  }
}

// Field values in debug form are quoted, and the quoting escapes every control itself.
TEST(LineFormat, DebugValuesAreQuotedAndEscaped) {
  const std::vector<EscapeCase> cases = {
      {"", "\"\""},
      {"main", "\"main\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"a\nb\r\t\0c"s, "\"a\\nb\\r\\t\\0c\""},
      {"\x1b[2J\x07\x7f", "\"\\u{1b}[2J\\u{7}\\u{7f}\""},
      {"\xC2\x85", "\"\\u{85}\""},
      {"caf\xC3\xA9 it's", "\"caf\xC3\xA9 it's\""},
      {"rtl\xE2\x80\xAE", "\"rtl\\u{202e}\""},
      {"\xFF", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    // debug_quote is checked on its own and through format_line, so the log's debug field form is
    // tied to it.
    EXPECT_EQ(proto::debug_quote(c.text), c.shown);
    const Field field{"f", c.text};
    EXPECT_EQ(format_line(kFixedTime, Level::Info, "t", "m", {&field, 1}, false),
              "2024-03-05T07:08:09.012345Z  INFO t: m f=" + c.shown + "\n");
  }
}

}  // namespace
}  // namespace zorl::log
