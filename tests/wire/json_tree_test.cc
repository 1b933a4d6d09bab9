// The reader of incoming messages takes exactly what the JSON library's own parser takes,
// and builds the same tree: the edges where the two could part are listed here (the fuzz
// target "tool_arguments" compares them on everything else). The digits of an integer
// beyond 64 bits come back out of the tree as they were written, and the writer of
// answers writes what the library's dump() writes.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/wire/json_tree.h"
#include "tests/support/library_message_reader.h"
#include "tests/support/nested_json.h"

namespace zorl::testing {
namespace {

// One edge of the grammar: name becomes the test's suffix, and accepted is what both readers must
// say about text.
struct ReadCase {
  std::string name;
  std::string text;
  bool accepted;
};

// Lets gtest print a case by its name instead of its raw text, which may hold zero bytes or
// invalid UTF-8.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class MessageReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MessageReading, MatchesTheLibrarysParser) {
  const ReadCase& c = GetParam();
  std::optional<nlohmann::json> library = LibraryMessageReader::read(c.text);
  // The row is checked against the library first, so a wrong row in the table fails with its own
  // message instead of looking like a fault in the reader.
  ASSERT_EQ(library.has_value(), c.accepted) << "the table is wrong about the library";
  std::optional<nlohmann::json> read = wire::read_message(c.text);
  ASSERT_EQ(read.has_value(), c.accepted);
  if (read) {
    // Accepted text must also give the same tree, and both dumps are printed when it doesn't.
    EXPECT_TRUE(same_tree(*read, *library)) << read->dump() << " vs " << library->dump();
  }
}

using namespace std::string_literals;

// Texts with zero bytes are built with the s suffix so the string keeps every byte past the first
// zero. Among the edges: a byte order mark is allowed only once and only at the start, a zero byte
// ends the text only after a complete value, 127 levels of nesting are allowed and 128 are not,
// and integers past 64 bits are kept while 400 nines, too large even for a double, are refused.
INSTANTIATE_TEST_SUITE_P(
    Edges, MessageReading,
    ::testing::Values(
        ReadCase{"request", R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":[1,"x"]}})",
                 true},
        ReadCase{"whitespace_around", " \t\r\n[ 1 , { } ]\n ", true},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{}", true},
        ReadCase{"byte_order_mark_alone", "\xEF\xBB\xBF", false},
        ReadCase{"byte_order_mark_cut", "\xEF\xBB{}", false},
        ReadCase{"byte_order_mark_twice", "\xEF\xBB\xBF\xEF\xBB\xBF{}", false},
        ReadCase{"byte_order_mark_later", " \xEF\xBB\xBF{}", false},
        ReadCase{"zero_byte_ends_the_text", "{\"a\":1}\0junk"s, true},
        ReadCase{"zero_byte_after_a_number", "[1]\0"s, true},
        ReadCase{"zero_byte_in_a_value", "[1\0]"s, false},
        ReadCase{"zero_byte_in_a_string", "\"a\0b\""s, false},
        ReadCase{"zero_byte_first", "\0{}"s, false}, ReadCase{"empty", "", false},
        ReadCase{"trailing_text", "{} x", false}, ReadCase{"two_values", "1 2", false},
        ReadCase{"trailing_comma", "[1,]", false}, ReadCase{"missing_colon", R"({"a" 1})", false},
        ReadCase{"key_not_a_string", "{1:2}", false},
        ReadCase{"literals", "[null,true,false]", true}, ReadCase{"literal_cut", "[tru]", false},
        ReadCase{"literal_misspelt", "nul1", false},
        ReadCase{"repeated_key_keeps_the_last", R"({"a":1,"b":2,"a":[3]})", true},
        ReadCase{"zero", "0", true}, ReadCase{"minus_zero_is_an_integer", "-0", true},
        ReadCase{"largest_unsigned", "18446744073709551615", true},
        ReadCase{"beyond_unsigned_keeps_digits", "18446744073709551616", true},
        ReadCase{"smallest_signed", "-9223372036854775808", true},
        ReadCase{"beyond_signed_keeps_digits", "-9223372036854775809", true},
        ReadCase{"integer_too_large_for_a_double", std::string(400, '9'), false},
        ReadCase{"integer_just_fitting_a_double", std::string(308, '9'), true},
        ReadCase{"fraction", "-12.5e-3", true}, ReadCase{"exponent_only_is_a_float", "1E2", true},
        ReadCase{"largest_double", "1.7976931348623157e308", true},
        ReadCase{"rounds_to_infinity", "1.7976931348623159e308", false},
        ReadCase{"float_overflow", "-1e400", false},
        ReadCase{"float_underflow_is_zero", "-1e-400", true},
        ReadCase{"smallest_subnormal", "4.9e-324", true},
        ReadCase{"below_half_the_smallest_subnormal", "2.4e-324", true},
        ReadCase{"leading_zero", "01", false}, ReadCase{"fraction_without_digits", "1.", false},
        ReadCase{"exponent_without_digits", "1e+", false}, ReadCase{"lone_minus", "-", false},
        ReadCase{"plus_sign", "+1", false},
        ReadCase{"escapes", R"(["\"\\\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00"])", true},
        ReadCase{"lone_trailing_surrogate", R"("\udc00")", false},
        ReadCase{"lone_leading_surrogate", R"("\ud800x")", false},
        ReadCase{"bad_escape", R"("\x")", false},
        ReadCase{"raw_utf8", "\"h\xC3\xA9 \xF0\x9F\x98\x80\"", true},
        ReadCase{"overlong_utf8", "\"\xC0\x80\"", false},
        ReadCase{"encoded_surrogate", "\"\xED\xA0\x80\"", false},
        ReadCase{"beyond_unicode", "\"\xF4\x90\x80\x80\"", false},
        ReadCase{"cut_utf8_before_an_escape", "\"\xC3\\u00e9\"", false},
        ReadCase{"control_character", "\"\x1f\"", false},
        ReadCase{"delete_character", "\"\x7f\"", true}, ReadCase{"unclosed_string", "\"abc", false},
        ReadCase{"deepest_arrays", nested_arrays(127), true},
        ReadCase{"arrays_too_deep", nested_arrays(128), false},
        ReadCase{"deepest_objects", nested_objects(127), true},
        ReadCase{"objects_too_deep", nested_objects(128), false}),
    [](const auto& info) { return info.param.name; });

// Digits come back only for a top-level integer outside both 64-bit ranges; the range ends
// themselves, a float, a string of digits and such an integer inside an array all give nullopt.
TEST(WideIntegerDigits, AreTheDigitsOfAnIntegerBeyond64Bits) {
  struct Case {
    std::string text;
    std::optional<std::string> digits;
  };
  const std::vector<Case> cases = {
      {"18446744073709551616", "18446744073709551616"},
      {"-9223372036854775809", "-9223372036854775809"},
      {std::string(308, '9'), std::string(308, '9')},
      {"18446744073709551615", std::nullopt},
      {"-9223372036854775808", std::nullopt},
      {"1e30", std::nullopt},
      {R"("18446744073709551616")", std::nullopt},
      {"[18446744073709551616]", std::nullopt},
  };
  for (const Case& c : cases) {
    // value() throws if the text is refused, so every row here must be readable.
    const nlohmann::json value = wire::read_message(c.text).value();
    std::optional<std::string_view> digits = wire::wide_integer_digits(value);
    // The view is copied into a string so that the two optionals can be compared.
    EXPECT_EQ(digits ? std::optional<std::string>(*digits) : std::nullopt, c.digits) << c.text;
  }
}

// Values built in memory, as tools and the dispatch build answers: whatever kind each
// holds, the text is the library's own.
template <class Json>
void expect_written_as_dump(const std::vector<Json>& values) {
  for (const Json& value : values) {
    // Compact, with no ASCII escaping, and invalid UTF-8 replaced instead of throwing: these are
    // the dump settings the writer must match.
    const std::string expected = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Starting from a prefix checks that append_json appends to what is already there.
    std::string out = "prefix:";
    wire::append_json(out, value);
    EXPECT_EQ(out, "prefix:" + expected);
  }
}

TEST(AnswerWriting, WritesWhatDumpWrites) {
  using nlohmann::json;
  using nlohmann::ordered_json;
  const std::string invalid_utf8 = "a\xC3(\xFF";
  // Covers each kind, the extreme 64-bit integers, strings needing escapes, and keys and values
  // that aren't valid UTF-8; json keeps object keys sorted.
  expect_written_as_dump<json>({
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      0.5,
      -1e300,
      3.0,
      "",
      "quote \" backslash \\ slash / controls \x01\x1f\n\t del \x7f h\xC3\xA9",
      invalid_utf8,
      json::array(),
      json::object(),
      json{{"b", 1}, {"a", {1, "x", nullptr}}, {invalid_utf8, invalid_utf8}},
  });
  // ordered_json keeps keys in insertion order, so the writer must follow the object's own order
  // rather than sort it.
  expect_written_as_dump<ordered_json>({
      ordered_json::object(),
      ordered_json{{"z", 1}, {"a", ordered_json::array({true, 2.25, "t"})}, {"m", {{"k", -7}}}},
      ordered_json{{invalid_utf8, invalid_utf8}},
  });
}

}  // namespace
}  // namespace zorl::testing
