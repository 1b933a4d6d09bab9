// The words of the decoding messages and the member decoders.

#include <gtest/gtest.h>

#include <string>

#include "proto/decode.h"
#include "tests/proto/outcome.h"

namespace zorl::proto {
namespace {

using testing::parse_json;

struct DescribeCase {
  std::string json;
  std::string description;
};

void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.json; }

class DescribeTest : public ::testing::TestWithParam<DescribeCase> {};

// describe names a JSON value the way the decoding errors do: a kind word, then the value in
// backticks for numbers and booleans or quoted for strings. Arrays and objects give only
// "sequence" and "map".
TEST_P(DescribeTest, NamesTheValueFound) {
  EXPECT_EQ(describe(parse_json(GetParam().json)), GetParam().description);
}

// A number written with a fraction or an exponent is floating point, even "-0" and "5.0", and one
// past 18446744073709551615 falls back to floating point too. A whole float keeps a ".0".
// Magnitudes from 1e-5 up to below 1e16 print as plain decimals and others with a lower-case
// exponent, so 1e15 shows all its digits while 1e16 stays `1e16`. 1e-400 underflows to `0.0`.
INSTANTIATE_TEST_SUITE_P(
    Values, DescribeTest,
    ::testing::Values(
        DescribeCase{"null", "null"}, DescribeCase{"true", "boolean `true`"},
        DescribeCase{"false", "boolean `false`"},
        DescribeCase{"18446744073709551615", "integer `18446744073709551615`"},
        DescribeCase{"-9223372036854775808", "integer `-9223372036854775808`"},
        DescribeCase{"1.5", "floating point `1.5`"}, DescribeCase{"5.0", "floating point `5.0`"},
        DescribeCase{"3600.0", "floating point `3600.0`"},
        DescribeCase{"-0", "floating point `-0.0`"}, DescribeCase{"1e20", "floating point `1e20`"},
        DescribeCase{"1.5E-7", "floating point `1.5e-7`"},
        DescribeCase{"1e-400", "floating point `0.0`"},
        // Plain decimals from 1e-5 up to 1e16, an exponent beyond.
        DescribeCase{"1e5", "floating point `100000.0`"},
        DescribeCase{"1.5e5", "floating point `150000.0`"},
        DescribeCase{"1e15", "floating point `1000000000000000.0`"},
        DescribeCase{"-1234567890123456.0", "floating point `-1234567890123456.0`"},
        DescribeCase{"1e16", "floating point `1e16`"},
        DescribeCase{"1e-4", "floating point `0.0001`"},
        DescribeCase{"0.000012", "floating point `0.000012`"},
        DescribeCase{"1e-6", "floating point `1e-6`"},
        DescribeCase{"123.25", "floating point `123.25`"},
        DescribeCase{"18446744073709551616", "floating point `1.8446744073709552e19`"},
        DescribeCase{R"("a\"b\\c\n\t\u0001")", R"(string "a\"b\\c\n\t\u{1}")"},
        DescribeCase{"[]", "sequence"}, DescribeCase{"{}", "map"}));

struct MemberCase {
  const char* name;
  // A deferred call, so cases that decode different types can share one parameter type and the
  // decoding runs inside the test body.
  std::function<std::string()> outcome;
  std::string expected;
};

void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }

class MemberDecodingTest : public ::testing::TestWithParam<MemberCase> {};

TEST_P(MemberDecodingTest, AcceptsItsRangeOnly) {
  EXPECT_EQ(GetParam().outcome(), GetParam().expected);
}

template <class T>
std::function<std::string()> member(std::string json) {
  // The text is moved into the closure so it outlives the factory call; value_outcome parses it
  // only when the test runs.
  return [json = std::move(json)] { return testing::value_outcome<T>(json); };
}

// Integers out of range fail as "invalid value", while wrong kinds fail as "invalid type".
// -9223372036854775809 is below the signed 64-bit range, so the reader has already made it a float
// and the message is a type error; 1e3 is likewise a float although its value is whole. Only the
// std::optional target takes null, reading it as None. The name generator turns each case name
// into the test name, so names keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Integers, MemberDecodingTest,
    ::testing::Values(
        MemberCase{"u16_max", member<std::uint16_t>("65535"), "65535"},
        MemberCase{"u16_over", member<std::uint16_t>("65536"),
                   "error: invalid value: integer `65536`, expected u16"},
        MemberCase{"u16_null", member<std::uint16_t>("null"),
                   "error: invalid type: null, expected u16"},
        MemberCase{"optional_u16_null", member<std::optional<std::uint16_t>>("null"), "None"},
        MemberCase{"u32_over", member<std::uint32_t>("4294967296"),
                   "error: invalid value: integer `4294967296`, expected u32"},
        MemberCase{"u64_negative", member<std::uint64_t>("-1"),
                   "error: invalid value: integer `-1`, expected u64"},
        MemberCase{"u64_float", member<std::uint64_t>("3600.0"),
                   "error: invalid type: floating point `3600.0`, expected u64"},
        MemberCase{"u64_digits_in_string", member<std::uint64_t>(R"("3600")"),
                   "error: invalid type: string \"3600\", expected u64"},
        MemberCase{"i64_min", member<std::int64_t>("-9223372036854775808"), "-9223372036854775808"},
        MemberCase{"i64_over", member<std::int64_t>("9223372036854775808"),
                   "error: invalid value: integer `9223372036854775808`, expected i64"},
        MemberCase{"i64_below", member<std::int64_t>("-9223372036854775809"),
                   "error: invalid type: floating point `-9.223372036854776e18`, expected i64"},
        MemberCase{"i64_exponent", member<std::int64_t>("1e3"),
                   "error: invalid type: floating point `1000.0`, expected i64"}),
    [](const ::testing::TestParamInfo<MemberCase>& info) { return std::string(info.param.name); });

// A list fails with its element's own error, here the one for the integer in ["a",1]. A
// std::optional<std::string> still rejects a non-null value of the wrong kind with the plain
// string message.
INSTANTIATE_TEST_SUITE_P(
    TextsAndLists, MemberDecodingTest,
    ::testing::Values(MemberCase{"empty_text", member<std::string>(R"("")"), R"("")"},
                      MemberCase{"text_from_integer", member<std::string>("5"),
                                 "error: invalid type: integer `5`, expected a string"},
                      MemberCase{"optional_text_from_bool",
                                 member<std::optional<std::string>>("true"),
                                 "error: invalid type: boolean `true`, expected a string"},
                      MemberCase{"flag_from_null", member<bool>("null"),
                                 "error: invalid type: null, expected a boolean"},
                      MemberCase{"list_from_string", member<std::vector<std::string>>(R"("a")"),
                                 "error: invalid type: string \"a\", expected a sequence"},
                      MemberCase{"list_bad_element", member<std::vector<std::string>>(R"(["a",1])"),
                                 "error: invalid type: integer `1`, expected a string"},
                      MemberCase{"map_from_null", member<TokenConstraints>("null"),
                                 "error: invalid type: null, expected a map"}),
    [](const ::testing::TestParamInfo<MemberCase>& info) { return std::string(info.param.name); });

// The count decides singular or plural: 1 gives "element" and 0 gives "elements". With
// FewerElementsInArray only the length found, 10, appears in the text; the 9 does not.
TEST(MessageTest, CountsElementsInWords) {
  EXPECT_EQ(elements_in_sequence(1), "1 element in sequence");
  EXPECT_EQ(elements_in_sequence(0), "0 elements in sequence");
  EXPECT_EQ(with_elements("struct X", 1), "struct X with 1 element");
  EXPECT_EQ(array_excess(10, 9, ArrayExcess::FewerElementsInArray),
            "invalid length 10, expected fewer elements in array");
}

}  // namespace
}  // namespace zorl::proto
