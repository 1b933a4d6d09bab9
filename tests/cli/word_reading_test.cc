// The small readers under the parser: integers, UTF-8 and name similarity.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "link/cli/integer_reading.h"
#include "link/cli/similarity.h"
#include "proto/text.h"

namespace zorl::cli {
namespace {

// Gives the variant's two outcomes one string form: the number itself, or "refused: " and the
// reason. A single EXPECT_EQ can then check both the value and the refusal text.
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
  // The four refusal reasons, named once so that each row reads as two short outcomes.
  const std::string empty = "refused: cannot parse integer from empty string";
  const std::string digit = "refused: invalid digit found in string";
  const std::string large = "refused: number too large to fit in target type";
  const std::string small = "refused: number too small to fit in target type";
  // Each row is a word, then its reading as unsigned 64-bit, then as signed 64-bit. A minus sign
  // is a bad digit for the unsigned reader, so even "-0" is refused there. A lone sign or any
  // space is refused. Overflow is reported as soon as it happens: nineteen nines fit in 64
  // unsigned bits, so that reader reaches the 'x', but the signed one overflows first. Twenty
  // nines overflow both.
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
  // Each word goes through both readers, and the word itself is printed on a failure.
  for (const Case& c : cases) {
    EXPECT_EQ(shown(read_unsigned_64(c.word)), c.as_unsigned) << c.word;
    EXPECT_EQ(shown(read_signed_64(c.word)), c.as_signed) << c.word;
  }
}

// A value outside the range is reported by its value, so "+65536" shows as 65536. A word that is
// not a number keeps the integer reader's own reason.
TEST(IntegerReading, RangeRefusalNamesTheNumberAndTheRange) {
  EXPECT_EQ(shown(read_signed_64_in_range("65535", 0, 65535)), "65535");
  EXPECT_EQ(shown(read_signed_64_in_range("+65536", 0, 65535)),
            "refused: 65536 is not in 0..=65535");
  EXPECT_EQ(shown(read_signed_64_in_range("-1", 0, 4294967295)),
            "refused: -1 is not in 0..=4294967295");
  EXPECT_EQ(shown(read_signed_64_in_range("x", 0, 65535)),
            "refused: invalid digit found in string");
}

// Each maximal ill-formed part becomes one U+FFFD. A truncated but well-begun sequence collapses
// to one, while bytes that can never begin a valid sequence, such as an encoded surrogate,
// overlong form or value above U+10FFFF, each become their own.
TEST(TextEncoding, ReplacesEachMaximalIllFormedPartOnce) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"\xe2\x80\x94", "\xe2\x80\x94"},  // em dash, valid
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xe2\x82", r},  // truncated three-byte sequence
      {"\xf0\x9f\x98"
       "x",
       r + "x"},                            // truncated four-byte sequence
      {"\xed\xa0\x80", r + r + r},          // an encoded surrogate
      {"\xc0\xaf", r + r},                  // an overlong form
      {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(proto::to_lossy_utf8(bytes), expected) << bytes;
    // A word counts as valid UTF-8 exactly when the lossy conversion leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(bytes), bytes == expected) << bytes;
  }
}

// Every pair is checked in both orders to show the score is symmetric; "HTTP" against "http"
// scoring 0.0 shows it compares case by case.
TEST(Similarity, JaroMatchesKnownValues) {
  struct Case {
    std::string a;
    std::string b;
    double expected;
  };
  // For "walet" and "wallet", all 5 letters match with no transpositions, so the score is (5/5 +
  // 5/6 + 5/5) / 3 = 0.944444. For "stdoi" and "stdio", 5 letters match and one transposition is
  // counted, giving (1 + 1 + 4/5) / 3 = 0.933333.
  const std::vector<Case> cases = {
      {"", "", 1.0},
      {"a", "", 0.0},
      {"stdio", "stdio", 1.0},
      {"HTTP", "http", 0.0},
      {"MARTHA", "MARHTA", 0.944444},
      {"DIXON", "DICKSONX", 0.766667},
      {"JELLYFISH", "SMELLYFISH", 0.896296},
      {"stdoi", "stdio", 0.933333},
      {"walet", "wallet", 0.944444},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(jaro_similarity(c.a, c.b), c.expected, 1e-6) << c.a << " / " << c.b;
    EXPECT_NEAR(jaro_similarity(c.b, c.a), c.expected, 1e-6) << c.b << " / " << c.a;
  }
}

// similar_names keeps every candidate that passes, in the order given. most_similar_name returns
// the empty string when none passes, as "xyz" does here.
TEST(Similarity, KeepsCandidatesAboveTheThresholdInTheirOrder) {
  const std::vector<std::string> names = {"list", "token-list", "token-send", "swap"};
  EXPECT_EQ(similar_names("token", names), (std::vector<std::string>{"token-list", "token-send"}));
  EXPECT_EQ(most_similar_name("token-lst", names), "token-list");
  EXPECT_EQ(most_similar_name("xyz", names), "");
}

}  // namespace
}  // namespace zorl::cli
