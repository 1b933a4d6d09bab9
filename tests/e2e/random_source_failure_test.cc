// With the kernel's random source failing, no request id can be made and no request goes
// out: the subcommand or the tool call fails with a clear error, and nothing weaker stands
// in for the random bytes.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/stdio_peer.h"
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

}  // namespace
}  // namespace zorl::testing
