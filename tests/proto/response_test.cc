// Decoding of reply lines: every outcome is the debug text of the response or the
// failure text, position included. Then the two renderings of a decoded reply, against one
// golden document: for each reply line, its debug text and its pretty JSON. Last, the edit
// of every text a reply carries.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "proto/decode.h"
#include "proto/json_value.h"
#include "proto/response.h"
#include "proto/text.h"
#include "tests/proto/outcome.h"
#include "tests/support/golden.h"

namespace zorl::proto {
namespace {

using testing::reply_outcome;

// The accepted tags as they appear after "expected" in an unknown-variant failure: twenty
// backquoted tags in a fixed order, preceded by "one of". Adding, renaming or reordering a
// response variant changes this text, and every unknown-tag case compares against it byte for
// byte.
const std::string kTags =
    "one of `auth_result`, `wallet_address`, `transaction_result`, `wallet_list`, `error`, "
    "`slk_created`, `slk_validation_error`, `slk_info`, `token_list`, "
    "`token_transaction_result`, `wallet_details`, `wallet_balance`, `wallet_transactions`, "
    "`address_book_entries`, `address_book_entry`, `slk_revoked`, `swap_result`, "
    "`wc_connect_result`, `wc_session_list`, `wc_disconnect_result`";

// The debug text of a swap result that carries only its required members, cut off just before the
// fee value, so cases append "0 }" or "65535 }". An absent platform_fee_bps decodes to 0, not
// None, while the other optional members show None.
const std::string kSwapDefaults =
    "SwapResult { request_id: \"r\", success: true, signature: None, error: None, "
    "input_mint: \"a\", output_mint: \"b\", input_amount: \"1\", output_amount: None, "
    "price_impact: None, platform: None, platform_fee_bps: ";

// `expected` is what reply_outcome returns: the debug text when the line decodes, otherwise
// "error: " followed by the failure text, with " at line L column C" only when the failure has a
// position.
struct ReplyCase {
  const char* name;
  std::string reply;
  std::string expected;
};

// Lets gtest name a failing case by `name` rather than print the struct's bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// One fixture shared by three instantiations: Successes, ReaderFailures and MemberFailures.
class ReplyDecodingTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyDecodingTest, DecodesOrFailsWithTheExactText) {
  // The raw reply is added to the failure message because the case name alone doesn't show the
  // escapes or whitespace in the input.
  EXPECT_EQ(reply_outcome(GetParam().reply), GetParam().expected) << GetParam().reply;
}

// Builds an error reply whose unknown member "x" holds `arrays` nested empty arrays, so with the
// outer object the nesting depth is arrays + 1. nested_reply(126) gives 127 levels and decodes;
// nested_reply(127) gives 128 levels and fails. The prefix before the first '[' is 34 characters,
// so the 127th '[' sits at column 34 + 127 = 161, where the recursion limit is reported.
std::string nested_reply(int arrays) {
  return R"({"type":"error","message":"m","x":)" + std::string(arrays, '[') +
         std::string(arrays, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Successes, ReplyDecodingTest,
    ::testing::Values(
        ReplyCase{"tag_last",
                  R"({"request_id":"r","address":"A","network":"solana","type":"wallet_address"})",
                  R"(WalletAddress { request_id: "r", address: "A", network: "solana" })"},
        ReplyCase{"tag_between",
                  R"({"request_id":"r","type":"wallet_address","address":"A","network":"n"})",
                  R"(WalletAddress { request_id: "r", address: "A", network: "n" })"},
        ReplyCase{"error_without_id", R"({"type":"error","message":"m"})",
                  R"(Error { request_id: None, message: "m" })"},
        ReplyCase{"error_null_id", R"({"type":"error","request_id":null,"message":"m"})",
                  R"(Error { request_id: None, message: "m" })"},
        ReplyCase{"auth_result_ignores_request_id",
                  R"({"type":"auth_result","id":"i","approved":true,"request_id":"x"})",
                  R"(AuthResult { id: "i", approved: true })"},
        ReplyCase{
            "swap_fee_absent",
            R"({"type":"swap_result","request_id":"r","success":true,"input_mint":"a","output_mint":"b","input_amount":"1"})",
            kSwapDefaults + "0 }"},
        ReplyCase{
            "swap_fee_max",
            R"({"type":"swap_result","request_id":"r","success":true,"input_mint":"a","output_mint":"b","input_amount":"1","platform_fee_bps":65535})",
            kSwapDefaults + "65535 }"},
        ReplyCase{"empty_list", R"({"type":"wallet_list","request_id":"r","wallets":[]})",
                  R"(WalletList { request_id: "r", wallets: [] })"},
        ReplyCase{
            "unknown_members_any_value",
            R"({"type":"error","extra":{"type":"slk_info","a":[1,{"b":null}]},"message":"m","extra":-0.5e3})",
            R"(Error { request_id: None, message: "m" })"},
        ReplyCase{"array_form", R"(["error",null,"m"])",
                  R"(Error { request_id: None, message: "m" })"},
        ReplyCase{"array_form_swap_ten",
                  R"(["swap_result","r",true,null,null,"a","b","1",null,null,null])",
                  kSwapDefaults + "0 }"},
        ReplyCase{"whitespace_around", " \t{\"type\":\"error\",\"message\":\"m\"}\r\n",
                  R"(Error { request_id: None, message: "m" })"},
        ReplyCase{
            "escapes_and_surrogates",
            R"({"type":"error","message":"\ud83d\ude00 \u00e9 \/ \"q\"\n"})",
            "Error { request_id: None, message: \"\xF0\x9F\x98\x80 \xC3\xA9 / \\\"q\\\"\\n\" }"},
        ReplyCase{
            "records_in_lists",
            R"({"type":"wallet_transactions","request_id":"r","total_count":0,"transactions":[{"signature":"s","timestamp":-5,"direction":"sent","amount":"1","memo":null,"success":true}]})",
            R"(WalletTransactions { request_id: "r", transactions: [TxRecord { signature: "s", timestamp: -5, direction: "sent", amount: "1", counterparty: None, token_mint: None, token_symbol: None, memo: None, success: true }], total_count: 0 })"},
        ReplyCase{
            "slk_validation_error_in_reply",
            R"({"type":"slk_validation_error","error":{"code":"TOKEN_MINT_DENIED","mint":"M"}})",
            R"(SlkValidationError { request_id: None, error: TokenMintDenied { mint: "M" } })"},
        ReplyCase{"nesting_127_levels", nested_reply(126),
                  R"(Error { request_id: None, message: "m" })"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ReaderFailures, ReplyDecodingTest,
    ::testing::Values(
        ReplyCase{"empty", "", "error: EOF while parsing a value at line 1 column 0"},
        ReplyCase{"lone_line_feed", "\n", "error: EOF while parsing a value at line 2 column 0"},
        ReplyCase{"empty_object", "{}", "error: missing field `type` at line 1 column 2"},
        ReplyCase{"empty_array", "[]", "error: missing field `type` at line 1 column 2"},
        ReplyCase{"unknown_tag", R"({"type":"bogus"})",
                  "error: unknown variant `bogus`, expected " + kTags + " at line 1 column 15"},
        ReplyCase{"variant_name_as_tag", R"({"type":"Error","message":"m"})",
                  "error: unknown variant `Error`, expected " + kTags + " at line 1 column 15"},
        ReplyCase{"tag_with_blank", R"({"type":"error " })",
                  "error: unknown variant `error `, expected " + kTags + " at line 1 column 16"},
        ReplyCase{"unknown_tag_before_garbage", R"({"type":"bogus" , garbage)",
                  "error: unknown variant `bogus`, expected " + kTags + " at line 1 column 15"},
        ReplyCase{"unknown_tag_in_array", R"(["bogus", 1])",
                  "error: unknown variant `bogus`, expected " + kTags + " at line 1 column 8"},
        // An unknown tag fails at the last byte of its string, before anything after it.
        ReplyCase{
            "unknown_tag_closing_brace", R"({"type":"WALLET_LIST"})",
            "error: unknown variant `WALLET_LIST`, expected " + kTags + " at line 1 column 21"},
        ReplyCase{"unknown_tag_before_comma", R"(["nope",1,2])",
                  "error: unknown variant `nope`, expected " + kTags + " at line 1 column 7"},
        ReplyCase{"unknown_tag_between_blanks", R"([ "nope" , 1])",
                  "error: unknown variant `nope`, expected " + kTags + " at line 1 column 8"},
        ReplyCase{"unknown_tag_before_line_feed", "{\"type\":\"nope\"\n",
                  "error: unknown variant `nope`, expected " + kTags + " at line 1 column 14"},
        ReplyCase{
            "tag_number", R"({"type":5})",
            "error: invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        ReplyCase{"tag_null", R"({"type":null})",
                  "error: invalid type: null, expected variant identifier at line 1 column 12"},
        ReplyCase{"tag_array", R"({"type":[1]})",
                  "error: invalid type: sequence, expected variant identifier at line 1 column 8"},
        ReplyCase{"tag_object", R"({"type": {}})",
                  "error: invalid type: map, expected variant identifier at line 1 column 9"},
        ReplyCase{
            "tag_number_second_line", "{\n\"type\": 5}",
            "error: invalid type: integer `5`, expected variant identifier at line 2 column 9"},
        ReplyCase{"duplicate_tag", R"({"type":"error","type":"error"})",
                  "error: duplicate field `type` at line 1 column 22"},
        ReplyCase{"string_reply", R"("abc")",
                  "error: invalid type: string \"abc\", expected internally tagged enum "
                  "McpResponse at line 1 column 5"},
        ReplyCase{"null_reply", "null",
                  "error: invalid type: null, expected internally tagged enum McpResponse at line "
                  "1 column 4"},
        ReplyCase{"number_reply", " 5 ",
                  "error: invalid type: integer `5`, expected internally tagged enum McpResponse "
                  "at line 1 column 2"},
        ReplyCase{"not_json", "x", "error: expected value at line 1 column 1"},
        ReplyCase{"second_value", R"({"type":"error","message":"m"} {})",
                  "error: trailing characters at line 1 column 32"},
        ReplyCase{"syntax_error_before_tag", R"({"a":tru,"type":"bogus"})",
                  "error: expected ident at line 1 column 9"},
        ReplyCase{"unterminated_literal", R"({"a":t)",
                  "error: EOF while parsing a value at line 1 column 6"},
        ReplyCase{"nesting_128_levels", nested_reply(127),
                  "error: recursion limit exceeded at line 1 column 161"},
        ReplyCase{"invalid_escape", R"({"type":"err\qor"})",
                  "error: invalid escape at line 1 column 14"},
        ReplyCase{"control_character", "{\"type\":\"a\x01\"}",
                  "error: control character (\\u0000-\\u001F) found while parsing a string at line "
                  "1 column 11"},
        ReplyCase{"unterminated_string", R"({"type":"abc)",
                  "error: EOF while parsing a string at line 1 column 12"},
        ReplyCase{"leading_surrogate_alone", R"({"a":"\ud800"})",
                  "error: unexpected end of hex escape at line 1 column 13"},
        ReplyCase{"trailing_surrogate_alone", R"({"a":"\udc00"})",
                  "error: lone leading surrogate in hex escape at line 1 column 12"},
        // A \u escape fails at its first byte that is not a hex digit.
        ReplyCase{"short_hex_escape", R"({"a":"\u12"})",
                  "error: invalid escape at line 1 column 11"},
        ReplyCase{"letter_in_hex_escape", R"({"a":"\u12G4"})",
                  "error: invalid escape at line 1 column 11"},
        ReplyCase{"hex_escape_at_end", R"({"a":"\u12)",
                  "error: EOF while parsing a string at line 1 column 10"},
        ReplyCase{"short_trailing_surrogate", R"({"a":"\ud800\u12"})",
                  "error: invalid escape at line 1 column 17"},
        ReplyCase{"trailing_comma", R"({"a":1,})", "error: trailing comma at line 1 column 8"},
        ReplyCase{"missing_colon", R"({"a" 1})", "error: expected `:` at line 1 column 6"},
        ReplyCase{"missing_comma", R"({"a":1 "b":2})",
                  "error: expected `,` or `}` at line 1 column 8"},
        ReplyCase{"key_not_string", R"({1:2})", "error: key must be a string at line 1 column 2"},
        ReplyCase{"leading_zero", R"({"a":01})", "error: invalid number at line 1 column 7"},
        ReplyCase{"no_fraction_digit", R"({"a":1.})", "error: invalid number at line 1 column 8"},
        ReplyCase{"bare_minus", R"({"a":-})", "error: invalid number at line 1 column 7"},
        ReplyCase{"huge_float", R"({"a":1e999})", "error: number out of range at line 1 column 10"},
        ReplyCase{"unterminated_list", R"({"a":[1,2)",
                  "error: EOF while parsing a list at line 1 column 9"},
        ReplyCase{"unterminated_object", R"({"a":1)",
                  "error: EOF while parsing an object at line 1 column 6"},
        ReplyCase{"missing_value", R"({"a":)",
                  "error: EOF while parsing a value at line 1 column 5"},
        ReplyCase{"invalid_utf8_in_string", "{\"a\":\"\xff\"}",
                  "error: invalid unicode code point at line 1 column 8"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// Failures found while matching members carry no position, so the text ends after the message. A
// missing member is reported in the table's member order (wallet_address lacks request_id first),
// while type errors are reported in text order (wallets: null comes before request_id: 5). A
// member failure is also reported before trailing text, a repeated known member fails even when
// its first copy was null, and -0 counts as a float. Array-form lengths are counted without the
// tag: ["wallet_list","r"] has length 1 where 2 are expected, and too many elements gives a
// different message from too few.
INSTANTIATE_TEST_SUITE_P(
    MemberFailures, ReplyDecodingTest,
    ::testing::Values(
        ReplyCase{"missing_message", R"({"type":"error"})", "error: missing field `message`"},
        ReplyCase{"first_missing_in_table_order", R"({"type":"wallet_address"})",
                  "error: missing field `request_id`"},
        ReplyCase{"auth_without_id", R"({"type":"auth_result","approved":true})",
                  "error: missing field `id`"},
        ReplyCase{"duplicate_member", R"({"type":"error","message":"a","message":"b"})",
                  "error: duplicate field `message`"},
        ReplyCase{"duplicate_null_optional",
                  R"({"type":"error","request_id":null,"request_id":"r","message":"m"})",
                  "error: duplicate field `request_id`"},
        ReplyCase{"id_as_number", R"({"type":"wallet_list","request_id":5,"wallets":[]})",
                  "error: invalid type: integer `5`, expected a string"},
        ReplyCase{"flag_as_string", R"({"type":"auth_result","id":"i","approved":"true"})",
                  "error: invalid type: string \"true\", expected a boolean"},
        ReplyCase{"list_null", R"({"type":"wallet_list","request_id":"r","wallets":null})",
                  "error: invalid type: null, expected a sequence"},
        ReplyCase{
            "fee_null",
            R"({"type":"swap_result","request_id":"r","success":true,"input_mint":"a","output_mint":"b","input_amount":"1","platform_fee_bps":null})",
            "error: invalid type: null, expected u16"},
        ReplyCase{
            "fee_too_large",
            R"({"type":"swap_result","request_id":"r","success":true,"input_mint":"a","output_mint":"b","input_amount":"1","platform_fee_bps":65536})",
            "error: invalid value: integer `65536`, expected u16"},
        ReplyCase{
            "count_negative",
            R"({"type":"wallet_transactions","request_id":"r","transactions":[],"total_count":-1})",
            "error: invalid value: integer `-1`, expected u32"},
        ReplyCase{
            "count_float",
            R"({"type":"wallet_transactions","request_id":"r","transactions":[],"total_count":3.0})",
            "error: invalid type: floating point `3.0`, expected u32"},
        ReplyCase{
            "count_minus_zero",
            R"({"type":"wallet_transactions","request_id":"r","transactions":[],"total_count":-0})",
            "error: invalid type: floating point `-0.0`, expected u32"},
        ReplyCase{
            "id_beyond_i64",
            R"({"type":"address_book_entry","request_id":"r","id":9223372036854775808,"name":"n","address":"a","network":"n"})",
            "error: invalid value: integer `9223372036854775808`, expected i64"},
        ReplyCase{"first_failure_in_text_order",
                  R"({"type":"wallet_list","wallets":null,"request_id":5})",
                  "error: invalid type: null, expected a sequence"},
        ReplyCase{"nested_record_failure",
                  R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"i"}]})",
                  "error: missing field `name`"},
        ReplyCase{"member_failure_before_trailing_text", R"({"type":"error"} x)",
                  "error: missing field `message`"},
        ReplyCase{"array_too_short", R"(["wallet_list","r"])",
                  "error: invalid length 1, expected struct variant McpResponse::WalletList with 2 "
                  "elements"},
        ReplyCase{"array_optional_needs_element", R"(["transaction_result","r",true])",
                  "error: invalid length 2, expected struct variant McpResponse::TransactionResult "
                  "with 4 elements"},
        ReplyCase{"array_too_long", R"(["error",null,"a","b"])",
                  "error: invalid length 3, expected 2 elements in sequence"},
        ReplyCase{"array_swap_twelve",
                  R"(["swap_result","r",true,null,null,"a","b","1",null,null,null,0,0])",
                  "error: invalid length 12, expected 11 elements in sequence"},
        ReplyCase{"array_null_for_required", R"(["error",null,null])",
                  "error: invalid type: null, expected a string"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The input line lives in an inner scope and is destroyed before the checks, so passing shows that
// the decoded response holds its own copies rather than views into the input. tag returns the wire
// name, and variant_name returns the type name used in the debug text.
TEST(ReplyDecodingTest, ResponseOwnsItsValuesAndReportsItsTag) {
  McpResponse response;
  DecodeError error;
  {
    const std::string line =
        R"({"type":"wc_connect_result","request_id":"r","success":true,"message":"m"})";
    ASSERT_TRUE(decode_response(line, response, error)) << error.text();
  }
  EXPECT_EQ(tag(response), "wc_connect_result");
  EXPECT_EQ(variant_name(response), "WcConnectResult");
  // get_if yields null when the variant holds another alternative, and ASSERT_NE stops the test
  // before that null would be dereferenced.
  const auto* result = std::get_if<McpResponse::WcConnectResult>(&response.value);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->message, "m");
  EXPECT_TRUE(result->success);
}

TEST(ReplyDecodingTest, FailureLeavesTheOutputUntouchedAndTellsThePosition) {
  // Starts from a filled response to show that a failed decode leaves it as it was.
  McpResponse response{McpResponse::Error{"keep", "me"}};
  DecodeError error;
  EXPECT_FALSE(decode_response("{}", response, error));
  EXPECT_TRUE(error.positioned());
  EXPECT_EQ(error.message, "missing field `type`");
  EXPECT_EQ(error.line, 1u);
  EXPECT_EQ(error.column, 2u);
  // The response still holds the pre-filled message "me", not a default value.
  EXPECT_EQ(std::get<McpResponse::Error>(response.value).message, "me");

  // The same error object is reused: a member failure clears the earlier position, and text() is
  // then the bare message without " at line ...".
  EXPECT_FALSE(decode_response(R"({"type":"error"})", response, error));
  EXPECT_FALSE(error.positioned());
  EXPECT_EQ(error.text(), "missing field `message`");
}

// A rendered section: `name` is the text after "## " and `reply` is the raw line decoded for it.
struct RenderCase {
  const char* name;
  const char* reply;
};

// Used both by the golden rendering and by the text-edit checks, which assert that every entry
// decodes. The order is the section order of the golden document, and entry 10 is picked by index
// below. The entries cover a wallet record in array form, an unknown "extra" member, a null token,
// null optional record members and the token_constraints map that the edit check treats specially.
const std::vector<RenderCase> kReplies = {
    {"auth_result", R"({"type":"auth_result","id":"i","approved":true,"request_id":"x"})"},
    {"wallet_address",
     R"({"network":"solana","type":"wallet_address","request_id":"r","address":"Addr"})"},
    {"transaction_result",
     R"({"type":"transaction_result","request_id":"r","success":false,"error":"insufficient funds"})"},
    {"wallet_list",
     R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"ab12","name":"main","address":"A1","network":"mainnet","balance":"1.5"},["cd34","spare","A2","devnet","0"]],"extra":1})"},
    {"wallet_list_empty", R"({"type":"wallet_list","request_id":"r","wallets":[]})"},
    {"error_without_id", R"({"type":"error","message":"say \"hi\"\nbye\u001f"})"},
    {"slk_created",
     R"({"type":"slk_created","request_id":"r","token":"slk_SECRET_abc","approved":true,"message":"ok"})"},
    {"slk_created_without_token",
     R"({"type":"slk_created","request_id":"r","token":null,"approved":false,"message":"denied"})"},
    {"slk_validation_error",
     R"({"type":"slk_validation_error","request_id":"r","error":{"allowed":["w1","w2"],"wallet_id":"w9","code":"WALLET_NOT_IN_SCOPE"}})"},
    {"slk_info_absent", R"({"type":"slk_info","request_id":"r","found":false})"},
    {"slk_info_present",
     R"({"type":"slk_info","request_id":"r","found":true,"info":{"name":"bot","status":"active","remaining_budget":"4","total_budget":"5","amount_used":"1","valid_until":"2025-01-02","valid_from":"not a date","wallets":[{"id":"ab12","name":"main","address":"A1"}],"can_balance":true,"can_receive":true,"can_send":true,"can_sign":false,"can_send_tokens":true,"denied_tokens":["D"],"token_constraints":{"Mint1":{"total_budget":"100","recipient_whitelist":["R1"]}},"max_slippage_bps":50,"whitelist":[]}})"},
    {"slk_info_defaults",
     R"({"type":"slk_info","request_id":"r","found":true,"info":{"name":"bot","status":"s","amount_used":"0","valid_until":"u","valid_from":"f","wallets":[],"can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,"whitelist":["W"]}})"},
    {"token_list",
     R"({"type":"token_list","request_id":"r","tokens":[{"mint":"M","symbol":"USDC","name":null,"balance":"100.5","decimals":6}]})"},
    {"token_transaction_result",
     R"({"type":"token_transaction_result","request_id":"r","success":true,"signature":"sig","mint":"M"})"},
    {"wallet_details",
     R"({"type":"wallet_details","request_id":"r","name":"main","short_id":"ab12","address":"A1","network":"mainnet"})"},
    {"wallet_balance",
     R"({"type":"wallet_balance","request_id":"r","sol_balance":"0.000000001","tokens":[]})"},
    {"wallet_transactions",
     R"({"type":"wallet_transactions","request_id":"r","transactions":[{"signature":"s1","timestamp":1700000000,"direction":"received","amount":"2","counterparty":"C","token_mint":null,"token_symbol":null,"success":true}],"total_count":0})"},
    {"address_book_entries",
     R"({"type":"address_book_entries","request_id":"r","contacts":[{"id":-3,"name":"Bob","address":"B","network":"solana","memo":"é/ok"}]})"},
    {"address_book_entry",
     R"({"type":"address_book_entry","request_id":"r","id":7,"name":"Bob","address":"B","network":"solana"})"},
    {"slk_revoked", R"({"type":"slk_revoked","request_id":"r","revoked":true,"message":"gone"})"},
    {"swap_result",
     R"({"type":"swap_result","request_id":"r","success":true,"signature":"s","input_mint":"SOL","output_mint":"USDC","input_amount":"max","output_amount":"12.3","price_impact":"0.01"})"},
    {"wc_connect_result",
     R"({"type":"wc_connect_result","request_id":"r","success":true,"message":"m"})"},
    {"wc_session_list",
     R"({"type":"wc_session_list","request_id":"r","sessions":[{"topic":"t0p","peer_name":"Dapp","peer_url":"https://d.example","wallet_address":"A1","expiry":1700003600,"created_at":1700000000}]})"},
    {"wc_disconnect_result",
     R"({"type":"wc_disconnect_result","request_id":"r","success":false,"message":"no such session"})"},
};

// Each section is "## name", then either "decoding failed: <text>" or the debug text and the
// pretty JSON, each on its own line, then a blank line. A failed decode is written into the
// document and the loop goes on, so the golden comparison shows which case changed.
std::string rendered_document() {
  std::string document;
  for (const RenderCase& c : kReplies) {
    // Declared inside the loop so nothing decoded for one reply can appear in the next reply's
    // section.
    McpResponse response;
    DecodeError error;
    document += "## ";
    document += c.name;
    document += '\n';
    if (!decode_response(c.reply, response, error)) {
      document += "decoding failed: " + error.text() + "\n\n";
      continue;
    }
    document += debug_text(response) + "\n" + to_pretty_json(response) + "\n\n";
  }
  return document;
}

TEST(RenderingTest, MatchesTheGoldenDocument) {
  // The whole document is compared in one step against the file at this relative path.
  zorl::testing::expect_golden(rendered_document(), "proto/golden/renderings.txt");
}

// The tokens include "" and "None". The debug text must be the same for all three, so the token's
// value, emptiness and length stay hidden and Some(<redacted>) can't be confused with an absent
// token. The pretty JSON must keep the exact token after `"token": "`.
TEST(RenderingTest, TokenOfSlkCreatedStaysOutOfTheDebugText) {
  for (const char* token : {"slk_SECRET_abc", "", "None"}) {
    // Members are given by position: request id, token, approved, message.
    const McpResponse response{McpResponse::SlkCreated{"r", token, true, "m"}};
    const std::string debug = debug_text(response);
    EXPECT_EQ(
        debug,
        R"(SlkCreated { request_id: "r", token: Some(<redacted>), approved: true, message: "m" })");
    EXPECT_NE(to_pretty_json(response).find(std::string("\"token\": \"") + token + "\""),
              std::string::npos);
  }
}

TEST(RenderingTest, RenderingTwiceGivesTheSameText) {
  McpResponse response;
  DecodeError error;
  // Entry 10 is slk_info_present, the most deeply nested reply; both renderings must give the same
  // bytes on a second call.
  ASSERT_TRUE(decode_response(kReplies[10].reply, response, error)) << error.text();
  EXPECT_EQ(to_pretty_json(response), to_pretty_json(response));
  EXPECT_EQ(debug_text(response), debug_text(response));
}

// `after` is `before` with every text made "~": the tags ("type", an SLK refusal's
// "code") and member names kept, the keys of a map (a mint's constraints) made "~" too,
// numbers, flags and nulls untouched.
void expect_every_text_edited(const json::Value& before, const json::Value& after,
                              std::string_view key = {}) {
  // `key` is the member name under which this value was found. Array items inherit the name of
  // their list, so a string inside a list under "type" or "code" is also expected to be kept.
  if (const std::string* text = before.as_string()) {
    ASSERT_NE(after.as_string(), nullptr) << key;
    // Only strings under "type" or "code" stay unchanged: the reply tag and the code of an SLK
    // refusal. Every other string must have become "~".
    const bool tag = key == "type" || key == "code";
    EXPECT_EQ(*after.as_string(), tag ? *text : "~") << key;
  } else if (const json::Array* items = before.as_array()) {
    ASSERT_NE(after.as_array(), nullptr) << key;
    // A list must keep its length. Its items are then compared pairwise by index, with the list's
    // own name passed down as their key.
    ASSERT_EQ(after.as_array()->size(), items->size()) << key;
    for (std::size_t i = 0; i < items->size(); ++i) {
      expect_every_text_edited((*items)[i], (*after.as_array())[i], key);
    }
  } else if (const json::Object* members = before.as_object()) {
    ASSERT_NE(after.as_object(), nullptr) << key;
    // Members are compared by index, so the edit must keep both their count and their order; a
    // member that moved would be reported under the wrong name.
    ASSERT_EQ(after.as_object()->size(), members->size()) << key;
    for (std::size_t i = 0; i < members->size(); ++i) {
      const auto& [name, value] = (*members)[i];
      const auto& [edited_name, edited_value] = (*after.as_object())[i];
      // Only the keys of the token_constraints map count as edited text; every other member name
      // belongs to the format and must survive unchanged.
      EXPECT_EQ(edited_name, key == "token_constraints" ? "~" : name);
      // The original name is passed down, so each constraint inside token_constraints is checked
      // under its mint's key as it was before the edit.
      expect_every_text_edited(value, edited_value, name);
    }
  } else {
    // Numbers, flags and nulls must look the same before and after the edit; they are compared
    // through describe.
    EXPECT_EQ(describe(after), describe(before)) << key;
  }
}

// Every text of every reply, however deep it lies (records in lists, an optional record,
// list items, map keys and values, the facts of an SLK refusal), goes through the edit;
// nothing else does.
TEST(TextEditTest, ReachesEveryTextOfTheReplyAndNothingElse) {
  // For each reply, the pretty JSON from before the edit is parsed, every text is set to "~", and
  // the re-rendered JSON is walked side by side with the first one.
  for (const RenderCase& c : kReplies) {
    SCOPED_TRACE(c.name);
    McpResponse response;
    DecodeError error;
    ASSERT_TRUE(decode_response(c.reply, response, error)) << error.text();
    // Parsed before the edit because edit_texts changes the response in place.
    const json::Value before = testing::parse_json(to_pretty_json(response));
    // The callback receives each text by reference and overwrites it.
    edit_texts(response, [](std::string& text) { text = "~"; });
    expect_every_text_edited(before, testing::parse_json(to_pretty_json(response)));
  }
}

// Edited with the command line's escaping, two keys of a map that differ only as a line
// feed and the two characters \ n stay two entries, each with its own value.
TEST(TextEditTest, TheCommandLineEscapingKeepsEveryMapKeyApart) {
  // The two mint keys decode to "M" followed by a line feed (the JSON escape \n) and "M" followed
  // by a backslash and n, so before the edit they differ in a single character.
  const std::string reply =
      R"({"type":"slk_info","request_id":"r","found":true,"info":{"name":"bot",)"
      R"("status":"active","amount_used":"0","valid_until":"b","valid_from":"a","wallets":[],)"
      R"("can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,)"
      R"("whitelist":[],"token_constraints":{"M\n":{"total_budget":"1"},)"
      R"("M\\n":{"total_budget":"2"}}}})";
  McpResponse response;
  DecodeError error;
  ASSERT_TRUE(decode_response(reply, response, error)) << error.text();
  // After the edit the line feed shows as a backslash and n, and the existing backslash is
  // doubled. Without that doubling both keys would read M\n and one entry would replace the other
  // in the map.
  edit_texts(response, [](std::string& text) { text = inline_safe(text); });
  const auto& info = std::get<McpResponse::SlkInfo>(response.value).info;
  ASSERT_TRUE(info);
  const auto& constraints = info->token_constraints;
  // Two entries remain, so rebuilding the map under the edited keys merged nothing.
  ASSERT_EQ(constraints.size(), 2u);
  // The key that held a line feed, now a backslash and n, keeps total_budget "1"; the key that
  // held a backslash, now two backslashes and n, keeps "2".
  EXPECT_EQ(constraints.at("M\\n").total_budget, "1");
  EXPECT_EQ(constraints.at("M\\\\n").total_budget, "2");
}

}  // namespace
}  // namespace zorl::proto
