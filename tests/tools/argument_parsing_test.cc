// The arguments of a tools/call against the fake TUI: the request each decodes into, and
// the refusals that answer a call before any handler runs.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/wire/json_tree.h"
#include "tests/tools/tool_call_fixture.h"

namespace zorl::tools {
namespace {

using nlohmann::json;
using testing::result_text;
using testing::run_call;
using testing::ToolCallTest;
using testing::ToolLog;
using testing::with_id_masked;

// ---- Requests built from decoded arguments ----------------------------------------------

struct RequestCase {
  // The name the call sends; names are matched as written, as the refusal cases show.
  std::string tool;
  std::optional<std::string> arguments;  // absent: no "arguments" member
  // The line the TUI should receive, compared after with_id_masked; every expected text has ID as
  // its request_id.
  std::string request;
};

// Each case is judged by the request the fake TUI receives, so decoding is seen end to end. The
// cases show how null, empty and absent differ: slk absent or null gives the plain request, while
// slk "" wraps it as {"slk":"","request":...}; network null becomes "solana" while memo null is
// dropped and memo "" is kept. Unknown members, and members whose names differ only in case such
// as "Wallet", are ignored, even with values of any type.
TEST_F(ToolCallTest, ArgumentsReachTheRequestAsDecoded) {
  // A request's members follow a fixed order, not the order the arguments were written in: the
  // filter with offset first comes out as direction, min_amount, max_amount, counterparty,
  // token_mint, after, before, limit, offset. A filter may be a nine-element array in that order,
  // nine nulls giving {}. A token constraint given as ["0.5",null] becomes an object with an empty
  // recipient_whitelist. Limits reach the request unchanged: 65535 for max_slippage_bps,
  // 18446744073709551615 for duration_secs, 4294967295 for limit, -9223372036854775808 for after.
  const std::vector<RequestCase> cases = {
      {"wallet_list", std::nullopt, R"({"type":"wallet_list","request_id":"ID"})"},
      {"wallet_list", R"({"slk":null})", R"({"type":"wallet_list","request_id":"ID"})"},
      {"wallet_list", R"({"slk":""})",
       R"({"slk":"","request":{"type":"wallet_list","request_id":"ID"}})"},
      {"address_book_list", std::nullopt, R"({"type":"address_book_list","request_id":"ID"})"},
      {"wallet_sessions", std::nullopt, R"({"type":"wc_sessions","request_id":"ID"})"},
      {"wallet_sessions", R"({"junk":[1,{"a":null}],"uri":5,"slk":"x"})",
       R"({"type":"wc_sessions","request_id":"ID"})"},
      {"wallet_details", R"({"wallet":"","other":5,"Wallet":"ignored"})",
       R"({"type":"wallet_details","request_id":"ID","wallet_name":""})"},
      {"wallet_send", R"({"wallet":"w","recipient":"r\"\\","amount":"1.5","slk":null})",
       R"({"type":"wallet_send","request_id":"ID","wallet_name":"w","recipient":"r\"\\","amount":"1.5"})"},
      {"request_slk",
       R"({"name":"n","wallet_names":[],"can_balance":true,"can_receive":true,"can_send":true,
           "can_sign":true,"max_amount_per_tx":"0.1","total_amount":"1.0","whitelist":["R1"],
           "duration_secs":0,"can_send_tokens":true,"allowed_tokens":["M1"],
           "denied_tokens":["M2"],"token_constraints":{"M1":["0.5",null]},"can_swap":true,
           "max_slippage_bps":65535})",
       R"({"type":"request_slk","request_id":"ID","name":"n","wallet_names":[],"can_balance":true,"can_receive":true,"can_send":true,"can_sign":true,"max_amount_per_tx":"0.1","total_amount":"1.0","whitelist":["R1"],"duration_secs":0,"can_send_tokens":true,"allowed_tokens":["M1"],"denied_tokens":["M2"],"token_constraints":{"M1":{"max_amount_per_tx":"0.5","recipient_whitelist":[]}},"can_swap":true,"max_slippage_bps":65535})"},
      {"request_slk",
       R"({"name":"n","wallet_names":["a"],"duration_secs":18446744073709551615,
           "token_constraints":{"M1":{}}})",
       R"({"type":"request_slk","request_id":"ID","name":"n","wallet_names":["a"],"can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,"max_amount_per_tx":null,"total_amount":null,"whitelist":[],"duration_secs":18446744073709551615,"can_send_tokens":false,"allowed_tokens":[],"denied_tokens":[],"token_constraints":{"M1":{"recipient_whitelist":[]}},"can_swap":false,"max_slippage_bps":null})"},
      {"wallet_transactions", R"({"wallet":"w","filter":null})",
       R"({"type":"wallet_transactions","request_id":"ID","wallet_name":"w","filter":null})"},
      {"wallet_transactions", R"({"wallet":"w","filter":{}})",
       R"({"type":"wallet_transactions","request_id":"ID","wallet_name":"w","filter":{}})"},
      {"wallet_transactions",
       R"({"wallet":"w","filter":[null,null,null,null,null,null,null,null,null]})",
       R"({"type":"wallet_transactions","request_id":"ID","wallet_name":"w","filter":{}})"},
      {"wallet_transactions", R"({"wallet":"w","filter":{"limit":5}})",
       R"({"type":"wallet_transactions","request_id":"ID","wallet_name":"w","filter":{"limit":5}})"},
      {"wallet_transactions",
       R"({"wallet":"w","filter":{"offset":1,"after":-5,"direction":"sent","limit":1000,
           "before":9,"counterparty":"C","min_amount":"1","max_amount":"2","token_mint":"M"}})",
       R"({"type":"wallet_transactions","request_id":"ID","wallet_name":"w","filter":{"direction":"sent","min_amount":"1","max_amount":"2","counterparty":"C","token_mint":"M","after":-5,"before":9,"limit":1000,"offset":1}})"},
      {"wallet_transactions",
       R"({"wallet":"w","filter":["sent",null,null,null,null,-9223372036854775808,null,4294967295,0]})",
       R"({"type":"wallet_transactions","request_id":"ID","wallet_name":"w","filter":{"direction":"sent","after":-9223372036854775808,"limit":4294967295,"offset":0}})"},
      {"wallet_swap",
       R"({"wallet":"w","input_mint":"SOL","output_mint":"BONK","amount":"max","slippage_bps":65535,"platform":"raydium"})",
       R"({"type":"wallet_swap","request_id":"ID","wallet_name":"w","input_mint":"SOL","output_mint":"BONK","amount":"max","slippage_bps":65535,"platform":"raydium"})"},
      {"address_book_add", R"({"name":"n","address":"a","network":null,"memo":null})",
       R"({"type":"address_book_add","request_id":"ID","name":"n","address":"a","network":"solana"})"},
      {"address_book_add", R"({"name":"n","address":"a","network":"","memo":""})",
       R"({"type":"address_book_add","request_id":"ID","name":"n","address":"a","network":"","memo":""})"},
  };
  // Every request gets this one error reply, so each call's result is "ERROR: x" whatever the
  // tool; only the request sent is under test.
  tui_.answer_always(R"({"type":"error","message":"x"})"
                     "\n");
  // All cases share one server and one TUI, so each case counts the requests before and after its
  // call.
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.value_or("(no arguments)"));
    std::optional<json> arguments;
    // nlohmann's own parser is enough here: every number in these cases fits 64 bits, the largest
    // being the unsigned 18446744073709551615.
    if (c.arguments) arguments = json::parse(*c.arguments);
    const std::size_t before = tui_.requests().size();
    EXPECT_EQ(result_text(run_call(server_, c.tool, arguments)), "ERROR: x");
    const auto requests = tui_.requests();
    // Exactly one new request per call; ASSERT ends the test before back() could be read from an
    // empty list.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(with_id_masked(requests.back()), c.request);
  }
}

// ---- Calls refused before any handler runs ----------------------------------------------

struct RefusalCase {
  std::string tool;
  std::optional<std::string> arguments;
  // Whether the call is made as a task-based invocation, run_call's fourth argument.
  bool task;
  // The JSON-RPC error code expected.
  int code;
  // The exact error text expected.
  std::string message;
};

// Every case must come back as an RpcError, with nothing logged and nothing sent to the TUI. Tool
// names match case for case: "Wallet_List" is not found. A task call to a known tool gets -32602,
// but to an unknown one -32603 rather than "tool not found".
TEST_F(ToolCallTest, RefusedCallsNeverReachTheTui) {
  // Shared by every decoding failure, each with the code -32602.
  const std::string prefix = "failed to deserialize parameters: ";
  // Absent arguments and "null" both end as a missing field. Floating-point values are shown with
  // a fraction: 1e5 as `100000.0`, 1e-4 as `0.0001`, 1e3 as `1000.0`. An integer out of range for
  // an integer field is an "invalid value", but for a string field an "invalid type". An array for
  // a struct names its length: too short gives "with 9 elements", too long "expected fewer
  // elements". {"filter":[]} with no wallet reports the filter, not the missing wallet: an error
  // met while walking the members comes before the check for missing fields.
  const std::vector<RefusalCase> cases = {
      {"Wallet_List", "{}", false, -32602, "tool not found"},
      {"wallet_list", "{}", true, -32602, "Tool does not support task-based invocation"},
      {"no_such_tool", "{}", true, -32603, "Task processing not implemented"},
      {"wallet_receive", std::nullopt, false, -32602, prefix + "missing field `wallet`"},
      {"wallet_details", "null", false, -32602, prefix + "missing field `wallet`"},
      {"wallet_receive", R"({"Wallet":"w"})", false, -32602, prefix + "missing field `wallet`"},
      {"wallet_send", R"({"amount":"1"})", false, -32602, prefix + "missing field `wallet`"},
      {"wallet_send", R"({"wallet":"w","recipient":"r","amount":1.5,"slk":7})", false, -32602,
       prefix + "invalid type: floating point `1.5`, expected a string"},
      // Members are walked in byte order of their names: "amount" before "wallet".
      {"wallet_send", R"({"wallet":1,"recipient":"r","amount":2})", false, -32602,
       prefix + "invalid type: integer `2`, expected a string"},
      {"wallet_details", R"({"wallet":5})", false, -32602,
       prefix + "invalid type: integer `5`, expected a string"},
      {"wallet_details", R"({"wallet":null})", false, -32602,
       prefix + "invalid type: null, expected a string"},
      {"get_slk_info", R"({"token":["t"]})", false, -32602,
       prefix + "invalid type: sequence, expected a string"},
      {"wallet_connect", R"({"uri":{"wc":1}})", false, -32602,
       prefix + "invalid type: map, expected a string"},
      {"wallet_disconnect", R"({"session":true})", false, -32602,
       prefix + "invalid type: boolean `true`, expected a string"},
      {"request_slk",
       R"({"name":"n","can_balance":true,"can_receive":true,"can_send":true,"can_sign":true,
           "max_amount_per_tx":"1","total_amount":"1","whitelist":[],"duration_secs":1,
           "can_send_tokens":true,"allowed_tokens":[],"denied_tokens":[],
           "token_constraints":{},"can_swap":true,"max_slippage_bps":1})",
       false, -32602, prefix + "missing field `wallet_names`"},
      {"request_slk", R"({"name":"n","wallet_names":[],"duration_secs":1,"can_send":null})", false,
       -32602, prefix + "invalid type: null, expected a boolean"},
      {"request_slk", R"({"name":"n","wallet_names":[],"duration_secs":1,"whitelist":null})", false,
       -32602, prefix + "invalid type: null, expected a sequence"},
      {"request_slk",
       R"({"name":"n","wallet_names":[],"duration_secs":1,"token_constraints":null})", false,
       -32602, prefix + "invalid type: null, expected a map"},
      {"request_slk", R"({"name":"n","wallet_names":[],"duration_secs":1,"token_constraints":[]})",
       false, -32602, prefix + "invalid type: sequence, expected a map"},
      {"request_slk", R"({"name":"n","wallet_names":[],"duration_secs":-1})", false, -32602,
       prefix + "invalid value: integer `-1`, expected u64"},
      {"request_slk", R"({"name":"n","wallet_names":[],"duration_secs":3600.0})", false, -32602,
       prefix + "invalid type: floating point `3600.0`, expected u64"},
      // Integers beyond 64 bits are named with the digits they were written with.
      {"request_slk", R"({"name":"n","wallet_names":[],"duration_secs":18446744073709551616})",
       false, -32602, prefix + "invalid value: integer `18446744073709551616`, expected u64"},
      {"request_slk",
       R"({"name":"n","wallet_names":[],"duration_secs":-123456789012345678901234567890})", false,
       -32602, prefix + "invalid value: integer `-123456789012345678901234567890`, expected u64"},
      {"wallet_details", R"({"wallet":100000000000000000000})", false, -32602,
       prefix + "invalid type: integer `100000000000000000000`, expected a string"},
      {"request_slk", R"({"name":"n","wallet_names":[],"duration_secs":1e5})", false, -32602,
       prefix + "invalid type: floating point `100000.0`, expected u64"},
      {"request_slk", R"({"name":"n","wallet_names":[],"duration_secs":1e-4})", false, -32602,
       prefix + "invalid type: floating point `0.0001`, expected u64"},
      {"request_slk", R"({"name":"n","wallet_names":[],"duration_secs":"3600"})", false, -32602,
       prefix + "invalid type: string \"3600\", expected u64"},
      {"request_slk", R"({"name":"n","wallet_names":"w","duration_secs":1})", false, -32602,
       prefix + "invalid type: string \"w\", expected a sequence"},
      {"request_slk", R"({"name":"n","wallet_names":["a",1],"duration_secs":1})", false, -32602,
       prefix + "invalid type: integer `1`, expected a string"},
      {"request_slk", R"({"name":"n","wallet_names":[],"duration_secs":1,"max_slippage_bps":-1})",
       false, -32602, prefix + "invalid value: integer `-1`, expected u16"},
      {"request_slk",
       R"({"name":"n","wallet_names":[],"duration_secs":1,"token_constraints":{"M":["1"]}})", false,
       -32602, prefix + "invalid length 1, expected struct TokenConstraintInput with 3 elements"},
      {"request_slk",
       R"({"name":"n","wallet_names":[],"duration_secs":1,"token_constraints":{"M":["1",null,[],4]}})",
       false, -32602, prefix + "invalid length 4, expected fewer elements in array"},
      {"request_slk",
       R"({"name":"n","wallet_names":[],"duration_secs":1,"token_constraints":{"M":null}})", false,
       -32602, prefix + "invalid type: null, expected struct TokenConstraintInput"},
      {"request_slk",
       R"({"name":"n","wallet_names":[],"duration_secs":1,"token_constraints":{"M":{"total_budget":1}}})",
       false, -32602, prefix + "invalid type: integer `1`, expected a string"},
      {"wallet_swap",
       R"({"wallet":"w","input_mint":"a","output_mint":"b","amount":"1","slippage_bps":65536})",
       false, -32602, prefix + "invalid value: integer `65536`, expected u16"},
      {"wallet_swap",
       R"({"wallet":"w","input_mint":"a","output_mint":"b","amount":"1","slippage_bps":70000})",
       false, -32602, prefix + "invalid value: integer `70000`, expected u16"},
      {"wallet_transactions", R"({"wallet":"w","filter":{"limit":4294967296}})", false, -32602,
       prefix + "invalid value: integer `4294967296`, expected u32"},
      {"wallet_transactions", R"({"wallet":"w","filter":{"offset":-1}})", false, -32602,
       prefix + "invalid value: integer `-1`, expected u32"},
      {"wallet_transactions", R"({"wallet":"w","filter":{"after":9223372036854775808}})", false,
       -32602, prefix + "invalid value: integer `9223372036854775808`, expected i64"},
      {"wallet_transactions", R"({"wallet":"w","filter":{"after":-9223372036854775809}})", false,
       -32602, prefix + "invalid value: integer `-9223372036854775809`, expected i64"},
      {"wallet_transactions",
       R"({"wallet":"w","filter":[null,null,null,null,null,null,null,18446744073709551616,null]})",
       false, -32602, prefix + "invalid value: integer `18446744073709551616`, expected u32"},
      {"wallet_transactions", R"({"wallet":"w","filter":{"before":1e3}})", false, -32602,
       prefix + "invalid type: floating point `1000.0`, expected i64"},
      {"wallet_transactions", R"({"wallet":"w","filter":[]})", false, -32602,
       prefix + "invalid length 0, expected struct TxFilterInput with 9 elements"},
      {"wallet_transactions", R"({"wallet":"w","filter":[null,null]})", false, -32602,
       prefix + "invalid length 2, expected struct TxFilterInput with 9 elements"},
      {"wallet_transactions",
       R"({"wallet":"w","filter":[null,null,null,null,null,null,null,null,null,null]})", false,
       -32602, prefix + "invalid length 10, expected fewer elements in array"},
      {"wallet_transactions", R"({"wallet":"w","filter":true})", false, -32602,
       prefix + "invalid type: boolean `true`, expected struct TxFilterInput"},
      {"wallet_transactions", R"({"filter":[]})", false, -32602,
       prefix + "invalid length 0, expected struct TxFilterInput with 9 elements"},
      {"address_book_add", R"({"address":"a","memo":"m"})", false, -32602,
       prefix + "missing field `name`"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.value_or("(no arguments)"));
    std::optional<json> arguments;
    // Several texts hold integers beyond 64 bits that the messages name by their written digits;
    // they are read with wire::read_message, and .value() throws, failing the test, if it gives
    // nothing.
    if (c.arguments) arguments = wire::read_message(*c.arguments).value();
    // Made before the call, so its lines at the end are checked for what this call logged.
    ToolLog log;
    const wire::CallOutcome outcome = run_call(server_, c.tool, arguments, c.task);
    const auto* error = std::get_if<wire::RpcError>(&outcome);
    // When the call succeeds instead, its result text is printed with the failure.
    ASSERT_NE(error, nullptr) << result_text(outcome);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->message, c.message);
    EXPECT_TRUE(log.lines().empty());
  }
  // Checked once after all cases: no refused call, decoding failures included, sent anything to
  // the TUI.
  EXPECT_TRUE(tui_.requests().empty());
}

}  // namespace
}  // namespace zorl::tools
