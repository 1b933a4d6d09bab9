/*
 * Turns a command-line word into a 64-bit number or into the reason it is refused. Both entry
 * points share one template. The ranged reader runs the signed reader and then checks the bounds.
 * A refusal comes back as the string alternative of the variant and is never thrown.
 */
#include "link/cli/integer_reading.h"

#include <limits>

namespace zorl::cli {
namespace {

constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

// Reads the digits left to right; the first fault met decides the reason, so a word whose
// digits overflow before a stray character is reported as too large.
template <typename T>
IntegerReading<T> read_decimal(std::string_view word) {
  if (word.empty()) return std::string(kEmpty);
  // A lone sign has no digits, so it counts as an invalid digit rather than as empty.
  if (word.size() == 1 && (word[0] == '+' || word[0] == '-')) return std::string(kInvalidDigit);

  bool negative = false;
  std::string_view digits = word;
  if (word[0] == '+') {
    digits.remove_prefix(1);
  } else if (word[0] == '-' && std::numeric_limits<T>::is_signed) {
    negative = true;
    digits.remove_prefix(1);
  }

  T result = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::string(kInvalidDigit);
    const T digit = static_cast<T>(c - '0');
    T next = 0;
    // A negative number is built downward by subtraction, so the most negative int64 fits;
    // building its magnitude upward first would overflow one step short.
    const bool overflow = negative ? (__builtin_mul_overflow(result, T{10}, &next) ||
                                      __builtin_sub_overflow(next, digit, &next))
                                   : (__builtin_mul_overflow(result, T{10}, &next) ||
                                      __builtin_add_overflow(next, digit, &next));
    // For example, "18446744073709551616" overflows uint64 at its last digit and is reported as
    // too large.
    if (overflow) return std::string(negative ? kTooSmall : kTooLarge);
    result = next;
  }
  return result;
}

}  // namespace

IntegerReading<std::uint64_t> read_unsigned_64(std::string_view word) {
  return read_decimal<std::uint64_t>(word);
}

IntegerReading<std::int64_t> read_signed_64(std::string_view word) {
  return read_decimal<std::int64_t>(word);
}

IntegerReading<std::int64_t> read_signed_64_in_range(std::string_view word, std::int64_t min,
                                                     std::int64_t max) {
  IntegerReading<std::int64_t> reading = read_signed_64(word);
  if (const auto* number = std::get_if<std::int64_t>(&reading)) {
    // Both bounds are inclusive: the word "7" with min 1 and max 5 gives "7 is not in 1..=5". A
    // reading that already failed passes through unchanged.
    if (*number < min || *number > max) {
      return std::to_string(*number) + " is not in " + std::to_string(min) +
             "..=" + std::to_string(max);
    }
  }
  return reading;
}

}  // namespace zorl::cli
