// The frame every tool call follows, called through ToolServer::call_tool against the fake
// TUI: the failures of the exchange as texts and events, and calls in flight at once.

#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "tests/tools/tool_call_fixture.h"

namespace zorl::tools {
namespace {

using nlohmann::json;
using testing::result_text;
using testing::tool_call;
using testing::tool_calls;
using testing::ToolCall;
using testing::ToolCallTest;

// ---- Outcomes the frame handles alike for every tool ------------------------------------

TEST_F(ToolCallTest, FailuresOfTheExchangeAreTextsAndErrorEvents) {
  // The reason the system reports when nothing answers at the tools' target; the unreachable case
  // expects it at the end of both texts.
  const std::string unreachable = "No such file or directory (os error 2)";
  for (const ToolCall& call : tool_calls()) {
    // Swap tools word their event with "for swap", and every other tool uses the common opening;
    // either way the rest of the event text follows it.
    auto opening = [&](const char* common, const char* swap) {
      return std::string(call.swap_wording ? swap : common);
    };
    expect_call(call, R"({"type":"error","request_id":null,"message":"wallet locked"})",
                "ERROR: wallet locked",
                opening("TUI error: ", "TUI error for swap: ") + "wallet locked");
    // This is a well-formed reply of a type no tool waits for: the result is the shared
    // unexpected-type text, while the event wording comes from the tool's own entry.
    expect_call(call, R"({"type":"auth_result","id":"a","approved":true})",
                "ERROR: Unexpected response type", call.unexpected);
    // Only SLK tools translate an SLK validation error, here turning the TOKEN_NOT_FOUND code into
    // readable text; to every other tool it is just an unexpected type.
    if (call.slk_tool) {
      expect_call(call, R"({"type":"slk_validation_error","error":{"code":"TOKEN_NOT_FOUND"}})",
                  "SLK ERROR: SLK token not found",
                  opening("SLK validation error: ", "SLK validation error for swap: ") +
                      "SLK token not found");
    } else {
      expect_call(call, R"({"type":"slk_validation_error","error":{"code":"TOKEN_NOT_FOUND"}})",
                  "ERROR: Unexpected response type", call.unexpected);
    }
    // With no reply given, the tool cannot reach the TUI, and the system's reason ends both texts.
    expect_call(
        call, std::nullopt, "ERROR: Could not reach ZORL TUI: " + unreachable,
        opening("Failed to communicate with TUI: ", "Failed to communicate with TUI for swap: ") +
            unreachable);
    // Points the tools back at the fake TUI before the next tool's turn in the loop.
    point_tools_at(tui_.path());
  }
}

// An empty message is not replaced: both texts stop right after their prefix, blank included.
TEST_F(ToolCallTest, ErrorWithEmptyMessageEndsInTheBlank) {
  expect_call(tool_call("wallet_balance"), R"({"type":"error","message":""})",
              "ERROR: ", "TUI error: ");
}

// ---- Calls in flight at once ------------------------------------------------------------

TEST_F(ToolCallTest, ConcurrentCallsEachGetTheirOwnReply) {
  // Each reply echoes the request's own request_id and wallet name, so a reply handed to the wrong
  // call would show the other wallet.
  tui_.answer_with([](const std::string& request) -> std::optional<std::string> {
    const json line = json::parse(request);
    const std::string wallet = line.at("wallet_name");
    return R"({"type":"wallet_details","request_id":")" + line.at("request_id").get<std::string>() +
           R"(","name":")" + wallet + R"(","short_id":"id","address":"a","network":"n"})" + "\n";
  });
  // Withholds answers until release, so both calls are in flight together.
  tui_.hold();

  boost::asio::io_context io;
  auto first =
      boost::asio::co_spawn(io, server_.call_tool("wallet_details", json{{"wallet", "one"}}, false),
                            boost::asio::use_future);
  auto second =
      boost::asio::co_spawn(io, server_.call_tool("wallet_details", json{{"wallet", "two"}}, false),
                            boost::asio::use_future);
  // The calls run on another thread because this one must wait until the fake has seen both
  // requests.
  std::thread runner([&io] { io.run(); });
  // The result is kept and asserted only after join, because an assertion returning earlier would
  // destroy a joinable thread and end the program.
  const bool both_arrived = tui_.wait_for_requests(2);
  tui_.release();
  runner.join();
  ASSERT_TRUE(both_arrived);

  EXPECT_EQ(result_text(first.get()), "Wallet: one [id]\nNetwork: n\nAddress: a");
  EXPECT_EQ(result_text(second.get()), "Wallet: two [id]\nNetwork: n\nAddress: a");
  // Exactly two requests with distinct ids is what lets the two replies be told apart.
  const auto requests = tui_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(json::parse(requests[0]).at("request_id"), json::parse(requests[1]).at("request_id"));
}

}  // namespace
}  // namespace zorl::tools
