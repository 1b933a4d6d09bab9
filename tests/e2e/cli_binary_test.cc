// A few subcommands through the real binary: what reaches the process's own standard
// output and error, and its exit status.

#include "tests/cli/run/cli_run_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/full_backlog.h"

namespace zorl::cli::testing {
namespace {

using zorl::testing::Finished;
using zorl::testing::run_binary;

struct BinaryCase {
  const char* name;
  std::vector<std::string> args;  // "SOCKET" stands for the fake TUI's path, "FULL" for a
                                  // TUI whose listen backlog is full
  std::string reply;
  std::optional<std::string> stdout_path;
  std::string out;
  std::string err_ending;
  int status;
};

TEST(CliBinary, SubcommandsEndWithTheirOutputAndStatus) {
  const std::string hostile_sessions =
      with_each_at(R"({"type":"wc_session_list","request_id":"r","sessions":[{"topic":"t",)"
                   R"("peer_name":"@","peer_url":"https://x.example/@","wallet_address":"A",)"
                   R"("expiry":0,"created_at":0}]})",
                   kHostileInReply);
  std::vector<BinaryCase> cases = {
      {"text result",
       {"--socket-path", "SOCKET", "wallet", "send", "main", "Rcpt", "1.5", "--slk", "tok"},
       R"({"type":"transaction_result","request_id":"r","success":true,"signature":"Sig1"})",
       std::nullopt,
       "Transaction successful!\nSignature: Sig1\n",
       "",
       0},
      {"declined operation as JSON",
       {"--json", "--socket-path", "SOCKET", "wc", "connect", "wc:x"},
       R"({"type":"wc_connect_result","request_id":"r","success":false,"message":"m"})",
       std::nullopt,
       "{\n  \"type\": \"wc_connect_result\",\n  \"request_id\": \"r\",\n  \"success\": false,\n"
       "  \"message\": \"m\"\n}\n",
       "",
       1},
      // A dApp names itself so as to retitle and clear the user's terminal.
      {"a hostile WalletConnect peer as text",
       {"--socket-path", "SOCKET", "wc", "sessions"},
       hostile_sessions,
       std::nullopt,
       with_each_at("Active WalletConnect sessions (1):\n\n  1. @ (https://x.example/@)\n"
                    "  Wallet: A\n  Topic: t...\n",
                    kHostileShown),
       "",
       0},
      {"a hostile WalletConnect peer as JSON",
       {"--json", "--socket-path", "SOCKET", "wc", "sessions"},
       hostile_sessions,
       std::nullopt,
       with_each_at("{\n  \"type\": \"wc_session_list\",\n  \"request_id\": \"r\",\n"
                    "  \"sessions\": [\n    {\n      \"topic\": \"t\",\n"
                    "      \"peer_name\": \"@\",\n      \"peer_url\": \"https://x.example/@\",\n"
                    "      \"wallet_address\": \"A\",\n      \"expiry\": 0,\n"
                    "      \"created_at\": 0\n    }\n  ]\n}\n",
                    kHostileInJson),
       "",
       0},
      {"a hostile failure message",
       {"--socket-path", "SOCKET", "wc", "disconnect", "s"},
       with_each_at(
           R"({"type":"wc_disconnect_result","request_id":"r","success":false,"message":"@"})",
           kHostileInReply),
       std::nullopt,
       "",
       with_each_at("ERROR: @\n", kHostileShown),
       1},
      {"standard output on a full disk",
       {"--socket-path", "SOCKET", "wallet", "receive", "main"},
       R"({"type":"wallet_address","request_id":"r","address":"A","network":"n"})",
       "/dev/full",
       "",
       "ERROR: Could not write to standard output: No space left on device (os error 28)\n",
       1},
      {"no TUI at the path",
       {"--socket-path", "/nonexistent/zorl.sock", "slk", "info", "t"},
       "",
       std::nullopt,
       "",
       "ERROR: Could not reach ZORL TUI: No such file or directory (os error 2)\n",
       1},
      {"a TUI with a full backlog",
       {"--socket-path", "FULL", "wallet", "list"},
       "",
       std::nullopt,
       "",
       "ERROR: Could not reach ZORL TUI: Resource temporarily unavailable (os error 11)\n",
       1},
  };
  zorl::testing::FakeTui tui;
  zorl::testing::FullBacklog full;
  ASSERT_TRUE(full.full());
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    tui.answer_always(c.reply + "\n");
    for (auto& arg : c.args) {
      if (arg == "SOCKET") arg = tui.path();
      if (arg == "FULL") arg = full.path();
    }
    Finished f = run_binary(
        {.args = c.args, .env = {{"NO_COLOR", "1"}}, .input = {}, .stdout_path = c.stdout_path});
    EXPECT_EQ(f.status, c.status) << f.err;
    EXPECT_EQ(f.out, c.out);
    EXPECT_TRUE(f.err.ends_with(c.err_ending)) << f.err;
  }
  EXPECT_EQ(
      with_id_normalised(tui.requests().front()),
      R"({"slk":"tok","request":{"type":"wallet_send","request_id":"ID","wallet_name":"main",)"
      R"("recipient":"Rcpt","amount":"1.5"}})");
}

}  // namespace
}  // namespace zorl::cli::testing
