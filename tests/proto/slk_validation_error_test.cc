/*
 * Checks how SlkValidationError is read from parsed JSON, shown as text, written back as JSON and
 * named by code(). Each display row goes through decode, then to_string and write_json, so one row
 * fixes both the message and the object form whatever shape the input had. Decoding rows compare
 * the single string from value_outcome, which holds the value's debug text or "error: " plus the
 * decoder message, so exact wording is fixed. Inputs cover the object form keyed by "code", the
 * array form with the code first and members by position, and integer codes taken as positions in
 * the variant list.
 */
#include <gtest/gtest.h>

#include <string>

#include "proto/json_writer.h"
#include "proto/slk_validation_error.h"
#include "tests/proto/outcome.h"

namespace zorl::proto {
namespace {

using testing::parse_json;
using testing::value_outcome;

// Tail of the unknown-variant message, listing 14 codes in variant order, so integer code 2 is
// TOKEN_EXPIRED, 4 is WALLET_NOT_IN_SCOPE and 13, the last, is TOKEN_RECIPIENT_NOT_WHITELISTED, as
// the integer-code rows below rely on.
const std::string kCodes =
    "one of `TOKEN_NOT_FOUND`, `TOKEN_REVOKED`, `TOKEN_EXPIRED`, `TOKEN_NOT_YET_VALID`, "
    "`WALLET_NOT_IN_SCOPE`, `PERMISSION_DENIED`, `AMOUNT_EXCEEDS_PER_TX`, "
    "`AMOUNT_EXCEEDS_BUDGET`, `RECIPIENT_NOT_WHITELISTED`, `TOKEN_MINT_NOT_ALLOWED`, "
    "`TOKEN_MINT_DENIED`, `TOKEN_AMOUNT_EXCEEDS_PER_TX`, `TOKEN_BUDGET_EXCEEDED`, "
    "`TOKEN_RECIPIENT_NOT_WHITELISTED`";

// Decodes input that must be valid; a failure adds a nonfatal expectation carrying the input and
// decoder message, yet still returns the default-constructed value so the caller's own checks also
// run and report.
SlkValidationError decoded(const std::string& json) {
  SlkValidationError error;
  std::string message;
  // The message is only filled on failure, so it is streamed only when the expectation fails.
  EXPECT_TRUE(decode(parse_json(json), error, message)) << json << ": " << message;
  return error;
}

std::string written(const SlkValidationError& error) {
  // Declared before the writer that appends into it, so the buffer outlives the writer.
  std::string out;
  JsonWriter writer(out);
  write_json(writer, error);
  return out;
}

// One display row: the input JSON, the exact to_string text, and the written JSON.
struct DisplayCase {
  std::string json;
  std::string display;
  std::string written;  // the object form written back
};

// GoogleTest calls this to describe a failing parameter, so a failure shows the input JSON instead
// of raw struct bytes.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.json; }

class SlkDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

// The written column shows normalisation: code first, then members in a fixed order regardless of
// input order, integer code 13 written as its name, array input written as an object, and offset
// times converted to Z.
TEST_P(SlkDisplayTest, ShowsTheTemplateFilledInAndWritesTheObjectBack) {
  const SlkValidationError error = decoded(GetParam().json);
  // Display drops fractional seconds (.891 is not shown) and converts offsets, so 10:00:00+02:00
  // shows as 08:00:00 UTC; an empty requested amount leaves two adjacent spaces, so empty text is
  // inserted as is.
  EXPECT_EQ(to_string(error), GetParam().display);
  // Written times keep their fraction, so only the display text loses precision; the offset row is
  // written back as 08:00:00Z.
  EXPECT_EQ(written(error), GetParam().written);
}

// Fourteen rows, one per code in variant order; the array row maps M, 5, 3, 10 by position to
// mint, requested, remaining and total.
INSTANTIATE_TEST_SUITE_P(
    AllCodes, SlkDisplayTest,
    ::testing::Values(
        DisplayCase{R"({"code":"TOKEN_NOT_FOUND"})", "SLK token not found",
                    R"({"code":"TOKEN_NOT_FOUND"})"},
        DisplayCase{R"({"code":"TOKEN_REVOKED","revoked_at":"2025-03-04T05:06:07.891Z"})",
                    "SLK was revoked at 2025-03-04 05:06:07 UTC",
                    R"({"code":"TOKEN_REVOKED","revoked_at":"2025-03-04T05:06:07.891Z"})"},
        DisplayCase{R"({"code":"TOKEN_EXPIRED","expired_at":"2025-01-01T10:00:00+02:00"})",
                    "SLK expired at 2025-01-01 08:00:00 UTC",
                    R"({"code":"TOKEN_EXPIRED","expired_at":"2025-01-01T08:00:00Z"})"},
        DisplayCase{
            R"({"code":"TOKEN_NOT_YET_VALID","valid_from":"2030-06-30T23:59:59.999999999Z"})",
            "SLK not valid until 2030-06-30 23:59:59 UTC",
            R"({"code":"TOKEN_NOT_YET_VALID","valid_from":"2030-06-30T23:59:59.999999999Z"})"},
        DisplayCase{R"({"code":"WALLET_NOT_IN_SCOPE","wallet_id":"w1","allowed":[]})",
                    "Wallet w1 is not in SLK scope",
                    R"({"code":"WALLET_NOT_IN_SCOPE","wallet_id":"w1","allowed":[]})"},
        DisplayCase{R"({"code":"PERMISSION_DENIED","operation":"send","required":"can_send"})",
                    "SLK lacks 'send' permission (requires 'can_send')",
                    R"({"code":"PERMISSION_DENIED","operation":"send","required":"can_send"})"},
        DisplayCase{R"({"code":"AMOUNT_EXCEEDS_PER_TX","requested":"","max":"1"})",
                    "Requested  exceeds per-tx limit of 1",
                    R"({"code":"AMOUNT_EXCEEDS_PER_TX","requested":"","max":"1"})"},
        DisplayCase{
            R"({"total":"10","remaining":"3","requested":"5","code":"AMOUNT_EXCEEDS_BUDGET"})",
            "Requested 5 exceeds remaining budget of 3 (total: 10)",
            R"({"code":"AMOUNT_EXCEEDS_BUDGET","requested":"5","remaining":"3","total":"10"})"},
        DisplayCase{R"({"code":"RECIPIENT_NOT_WHITELISTED","recipient":"R\"x"})",
                    "Recipient R\"x not in whitelist",
                    R"({"code":"RECIPIENT_NOT_WHITELISTED","recipient":"R\"x"})"},
        DisplayCase{R"({"code":"TOKEN_MINT_NOT_ALLOWED","mint":"M"})",
                    "Token M is not allowed by SLK",
                    R"({"code":"TOKEN_MINT_NOT_ALLOWED","mint":"M"})"},
        DisplayCase{R"({"code":"TOKEN_MINT_DENIED","mint":"M"})",
                    "Token M is explicitly denied by SLK",
                    R"({"code":"TOKEN_MINT_DENIED","mint":"M"})"},
        DisplayCase{
            R"({"code":"TOKEN_AMOUNT_EXCEEDS_PER_TX","mint":"M","requested":"2","max":"1"})",
            "Token M: requested 2 exceeds per-tx limit of 1",
            R"({"code":"TOKEN_AMOUNT_EXCEEDS_PER_TX","mint":"M","requested":"2","max":"1"})"},
        DisplayCase{
            R"(["TOKEN_BUDGET_EXCEEDED","M","5","3","10"])",
            "Token M: requested 5 exceeds remaining budget of 3 (total: 10)",
            R"({"code":"TOKEN_BUDGET_EXCEEDED","mint":"M","requested":"5","remaining":"3","total":"10"})"},
        DisplayCase{R"({"code":13,"mint":"M","recipient":"R"})",
                    "Token M: recipient R not in whitelist",
                    R"({"code":"TOKEN_RECIPIENT_NOT_WHITELISTED","mint":"M","recipient":"R"})"}));

// One decoding row; the name becomes the test name suffix, so it must stay unique and use only
// letters, digits and underscores.
struct DecodeCase {
  const char* name;
  std::string json;
  std::string expected;  // debug text, or "error: " and the message
};

// Prints only the label, since json and expected are already in the failure output.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class SlkDecodingTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SlkDecodingTest, DecodesOrFailsWithTheExactText) {
  // Failures compare full strings, so any change in error wording or debug formatting breaks a
  // row.
  EXPECT_EQ(value_outcome<SlkValidationError>(GetParam().json), GetParam().expected);
}

// The array form counts members after the code, so ["TOKEN_NOT_FOUND",1] reports length 1 against
// 0 and a three-element budget array reports 2 of 4. The object form ignores unknown members of
// any type, but a repeated known field fails. Missing members are reported in declared order: with
// requested present, remaining is the one named. Integer code 14 is out of range, while -1 is
// rejected as the wrong type. Code names are case-sensitive. A time without an offset, or with a
// 24-hour offset, fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlkDecodingTest,
    ::testing::Values(
        DecodeCase{"not_found_ignores_members", R"({"code":"TOKEN_NOT_FOUND","x":1,"mint":5})",
                   "TokenNotFound"},
        DecodeCase{"not_found_array", R"(["TOKEN_NOT_FOUND"])", "TokenNotFound"},
        DecodeCase{"not_found_array_extra", R"(["TOKEN_NOT_FOUND",1])",
                   "error: invalid length 1, expected 0 elements in sequence"},
        DecodeCase{"bare_code_string", R"("TOKEN_NOT_FOUND")",
                   "error: invalid type: string \"TOKEN_NOT_FOUND\", expected internally tagged "
                   "enum SlkValidationError"},
        DecodeCase{"null", "null",
                   "error: invalid type: null, expected internally tagged enum SlkValidationError"},
        DecodeCase{"code_in_lower_case", R"({"code":"token_expired"})",
                   "error: unknown variant `token_expired`, expected " + kCodes},
        DecodeCase{"code_as_position", R"({"code":2,"expired_at":"2025-01-01T00:00:00Z"})",
                   "TokenExpired { expired_at: 2025-01-01T00:00:00Z }"},
        DecodeCase{"code_position_too_large", R"({"code":14})",
                   "error: invalid value: integer `14`, expected variant index 0 <= i < 14"},
        DecodeCase{"code_negative", R"({"code":-1})",
                   "error: invalid type: integer `-1`, expected variant identifier"},
        DecodeCase{"code_null", R"({"code":null})",
                   "error: invalid type: null, expected variant identifier"},
        DecodeCase{"code_last", R"({"expired_at":"2025-01-01T00:00:00.5Z","code":"TOKEN_EXPIRED"})",
                   "TokenExpired { expired_at: 2025-01-01T00:00:00.500Z }"},
        DecodeCase{"code_twice", R"({"code":"TOKEN_NOT_FOUND","code":"TOKEN_NOT_FOUND"})",
                   "error: duplicate field `code`"},
        DecodeCase{"no_code", R"({"mint":"M"})", "error: missing field `code`"},
        DecodeCase{"empty_array", "[]", "error: missing field `code`"},
        DecodeCase{"first_missing_member", R"({"code":"AMOUNT_EXCEEDS_BUDGET","requested":"1"})",
                   "error: missing field `remaining`"},
        DecodeCase{"amount_as_number", R"({"code":"AMOUNT_EXCEEDS_BUDGET","requested":5})",
                   "error: invalid type: integer `5`, expected a string"},
        DecodeCase{"member_twice", R"({"code":"TOKEN_MINT_DENIED","mint":"a","mint":"a"})",
                   "error: duplicate field `mint`"},
        DecodeCase{
            "other_variants_members_ignored",
            R"({"code":"TOKEN_REVOKED","mint":"M","revoked_at":"2025-01-01T00:00:00.000001Z"})",
            "TokenRevoked { revoked_at: 2025-01-01T00:00:00.000001Z }"},
        DecodeCase{"date_not_a_string", R"({"code":"TOKEN_EXPIRED","expired_at":5})",
                   "error: invalid type: integer `5`, expected an RFC 3339 formatted date and time "
                   "string"},
        DecodeCase{"date_without_offset",
                   R"({"code":"TOKEN_EXPIRED","expired_at":"2025-01-01T10:00:00"})",
                   "error: premature end of input"},
        DecodeCase{"date_offset_24h",
                   R"({"code":"TOKEN_EXPIRED","expired_at":"2025-01-01T10:00:00+24:00"})",
                   "error: input is out of range"},
        DecodeCase{"allowed_not_a_list",
                   R"({"code":"WALLET_NOT_IN_SCOPE","wallet_id":"w","allowed":"x"})",
                   "error: invalid type: string \"x\", expected a sequence"},
        DecodeCase{"allowed_element_not_text",
                   R"({"code":"WALLET_NOT_IN_SCOPE","wallet_id":"w","allowed":[1]})",
                   "error: invalid type: integer `1`, expected a string"},
        DecodeCase{"allowed_shown_in_debug",
                   R"({"code":"WALLET_NOT_IN_SCOPE","wallet_id":"w\n","allowed":["a","b"]})",
                   R"(WalletNotInScope { wallet_id: "w\n", allowed: ["a", "b"] })"},
        DecodeCase{"array_too_short_one_member", R"(["TOKEN_REVOKED"])",
                   "error: invalid length 0, expected struct variant "
                   "SlkValidationError::TokenRevoked with 1 element"},
        DecodeCase{"array_too_short", R"(["TOKEN_BUDGET_EXCEEDED","m","1"])",
                   "error: invalid length 2, expected struct variant "
                   "SlkValidationError::TokenBudgetExceeded with 4 elements"},
        DecodeCase{"array_too_long_one_member", R"(["TOKEN_REVOKED","2025-01-01T00:00:00Z","x"])",
                   "error: invalid length 2, expected 1 element in sequence"},
        DecodeCase{"array_too_long", R"(["PERMISSION_DENIED","a","b","c"])",
                   "error: invalid length 3, expected 2 elements in sequence"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// code() gives the wire name even when the input used a position; here 4 resolves to
// WALLET_NOT_IN_SCOPE.
TEST(SlkCodeTest, NamesTheVariant) {
  EXPECT_EQ(code(decoded(R"({"code":4,"wallet_id":"w","allowed":[]})")), "WALLET_NOT_IN_SCOPE");
}

}  // namespace
}  // namespace zorl::proto
