// The reference MCP TypeScript client against the real binary, over standard streams and
// over streamable HTTP.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/http/served_http.h"
#include "tests/support/fake_tui.h"
#include "tests/support/run_binary.h"

namespace zorl::testing {
namespace {

// Answers wallet_list with an empty list and everything else with an error that names
// the request type, so the client can tell every call reached the TUI as itself.
void answer_by_type(FakeTui& tui) {
  tui.answer_with([](const std::string& line) -> std::optional<std::string> {
    auto message = nlohmann::json::parse(line);
    auto& request = message.contains("request") ? message["request"] : message;
    std::string type = request["type"];
    nlohmann::json reply{{"request_id", request["request_id"]}};
    if (type == "wallet_list") {
      reply["type"] = "wallet_list";
      reply["wallets"] = nlohmann::json::array();
    } else {
      reply["type"] = "error";
      reply["message"] = type + " refused by the test";
    }
    return reply.dump() + "\n";
  });
}

std::string script() { return std::string(ZORL_TEST_DATA) + "/interop/client.mjs"; }

TEST(Interop, ReferenceClientOverStandardStreams) {
  FakeTui tui;
  answer_by_type(tui);
  Finished f = run_binary({.args = {script(), "stdio", ZORL_LINK_BIN_PATH},
                           .program = "node",
                           .env = {{"ZORL_SOCKET_PATH", tui.path()}, {"NO_COLOR", "1"}},
                           .timeout = std::chrono::seconds(60)});
  EXPECT_EQ(f.status, 0) << f.out << f.err;
  EXPECT_EQ(f.out, "interop stdio: ok\n") << f.err;
  EXPECT_EQ(tui.requests().size(), 17u);
}

TEST(Interop, ReferenceClientOverStreamableHttp) {
  FakeTui tui;
  answer_by_type(tui);
  http::testing::ServedHttp server("127.0.0.1:0", tui.path());
  ASSERT_NE(server.port(), 0);
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp";
  Finished f = run_binary({.args = {script(), "http", url},
                           .program = "node",
                           .timeout = std::chrono::seconds(60)});
  EXPECT_EQ(f.status, 0) << f.out << f.err;
  EXPECT_EQ(f.out, "interop http: ok\n") << f.err;
  EXPECT_EQ(tui.requests().size(), 17u);
  EXPECT_EQ(server.stop().status, 0);
}

}  // namespace
}  // namespace zorl::testing
