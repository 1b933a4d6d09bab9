// Every tool called through ToolServer::call_tool against the fake TUI: the request line it
// sent, the text it returned and the events it logged, for each kind of outcome.

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/mcp/jsonrpc.h"
#include "link/tools/tool_server.h"
#include "tests/support/fake_tui.h"
#include "tests/tools/call_harness.h"

namespace zorl::tools {
namespace {

using nlohmann::json;
using testing::result_text;
using testing::run_call;
using testing::ToolLog;
using testing::with_id_masked;

// Texts that must never reach a log line.
constexpr const char* kSecrets[] = {"SLK-SECRET", "wc:abc"};

// One call of each tool with ordinary arguments, and what the frame makes of it.
struct ToolCall {
  // Exact name passed to call_tool; tool_call() finds entries by this string, and the match is
  // case-sensitive.
  std::string tool;
  // JSON text of the ordinary arguments, parsed with json::parse before each call. Tools that
  // accept an slk argument get one here, so their request is sent wrapped as
  // {"slk":...,"request":{...}} rather than bare.
  std::string arguments;
  // Compared whole against the last recorded request, so defaults the server fills in must appear
  // here too: network "solana", the false and null fields of request_slk, and "filter":null.
  std::string request;       // the line the TUI receives, request id masked
  // expect_call puts " INFO zorl_link::tools: " in front of it and expects it as the first event
  // of every call, whatever the outcome.
  std::string info;          // the INFO event
  // Appended verbatim to the ERROR event text, so it starts with a space when it is not empty. It
  // is empty for tools whose events carry no fields, such as wallet_list or wallet_disconnect.
  std::string error_fields;  // what follows the message of each ERROR event
  // When false, an slk_validation_error reply is handled like any other reply of the wrong type.
  bool slk_tool;             // an SLK refusal gets its own text
  // Kept per tool because the wording differs: some end in "request", some do not, and
  // wallet_receive leaves out "type".
  std::string unexpected;    // the ERROR event for a reply of another kind
  // Set only for wallet_swap, whose TUI, SLK and connection events insert "for swap" into their
  // opening words.
  bool swap_wording = false;
};

// Built once on first use and returned by reference, so the tests and tool_call share one table
// with one entry for each of the 17 tools. wallet_connect, wallet_sessions and wallet_disconnect
// send request types prefixed "wc_" rather than their tool names.
const std::vector<ToolCall>& tool_calls() {
  static const std::vector<ToolCall> calls = {
      {"wallet_receive", R"({"wallet":"w1"})",
       R"({"type":"wallet_receive","request_id":"ID","wallet_name":"w1"})",
       "wallet_receive request wallet=w1", " wallet=w1", true,
       "Unexpected response from TUI for wallet_receive"},
      {"wallet_send", R"({"wallet":"w1","recipient":"R1","amount":"1.5","slk":"SLK-SECRET"})",
       R"({"slk":"SLK-SECRET","request":{"type":"wallet_send","request_id":"ID","wallet_name":"w1","recipient":"R1","amount":"1.5"}})",
       "wallet_send request wallet=w1 recipient=R1 amount=1.5", " wallet=w1", true,
       "Unexpected response type from TUI for wallet_send request"},
      {"wallet_list", "{}", R"({"type":"wallet_list","request_id":"ID"})", "wallet_list request",
       "", true, "Unexpected response type from TUI for wallet_list request"},
      {"request_slk", R"({"name":"bot","wallet_names":["main"],"duration_secs":3600})",
       R"({"type":"request_slk","request_id":"ID","name":"bot","wallet_names":["main"],"can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,"max_amount_per_tx":null,"total_amount":null,"whitelist":[],"duration_secs":3600,"can_send_tokens":false,"allowed_tokens":[],"denied_tokens":[],"token_constraints":{},"can_swap":false,"max_slippage_bps":null})",
       "request_slk request slk_name=bot", " slk_name=bot", false,
       "Unexpected response type from TUI for request_slk"},
      {"get_slk_info", R"({"token":"SLK-SECRET"})",
       R"({"type":"get_slk_info","request_id":"ID","token":"SLK-SECRET"})", "get_slk_info request",
       "", false, "Unexpected response type from TUI for get_slk_info"},
      {"wallet_token_list", R"({"wallet":"w1"})",
       R"({"type":"wallet_token_list","request_id":"ID","wallet_name":"w1"})",
       "wallet_token_list request wallet=w1", " wallet=w1", true,
       "Unexpected response type from TUI for wallet_token_list request"},
      {"wallet_token_send",
       R"({"wallet":"w1","mint":"M1","recipient":"R1","amount":"2","slk":"SLK-SECRET"})",
       R"({"slk":"SLK-SECRET","request":{"type":"wallet_token_send","request_id":"ID","wallet_name":"w1","mint":"M1","recipient":"R1","amount":"2"}})",
       "wallet_token_send request wallet=w1 mint=M1 recipient=R1 amount=2", " wallet=w1", true,
       "Unexpected response type from TUI for wallet_token_send request"},
      {"wallet_details", R"({"wallet":"w1"})",
       R"({"type":"wallet_details","request_id":"ID","wallet_name":"w1"})",
       "wallet_details request wallet=w1", " wallet=w1", true,
       "Unexpected response type from TUI for wallet_details request"},
      {"wallet_balance", R"({"wallet":"w1","slk":"SLK-SECRET"})",
       R"({"slk":"SLK-SECRET","request":{"type":"wallet_balance","request_id":"ID","wallet_name":"w1"}})",
       "wallet_balance request wallet=w1", " wallet=w1", true,
       "Unexpected response type from TUI for wallet_balance request"},
      {"wallet_transactions", R"({"wallet":"w1"})",
       R"({"type":"wallet_transactions","request_id":"ID","wallet_name":"w1","filter":null})",
       "wallet_transactions request wallet=w1", " wallet=w1", true,
       "Unexpected response type from TUI for wallet_transactions request"},
      {"address_book_list", "{}", R"({"type":"address_book_list","request_id":"ID"})",
       "address_book_list request", "", true,
       "Unexpected response type from TUI for address_book_list request"},
      {"address_book_add", R"({"name":"Bob","address":"A1","slk":"SLK-SECRET"})",
       R"({"slk":"SLK-SECRET","request":{"type":"address_book_add","request_id":"ID","name":"Bob","address":"A1","network":"solana"}})",
       "address_book_add request contact_name=Bob address=A1", " contact_name=Bob", true,
       "Unexpected response type from TUI for address_book_add request"},
      {"slk_revoke", R"({"token":"SLK-SECRET"})",
       R"({"type":"slk_revoke","request_id":"ID","token":"SLK-SECRET"})", "slk_revoke request", "",
       false, "Unexpected response type from TUI for slk_revoke request"},
      {"wallet_swap",
       R"({"wallet":"w1","input_mint":"SOL","output_mint":"USDC","amount":"1","slk":"SLK-SECRET"})",
       R"({"slk":"SLK-SECRET","request":{"type":"wallet_swap","request_id":"ID","wallet_name":"w1","input_mint":"SOL","output_mint":"USDC","amount":"1","slippage_bps":null,"platform":null}})",
       "wallet_swap request wallet=w1 input_mint=SOL output_mint=USDC amount=1", " wallet=w1", true,
       "Unexpected response type from TUI for wallet_swap", true},
      {"wallet_connect", R"({"uri":"wc:abc@2?relay-protocol=irn"})",
       R"({"type":"wc_connect","request_id":"ID","uri":"wc:abc@2?relay-protocol=irn"})",
       "wallet_connect request", "", false,
       "Unexpected response type from TUI for wallet_connect request"},
      {"wallet_sessions", "{}", R"({"type":"wc_sessions","request_id":"ID"})",
       "wallet_sessions request", "", false,
       "Unexpected response type from TUI for wallet_sessions request"},
      {"wallet_disconnect", R"({"session":"dapp"})",
       R"({"type":"wc_disconnect","request_id":"ID","session":"dapp"})",
       "wallet_disconnect request session=dapp", "", false,
       "Unexpected response type from TUI for wallet_disconnect request"},
  };
  return calls;
}

// Linear search that returns the first entry whose name matches exactly.
const ToolCall& tool_call(const std::string& tool) {
  for (const ToolCall& call : tool_calls()) {
    if (call.tool == tool) return call;
  }
  // A name absent from the table throws, so a misspelt case fails its test instead of being
  // skipped quietly.
  throw std::invalid_argument("no such tool: " + tool);
}

// gtest builds a new fixture for every test, so each test starts with its own fake TUI, whose
// request list is empty, and its own ToolServer.
class ToolCallTest : public ::testing::Test {
 protected:
  // ZORL_SOCKET_PATH is process-wide. It is pointed at this test's fake before any call and
  // removed after the test, so a later test cannot reach a stale path.
  void SetUp() override { point_tools_at(tui_.path()); }
  void TearDown() override { ::unsetenv("ZORL_SOCKET_PATH"); }

  // The final 1 makes setenv overwrite an existing value. expect_call relies on this when it
  // redirects to the absent path, and the failure test relies on it when it restores the real one.
  static void point_tools_at(const std::string& path) {
    ::setenv("ZORL_SOCKET_PATH", path.c_str(), 1);
  }

  // Calls `call.tool` with its ordinary arguments while the TUI answers `reply` (no TUI at
  // all when absent); checks the request line, the text and the events.
  void expect_call(const ToolCall& call, const std::optional<std::string>& reply,
                   const std::string& text, const std::optional<std::string>& error_event) {
    // The same helper runs many times per test, so every failure inside it is labelled with the
    // tool and the reply, or "by nobody" for the unreachable case.
    SCOPED_TRACE(call.tool + " answered " + reply.value_or("by nobody"));
    if (reply) {
      // Replies are newline-terminated lines, so the newline is added here and the case strings
      // stay single-line.
      tui_.answer_always(*reply + "\n");
    } else {
      // Nothing listens on this path, so connecting fails with the OS error. The redirect outlives
      // this call, so the caller must point the tools back at tui_.path() afterwards.
      point_tools_at(tui_.path() + ".absent");
    }
    // Created just before the call, and its lines are compared with the events of this call alone.
    ToolLog log;
    // The fake's request list grows across every call in a test, so only the growth past this
    // count belongs to this call.
    const std::size_t before = tui_.requests().size();

    // This is an EXPECT, so the request and the events are still checked when the text differs.
    EXPECT_EQ(result_text(run_call(server_, call.tool, json::parse(call.arguments))), text);

    const auto requests = tui_.requests();
    if (reply) {
      // Each call must send exactly one new request. On failure the ASSERT returns from the
      // helper, so back() is never read from a list that did not grow.
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(with_id_masked(requests.back()), call.request);
    } else {
      // With no TUI to connect to, nothing may reach the fake.
      EXPECT_EQ(requests.size(), before);
    }
    // Exactly one INFO event, and at most one ERROR after it. INFO carries a leading space and
    // ERROR none, so the two level names fill the same width.
    std::vector<std::string> events = {" INFO zorl_link::tools: " + call.info};
    if (error_event)
      events.push_back("ERROR zorl_link::tools: " + *error_event + call.error_fields);
    // Whole-vector equality: order counts, and any extra event fails, including an ERROR for a
    // declined operation.
    EXPECT_EQ(log.lines(), events);
    // Each line from lines(true) is searched for every text in kSecrets. The SLK token and the
    // wallet_connect uri do reach the request line, but they must not reach the log.
    for (const std::string& line : log.lines(true)) {
      for (const char* secret : kSecrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }

  // Declared before server_, so it is constructed first and destroyed last.
  zorl::testing::FakeTui tui_;
  ToolServer server_;
};

// ---- Outcomes the frame handles alike for every tool ------------------------------------

TEST_F(ToolCallTest, FailuresOfTheExchangeAreTextsAndErrorEvents) {
  // The OS error for connecting to a path that does not exist. It ends both the returned text and
  // the ERROR event.
  const std::string unreachable = "No such file or directory (os error 2)";
  // Four exchanges run for each tool: an error reply, a reply of an unexpected type, an SLK
  // validation error, and no TUI at all.
  for (const ToolCall& call : tool_calls()) {
    // Picks the event opening according to the entry's swap_wording. The returned text for
    // wallet_swap is the same as for every other tool.
    auto opening = [&](const char* common, const char* swap) {
      return std::string(call.swap_wording ? swap : common);
    };
    // Example for wallet_details: the text is "ERROR: wallet locked" and the event is "TUI error:
    // wallet locked wallet=w1". A null request_id does not stop the reply from being taken as this
    // call's answer.
    expect_call(call, R"({"type":"error","request_id":null,"message":"wallet locked"})",
                "ERROR: wallet locked",
                opening("TUI error: ", "TUI error for swap: ") + "wallet locked");
    // auth_result is a reply kind no tool asks for. Every tool returns the generic text and logs
    // its own unexpected-response event.
    expect_call(call, R"({"type":"auth_result","id":"a","approved":true})",
                "ERROR: Unexpected response type", call.unexpected);
    // Only tools flagged slk_tool turn the code TOKEN_NOT_FOUND into the sentence "SLK token not
    // found".
    if (call.slk_tool) {
      expect_call(call, R"({"type":"slk_validation_error","error":{"code":"TOKEN_NOT_FOUND"}})",
                  "SLK ERROR: SLK token not found",
                  opening("SLK validation error: ", "SLK validation error for swap: ") +
                      "SLK token not found");
    } else {
      // Tools without an slk argument treat the same reply as one of the wrong type.
      expect_call(call, R"({"type":"slk_validation_error","error":{"code":"TOKEN_NOT_FOUND"}})",
                  "ERROR: Unexpected response type", call.unexpected);
    }
    // No request is sent. The text says the TUI could not be reached and the event names the
    // communication failure; both end in the OS error.
    expect_call(
        call, std::nullopt, "ERROR: Could not reach ZORL TUI: " + unreachable,
        opening("Failed to communicate with TUI: ", "Failed to communicate with TUI for swap: ") +
            unreachable);
    // expect_call left the tools pointed at the absent path. Without this reset, the next tool's
    // first exchange would fail to connect.
    point_tools_at(tui_.path());
  }
}

// An empty message still yields the bare prefixes, and a reply with no request_id is accepted. For
// wallet_balance the event is "TUI error: " followed by " wallet=w1", which leaves two spaces
// before the field.
TEST_F(ToolCallTest, ErrorWithEmptyMessageEndsInTheBlank) {
  expect_call(tool_call("wallet_balance"), R"({"type":"error","message":""})",
              "ERROR: ", "TUI error: ");
}

// ---- The text of each tool's expected reply ---------------------------------------------

struct ReplyCase {
  // Tool whose table entry supplies the arguments for the call.
  std::string tool;
  // The single reply line the fake sends back.
  std::string reply;
  // Exact text the tool must return.
  std::string text;
};

// Sets every field the SLK info text can show. It is spread over several lines for reading, so it
// passes through one_line before being embedded in a reply.
constexpr const char* kFullSlkInfo = R"({"name":"bot","status":"active","remaining_budget":"0.7",
  "total_budget":"1","amount_used":"0.3","valid_until":"2025-01-02","valid_from":"2025-01-01",
  "wallets":[{"id":"ab12","name":"main","address":"Addr1"}],"can_balance":true,
  "can_receive":false,"can_send":true,"can_sign":false,"can_swap":true,"can_send_tokens":false,
  "allowed_tokens":["M1"],"denied_tokens":["M2"],"token_constraints":{"M1":{}},
  "max_slippage_bps":50,"max_amount_per_tx":"0.1","whitelist":["R1","R2"]})";

// Wraps an info object in an slk_info reply with found set to true. The info text must already be
// a single line.
std::string slk_info_reply(const std::string& info) {
  return R"({"type":"slk_info","request_id":"r","found":true,"info":)" + info + "}";
}

// Removes only newline characters. The raw string breaks its lines between JSON tokens, so the
// result still parses and can be sent as one reply line.
std::string one_line(std::string text) {
  std::erase(text, '\n');
  return text;
}

// Empty strings render as empty. An absent symbol shows "Unknown", an absent signature "N/A" for
// transfers or "unknown" for swaps, an absent transaction token "SOL" and an absent counterparty
// "unknown". platform_fee_bps is shown as a percentage: 125 gives "1.25%", 20 gives "0.2%", and 0
// drops the line. An empty price_impact still prints "Price impact: %", while an absent one drops
// the line.
const std::vector<ReplyCase>& reply_cases() {
  // Session topics are cut to their first 16 bytes plus "...", even a topic exactly 16 long. The
  // cut backs off to a character boundary, so the third topic keeps 15 bytes because its two-byte
  // é starts at the sixteenth. For get_slk_info, found:false ignores any info present. Without
  // total_budget the budget line is dropped, and without remaining_budget its parenthesis is
  // dropped. A constraint with no limits reads "unlimited".
  static const std::vector<ReplyCase> cases = {
      {"wallet_list", R"({"type":"wallet_list","request_id":"r","wallets":[]})",
       "No wallets available."},
      {"wallet_list",
       R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"ab12","name":"main","address":"Addr1","network":"devnet","balance":"1.5"},{"id":"","name":"","address":"","network":"","balance":""}]})",
       "Found 2 wallet(s):\n\n- [ab12] main (devnet):\n  Address: Addr1\n  Balance: 1.5\n\n"
       "- []  ():\n  Address: \n  Balance: \n"},
      {"wallet_balance",
       R"({"type":"wallet_balance","request_id":"r","sol_balance":"2.5","tokens":[]})",
       "SOL Balance: 2.5\nNo SPL tokens."},
      {"wallet_balance",
       R"({"type":"wallet_balance","request_id":"r","sol_balance":"2.5","tokens":[{"mint":"M1","symbol":"USDC","balance":"10","decimals":6},{"mint":"M2","balance":"3","decimals":0},{"mint":"M3","symbol":"","balance":"4","decimals":9}]})",
       "SOL Balance: 2.5\n\n3 token(s):\n- USDC : 10 (mint: M1)\n- Unknown : 3 (mint: M2)\n"
       "-  : 4 (mint: M3)"},
      {"wallet_details",
       R"({"type":"wallet_details","request_id":"r","name":"main","short_id":"ab12","address":"Addr1","network":"devnet"})",
       "Wallet: main [ab12]\nNetwork: devnet\nAddress: Addr1"},
      {"wallet_receive",
       R"({"type":"wallet_address","request_id":"r","address":"Addr1","network":"devnet"})",
       "Receive address (devnet):\nAddr1"},
      {"wallet_send",
       R"({"type":"transaction_result","request_id":"r","success":true,"signature":"Sig1","error":"ignored"})",
       "Transaction successful!\nSignature: Sig1"},
      {"wallet_send", R"({"type":"transaction_result","request_id":"r","success":true})",
       "Transaction successful!\nSignature: N/A"},
      {"wallet_send",
       R"({"type":"transaction_result","request_id":"r","success":false,"signature":"Sig1","error":"insufficient funds"})",
       "Transaction failed: insufficient funds"},
      {"wallet_send", R"({"type":"transaction_result","request_id":"r","success":false})",
       "Transaction failed: Unknown error"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":true,"signature":"Sig2","input_mint":"SOL","output_mint":"USDC","input_amount":"1","output_amount":"150.2","price_impact":"0.01","platform":"jupiter","platform_fee_bps":125})",
       "Swap successful!\nSignature: Sig2\nSwapped: 1 SOL -> 150.2 USDC\nPrice impact: 0.01%\n"
       "Platform: jupiter\nPlatform fee: 1.25%"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":true,"input_mint":"SOL","output_mint":"USDC","input_amount":"1"})",
       "Swap successful!\nSignature: unknown\nSwapped: 1 SOL -> ? USDC"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":true,"signature":"S","input_mint":"A","output_mint":"B","input_amount":"max","output_amount":"2","price_impact":"","platform":"raydium","platform_fee_bps":0})",
       "Swap successful!\nSignature: S\nSwapped: max A -> 2 B\nPrice impact: %\nPlatform: raydium"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":true,"signature":"S","input_mint":"A","output_mint":"B","input_amount":"1","output_amount":"2","platform_fee_bps":20})",
       "Swap successful!\nSignature: S\nSwapped: 1 A -> 2 B\nPlatform fee: 0.2%"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":false,"signature":"S","error":"slippage exceeded","input_mint":"A","output_mint":"B","input_amount":"1","output_amount":"2"})",
       "Swap failed: slippage exceeded"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":false,"input_mint":"A","output_mint":"B","input_amount":"1"})",
       "Swap failed: Unknown error"},
      {"wallet_token_list", R"({"type":"token_list","request_id":"r","tokens":[]})",
       "No SPL tokens found in this wallet."},
      {"wallet_token_list",
       R"({"type":"token_list","request_id":"r","tokens":[{"mint":"M1","balance":"10","decimals":255},{"mint":"M2","symbol":"","name":"","balance":"1","decimals":0}]})",
       "Found 2 token(s):\n\n- Unknown (Unknown):\n  Mint: M1\n  Balance: 10\n  Decimals: 255\n\n"
       "-  ():\n  Mint: M2\n  Balance: 1\n  Decimals: 0\n"},
      {"wallet_token_send",
       R"({"type":"token_transaction_result","request_id":"r","success":true,"mint":"M9"})",
       "Token transfer successful!\nMint: M9\nSignature: N/A"},
      {"wallet_token_send",
       R"({"type":"token_transaction_result","request_id":"r","success":true,"signature":"","mint":"M9"})",
       "Token transfer successful!\nMint: M9\nSignature: "},
      {"wallet_token_send",
       R"({"type":"token_transaction_result","request_id":"r","success":false,"signature":"S","error":"no funds","mint":"M9"})",
       "Token transfer failed: no funds"},
      {"wallet_token_send",
       R"({"type":"token_transaction_result","request_id":"r","success":false,"mint":"M9"})",
       "Token transfer failed: Unknown error"},
      {"wallet_transactions",
       R"({"type":"wallet_transactions","request_id":"r","transactions":[],"total_count":40})",
       "No transactions found."},
      {"wallet_transactions",
       R"({"type":"wallet_transactions","request_id":"r","total_count":40,"transactions":[{"signature":"S1","timestamp":-5,"direction":"sent","amount":"1.5","counterparty":"C1","token_mint":"M1","token_symbol":"USDC","memo":"rent","success":true},{"signature":"S2","timestamp":0,"direction":"received","amount":"2","memo":"","success":false}]})",
       "Showing 2 of 40 transaction(s):\n\n- sent 1.5 USDC -5 -> C1 [ok]\n  sig: S1\n  memo: rent\n"
       "- received 2 SOL 0 -> unknown [FAILED]\n  sig: S2\n  memo: "},
      {"address_book_list", R"({"type":"address_book_entries","request_id":"r","contacts":[]})",
       "Address book is empty."},
      {"address_book_list",
       R"({"type":"address_book_entries","request_id":"r","contacts":[{"id":-3,"name":"Bob","address":"A1","network":"solana","memo":""},{"id":7,"name":"Eve","address":"A2","network":"devnet"}]})",
       "Address book (2 contact(s)):\n\n- [-3] Bob (solana)\n  Address: A1\n  Memo: \n"
       "- [7] Eve (devnet)\n  Address: A2"},
      {"address_book_add",
       R"({"type":"address_book_entry","request_id":"r","id":12,"name":"Bob","address":"A1","network":"SOLANA","memo":"friend"})",
       "Contact added (id: 12):\n  Name: Bob\n  Address: A1\n  Network: SOLANA\n  Memo: friend"},
      {"address_book_add",
       R"({"type":"address_book_entry","request_id":"r","id":12,"name":"Bob","address":"A1","network":"solana"})",
       "Contact added (id: 12):\n  Name: Bob\n  Address: A1\n  Network: solana"},
      {"request_slk",
       R"({"type":"slk_created","request_id":"r","token":"SLK-SECRET","approved":false,"message":"no"})",
       "SLK DENIED: no"},
      {"request_slk", R"({"type":"slk_created","request_id":"r","approved":true,"message":"ok"})",
       "SLK APPROVED but no token returned: ok"},
      {"request_slk",
       R"({"type":"slk_created","request_id":"r","token":"SLK-SECRET","approved":true,"message":"granted"})",
       "SLK APPROVED: granted\nToken: SLK-SECRET\n\nUse this token in the 'slk' field of "
       "wallet_receive or wallet_send for autonomous execution."},
      {"get_slk_info",
       R"({"type":"slk_info","request_id":"r","found":false,"info":)" + one_line(kFullSlkInfo) +
           "}",
       "SLK not found. The token may be invalid or expired."},
      {"get_slk_info", R"({"type":"slk_info","request_id":"r","found":true})",
       "SLK found but no info returned."},
      {"get_slk_info", slk_info_reply(one_line(kFullSlkInfo)),
       "SLK: bot\nStatus: active\nValid from: 2025-01-01\nValid until: 2025-01-02\n\n"
       "Budget: 0.3 used of 1 total (0.7 remaining)\nMax per tx: 0.1\n\n"
       "Permitted wallets:\n  - main (id: ab12, addr: Addr1)\n\n"
       "Permissions:\n  - Balance: yes\n  - Receive: no\n  - Send: yes\n  - Sign: no\n"
       "  - Send tokens: no\n  - Swap: yes\n\n"
       "Allowed tokens (only these):\n  - M1\n\nDenied tokens (blocked):\n  - M2\n\n"
       "Token constraints:\n  - M1 max/tx: unlimited budget: unlimited\n\n"
       "Whitelist:\n  - R1\n  - R2\n"},
      {"get_slk_info",
       slk_info_reply(
           R"({"name":"bot","status":"active","remaining_budget":"0.5","amount_used":"0","valid_until":"u","valid_from":"f","wallets":[],"can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,"whitelist":[]})"),
       "SLK: bot\nStatus: active\nValid from: f\nValid until: u\n\n\nPermitted wallets:\n\n"
       "Permissions:\n  - Balance: no\n  - Receive: no\n  - Send: no\n  - Sign: no\n"
       "  - Send tokens: no\n  - Swap: no\n"},
      {"get_slk_info",
       slk_info_reply(
           R"({"name":"b","status":"s","total_budget":"2","amount_used":"0","valid_until":"u","valid_from":"f","wallets":[],"can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,"token_constraints":{"M1":{"max_amount_per_tx":"0.5","total_budget":"10"}},"whitelist":[]})"),
       "SLK: b\nStatus: s\nValid from: f\nValid until: u\n\nBudget: 0 used of 2 total\n\n"
       "Permitted wallets:\n\nPermissions:\n  - Balance: no\n  - Receive: no\n  - Send: no\n"
       "  - Sign: no\n  - Send tokens: no\n  - Swap: no\n\n"
       "Token constraints:\n  - M1 max/tx: 0.5 budget: 10\n"},
      {"slk_revoke", R"({"type":"slk_revoked","request_id":"r","revoked":true,"message":"done"})",
       "SLK revoked: done"},
      {"slk_revoke", R"({"type":"slk_revoked","request_id":"r","revoked":false,"message":"nope"})",
       "SLK revocation failed: nope"},
      {"wallet_connect",
       R"({"type":"wc_connect_result","request_id":"r","success":true,"message":"paired"})",
       "OK: paired"},
      {"wallet_connect",
       R"({"type":"wc_connect_result","request_id":"r","success":false,"message":"bad uri"})",
       "ERROR: bad uri"},
      {"wallet_sessions", R"({"type":"wc_session_list","request_id":"r","sessions":[]})",
       "No active WalletConnect sessions."},
      {"wallet_sessions", R"({"type":"wc_session_list","request_id":"r","sessions":[{"topic":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","peer_name":"Jup","peer_url":"https://jup.ag","wallet_address":"Addr1","expiry":1,"created_at":2},{"topic":"0123456789abcdef","peer_name":"X","peer_url":"u","wallet_address":"A2","expiry":18446744073709551615,"created_at":0},{"topic":"abcdefghijklmno\u00e9-rest","peer_name":"Y","peer_url":"v","wallet_address":"A3","expiry":0,"created_at":0}]})",
       "Active WalletConnect sessions (3):\n\n1. Jup (https://jup.ag)\n   Wallet: Addr1\n"
       "   Topic: 0123456789abcdef...\n\n2. X (u)\n   Wallet: A2\n   Topic: 0123456789abcdef...\n"
       "\n3. Y (v)\n   Wallet: A3\n   Topic: abcdefghijklmno...\n"},
      {"wallet_disconnect",
       R"({"type":"wc_disconnect_result","request_id":"r","success":true,"message":"bye"})",
       "OK: bye"},
      {"wallet_disconnect",
       R"({"type":"wc_disconnect_result","request_id":"r","success":false,"message":"not found"})",
       "ERROR: not found"},
  };
  return cases;
}

// A declined or failed operation is an answer, not a failure: its text and no ERROR event.
TEST_F(ToolCallTest, ExpectedRepliesBecomeTheToolsTexts) {
  // Each reply goes through the full expect_call check. Beyond the text, the request line must
  // match the tool's table entry, and only its INFO event may be logged.
  for (const ReplyCase& c : reply_cases()) {
    // Several cases share a tool. tool_call supplies the same ordinary arguments each time, so
    // only the reply varies.
    expect_call(tool_call(c.tool), c.reply, c.text, std::nullopt);
  }
}

// ---- Requests built from decoded arguments ----------------------------------------------

struct RequestCase {
  // Used only as the tool name. The arguments come from the case, not from the tool table.
  std::string tool;
  // This differs from the text "null", which is a present member holding JSON null.
  std::optional<std::string> arguments;  // absent: no "arguments" member
  // The expected request line after its id is masked. Members the server fills in or drops are
  // spelled out.
  std::string request;
};

// No arguments and slk:null both send a bare request, while slk given as a string adds the
// envelope. Unknown members and differently cased names are ignored, and escapes survive. A token
// constraint array is read by position. A nine-element filter array is read as direction,
// min_amount, max_amount, counterparty, token_mint, after, before, limit, offset, and null members
// drop out. address_book_add turns a null network into "solana" and drops a null memo.
TEST_F(ToolCallTest, ArgumentsReachTheRequestAsDecoded) {
  // Each of these is the edge value its field accepts: 65535 for slippage_bps, 4294967295 for
  // limit, -9223372036854775808 for after and 18446744073709551615 for duration_secs. The refusal
  // test shows that the next value beyond each one is refused.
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
  // Every call gets the same error reply. The reply matters here only as proof that the call
  // completed, so "ERROR: x" is the expected text and only the request line is examined.
  tui_.answer_always(R"({"type":"error","message":"x"})"
                     "\n");
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.value_or("(no arguments)"));
    // Left empty for a case without arguments, so run_call sends no arguments member at all.
    std::optional<json> arguments;
    if (c.arguments) arguments = json::parse(*c.arguments);
    // Counted per case, because requests accumulate across the loop.
    const std::size_t before = tui_.requests().size();
    EXPECT_EQ(result_text(run_call(server_, c.tool, arguments)), "ERROR: x");
    const auto requests = tui_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(with_id_masked(requests.back()), c.request);
  }
}

// ---- Calls refused before any handler runs ----------------------------------------------

struct RefusalCase {
  // Name as sent; lookup is exact, so a differently cased name is unknown.
  std::string tool;
  // Argument text, parsed with read_message; absent means no arguments member.
  std::optional<std::string> arguments;
  // Passed to run_call to ask for task-based invocation.
  bool task;
  // JSON-RPC error code. Most refusals give -32602 (invalid params); a task request naming an
  // unknown tool gives -32603 (internal error).
  int code;
  // Compared whole, including the prefix and the deserializer's own wording.
  std::string message;
};

// No case may log any event, INFO included, or send any request. So every refusal happens before a
// handler logs or connects.
TEST_F(ToolCallTest, RefusedCallsNeverReachTheTui) {
  const std::string prefix = "failed to deserialize parameters: ";
  // With task set, an unknown tool gets -32603 while a known one gets -32602, so the task check
  // runs before an unknown tool is reported. Absent and null arguments both report the first
  // missing field. Decoding stops at the first bad member, and {"filter":[]} reports the filter
  // rather than the missing wallet. Floats are printed normalised: 1e5 becomes 100000.0. A filter
  // array must hold exactly nine elements. A token constraint array of one or four elements is
  // refused, while two are accepted above.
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
    // read_message is used rather than json::parse because several expected messages quote
    // integers beyond 64 bits with the digits they were written with, which json::parse would
    // store as floating point.
    if (c.arguments) arguments = mcp::read_message(*c.arguments).value();
    ToolLog log;
    // The fourth argument asks for task-based invocation. The outcome is either a tool result or
    // an RpcError.
    const CallOutcome outcome = run_call(server_, c.tool, arguments, c.task);
    // Null when the call produced a result instead; the ASSERT then prints that result's text to
    // show what got through.
    const auto* error = std::get_if<RpcError>(&outcome);
    ASSERT_NE(error, nullptr) << result_text(outcome);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->message, c.message);
    // Not even the INFO event appears, so the refusal comes before the handler's first log line.
    EXPECT_TRUE(log.lines().empty());
  }
  // Checked once after the loop: none of the refused calls sent anything to the fake.
  EXPECT_TRUE(tui_.requests().empty());
}

// ---- Calls in flight at once ------------------------------------------------------------

TEST_F(ToolCallTest, ConcurrentCallsEachGetTheirOwnReply) {
  // Echoes each request's request_id and wallet_name in its reply. Each call's returned text then
  // shows which reply it received.
  tui_.answer_with([](const std::string& request) -> std::optional<std::string> {
    const json line = json::parse(request);
    const std::string wallet = line.at("wallet_name");
    return R"({"type":"wallet_details","request_id":")" + line.at("request_id").get<std::string>() +
           R"(","name":")" + wallet + R"(","short_id":"id","address":"a","network":"n"})" + "\n";
  });
  // hold() pairs with release() below. Between them the test waits until both requests have
  // arrived, so both calls are in flight at once.
  tui_.hold();

  // Both coroutines are spawned on one io_context before it runs. use_future turns each one into a
  // std::future that yields the call's outcome.
  boost::asio::io_context io;
  auto first =
      boost::asio::co_spawn(io, server_.call_tool("wallet_details", json{{"wallet", "one"}}, false),
                            boost::asio::use_future);
  auto second =
      boost::asio::co_spawn(io, server_.call_tool("wallet_details", json{{"wallet", "two"}}, false),
                            boost::asio::use_future);
  // io.run() returns once both coroutines have finished. The thread is joined only after
  // release().
  std::thread runner([&io] { io.run(); });
  // The result is kept rather than asserted at once. An early ASSERT return would skip release()
  // and leave runner joinable, and destroying a joinable std::thread calls std::terminate.
  const bool both_arrived = tui_.wait_for_requests(2);
  tui_.release();
  runner.join();
  ASSERT_TRUE(both_arrived);

  // Each future gets the text for its own wallet, "one" or "two", so each reply reached the call
  // whose id it echoed.
  EXPECT_EQ(result_text(first.get()), "Wallet: one [id]\nNetwork: n\nAddress: a");
  EXPECT_EQ(result_text(second.get()), "Wallet: two [id]\nNetwork: n\nAddress: a");
  const auto requests = tui_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The two concurrent calls used different request ids, which the routing of the replies depends
  // on.
  EXPECT_NE(json::parse(requests[0]).at("request_id"), json::parse(requests[1]).at("request_id"));
}

}  // namespace
}  // namespace zorl::tools
