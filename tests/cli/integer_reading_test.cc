// Reading decimal integers from command-line words, as the parser does for numeric values.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "link/cli/integer_reading.h"

namespace zorl::cli {
namespace {

// Turns either alternative of a reading into one string, so an accepted value and a refusal reason
// compare in a single EXPECT_EQ; a refusal gets the "refused: " prefix.
template <typename T>
std::string shown(const IntegerReading<T>& reading) {
  if (const auto* reason = std::get_if<std::string>(&reading)) return "refused: " + *reason;
  return std::to_string(std::get<T>(reading));
}

TEST(IntegerReading, FollowsTheDecimalReaderRules) {
  struct Case {
    std::string word;
    std::string as_unsigned;
    std::string as_signed;
  };
  const std::string empty = "refused: cannot parse integer from empty string";
  const std::string digit = "refused: invalid digit found in string";
  const std::string large = "refused: number too large to fit in target type";
  const std::string small = "refused: number too small to fit in target type";
  // The unsigned reader refuses any leading '-', even "-0", as an invalid digit, and a lone sign
  // is refused by both. The trailing-'x' rows show the order of checks: nineteen nines fit in 64
  // unsigned bits, so that reader reaches the 'x' and reports a digit, while the signed one
  // overflows on the nineteenth digit first; twenty nines overflow both.
  const std::vector<Case> cases = {
      {"", empty, empty},
      {"0", "0", "0"},
      {"+7", "7", "7"},
      {"-7", digit, "-7"},
      {"-0", digit, "0"},
      {"+", digit, digit},
      {"-", digit, digit},
      {"++1", digit, digit},
      {" 1", digit, digit},
      {"1 ", digit, digit},
      {"1_000", digit, digit},
      {"\xef\xbc\x95", digit, digit},  // a full-width digit
      {"18446744073709551615", "18446744073709551615", large},
      {"18446744073709551616", large, large},
      {"9223372036854775807", "9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", digit, "-9223372036854775808"},
      {"-9223372036854775809", digit, small},
      {"9999999999999999999x", digit, large},  // the signed reader overflows before the 'x'
      {"99999999999999999999x", large, large},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(read_unsigned_64(c.word)), c.as_unsigned) << c.word;
    EXPECT_EQ(shown(read_signed_64(c.word)), c.as_signed) << c.word;
  }
}

// The range is checked only after the word reads as a signed 64-bit value; the refusal shows the
// number as read, so "+65536" reports 65536, and a word that does not read at all keeps the
// reader's own reason.
TEST(IntegerReading, RangeRefusalNamesTheNumberAndTheRange) {
  EXPECT_EQ(shown(read_signed_64_in_range("65535", 0, 65535)), "65535");
  EXPECT_EQ(shown(read_signed_64_in_range("+65536", 0, 65535)),
            "refused: 65536 is not in 0..=65535");
  EXPECT_EQ(shown(read_signed_64_in_range("-1", 0, 4294967295)),
            "refused: -1 is not in 0..=4294967295");
  EXPECT_EQ(shown(read_signed_64_in_range("x", 0, 65535)),
            "refused: invalid digit found in string");
}

}  // namespace
}  // namespace zorl::cli
