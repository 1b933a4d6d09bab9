// With the kernel's random source failing, no request id can be made and no request goes
// out: the subcommand or the tool call fails with a clear error, and nothing weaker stands
// in for the random bytes. Over HTTP no session can be named either: none opens.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/served_http.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_tui.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

constexpr const char* kNoRequestId =
    "Could not make a request id: the system's random source failed";
const std::string kReply = R"({"type":"wallet_list","request_id":"r","wallets":[]})"
                           "\n";

TEST(RandomSourceFailure, ASubcommandFailsAndSendsNothing) {
  FakeTui tui;
  tui.answer_always(kReply);
  Finished run = run_binary(
      {.args = {"--socket-path", tui.path(), "wallet", "list"}, .random_source_fails = true});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string("ERROR: ") + kNoRequestId + "\n");
  EXPECT_TRUE(tui.requests().empty());

  // The same command with the source working reaches the TUI.
  Finished working = run_binary({.args = {"--socket-path", tui.path(), "wallet", "list"}});
  EXPECT_EQ(working.status, 0) << working.err;
  EXPECT_EQ(tui.requests().size(), 1u);
}

TEST(RandomSourceFailure, AToolCallFailsWithAnErrorAndTheSessionGoesOn) {
  FakeTui tui;
  tui.answer_always(kReply);
  StdioPeer peer(Spawn{.env = {{"ZORL_SOCKET_PATH", tui.path()}, {"NO_COLOR", "1"}},
                       .random_source_fails = true});
  peer.handshake();
  json answer = peer.ask(tool_call(1, "wallet_list"));
  EXPECT_EQ(answer, json({{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"error", {{"code", -32603}, {"message", kNoRequestId}}}}));
  EXPECT_EQ(peer.ask(request(2, "ping"))["result"], json::object());
  EXPECT_TRUE(tui.requests().empty());

  peer.close_input();
  EXPECT_EQ(peer.wait_exit(), 0);
  EXPECT_NE(peer.error_output().find(std::string("wallet_list request: ") + kNoRequestId),
            std::string::npos)
      << peer.error_output();
}

// An initialize, in either answer form, gets 500 with a JSON-RPC error and no session id,
// and the server goes on serving.
TEST(RandomSourceFailure, AnHttpInitializeGets500AndOpensNoSession) {
  FakeTui tui;
  tui.answer_always(kReply);
  http::testing::ServedHttp server("127.0.0.1:0", tui.path(), ZORL_LINK_BIN_PATH, std::nullopt, {},
                                   /*random_source_fails=*/true);
  ASSERT_NE(server.port(), 0);
  const json refusal{
      {"jsonrpc", "2.0"},
      {"id", nullptr},
      {"error",
       {{"code", -32000}, {"message", "Internal Server Error: no session id could be made"}}}};
  for (const http::testing::Headers& headers :
       {http::testing::json_post(), http::testing::stream_post()}) {
    http::testing::HttpConnection client(server.port());
    const http::testing::Reply reply =
        client.exchange("POST", http::testing::kMcp, headers, http::testing::initialize_text());
    EXPECT_EQ(reply.status, 500) << headers[0].second << ": " << reply.body;
    EXPECT_EQ(reply.session_id, "") << headers[0].second;
    EXPECT_EQ(reply.content_type, "application/json") << headers[0].second;
    EXPECT_EQ(json::parse(reply.body, nullptr, false), refusal) << reply.body;
    // The connection serves on.
    EXPECT_EQ(client.exchange("GET", "/health").body, "ok");
  }
  EXPECT_TRUE(tui.requests().empty());
}

}  // namespace
}  // namespace zorl::testing
