// Decoding of the records nested in replies, of the token constraint, and of a record
// declared as a table outside the protocol (the way tool inputs are).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "proto/records.h"
#include "tests/proto/outcome.h"

namespace zorl::proto {
namespace {

using testing::value_outcome;

// The members of an SlkInfoData object without any defaulted member; `rest` is added.
std::string slk_info(const std::string& rest) {
  // One line of JSON with every member the record needs and none of the defaulted ones. `rest` is
  // placed before the closing brace, so it has to start with a comma.
  return R"({"name":"n","status":"active","amount_used":"0","valid_until":"later","valid_from":"now","wallets":[{"id":"i","name":"w","address":"A"}],"can_balance":true,"can_receive":false,"can_send":true,"can_sign":false,"whitelist":["W"])" +
         rest + "}";
}

// Each member absent from slk_info shows its default: None for the optional ones, false for
// can_swap and can_send_tokens, empty lists and an empty constraint map. Members print in the
// record's order, not the JSON's, so whitelist comes after all the defaulted members.
const std::string kSlkInfoDefaults =
    R"(SlkInfoData { name: "n", status: "active", remaining_budget: None, total_budget: None, amount_used: "0", valid_until: "later", valid_from: "now", wallets: [SlkWalletInfo { id: "i", name: "w", address: "A" }], can_balance: true, can_receive: false, can_send: true, can_sign: false, can_swap: false, can_send_tokens: false, allowed_tokens: [], denied_tokens: [], token_constraints: {}, max_slippage_bps: None, max_amount_per_tx: None, whitelist: ["W"] })";

// The 14 first members of an SlkInfoData, in array form.
const std::string kSlkInfoFirst14 =
    R"("n","s",null,null,"0","u","f",[],true,true,true,true,false,false)";

// Same shape as the member cases: a test name, a deferred outcome and the exact expected text.
struct RecordCase {
  const char* name;
  std::function<std::string()> outcome;
  std::string expected;
};

// Shows the case name in failure output instead of the struct's bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// One fixture serves three instantiations: the protocol records, the token constraint, and a
// record whose table is declared in this file.
class RecordDecodingTest : public ::testing::TestWithParam<RecordCase> {};

// Compares the whole debug rendering or the exact error text, so member order, default values and
// message wording all have to match.
TEST_P(RecordDecodingTest, DecodesOrFailsWithTheExactText) {
  EXPECT_EQ(GetParam().outcome(), GetParam().expected);
}

// Wraps value_outcome<T> for the tables below. The default InSequence is the mode a reply decodes
// with, as four_elements_in_reply shows against four_elements_in_arguments.
template <class T>
std::function<std::string()> decoded(std::string json,
                                     ArrayExcess excess = ArrayExcess::InSequence) {
  // The text and the mode are captured by value, so each case keeps its own input until gtest runs
  // it.
  return [json = std::move(json), excess] { return value_outcome<T>(json, excess); };
}

// Defaulted members only cover absence, so an explicit null for can_swap or allowed_tokens still
// fails. A repeated key in the constraint map keeps its later value; a repeated known member is an
// error, and a repeated unknown one is skipped. Names match case-sensitively, so "Name" leaves
// name missing. In array form, elements fill members in record order, making the eighteenth, 7,
// max_slippage_bps. Too short an array names the struct and its member count; too long a one gives
// the sequence message. timestamp takes -5, but expiry rejects it.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordDecodingTest,
    ::testing::Values(
        RecordCase{"slk_info_defaults", decoded<SlkInfoData>(slk_info("")), kSlkInfoDefaults},
        RecordCase{"slk_info_null_for_defaulted_flag",
                   decoded<SlkInfoData>(slk_info(R"(,"can_swap":null)")),
                   "error: invalid type: null, expected a boolean"},
        RecordCase{"slk_info_null_for_defaulted_list",
                   decoded<SlkInfoData>(slk_info(R"(,"allowed_tokens":null)")),
                   "error: invalid type: null, expected a sequence"},
        RecordCase{"slk_info_constraints_not_a_map",
                   decoded<SlkInfoData>(slk_info(R"(,"token_constraints":[])")),
                   "error: invalid type: sequence, expected a map"},
        RecordCase{
            "slk_info_wallets_null",
            decoded<SlkInfoData>(
                R"({"name":"n","status":"s","amount_used":"0","valid_until":"u","valid_from":"f","wallets":null})"),
            "error: invalid type: null, expected a sequence"},
        RecordCase{
            "slk_info_missing_whitelist",
            decoded<SlkInfoData>(
                R"({"status":"s","amount_used":"0","valid_until":"u","valid_from":"f","wallets":[],"can_balance":true,"can_receive":true,"can_send":true,"can_sign":true,"name":"n"})"),
            "error: missing field `whitelist`"},
        RecordCase{"slk_info_first_missing_named", decoded<SlkInfoData>(R"({"status":"s"})"),
                   "error: missing field `name`"},
        RecordCase{
            "slk_info_later_constraint_wins",
            decoded<SlkInfoData>(slk_info(
                R"(,"token_constraints":{"M":{"total_budget":"1"},"M":{"total_budget":"2"}})")),
            kSlkInfoDefaults.substr(0, kSlkInfoDefaults.find("token_constraints")) +
                R"(token_constraints: {"M": TokenConstraintInput { max_amount_per_tx: None, total_budget: Some("2"), recipient_whitelist: [] }}, max_slippage_bps: None, max_amount_per_tx: None, whitelist: ["W"] })"},
        RecordCase{"slk_info_array_of_14", decoded<SlkInfoData>("[" + kSlkInfoFirst14 + "]"),
                   "error: invalid length 17, expected struct SlkInfoData with 20 elements"},
        RecordCase{"slk_info_array_of_19",
                   decoded<SlkInfoData>("[" + kSlkInfoFirst14 + R"(,[],[],{},null,null])"),
                   "error: invalid length 19, expected struct SlkInfoData with 20 elements"},
        RecordCase{
            "slk_info_array_of_20",
            decoded<SlkInfoData>("[" + kSlkInfoFirst14 + R"(,[],[],{},7,"1",[]])"),
            R"(SlkInfoData { name: "n", status: "s", remaining_budget: None, total_budget: None, amount_used: "0", valid_until: "u", valid_from: "f", wallets: [], can_balance: true, can_receive: true, can_send: true, can_sign: true, can_swap: false, can_send_tokens: false, allowed_tokens: [], denied_tokens: [], token_constraints: {}, max_slippage_bps: Some(7), max_amount_per_tx: Some("1"), whitelist: [] })"},
        RecordCase{"decimals_too_large",
                   decoded<TokenInfo>(R"({"mint":"m","balance":"1","decimals":256})"),
                   "error: invalid value: integer `256`, expected u8"},
        RecordCase{"decimals_negative",
                   decoded<TokenInfo>(R"({"mint":"m","balance":"1","decimals":-1})"),
                   "error: invalid value: integer `-1`, expected u8"},
        RecordCase{"decimals_float",
                   decoded<TokenInfo>(R"({"mint":"m","balance":"1","decimals":6.0})"),
                   "error: invalid type: floating point `6.0`, expected u8"},
        RecordCase{"balance_as_number",
                   decoded<TokenInfo>(R"({"mint":"m","balance":1.5,"decimals":6})"),
                   "error: invalid type: floating point `1.5`, expected a string"},
        RecordCase{
            "token_info_optional_text",
            decoded<TokenInfo>(
                R"({"mint":"m","symbol":"S","name":null,"balance":"1","decimals":255})"),
            R"(TokenInfo { mint: "m", symbol: Some("S"), name: None, balance: "1", decimals: 255 })"},
        RecordCase{
            "negative_timestamp",
            decoded<TxRecord>(
                R"({"signature":"s","timestamp":-5,"direction":"d","amount":"1","success":false})"),
            R"(TxRecord { signature: "s", timestamp: -5, direction: "d", amount: "1", counterparty: None, token_mint: None, token_symbol: None, memo: None, success: false })"},
        RecordCase{
            "negative_expiry",
            decoded<WcSessionData>(
                R"({"topic":"t","peer_name":"p","peer_url":"u","wallet_address":"a","expiry":-5,"created_at":0})"),
            "error: invalid value: integer `-5`, expected u64"},
        RecordCase{
            "session_full_range",
            decoded<WcSessionData>(
                R"({"topic":"t","peer_name":"p","peer_url":"u","wallet_address":"a","expiry":18446744073709551615,"created_at":0})"),
            R"(WcSessionData { topic: "t", peer_name: "p", peer_url: "u", wallet_address: "a", expiry: 18446744073709551615, created_at: 0 })"},
        RecordCase{
            "contact_id_negative",
            decoded<AddressBookContact>(
                R"({"id":-9223372036854775808,"name":"n","address":"a","network":"x"})"),
            R"(AddressBookContact { id: -9223372036854775808, name: "n", address: "a", network: "x", memo: None })"},
        RecordCase{"capitalised_name_ignored",
                   decoded<WalletInfo>(
                       R"({"id":"i","Name":"n","address":"a","network":"x","balance":"1"})"),
                   "error: missing field `name`"},
        RecordCase{
            "unknown_member_twice",
            decoded<SlkWalletInfo>(R"({"x":1,"id":"i","x":{"y":[]},"name":"n","address":"a"})"),
            R"(SlkWalletInfo { id: "i", name: "n", address: "a" })"},
        RecordCase{"known_member_twice_equal",
                   decoded<SlkWalletInfo>(R"({"id":"i","id":"i","name":"n","address":"a"})"),
                   "error: duplicate field `id`"},
        RecordCase{
            "wallet_info_array", decoded<WalletInfo>(R"(["i","n","a","x","1"])"),
            R"(WalletInfo { id: "i", name: "n", address: "a", network: "x", balance: "1" })"},
        RecordCase{"wallet_info_array_short", decoded<WalletInfo>(R"(["i","n","a","x"])"),
                   "error: invalid length 4, expected struct WalletInfo with 5 elements"},
        RecordCase{"wallet_info_array_long", decoded<WalletInfo>(R"(["i","n","a","x","1","y"])"),
                   "error: invalid length 6, expected 5 elements in sequence"},
        RecordCase{"wallet_info_not_a_record", decoded<WalletInfo>(R"("i")"),
                   "error: invalid type: string \"i\", expected struct WalletInfo"},
        RecordCase{
            "list_keeps_order",
            decoded<std::vector<SlkWalletInfo>>(
                R"([["1","a","A"],{"id":"2","name":"b","address":"B"}])"),
            R"([SlkWalletInfo { id: "1", name: "a", address: "A" }, SlkWalletInfo { id: "2", name: "b", address: "B" }])"},
        RecordCase{"list_with_bad_element",
                   decoded<std::vector<SlkWalletInfo>>(R"([["1","a","A"],{"id":"2"}])"),
                   "error: missing field `name`"}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// A TokenConstraintInput with nothing set; the first three cases below all have to decode to it.
const std::string kNoConstraint =
    "TokenConstraintInput { max_amount_per_tx: None, total_budget: None, recipient_whitelist: [] }";

// Every member of TokenConstraintInput may be absent, so {} and an object holding only an unknown
// member both decode. In array form two elements suffice, leaving the whitelist empty, but one
// does not. Four is one too many, and the wording of that error depends only on the excess mode
// passed in: the same input gives either message.
INSTANTIATE_TEST_SUITE_P(
    TokenConstraint, RecordDecodingTest,
    ::testing::Values(
        RecordCase{"empty_object", decoded<TokenConstraintInput>("{}"), kNoConstraint},
        RecordCase{"unknown_member", decoded<TokenConstraintInput>(R"({"x":[1]})"), kNoConstraint},
        RecordCase{
            "null_limits",
            decoded<TokenConstraintInput>(R"({"max_amount_per_tx":null,"total_budget":null})"),
            kNoConstraint},
        RecordCase{
            "two_elements", decoded<TokenConstraintInput>(R"(["5",null])"),
            R"(TokenConstraintInput { max_amount_per_tx: Some("5"), total_budget: None, recipient_whitelist: [] })"},
        RecordCase{
            "three_elements", decoded<TokenConstraintInput>(R"([null,"9",["a","b"]])"),
            R"(TokenConstraintInput { max_amount_per_tx: None, total_budget: Some("9"), recipient_whitelist: ["a", "b"] })"},
        RecordCase{"one_element", decoded<TokenConstraintInput>(R"(["5"])"),
                   "error: invalid length 1, expected struct TokenConstraintInput with 3 elements"},
        RecordCase{"four_elements_in_reply", decoded<TokenConstraintInput>(R"([null,null,[],1])"),
                   "error: invalid length 4, expected 3 elements in sequence"},
        RecordCase{
            "four_elements_in_arguments",
            decoded<TokenConstraintInput>(R"([null,null,[],1])", ArrayExcess::FewerElementsInArray),
            "error: invalid length 4, expected fewer elements in array"},
        RecordCase{"null", decoded<TokenConstraintInput>("null"),
                   "error: invalid type: null, expected struct TokenConstraintInput"},
        RecordCase{"whitelist_null",
                   decoded<TokenConstraintInput>(R"({"recipient_whitelist":null})"),
                   "error: invalid type: null, expected a sequence"},
        RecordCase{"duplicate_member",
                   decoded<TokenConstraintInput>(R"({"total_budget":"1","total_budget":"1"})"),
                   "error: duplicate field `total_budget`"}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// A record declared the way the tool inputs are: a table outside the protocol types.
struct Sample {
  // Given no Presence in the table; an object without it fails as a missing field, as
  // first_missing_required shows.
  std::string wallet;
  // An absent std::optional member reads as None without needing Presence::Defaulted.
  std::optional<std::string> slk;
  // Marked Defaulted in the table, so leaving it out gives false.
  bool flag = false;
  // Unsigned 64-bit, so -1 fails as an invalid value rather than a type error.
  std::uint64_t duration = 0;
  // A nested record that, in array form, takes exactly its nine members. Under the arguments'
  // excess mode a tenth element gives the "fewer elements in array" message.
  std::optional<TxFilter> filter;
  // Defaulted, so an absent map prints as {}. Each value in the map must be a
  // TokenConstraintInput, and null is rejected.
  TokenConstraints constraints;
};

}  // namespace

// An explicit specialization has to sit in a namespace that encloses the template's, not in the
// anonymous one, which is why that namespace is closed around it. decode_object_form and
// debug_record then reach Sample only through these fields.
template <>
struct RecordTable<Sample> {
  static constexpr std::string_view name = "Sample";
  static std::span<const Field<Sample>> fields() {
    // A static constexpr array, so the span handed out refers to storage that lives for the whole
    // program and is built once.
    static constexpr Field<Sample> table[] = {
        field<&Sample::wallet>("wallet"),
        field<&Sample::slk>("slk"),
        field<&Sample::flag>("flag", Presence::Defaulted),
        field<&Sample::duration>("duration"),
        field<&Sample::filter>("filter"),
        field<&Sample::constraints>("constraints", Presence::Defaulted),
    };
    return table;
  }
};

namespace {

// Decodes through the object-form path directly, with the arguments' excess mode, as a table
// outside the protocol types would be. Every case's text is a JSON object, which the dereference
// of as_object() relies on.
std::string sample_outcome(const std::string& json) {
  Sample sample;
  std::string error;
  const json::Value value = testing::parse_json(json);
  // The excess mode is passed down to nested records, which is how the filter's ten-element array
  // gets the "fewer elements" wording.
  if (!decode_object_form(RecordTable<Sample>::fields(), *value.as_object(), sample,
                          ArrayExcess::FewerElementsInArray, error)) {
    return "error: " + error;
  }
  std::string out;
  // Prints in table order, with nested records and optionals rendered inside.
  debug_record(out, sample);
  return out;
}

// An error in a member's value still comes out when required members are also absent.
// filter_ten_nulls, filter_true and constraint_null carry no wallet, yet each reports its own
// member's error.
INSTANTIATE_TEST_SUITE_P(
    TableDeclaredElsewhere, RecordDecodingTest,
    ::testing::Values(
        RecordCase{
            "minimal", [] { return sample_outcome(R"({"wallet":"w","duration":0})"); },
            R"(Sample { wallet: "w", slk: None, flag: false, duration: 0, filter: None, constraints: {} })"},
        RecordCase{"first_missing_required", [] { return sample_outcome(R"({"slk":"s"})"); },
                   "error: missing field `wallet`"},
        RecordCase{"negative_duration",
                   [] { return sample_outcome(R"({"duration":-1,"wallet":"w"})"); },
                   "error: invalid value: integer `-1`, expected u64"},
        RecordCase{"filter_empty_array",
                   [] { return sample_outcome(R"({"filter":[],"wallet":"w"})"); },
                   "error: invalid length 0, expected struct TxFilter with 9 elements"},
        RecordCase{
            "filter_nine_nulls",
            [] {
              // Nine nulls fill TxFilter's nine optional members, and each prints as None.
              return sample_outcome(
                  R"({"duration":1,"filter":[null,null,null,null,null,null,null,null,null],"wallet":"w"})");
            },
            R"(Sample { wallet: "w", slk: None, flag: false, duration: 1, filter: Some(TxFilter { direction: None, min_amount: None, max_amount: None, counterparty: None, token_mint: None, after: None, before: None, limit: None, offset: None }), constraints: {} })"},
        RecordCase{"filter_ten_nulls",
                   [] {
                     // One element more than TxFilter has; although wallet is absent, the length
                     // error is the one reported.
                     return sample_outcome(
                         R"({"filter":[null,null,null,null,null,null,null,null,null,null]})");
                   },
                   "error: invalid length 10, expected fewer elements in array"},
        RecordCase{"filter_true", [] { return sample_outcome(R"({"filter":true})"); },
                   "error: invalid type: boolean `true`, expected struct TxFilter"},
        RecordCase{"constraint_null",
                   [] { return sample_outcome(R"({"constraints":{"M":null}})"); },
                   "error: invalid type: null, expected struct TokenConstraintInput"}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorl::proto
