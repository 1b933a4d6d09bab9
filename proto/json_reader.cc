/*
 * Reads JSON text by recursive descent over text_, with index_ as the one cursor that every helper
 * advances. read_value looks at the next byte and hands off to the literal, string, number, array
 * or object reader. Arrays and objects call read_value again for each element, so remaining_depth_
 * bounds the nesting. Integral numbers become u64 or i64 values when they fit and doubles
 * otherwise. Each failure fills a SyntaxError and returns false at once, and finish is needed
 * after the top value to refuse anything after it but whitespace.
 */
#include "proto/json_reader.h"

#include <charconv>

#include "proto/text.h"

namespace zorl::json {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// -1 marks a byte that is not a hex digit.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a decimal literal that does not fit a double is too large (rather than too
// small): the decimal exponent of its first significant digit is positive.
bool overflows(std::string_view literal) {
  // The sign of position plus exponent decides. "1e400" has position 1 and exponent 400, so it is
  // too large. "0.001e-400" has position -2 and exponent -400, so it is too small.
  std::size_t i = literal[0] == '-' ? 1 : 0;
  long long position = 0;  // decimal exponent of the first significant digit, plus one
  bool found = false;
  bool fraction = false;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      fraction = true;
      continue;
    }
    // Leading zeros move the position only after the point: "0.001" ends with position -2.
    if (!found && literal[i] == '0') {
      if (fraction) --position;
      continue;
    }
    if (!found) found = true;
    if (!fraction) ++position;
  }
  // A literal without a nonzero digit is zero and cannot overflow.
  if (!found) return false;
  long long exponent = 0;
  if (i < literal.size()) {
    ++i;
    bool negative = false;
    if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
    for (; i < literal.size(); ++i) {
      // The exponent stops growing past a billion, which keeps the sum from overflowing while it
      // still decides the sign.
      if (exponent < 1000000000) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return position + exponent > 0;
}

}  // namespace

Position Reader::position_of(std::size_t index) const {
  const std::string_view before = text_.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  std::size_t lines = 1;
  for (std::size_t i = 0; i < line_start; ++i) {
    if (text_[i] == '\n') ++lines;
  }
  return {lines, index - line_start};
}

std::optional<unsigned char> Reader::next() {
  if (index_ >= text_.size()) return std::nullopt;
  return static_cast<unsigned char>(text_[index_++]);
}

// Leaves the cursor on the returned byte without consuming it; nullopt means only whitespace was
// left.
std::optional<unsigned char> Reader::skip_whitespace() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      return static_cast<unsigned char>(c);
    }
    ++index_;
  }
  return std::nullopt;
}

bool Reader::open_level(SyntaxError& error) {
  // Reaching zero is refused. The count is restored because the caller then returns without the
  // close_level that would balance it.
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    error = error_at_peek("recursion limit exceeded");
    return false;
  }
  return true;
}

bool Reader::read_value(Value& out, SyntaxError& error) {
  const std::optional<unsigned char> c = peek();
  if (!c) {
    error = error_at_peek("EOF while parsing a value");
    return false;
  }
  switch (*c) {
    case 'n':
      eat();
      if (!read_literal("ull", error)) return false;
      out = Value(nullptr);
      return true;
    case 't':
      eat();
      if (!read_literal("rue", error)) return false;
      out = Value(true);
      return true;
    case 'f':
      eat();
      if (!read_literal("alse", error)) return false;
      out = Value(false);
      return true;
    case '"': {
      eat();
      std::string text;
      if (!read_string(text, error)) return false;
      out = Value(std::move(text));
      return true;
    }
    case '[': {
      if (!open_level(error)) return false;
      eat();
      const bool ok = read_array(out, error);
      // close_level runs whether or not the contents were read, keeping the depth count balanced
      // with open_level.
      close_level();
      return ok;
    }
    case '{': {
      if (!open_level(error)) return false;
      eat();
      const bool ok = read_object(out, error);
      close_level();
      return ok;
    }
    default:
      // Only a minus or a digit can start a number, so a stray '+' or '.' is not a value.
      if (*c == '-' || is_digit(*c)) return read_number(out, error);
      error = error_at_peek("expected value");
      return false;
  }
}

// read_value has already eaten the first letter, so `rest` is what remains. "nux" fails on the 'x'
// after consuming it.
bool Reader::read_literal(std::string_view rest, SyntaxError& error) {
  for (const char expected : rest) {
    const std::optional<unsigned char> c = next();
    if (!c) {
      error = error_here("EOF while parsing a value");
      return false;
    }
    if (*c != static_cast<unsigned char>(expected)) {
      error = error_here("expected ident");
      return false;
    }
  }
  return true;
}

// Handles one step of an array or object loop. On the first call only the closer or an item may
// follow; later a comma must come before each item. It returns Closed after eating the closer,
// Item with the cursor on the item's first byte, or Failed with `error` set. "[1,]" fails as a
// trailing comma, and "[1 2]" fails with `separator_text`.
Reader::Step Reader::next_item(unsigned char close, bool& first, std::string_view eof_text,
                               std::string_view separator_text, SyntaxError& error) {
  std::optional<unsigned char> c = skip_whitespace();
  if (!c) {
    error = error_at_peek(std::string(eof_text));
    return Step::Failed;
  }
  if (*c == close) {
    eat();
    return Step::Closed;
  }
  if (!first) {
    if (*c != ',') {
      error = error_at_peek(std::string(separator_text));
      return Step::Failed;
    }
    eat();
    c = skip_whitespace();
    if (!c) {
      error = error_at_peek("EOF while parsing a value");
      return Step::Failed;
    }
    if (*c == close) {
      error = error_at_peek("trailing comma");
      return Step::Failed;
    }
  }
  first = false;
  return Step::Item;
}

bool Reader::read_object(Value& out, SyntaxError& error) {
  Object members;
  bool first = true;
  for (;;) {
    Step step = next_item('}', first, "EOF while parsing an object", "expected `,` or `}`", error);
    if (step == Step::Failed) return false;
    if (step == Step::Closed) break;
    // next_item has already ruled out end of input, so any byte other than a quote fails here,
    // including an unquoted key.
    if (skip_whitespace() != '"') {
      error = error_at_peek("key must be a string");
      return false;
    }
    eat();
    std::string key;
    if (!read_string(key, error)) return false;
    std::optional<unsigned char> c = skip_whitespace();
    if (!c) {
      error = error_at_peek("EOF while parsing an object");
      return false;
    }
    if (*c != ':') {
      error = error_at_peek("expected `:`");
      return false;
    }
    eat();
    if (!skip_whitespace()) {
      error = error_at_peek("EOF while parsing a value");
      return false;
    }
    Value value;
    if (!read_value(value, error)) return false;
    // Members are appended in input order. A repeated key becomes a second member, since nothing
    // here checks for duplicates.
    members.emplace_back(std::move(key), std::move(value));
  }
  out = Value(std::move(members));
  return true;
}

bool Reader::read_array(Value& out, SyntaxError& error) {
  Array elements;
  bool first = true;
  for (;;) {
    Step step = next_item(']', first, "EOF while parsing a list", "expected `,` or `]`", error);
    if (step == Step::Failed) return false;
    if (step == Step::Closed) break;
    Value value;
    if (!read_value(value, error)) return false;
    elements.push_back(std::move(value));
  }
  out = Value(std::move(elements));
  return true;
}

// The four hex digits of a \u escape; the first byte that is not one is the fault.
bool Reader::read_hex4(std::uint16_t& out, SyntaxError& error) {
  int value = 0;
  for (int k = 0; k < 4; ++k) {
    const std::optional<unsigned char> c = next();
    if (!c) {
      error = error_here("EOF while parsing a string");
      return false;
    }
    const int digit = hex_value(*c);
    if (digit < 0) {
      error = error_here("invalid escape");
      return false;
    }
    // Digits accumulate most significant first: "00e9" gives 0xE9.
    value = value * 16 + digit;
  }
  out = static_cast<std::uint16_t>(value);
  return true;
}

// The caller has already eaten the opening quote. On success the cursor is left after the closing
// quote.
bool Reader::read_string(std::string& out, SyntaxError& error) {
  out.clear();
  // An ASCII text (most are) needs no UTF-8 check.
  bool beyond_ascii = false;
  for (;;) {
    const std::size_t run = index_;
    // The run that json_plain_run_end lets through is copied as it is, and the byte it stops on is
    // examined below.
    index_ = zorl::proto::json_plain_run_end(text_, index_, beyond_ascii);
    out.append(text_.substr(run, index_ - run));
    if (index_ == text_.size()) {
      error = error_here("EOF while parsing a string");
      return false;
    }
    const unsigned char c = static_cast<unsigned char>(text_[index_++]);
    if (c == '"') {
      // The whole decoded text is validated once at the closing quote, and only when some byte or
      // escape went above ASCII.
      if (beyond_ascii && !zorl::is_valid_utf8(out)) {
        error = error_here("invalid unicode code point");
        return false;
      }
      return true;
    }
    // Any stop byte other than a quote or a backslash is reported as a control character.
    if (c != '\\') {
      error = error_here("control character (\\u0000-\\u001F) found while parsing a string");
      return false;
    }
    const std::optional<unsigned char> escape = next();
    if (!escape) {
      error = error_here("EOF while parsing a string");
      return false;
    }
    switch (*escape) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::uint16_t unit;
        if (!read_hex4(unit, error)) return false;
        std::uint32_t code_point = unit;
        // A trailing surrogate may not come first; it gets the same message as an unpaired leading
        // one.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
          error = error_here("lone leading surrogate in hex escape");
          return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A leading surrogate must be followed by "\u" and a trailing one.
          for (const char expected : {'\\', 'u'}) {
            const std::optional<unsigned char> c2 = peek();
            if (!c2) {
              error = error_here("EOF while parsing a string");
              return false;
            }
            // Each byte is eaten before it is compared, so the error falls after the offending
            // byte.
            eat();
            if (*c2 != static_cast<unsigned char>(expected)) {
              error = error_here("unexpected end of hex escape");
              return false;
            }
          }
          std::uint16_t trail;
          if (!read_hex4(trail, error)) return false;
          if (trail < 0xDC00 || trail > 0xDFFF) {
            error = error_here("lone leading surrogate in hex escape");
            return false;
          }
          code_point = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                       (static_cast<std::uint32_t>(trail) - 0xDC00);
        }
        zorl::proto::append_utf8(out, code_point);
        if (code_point >= 0x80) beyond_ascii = true;
        break;
      }
      default:
        error = error_here("invalid escape");
        return false;
    }
  }
}

// Checks the number grammar without converting: an optional minus, a lone 0 or digits not starting
// with 0, then an optional fraction and an optional exponent, each needing a digit. "-12.5e3"
// yields the literal "-12.5e3", the digits "12", negative and not integral.
bool Reader::scan_number(NumberText& out, SyntaxError& error) {
  const std::size_t start = index_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    eat();
  }
  const std::optional<unsigned char> first = next();
  if (!first) {
    error = error_here("EOF while parsing a value");
    return false;
  }
  // A leading zero may not be followed by another digit, so "01" fails at the '1'.
  if (*first == '0') {
    if (const auto c = peek(); c && is_digit(*c)) {
      error = error_at_peek("invalid number");
      return false;
    }
  } else if (is_digit(*first)) {
    while (peek() && is_digit(*peek())) eat();
  } else {
    error = error_here("invalid number");
    return false;
  }
  const std::size_t integer_end = index_;
  bool integral = true;
  if (peek() == '.') {
    eat();
    if (!peek()) {
      error = error_at_peek("EOF while parsing a value");
      return false;
    }
    if (!is_digit(*peek())) {
      error = error_at_peek("invalid number");
      return false;
    }
    while (peek() && is_digit(*peek())) eat();
    integral = false;
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    const std::optional<unsigned char> digit = next();
    if (!digit) {
      error = error_here("EOF while parsing a value");
      return false;
    }
    if (!is_digit(*digit)) {
      error = error_here("invalid number");
      return false;
    }
    while (peek() && is_digit(*peek())) eat();
    integral = false;
  }
  // `digits` holds only the integer part without its sign, and it is what magnitude parses.
  const std::size_t digits_start = negative ? start + 1 : start;
  out = {text_.substr(start, index_ - start),
         text_.substr(digits_start, integer_end - digits_start), negative, integral};
  return true;
}

bool NumberText::magnitude(std::uint64_t& out) const {
  // Fails when the digits exceed the u64 range, for example any twenty-one-digit number.
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return parsed.ec == std::errc();
}

bool NumberText::to_double(double& out) const {
  const auto parsed = std::from_chars(literal.data(), literal.data() + literal.size(), out);
  // The literal has passed scan_number, so out of range is the only failure from_chars can report
  // here. It covers both overflow and underflow.
  if (parsed.ec != std::errc::result_out_of_range) return true;
  // Overflow is refused, while underflow becomes zero with the literal's sign: "-1e-400" gives
  // -0.0.
  if (overflows(literal)) return false;
  out = negative ? -0.0 : 0.0;
  return true;
}

bool Reader::read_number(Value& out, SyntaxError& error) {
  NumberText number;
  if (!scan_number(number, error)) return false;
  std::uint64_t magnitude = 0;
  // Integers that fit u64 stay exact. A fraction, an exponent form or an integer too long for u64
  // becomes a double, so 18446744073709551616 is read as floating point.
  if (number.integral && number.magnitude(magnitude)) {
    if (!number.negative) {
      out = Value(magnitude);
      return true;
    }
    // 0 - magnitude is computed in unsigned arithmetic before the cast, so no signed value is ever
    // negated.
    if (magnitude != 0 && magnitude <= kMinInt64Magnitude) {
      out = Value(static_cast<std::int64_t>(0 - magnitude));
      return true;
    }
    // -0 and integers beyond 64 bits are read as floating point.
  }
  double value = 0;
  // Only an overflowing literal such as "1e400" fails here.
  if (!number.to_double(value)) {
    error = error_here("number out of range");
    return false;
  }
  out = Value(value);
  return true;
}

void Reader::try_close_object() {
  // Consumes a closing brace if it is next after whitespace, and nothing else otherwise.
  if (skip_whitespace() == '}') eat();
}

void Reader::try_close_array() {
  // Consumes a closing bracket, or a comma along with the whitespace after it; any other byte
  // stays in place.
  const std::optional<unsigned char> c = skip_whitespace();
  if (c == ']') {
    eat();
  } else if (c == ',') {
    eat();
    skip_whitespace();
  }
}

bool Reader::finish(SyntaxError& error) {
  // Any non-whitespace byte after the top value is refused; trailing whitespace or end of input
  // passes.
  if (skip_whitespace()) {
    error = error_at_peek("trailing characters");
    return false;
  }
  return true;
}

}  // namespace zorl::json
