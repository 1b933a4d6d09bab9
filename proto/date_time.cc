/*
 * Parses RFC 3339 date-time text into a DateTime of UTC seconds since 1970-01-01 plus nanoseconds,
 * and writes it back either as RFC 3339 ending in 'Z' or as display text ending in " UTC". parse
 * drives Rfc3339Reader field by field, and each reader step stores its failure text in a
 * string_view that parse_rfc3339 then copies into the caller's string. Calendar dates become day
 * counts through 400-year eras and come back from them the same way. decode and write_json connect
 * both directions to JSON values.
 */
#include "proto/date_time.h"

#include <cstdio>

#include "proto/decode.h"
#include "proto/json_writer.h"

namespace zorl::proto {
namespace {

// These static texts are what the reader steps store on failure; parse_rfc3339 copies the one that
// fired into the caller's error.
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTrailing = "trailing input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kImpossible = "no possible date and time matching input";

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counting months from March puts the leap day at the end of the year, so January and February
  // are counted in the previous year. Trace for 1970-01-01: y=1969, era=4, yoe=369, doy=306,
  // doe=135080, giving 4*146097+135080=719468 before the final subtraction, so 1970-01-01 comes
  // out as 0.
  y -= m <= 2;
  // Subtracting 399 from a negative year makes the truncating division round down, so year -1
  // falls in era -1 rather than era 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

Civil civil_from_seconds(std::int64_t seconds) {
  // Division truncates toward zero, so a negative remainder is moved into the previous day: -1
  // second gives days=-1 and rest=86399, which is 1969-12-31 23:59:59.
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  // This undoes the final subtraction in days_from_civil, counting days from the same March-based
  // epoch.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March as 0. Values 10 and 11 are January and February, which belong to
  // the next calendar year, hence the +1 on the year.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  return {y,
          m,
          d,
          static_cast<unsigned>(rest / 3600),
          static_cast<unsigned>(rest / 60 % 60),
          static_cast<unsigned>(rest % 60)};
}

bool leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12; parse checks the month range before it calls this.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// Reads left to right; each step leaves the first failure in `error`.
class Rfc3339Reader {
 public:
  explicit Rfc3339Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return i_ >= text_.size(); }
  char peek() const { return text_[i_]; }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++i_;
  }

  // Reads exactly `count` ASCII digits, with no sign and no blanks. At four digits the largest
  // value is 9999, so `out` cannot overflow.
  bool digits(std::size_t count, unsigned& out, std::string_view& error) {
    out = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (at_end()) return fail(kTooShort, error);
      if (peek() < '0' || peek() > '9') return fail(kInvalid, error);
      out = out * 10 + static_cast<unsigned>(peek() - '0');
      ++i_;
    }
    return true;
  }

  // Blanks are skipped before each '-' and ':', so "2024 - 01-02" is accepted, but never between
  // the digits themselves.
  bool literal_after_blanks(char c, std::string_view& error) {
    skip_blanks();
    if (at_end()) return fail(kTooShort, error);
    if (peek() != c) return fail(kInvalid, error);
    ++i_;
    return true;
  }

  // 'T', 't' or a blank between date and time.
  bool date_time_separator(std::string_view& error) {
    if (at_end()) return fail(kTooShort, error);
    if (peek() != 'T' && peek() != 't' && peek() != ' ') return fail(kInvalid, error);
    ++i_;
    return true;
  }

  // Fraction digits after '.', kept to nanoseconds; further digits are dropped.
  bool fraction(std::uint32_t& nanos, std::string_view& error) {
    nanos = 0;
    if (at_end() || peek() != '.') return true;
    ++i_;
    std::size_t count = 0;
    // The first digit is worth 100000000 ns: ".5" gives 500000000, and ".1234567891" keeps
    // 123456789 and drops the tenth digit.
    std::uint32_t scale = 100000000;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      if (count < 9) {
        nanos += static_cast<std::uint32_t>(peek() - '0') * scale;
        scale /= 10;
      }
      ++count;
      ++i_;
    }
    // A '.' with no digit after it fails: "premature end" if the text stops there, otherwise
    // "invalid characters".
    if (count == 0) return fail(at_end() ? kTooShort : kInvalid, error);
    return true;
  }

  // "Z", "z", "UTC" (any case), or a sign ('+', '-', U+2212) with hours and minutes.
  bool offset(std::int64_t& seconds, std::string_view& error) {
    seconds = 0;
    skip_blanks();
    if (at_end()) return fail(kTooShort, error);
    if (peek() == 'Z' || peek() == 'z') {
      ++i_;
      return true;
    }
    // The check needs three bytes left, so "UT" at the end of the text falls through to the sign
    // test and is refused as invalid.
    if (text_.size() - i_ >= 3) {
      const std::string_view three = text_.substr(i_, 3);
      const auto upper = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
      };
      if (upper(three[0]) == 'U' && upper(three[1]) == 'T' && upper(three[2]) == 'C') {
        i_ += 3;
        return true;
      }
    }
    int sign;
    if (peek() == '+') {
      sign = 1;
      ++i_;
    } else if (peek() == '-') {
      sign = -1;
      ++i_;
    } else if (text_.substr(i_, 3) == "\xE2\x88\x92") {
      sign = -1;
      i_ += 3;
    } else {
      return fail(kInvalid, error);
    }
    unsigned hours, minutes;
    if (!digits(2, hours, error)) return false;
    skip_blanks();
    // The colon is optional and may follow blanks: "+0530" and "+05 :30" both give 5*3600+30*60 =
    // 19800 seconds.
    if (!at_end() && peek() == ':') ++i_;
    if (!digits(2, minutes, error)) return false;
    if (hours >= 24 || minutes >= 60) return fail(kOutOfRange, error);
    seconds = sign * static_cast<std::int64_t>(hours * 3600 + minutes * 60);
    return true;
  }

 private:
  static bool fail(std::string_view message, std::string_view& error) {
    error = message;
    return false;
  }

  std::string_view text_;
  std::size_t i_ = 0;
};

// The checks run in order: the syntax of every field, then trailing text, then field ranges, then
// the day within the month, and last the UTC year range. An earlier failure therefore hides a
// later one.
bool parse(std::string_view text, DateTime& out, std::string_view& error) {
  Rfc3339Reader r(text);
  unsigned year, month, day, hour, minute, second;
  if (!r.digits(4, year, error) || !r.literal_after_blanks('-', error) ||
      !r.digits(2, month, error) || !r.literal_after_blanks('-', error) ||
      !r.digits(2, day, error)) {
    return false;
  }
  if (!r.date_time_separator(error)) return false;
  std::uint32_t nanos;
  std::int64_t offset;
  if (!r.digits(2, hour, error) || !r.literal_after_blanks(':', error) ||
      !r.digits(2, minute, error) || !r.literal_after_blanks(':', error) ||
      !r.digits(2, second, error) || !r.fraction(nanos, error) || !r.offset(offset, error)) {
    return false;
  }
  r.skip_blanks();
  if (!r.at_end()) {
    error = kTrailing;
    return false;
  }
  // Each field is bound to two digits before this point, so only values up to 99 arrive here. A
  // leap second such as :60 is refused as out of range.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    error = kOutOfRange;
    return false;
  }
  // 2023-02-29 fails here because 2023 is not a leap year and February has 28 days; 2024-02-29
  // passes.
  if (day > days_in_month(year, month)) {
    error = kImpossible;
    return false;
  }
  const std::int64_t local =
      days_from_civil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // An offset can carry a date at either end of the four-digit years into a fifth digit
  // or below zero ("0000-01-01T00:00:00+23:00"), which could not be written back in the
  // same form: only UTC years 0000 to 9999 are taken.
  constexpr std::int64_t kFirst = days_from_civil(0, 1, 1) * kSecondsPerDay;
  constexpr std::int64_t kBeyondLast = days_from_civil(10000, 1, 1) * kSecondsPerDay;
  // "1970-01-01T01:00:00+01:00" gives local=3600 and offset=3600, so utc=0.
  const std::int64_t utc = local - offset;
  if (utc < kFirst || utc >= kBeyondLast) {
    error = kOutOfRange;
    return false;
  }
  out.seconds = utc;
  out.nanoseconds = nanos;
  return true;
}

void append_two(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// Four digits for years 0 to 9999; a sign and the plain number beyond.
void append_year(std::string& out, std::int64_t year) {
  char buffer[32];
  if (year >= 0 && year <= 9999) {
    std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(year));
  } else {
    std::snprintf(buffer, sizeof buffer, "%+05lld", static_cast<long long>(year));
  }
  out += buffer;
}

// "YYYY-MM-DD" + `between` + "HH:MM:SS".
std::string date_and_time(const DateTime& value, char between) {
  const Civil c = civil_from_seconds(value.seconds);
  std::string out;
  append_year(out, c.year);
  out += '-';
  append_two(out, c.month);
  out += '-';
  append_two(out, c.day);
  out += between;
  append_two(out, c.hour);
  out += ':';
  append_two(out, c.minute);
  out += ':';
  append_two(out, c.second);
  return out;
}

}  // namespace

// The result goes into a local value first, so `out` is left untouched when parsing fails.
bool parse_rfc3339(std::string_view text, DateTime& out, std::string& error) {
  std::string_view message;
  DateTime value;
  if (!parse(text, value, message)) {
    error = message;
    return false;
  }
  out = value;
  return true;
}

std::string to_rfc3339(const DateTime& value) {
  std::string out = date_and_time(value, 'T');
  // The fraction uses the shortest of 3, 6 or 9 digits that keeps every nonzero digit: 500000000
  // ns gives ".500", and 1500000 ns gives ".001500".
  const std::uint32_t ns = value.nanoseconds;
  if (ns != 0) {
    char buffer[16];
    if (ns % 1000000 == 0) {
      std::snprintf(buffer, sizeof buffer, ".%03u", ns / 1000000);
    } else if (ns % 1000 == 0) {
      std::snprintf(buffer, sizeof buffer, ".%06u", ns / 1000);
    } else {
      std::snprintf(buffer, sizeof buffer, ".%09u", ns);
    }
    out += buffer;
  }
  out += 'Z';
  return out;
}

// The display form has no fraction: seconds=0 gives "1970-01-01 00:00:00 UTC".
std::string to_display(const DateTime& value) { return date_and_time(value, ' ') + " UTC"; }

// A value that is not a string gets a type error; a string takes the same path and errors as
// parse_rfc3339.
bool decode(const json::Value& v, DateTime& out, std::string& error) {
  const std::string* text = v.as_string();
  if (text == nullptr) {
    error = invalid_type(v, "an RFC 3339 formatted date and time string");
    return false;
  }
  return parse_rfc3339(*text, out, error);
}

// Writing uses to_rfc3339, so any value parse_rfc3339 produced is written as text that parses back
// to the same seconds and nanoseconds.
void write_json(JsonWriter& writer, const DateTime& value) { writer.string(to_rfc3339(value)); }

void debug_fmt(std::string& out, const DateTime& value) { out += to_rfc3339(value); }

}  // namespace zorl::proto
