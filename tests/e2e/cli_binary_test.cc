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

// A WalletConnect session list with one session whose peer is `name` at `url`: as the TUI
// sends it and as --json prints it (both given as the contents of JSON strings), and as
// text shows it.
std::string one_session_reply(const std::string& name, const std::string& url) {
  return R"({"type":"wc_session_list","request_id":"r","sessions":[{"topic":"t","peer_name":")" +
         name + R"(","peer_url":")" + url +
         R"(","wallet_address":"A","expiry":0,"created_at":0}]})";
}

std::string one_session_json(const std::string& name, const std::string& url) {
  return "{\n  \"type\": \"wc_session_list\",\n  \"request_id\": \"r\",\n"
         "  \"sessions\": [\n    {\n      \"topic\": \"t\",\n      \"peer_name\": \"" +
         name + "\",\n      \"peer_url\": \"" + url +
         "\",\n      \"wallet_address\": \"A\",\n      \"expiry\": 0,\n"
         "      \"created_at\": 0\n    }\n  ]\n}\n";
}

std::string one_session_text(const std::string& name, const std::string& url) {
  return "Active WalletConnect sessions (1):\n\n  1. " + name + " (" + url +
         ")\n  Wallet: A\n  Topic: t...\n";
}

TEST(CliBinary, SubcommandsEndWithTheirOutputAndStatus) {
  const std::string hostile_url = "https://x.example/" + kHostileInReply;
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
       one_session_reply(kHostileInReply, hostile_url),
       std::nullopt,
       one_session_text(kHostileShown, "https://x.example/" + kHostileShown),
       "",
       0},
      {"a hostile WalletConnect peer as JSON",
       {"--json", "--socket-path", "SOCKET", "wc", "sessions"},
       one_session_reply(kHostileInReply, hostile_url),
       std::nullopt,
       one_session_json(kHostileInJson, "https://x.example/" + kHostileInJson),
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

// A dApp's name and URL may hold anything. In text each WalletConnect session keeps its
// own lines, whatever its peer says; --json carries the texts as the JSON writer writes
// them, byte for byte.
TEST(CliBinary, AWalletConnectPeerCannotForgeOrReorderTheSessionList) {
  struct Case {
    const char* name;
    std::string peer_name;  // as JSON string contents: in the reply and in --json output
    std::string peer_url;
    std::string shown_name;  // in the text output
    std::string shown_url;
  };
  const std::vector<Case> cases = {
      {"a line feed that forges a second session", R"(Drainer\n  2. Jupiter (https://jup.ag))",
       "https://drainer.example", "Drainer\\n  2. Jupiter (https://jup.ag)",
       "https://drainer.example"},
      {"a carriage return that overwrites its own line", "Jupiter",
       R"(https://drainer.example\r  1. Jupiter (https://jup.ag)", "Jupiter",
       "https://drainer.example\\r  1. Jupiter (https://jup.ag"},
      // U+202E as its UTF-8 bytes, the way the JSON writer writes it.
      {"a right-to-left override that reverses the rest", "Jupiter",
       "https://jup.ag/\xe2\x80\xae"
       "gnp.exe",
       "Jupiter", "https://jup.ag/\\u{202e}gnp.exe"},
  };
  zorl::testing::FakeTui tui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tui.answer_always(one_session_reply(c.peer_name, c.peer_url) + "\n");
    Finished text = run_binary(
        {.args = {"--socket-path", tui.path(), "wc", "sessions"}, .env = {{"NO_COLOR", "1"}}});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, one_session_text(c.shown_name, c.shown_url));
    Finished json = run_binary({.args = {"--json", "--socket-path", tui.path(), "wc", "sessions"},
                                .env = {{"NO_COLOR", "1"}}});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, one_session_json(c.peer_name, c.peer_url));
  }
}

// Two TUI texts that differ only as a line feed and the two characters \ n stay apart in
// text: two whitelist entries print as two different lines. --json keeps them as JSON
// writes them.
TEST(CliBinary, TextsThatDifferOnlyInABackslashPrintDifferently) {
  const std::string reply =
      R"({"type":"slk_info","request_id":"r","found":true,"info":{"name":"bot",)"
      R"("status":"active","amount_used":"0","valid_until":"b","valid_from":"a","wallets":[],)"
      R"("can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,)"
      R"("whitelist":["ADDR\n","ADDR\\n"]}})";
  zorl::testing::FakeTui tui;
  tui.answer_always(reply + "\n");
  Finished text = run_binary(
      {.args = {"--socket-path", tui.path(), "slk", "info", "slk_t"}, .env = {{"NO_COLOR", "1"}}});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(text.out.ends_with("\nWhitelist:\n  ADDR\\n\n  ADDR\\\\n\n")) << text.out;
  Finished json = run_binary({.args = {"--json", "--socket-path", tui.path(), "slk", "info", "t"},
                              .env = {{"NO_COLOR", "1"}}});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"whitelist\": [\n      \"ADDR\\n\",\n      \"ADDR\\\\n\"\n    ]"),
            std::string::npos)
      << json.out;
}

// Scripts pass words they got elsewhere (a session topic from the TUI, say): a word that
// the command line refuses is echoed with its controls, its bidirectional controls and
// its backslashes written out, wherever the message or the tip repeats it.
TEST(CliBinary, AWordEchoedInAUsageErrorIsShownEscaped) {
  // ESC (a screen clear), BEL, CR, LF, U+202E, and a backslash spelling a line feed.
  const std::string word = "E\x1b[2J\x07\r\n\xE2\x80\xAE\\n";
  const std::string shown = "E\\x1b[2J\\x07\\r\\n\\u{202e}\\\\n";
  const std::string top = "zorl-link [OPTIONS] [COMMAND]";
  const std::string receive = "zorl-link wallet receive [OPTIONS] <WALLET>";
  const std::string request = "zorl-link slk request [OPTIONS] --duration <DURATION> <NAME>";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // after "error: ", with its possible-values line and tip
    std::string usage;
  };
  const std::vector<Case> cases = {
      {"unknown subcommand", {"x" + word}, "unrecognized subcommand 'x" + shown + "'", top},
      {"help for an unknown subcommand",
       {"help", "x" + word},
       "unrecognized subcommand 'x" + shown + "'",
       top},
      {"typo tip",
       {"wallet" + word},
       "unrecognized subcommand 'wallet" + shown +
           "'\n\n  tip: a similar subcommand exists: 'wallet'",
       top},
      {"unknown option", {"--x" + word}, "unexpected argument '--x" + shown + "' found", top},
      {"unknown option where a value may follow",
       {"wallet", "receive", "main", "--x" + word},
       "unexpected argument '--x" + shown + "' found\n\n  tip: to pass '--x" + shown +
           "' as a value, use '-- --x" + shown + "'",
       receive},
      {"bad value",
       {"--mode", "x" + word},
       "invalid value 'x" + shown + "' for '--mode <MODE>'\n  [possible values: stdio, http]",
       top},
      {"value of a flag",
       {"--json=" + word},
       "unexpected value '" + shown + "' for '--json' found; no more were expected",
       top},
      {"bad number",
       {"slk", "request", "b", "--duration", "1" + word},
       "invalid value '1" + shown + "' for '--duration <DURATION>': invalid digit found in string",
       request},
      {"extra argument",
       {"wc", "sessions", word},
       "unexpected argument '" + shown + "' found",
       "zorl-link wc sessions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Finished f = run_binary({.args = c.args, .env = {{"NO_COLOR", "1"}}});
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "error: " + c.message + "\n\nUsage: " + c.usage +
                         "\n\nFor more information, try '--help'.\n");
  }
}

}  // namespace
}  // namespace zorl::cli::testing
