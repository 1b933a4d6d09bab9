// The stdio transport around a session: blank lines are no messages, and the end of
// standard input ends the session with the exit status its handshake earned.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/stdio_peer.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

const std::vector<std::pair<std::string, std::string>> kNoTui = {
    {"ZORL_SOCKET_PATH", "/nonexistent-zorl-test/link.sock"}};

struct EndOfInputCase {
  std::string name;
  std::vector<std::string> lines;  // sent in order, then standard input is closed
  int exit_status;
  std::size_t answers;  // lines the server writes before it ends
};

TEST(StdioDispatch, EndOfInputEndsTheSessionWithTheStatusOfItsHandshake) {
  std::string init = initialize_request(1).dump();
  std::string initialized = initialized_notification().dump();

  const std::vector<EndOfInputCase> cases = {
      {"input ends before any message", {}, 1, 0},
      {"blank lines only", {"", "  "}, 1, 0},
      {"input ends after initialize", {init}, 1, 1},
      {"input ends after a ping", {request(1, "ping").dump()}, 1, 1},
      {"completed handshake, then input ends", {init, initialized}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StdioPeer peer(kNoTui);
    for (const auto& line : c.lines) peer.send_line(line);
    peer.close_input();
    EXPECT_EQ(peer.wait_exit(), c.exit_status);
    auto output = peer.rest_of_output();
    ASSERT_EQ(output.size(), c.answers);
    if (c.answers == 1) {
      EXPECT_EQ(json::parse(output[0])["id"], 1);
    }
    bool reported = peer.error_output().find("Error: ") != std::string::npos;
    EXPECT_EQ(reported, c.exit_status != 0) << peer.error_output();
  }
}

// A client that pings and probes with a method of a later revision before it sends
// "initialize" gets answers, and then its session.
TEST(StdioDispatch, RequestsBeforeTheHandshakeAreAnsweredAndTheSessionStillOpens) {
  StdioPeer peer(kNoTui);
  EXPECT_EQ(peer.ask(request("p", "ping")),
            json::parse(R"({"jsonrpc":"2.0","id":"p","result":{}})"));
  EXPECT_EQ(peer.ask(request(1, "server/discover", json{{"protocolVersion", "2099-01-01"}})),
            json::parse(
                R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"server/discover"}})"));
  EXPECT_EQ(peer.ask(request(2, "tools/list")),
            json::parse(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,)"
                        R"("message":"Invalid Request: session not initialized"}})"));
  EXPECT_EQ(peer.handshake()["result"]["protocolVersion"], "2025-03-26");
  EXPECT_EQ(peer.ask(request(3, "tools/list"))["result"]["tools"].size(), 17u);
  peer.close_input();
  EXPECT_EQ(peer.wait_exit(), 0);
  EXPECT_EQ(peer.error_output().find("Error: "), std::string::npos) << peer.error_output();
}

// What no handshake allows still ends the server before it completes, unanswered.
TEST(StdioDispatch, InputThatNoHandshakeAllowsEndsTheServer) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a line that is not JSON", "hello"},
      {"a batch", "[" + initialize_request(1).dump() + "]"},
      {"an answer to nothing", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
  };
  for (const auto& [name, line] : cases) {
    SCOPED_TRACE(name);
    StdioPeer peer(kNoTui);
    peer.send_line(line);
    EXPECT_EQ(peer.wait_exit(), 1);
    EXPECT_TRUE(peer.rest_of_output().empty());
    EXPECT_NE(peer.error_output().find("Error: "), std::string::npos) << peer.error_output();
  }
}

}  // namespace
}  // namespace zorl::testing
