/*
 * Describes one ordinary call of each tool and a gtest fixture that runs it against a fake TUI.
 * SetUp points the tools at the fake TUI's socket through ZORL_SOCKET_PATH. expect_call sets the
 * TUI's reply, or points the tools at a path with nothing behind it, and runs the call through
 * run_call. It then compares the masked request line, the result text and the tools target's log
 * lines with the ToolCall entry, and checks every log line of any target for the kSecrets texts.
 * The fake TUI and server live for one test, so all expect_call calls in that test share them.
 */
#pragma once
// Every tool called through ToolServer::call_tool against the fake TUI: one ordinary call of
// each tool, and a fixture that checks the request line it sent, the text it returned and
// the events it logged.

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/tools/tool_server.h"
#include "tests/support/fake_tui.h"
#include "tests/tools/call_harness.h"

namespace zorl::tools::testing {

using nlohmann::json;

// Texts that must never reach a log line.
inline constexpr const char* kSecrets[] = {"SLK-SECRET", "wc:abc"};

// One call of each tool with ordinary arguments, and what the frame makes of it.
struct ToolCall {
  // Passed to call_tool as the tool name, and the key tool_call() searches for.
  std::string tool;
  // JSON text of the arguments, parsed anew on each call.
  std::string arguments;
  std::string request;       // the line the TUI receives, request id masked
  std::string info;          // the INFO event
  std::string error_fields;  // what follows the message of each ERROR event
  bool slk_tool;             // an SLK refusal gets its own text
  std::string unexpected;    // the ERROR event for a reply of another kind
  bool swap_wording = false;
};

// Calls that carry an slk argument send it outside the request, as {"slk":…,"request":{…}}; the
// others send the request object bare. Defaults the tool fills in show up too, such as network
// "solana" for address_book_add, false for unset permissions and null for unset limits.
inline const std::vector<ToolCall>& tool_calls() {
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

// Linear search over the table. An unknown name throws std::invalid_argument, which gtest reports
// as a failure of the running test.
inline const ToolCall& tool_call(const std::string& tool) {
  for (const ToolCall& call : tool_calls()) {
    if (call.tool == tool) return call;
  }
  throw std::invalid_argument("no such tool: " + tool);
}

class ToolCallTest : public ::testing::Test {
 protected:
  // Each test starts pointed at the fixture's own fake TUI.
  void SetUp() override { point_tools_at(tui_.path()); }
  // Clearing the variable keeps one test's socket path, including the ".absent" one, from reaching
  // the next test.
  void TearDown() override { ::unsetenv("ZORL_SOCKET_PATH"); }

  // The final argument 1 overwrites any value already set.
  static void point_tools_at(const std::string& path) {
    ::setenv("ZORL_SOCKET_PATH", path.c_str(), 1);
  }

  // Calls `call.tool` with its ordinary arguments while the TUI answers `reply` (no TUI at
  // all when absent); checks the request line, the text and the events.
  void expect_call(const ToolCall& call, const std::optional<std::string>& reply,
                   const std::string& text, const std::optional<std::string>& error_event) {
    // The trace names the tool and its reply, since the reply loop checks many cases within one
    // test.
    SCOPED_TRACE(call.tool + " answered " + reply.value_or("by nobody"));
    if (reply) {
      tui_.answer_always(*reply + "\n");
    } else {
      // Nothing listens at this path, so the call cannot reach the TUI and no request is recorded.
      // The variable keeps this path until TearDown.
      point_tools_at(tui_.path() + ".absent");
    }
    // Made before the call, so its offset excludes log lines from earlier calls in the same test.
    ToolLog log;
    // Counting from here lets each call in a test be checked for adding exactly one request.
    const std::size_t before = tui_.requests().size();

    EXPECT_EQ(result_text(run_call(server_, call.tool, json::parse(call.arguments))), text);

    const auto requests = tui_.requests();
    if (reply) {
      ASSERT_EQ(requests.size(), before + 1);
      // Only a lowercase version-4 UUID is masked, so a request id in any other form fails this
      // comparison.
      EXPECT_EQ(with_id_masked(requests.back()), call.request);
    } else {
      EXPECT_EQ(requests.size(), before);
    }
    // With the time stamp stripped, the leading space lines INFO up with the five-letter ERROR.
    std::vector<std::string> events = {" INFO zorl_link::tools: " + call.info};
    if (error_event)
      events.push_back("ERROR zorl_link::tools: " + *error_event + call.error_fields);
    // Exact equality also rules out any extra event of the tools target.
    EXPECT_EQ(log.lines(), events);
    // lines(true) widens the scan to every target, so no log line anywhere may carry the SLK token
    // text or the pairing URI text.
    for (const std::string& line : log.lines(true)) {
      for (const char* secret : kSecrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }

  // The fake TUI and the server live for one test and are shared by every expect_call in it.
  zorl::testing::FakeTui tui_;
  ToolServer server_;
};

}  // namespace zorl::tools::testing
