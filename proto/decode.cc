/*
 * Turns already parsed JSON values into C++ members and words every refusal as one message text.
 * Each decode overload tests the value's alternative through its as_* accessors and copies it on a
 * match. Otherwise it builds the message with invalid_type or invalid_value, which word the value
 * found through describe. All four unsigned overloads share decode_unsigned. The other functions
 * only compose message texts from their arguments.
 */
#include "proto/decode.h"

#include <charconv>
#include <limits>
#include <variant>

#include "proto/text.h"

namespace zorl::proto {
namespace {

// The shortest digits that read back as the same double, written plainly with a decimal
// point while the point falls within 16 places left of them or 5 to their right
// (100000.0, 0.0001, 1000000000000000.0, -0.0), and with an exponent beyond (1e16,
// 1.5e-7).
std::string float_text(double value) {
  char buffer[64];
  // Scientific form with no precision gives the shortest round-trip digits. They come as one
  // digit, an optional point and fraction, then e, a sign and at least two exponent digits: 1.5
  // gives "1.5e+00".
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return std::string(text);  // inf or nan: no JSON value
  std::string_view mantissa = text.substr(0, e);
  std::string out;
  if (!mantissa.empty() && mantissa[0] == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  // The mantissa with its point removed: "1.5" gives the digits "15".
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars does not accept a leading plus, so it is stepped over, while a minus is read as
  // part of the integer.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exponent);
  // Digits before the decimal point when written plainly.
  const int point = exponent + 1;
  const int length = static_cast<int>(digits.size());
  // Exponent form: 1.5e-07 has exponent -7 and point -6, giving "1.5e-7"; 1e+16 has point 17,
  // giving "1e16".
  if (point > 16 || point <= -5) {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    return out + "e" + std::to_string(exponent);
  }
  // Every digit sits left of the point and is padded with zeros: 1e+05 has digits "1" and point 6,
  // giving "100000.0", and -0 gives "-0.0".
  if (point >= length) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    return out + ".0";
  }
  // The point falls inside the digits: 1.2345e+02 has point 3, giving "123.45".
  if (point > 0) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
    return out;
  }
  // The point lies left of every digit: 1e-04 has point -3, giving "0.", three zeros and "1", that
  // is "0.0001".
  out += "0.";
  out.append(static_cast<std::size_t>(-point), '0');
  return out + digits;
}

std::string integer_text(std::string_view digits) {
  return "integer `" + std::string(digits) + "`";
}

// Only a u64-held value can succeed. A larger one is refused by value with its digits, for example
// 300 as u8 gives "invalid value: integer `300`, expected u8".
template <class U>
bool decode_unsigned(const json::Value& v, U& out, std::string_view expected, std::string& error) {
  if (const std::uint64_t* u = v.as_u64()) {
    if (*u > std::numeric_limits<U>::max()) {
      error = invalid_value(integer_text(std::to_string(*u)), expected);
      return false;
    }
    out = static_cast<U>(*u);
    return true;
  }
  // A negative or wider integer has the right type but the wrong value, so it is reported by value
  // rather than by type.
  if (v.as_i64() != nullptr || v.as_wide_integer() != nullptr) {
    error = invalid_value(describe(v), expected);
    return false;
  }
  error = invalid_type(v, expected);
  return false;
}

}  // namespace

std::string describe(const json::Value& value) {
  struct Describe {
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(bool b) const {
      return std::string("boolean `") + (b ? "true" : "false") + "`";
    }
    std::string operator()(std::uint64_t u) const { return integer_text(std::to_string(u)); }
    std::string operator()(std::int64_t i) const { return integer_text(std::to_string(i)); }
    std::string operator()(double d) const { return "floating point `" + float_text(d) + "`"; }
    std::string operator()(const json::WideInteger& w) const { return integer_text(w.digits); }
    // debug_quote keeps the text on one line with escapes, so a string holding a newline cannot
    // split the message.
    std::string operator()(const std::string& s) const { return "string " + debug_quote(s); }
    // Containers are named by kind only, so a message never carries their contents.
    std::string operator()(const json::Array&) const { return "sequence"; }
    std::string operator()(const json::Object&) const { return "map"; }
  };
  return std::visit(Describe{}, value.data);
}

std::string invalid_type(const json::Value& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

std::string unknown_variant(std::string_view tag, const std::vector<std::string_view>& tags) {
  // Tags follow in the given order, each between backticks: tag "x" with {"a", "b"} gives "unknown
  // variant `x`, expected one of `a`, `b`".
  std::string text = "unknown variant `" + std::string(tag) + "`, expected ";
  text += "one of ";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) text += ", ";
    text += '`';
    text += tags[i];
    text += '`';
  }
  return text;
}

std::string elements_in_sequence(std::size_t count) {
  // Only a count of exactly one takes the singular; zero gives "0 elements in sequence".
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

std::string with_elements(std::string_view what, std::size_t count) {
  return std::string(what) + " with " + std::to_string(count) +
         (count == 1 ? " element" : " elements");
}

std::string array_excess(std::size_t length, std::size_t members, ArrayExcess excess) {
  // `members` appears only in the InSequence wording; the other wording names no count.
  return invalid_length(length, excess == ArrayExcess::InSequence ? elements_in_sequence(members)
                                                                  : "fewer elements in array");
}

bool decode(const json::Value& v, std::string& out, std::string& error) {
  if (const std::string* s = v.as_string()) {
    out = *s;
    return true;
  }
  error = invalid_type(v, "a string");
  return false;
}

bool decode(const json::Value& v, bool& out, std::string& error) {
  if (const bool* b = v.as_bool()) {
    out = *b;
    return true;
  }
  error = invalid_type(v, "a boolean");
  return false;
}

bool decode(const json::Value& v, std::uint8_t& out, std::string& error) {
  return decode_unsigned(v, out, "u8", error);
}

bool decode(const json::Value& v, std::uint16_t& out, std::string& error) {
  return decode_unsigned(v, out, "u16", error);
}

bool decode(const json::Value& v, std::uint32_t& out, std::string& error) {
  return decode_unsigned(v, out, "u32", error);
}

bool decode(const json::Value& v, std::uint64_t& out, std::string& error) {
  return decode_unsigned(v, out, "u64", error);
}

// An i64-held value is taken as it is. A u64-held one fits only up to the i64 maximum, so
// 9223372036854775808 is refused by value.
bool decode(const json::Value& v, std::int64_t& out, std::string& error) {
  if (const std::int64_t* i = v.as_i64()) {
    out = *i;
    return true;
  }
  if (const std::uint64_t* u = v.as_u64()) {
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      error = invalid_value(integer_text(std::to_string(*u)), "i64");
      return false;
    }
    out = static_cast<std::int64_t>(*u);
    return true;
  }
  // A wider integer can never fit, so it is refused by value rather than by type.
  if (v.as_wide_integer() != nullptr) {
    error = invalid_value(describe(v), "i64");
    return false;
  }
  error = invalid_type(v, "i64");
  return false;
}

bool decode(const json::Value& v, std::vector<std::string>& out, std::string& error) {
  const json::Array* array = v.as_array();
  if (array == nullptr) {
    error = invalid_type(v, "a sequence");
    return false;
  }
  // Elements go into a local vector that is moved into `out` only after all of them decode. A
  // failing element therefore leaves `out` unchanged, and its own error, such as "invalid type:
  // null, expected a string", stands for the whole sequence.
  std::vector<std::string> result;
  result.reserve(array->size());
  for (const json::Value& element : *array) {
    std::string item;
    if (!decode(element, item, error)) return false;
    result.push_back(std::move(item));
  }
  out = std::move(result);
  return true;
}

}  // namespace zorl::proto
