#pragma once
// A streaming JSON reader over a byte buffer, with exact error positions.
//
// Positions: position() is that of the last consumed byte (line from 1, column from 1 on
// its line, 0 right after a line feed or at the start); peek_position() that of the byte
// being looked at. Syntax errors at a byte that is looked at use peek_position(); errors
// inside strings and literals, after their bytes were consumed, use position().
// Nesting: at most kNestingLimit - 1 objects and arrays may be open at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "proto/json_value.h"

namespace zorl::json {

// JSON read from a peer is refused when a value would open this level: 127 objects and
// arrays may be open at once. Everything that later walks a read value (copies,
// conversions, writers) recurses once per level, so this bound is also their stack bound.
inline constexpr int kNestingLimit = 128;

struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
};

struct SyntaxError {
  std::string message;
  Position position;  // line 0: no position yet
};

// The magnitude of the most negative 64-bit integer.
inline constexpr std::uint64_t kMinInt64Magnitude = std::uint64_t{1} << 63;

// A number as written, checked against the grammar but not converted: each reader of
// numbers classifies it its own way.
struct NumberText {
  std::string_view literal;  // sign included
  std::string_view digits;   // the integer part, without the sign
  bool negative = false;
  bool integral = true;  // no fraction, no exponent

  // The integer part, when it fits 64 bits.
  bool magnitude(std::uint64_t& out) const;
  // The nearest double; one too small for a double reads as zero of its sign, and one too
  // large is refused (false).
  bool to_double(double& out) const;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Position position() const { return position_of(index_); }
  Position peek_position() const {
    return position_of(index_ + 1 < text_.size() ? index_ + 1 : text_.size());
  }

  // Skips blanks, tabs, line feeds and carriage returns; the next byte, if any.
  std::optional<unsigned char> skip_whitespace();
  std::optional<unsigned char> peek() const {
    if (index_ >= text_.size()) return std::nullopt;
    return static_cast<unsigned char>(text_[index_]);
  }
  void eat() { ++index_; }

  // Opens one nesting level before a '[' or '{' is consumed; fails with "recursion limit
  // exceeded" at the bracket. close_level() undoes it.
  bool open_level(SyntaxError& error);
  void close_level() { ++remaining_depth_; }

  // Reads one whole value (the next byte must be its first, whitespace already skipped).
  bool read_value(Value& out, SyntaxError& error);
  // Reads a string whose opening quote was just consumed.
  bool read_string(std::string& out, SyntaxError& error);
  // Scans a number (the next byte must be its first).
  bool scan_number(NumberText& out, SyntaxError& error);

  // After an object or array whose reading stopped early: skips whitespace and consumes
  // the closing bracket when it is next (a ',' before an array's end is consumed too).
  void try_close_object();
  void try_close_array();

  // Steps to the next member or element of an open object or array: over the
  // comma between two of them, or over the closing bracket.
  enum class Step { Item, Closed, Failed };
  Step next_item(unsigned char close, bool& first, std::string_view eof_text,
                 std::string_view separator_text, SyntaxError& error);

  // Whitespace only up to the end, else "trailing characters".
  bool finish(SyntaxError& error);

  SyntaxError error_here(std::string message) const { return {std::move(message), position()}; }
  SyntaxError error_at_peek(std::string message) const {
    return {std::move(message), peek_position()};
  }

 private:
  Position position_of(std::size_t index) const;
  std::optional<unsigned char> next();
  bool read_object(Value& out, SyntaxError& error);
  bool read_array(Value& out, SyntaxError& error);

  bool read_number(Value& out, SyntaxError& error);
  bool read_literal(std::string_view rest, SyntaxError& error);
  bool read_hex4(std::uint16_t& out, SyntaxError& error);

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = kNestingLimit;
};

}  // namespace zorl::json
