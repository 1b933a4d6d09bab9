#pragma once
// A UTC instant with nanosecond precision, as carried by SLK validation errors.

#include <cstdint>
#include <string>
#include <string_view>

#include "proto/json_value.h"
#include "proto/text_edit.h"

namespace zorl::proto {

class JsonWriter;

struct DateTime {
  std::int64_t seconds = 0;       // since 1970-01-01T00:00:00Z
  std::uint32_t nanoseconds = 0;  // 0 to 999999999

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Reads RFC 3339 text ("2025-01-01T10:00:00+02:00"), converting to UTC. Also accepted:
// "t" or a blank instead of "T", blanks before "-", ":" and the offset, "z", "UTC" in
// any letter case, U+2212 as the offset's minus sign, blanks after the offset.
// On failure `error` holds one of: "input is out of range", "premature end of input",
// "trailing input", "input contains invalid characters",
// "no possible date and time matching input".
bool parse_rfc3339(std::string_view text, DateTime& out, std::string& error);

// "2025-01-01T08:00:00Z", with ".fff", ".ffffff" or ".fffffffff" when there is a fraction.
std::string to_rfc3339(const DateTime& value);

// "2025-01-01 08:00:00 UTC" (the fraction is dropped).
std::string to_display(const DateTime& value);

// Member codec hooks used by the record tables.
// A string holding RFC 3339 text; else "an RFC 3339 formatted date and time string".
bool decode(const json::Value& v, DateTime& out, std::string& error);
void write_json(JsonWriter& writer, const DateTime& value);  // as its RFC 3339 string
void debug_fmt(std::string& out, const DateTime& value);     // RFC 3339, unquoted
inline void edit_texts(DateTime&, TextEdit) {}               // holds no text

}  // namespace zorl::proto
