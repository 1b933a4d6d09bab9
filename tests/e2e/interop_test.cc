// The reference MCP TypeScript client against the real binary, over standard streams and
// over streamable HTTP.

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/served_http.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_tui.h"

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
                           .env = {{"ZORL_HTTP_TOKEN", std::nullopt}},
                           .timeout = std::chrono::seconds(60)});
  EXPECT_EQ(f.status, 0) << f.out << f.err;
  EXPECT_EQ(f.out, "interop http: ok\n") << f.err;
  EXPECT_EQ(tui.requests().size(), 17u);
  EXPECT_EQ(server.stop().status, 0);
}

// A server started with a token serves the reference client that sends it in its request
// headers, and refuses it, before anything reaches the TUI, when it does not.
TEST(Interop, ReferenceClientCarriesTheToken) {
  const std::string token = "interop-Token-0123456789";
  struct Case {
    std::optional<std::string> sent;
    bool served;
  };
  const Case cases[] = {{token, true}, {std::nullopt, false}, {"interop-Token-0123456788", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent.value_or("no token"));
    FakeTui tui;
    answer_by_type(tui);
    http::testing::ServedHttp server("127.0.0.1:0", tui.path(), ZORL_LINK_BIN_PATH, std::nullopt,
                                     {{"ZORL_HTTP_TOKEN", token}});
    ASSERT_NE(server.port(), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp";
    Finished f = run_binary({.args = {script(), "http", url},
                             .program = "node",
                             .env = {{"ZORL_HTTP_TOKEN", c.sent}},
                             .timeout = std::chrono::seconds(60)});
    if (c.served) {
      EXPECT_EQ(f.status, 0) << f.out << f.err;
      EXPECT_EQ(f.out, "interop http: ok\n") << f.err;
      EXPECT_EQ(tui.requests().size(), 17u);
    } else {
      EXPECT_NE(f.status, 0) << f.out << f.err;
      EXPECT_NE(f.err.find("401"), std::string::npos) << f.err;
      EXPECT_TRUE(tui.requests().empty());
    }
    EXPECT_EQ(server.stop().status, 0);
  }
}

// Without the client package (after a bare build, say), the script tells what to run
// rather than failing with a module-not-found trace.
TEST(Interop, AMissingClientPackageSaysHowToInstallIt) {
  char dir[] = "/tmp/zorl-interop-bare-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::filesystem::path copy = std::filesystem::path(dir) / "client.mjs";
  std::filesystem::copy_file(script(), copy);
  Finished f = run_binary({.args = {copy.string(), "stdio", ZORL_LINK_BIN_PATH},
                           .program = "node",
                           .timeout = std::chrono::seconds(60)});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(f.status, 2) << f.err;
  EXPECT_EQ(f.out, "");
  EXPECT_NE(f.err.find("Run tests/interop/setup.sh"), std::string::npos) << f.err;
}

}  // namespace
}  // namespace zorl::testing
