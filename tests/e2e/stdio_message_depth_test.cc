// Deeply nested messages over stdio: up to the nesting limit they are served as usual,
// beyond it they are refused with a parse error, and the session goes on either way.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/stdio_peer.h"
#include "tests/support/nested_json.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

const std::vector<std::pair<std::string, std::string>> kNoTui = {
    {"ZORL_SOCKET_PATH", "/nonexistent-zorl-test/link.sock"}};

// A request line whose "params" text is `params`; the message itself is the first level.
std::string request_line(int id, const std::string& method, const std::string& params) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
         R"(","params":)" + params + "}";
}

const json kParseError = {
    {"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}};

TEST(StdioMessageDepth, DeepRequestsAreRefusedAndTheSessionGoesOn) {
  struct Case {
    std::string name;
    std::string line;
    json expected;  // the whole answer
  };
  const json pong = {{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object()}};
  const json slk_is_no_text = {
      {"jsonrpc", "2.0"},
      {"id", 2},
      {"error",
       {{"code", -32602},
        {"message",
         "failed to deserialize parameters: invalid type: sequence, expected a string"}}}};
  const std::vector<Case> cases = {
      // 1 message + 1 params + 125 arrays: 127 levels open at once.
      {"params at the limit", request_line(1, "ping", R"({"a":)" + nested_arrays(125) + "}"), pong},
      {"params one level beyond", request_line(1, "ping", R"({"a":)" + nested_arrays(126) + "}"),
       kParseError},
      // 1 message + 1 params + 1 arguments + 124 arrays: converted level by level.
      {"arguments at the limit",
       request_line(2, "tools/call",
                    R"({"name":"wallet_list","arguments":{"slk":)" + nested_arrays(124) + "}}"),
       slk_is_no_text},
      {"arguments one level beyond",
       request_line(2, "tools/call",
                    R"({"name":"wallet_list","arguments":{"slk":)" + nested_arrays(125) + "}}"),
       kParseError},
      {"arguments 15000 arrays deep",
       request_line(2, "tools/call",
                    R"({"name":"wallet_list","arguments":{"slk":)" + nested_arrays(15000) + "}}"),
       kParseError},
      {"params 60000 objects deep", request_line(3, "ping", nested_objects(60000)), kParseError},
      {"params 130000 arrays deep", request_line(3, "ping", nested_arrays(130000)), kParseError},
      {"a batch whose element is too deep",
       "[" + request_line(4, "ping", nested_arrays(200)) + "," + request_line(5, "ping", "{}") +
           "]",
       kParseError},
      // Opened but never closed: refused at the limit, not at the end of the line.
      {"unclosed arrays", std::string(500000, '['), kParseError},
  };
  StdioPeer peer(kNoTui);
  peer.handshake();
  int probe = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.send_line(c.line);
    EXPECT_EQ(peer.read_message(), c.expected);
    json id = "probe-" + std::to_string(++probe);
    EXPECT_EQ(peer.ask(request(id, "ping")),
              json({{"jsonrpc", "2.0"}, {"id", id}, {"result", json::object()}}));
  }
  peer.close_input();
  EXPECT_EQ(peer.wait_exit(), 0) << peer.error_output();
}

TEST(StdioMessageDepth, ADeepFirstMessageIsNoInitializeRequest) {
  StdioPeer peer(kNoTui);
  json initialize = initialize_request(1);
  std::string line = initialize.dump();
  line.insert(line.size() - 1, R"(,"extra":)" + nested_arrays(100000));
  peer.send_line(line);
  EXPECT_EQ(peer.wait_exit(), 1);
  EXPECT_NE(peer.error_output().find("expected an initialize request"), std::string::npos)
      << peer.error_output();
}

}  // namespace
}  // namespace zorl::testing
