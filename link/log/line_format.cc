#include "link/log/line_format.h"

#include <time.h>

#include <cstring>

#include "proto/text.h"

namespace zorl::log {
namespace {

constexpr std::string_view kUnknownTime = "<unknown time>";

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return " INFO";
    case Level::Warn:
      return " WARN";
    case Level::Error:
      return "ERROR";
  }
  return "ERROR";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace:
      return "\x1b[35m";  // purple
    case Level::Debug:
      return "\x1b[34m";  // blue
    case Level::Info:
      return "\x1b[32m";  // green
    case Level::Warn:
      return "\x1b[33m";  // yellow
    case Level::Error:
      return "\x1b[31m";  // red
  }
  return "\x1b[31m";
}

// Writes `value` as `digits` decimal digits (leading zeros) at `at`.
void put_digits(char* text, std::size_t at, long long value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) {
    text[at + i] = static_cast<char>('0' + value % 10);
  }
}

// The time of a line up to its seconds, "YYYY-MM-DDTHH:MM:SS.", changes once a second:
// each thread keeps the last it wrote (a busy server writes several lines a call).
struct SecondText {
  std::optional<long long> second;  // since the epoch; none before the first line
  bool in_range = false;            // the year fits in four digits
  char text[20];
};

// "YYYY-MM-DDTHH:MM:SS.uuuuuuZ", or the stand-in when there is no time or the year does
// not fit in four digits.
void append_time(std::string& out, std::optional<TimePoint> time) {
  using namespace std::chrono;
  if (!time) {
    out += kUnknownTime;
    return;
  }
  const auto second = floor<seconds>(*time);
  thread_local SecondText last;
  if (last.second != second.time_since_epoch().count()) {
    last.second = second.time_since_epoch().count();
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss clock{second - day};
    const int year = static_cast<int>(date.year());
    last.in_range = year >= 0 && year <= 9999;
    // Written digit by digit: formatting through printf cost more than the rest of a line.
    put_digits(last.text, 0, year, 4);
    last.text[4] = '-';
    put_digits(last.text, 5, static_cast<unsigned>(date.month()), 2);
    last.text[7] = '-';
    put_digits(last.text, 8, static_cast<unsigned>(date.day()), 2);
    last.text[10] = 'T';
    put_digits(last.text, 11, clock.hours().count(), 2);
    last.text[13] = ':';
    put_digits(last.text, 14, clock.minutes().count(), 2);
    last.text[16] = ':';
    put_digits(last.text, 17, clock.seconds().count(), 2);
    last.text[19] = '.';
  }
  if (!last.in_range) {
    out += kUnknownTime;
    return;
  }
  char text[27];
  std::memcpy(text, last.text, sizeof last.text);
  put_digits(text, 20, (*time - second).count(), 6);
  text[26] = 'Z';
  out.append(text, sizeof text);
}

void append_styled(std::string& out, std::string_view style, std::string_view text, bool colour) {
  if (colour) out += style;
  out += text;
  if (colour) out += kReset;
}

}  // namespace

std::optional<TimePoint> system_clock_now() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  using namespace std::chrono;
  return TimePoint{seconds{now.tv_sec} + duration_cast<microseconds>(nanoseconds{now.tv_nsec})};
}

std::string format_line(std::optional<TimePoint> time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool colour) {
  std::string line;
  line.reserve(64 + target.size() + message.size() + fields.size() * 32);
  append_line(line, time, level, target, message, fields, colour);
  return line;
}

void append_line(std::string& line, std::optional<TimePoint> time, Level level,
                 std::string_view target, std::string_view message, std::span<const Field> fields,
                 bool colour) {
  if (colour) line += kDim;
  append_time(line, time);
  if (colour) line += kReset;
  line += ' ';

  append_styled(line, level_colour(level), level_name(level), colour);
  line += ' ';

  if (colour) line += kDim;
  line += target;
  line += ':';
  if (colour) line += kReset;
  line += ' ';

  // Messages and values carry texts from outside: a client's tool name, a TUI's failure
  // text, a wallet name. Written out as the command line writes them, no line break of
  // theirs can end this line and begin a forged one, and no backslash can fake an escape;
  // the line's one line feed is its last character.
  proto::append_inline_safe(line, message);
  for (const auto& field : fields) {
    line += ' ';
    append_styled(line, kItalic, field.name, colour);
    append_styled(line, kDim, "=", colour);
    if (field.display) {
      proto::append_inline_safe(line, field.value);
    } else {
      proto::append_debug_quote(line, field.value);
    }
  }
  line += '\n';
}

}  // namespace zorl::log
