// The path every subcommand shares: an unreachable TUI, replies of other variants, the
// JSON mode and its exit statuses, output that cannot be delivered.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "link/cli/run/cli_frame.h"
#include "tests/cli/run/cli_run_fixture.h"
#include "tests/support/golden.h"

namespace zorl::cli::testing {
namespace {

// Built once through the parser, as a user's words would build them, and shared by every test
// below.
const Command kSend = command({"wallet", "send", "main", "R", "1"});
const Command kReceive = command({"wallet", "receive", "main"});

// Every failed exchange with the TUI begins with this; tests compare only the prefix where the
// rest depends on the system or decoder message.
const std::string kUnreachable = "ERROR: Could not reach ZORL TUI: ";

// mkdtemp makes a fresh empty directory, so a socket path inside it names nothing and connecting
// fails with "No such file or directory"; the test removes the directory when done.
std::string missing_socket_path() {
  char dir[] = "/tmp/zorl-cli-run-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  return std::string(dir) + "/absent.sock";
}

// Connecting fails before any request is sent, so --json has no reply to print: the failure is
// text on standard error with status 1 in either mode.
TEST(Frame, UnreachableTuiIsReportedOnStandardErrorInBothModes) {
  std::string path = missing_socket_path();
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    for (const auto& command : {kSend, command({"slk", "info", "t"})}) {
      CapturedOutput output;
      EXPECT_EQ(run_cli(command, path, json, output), 1);
      EXPECT_EQ(output.out, "");
      EXPECT_EQ(output.err, kUnreachable + "No such file or directory (os error 2)\n");
    }
    CapturedOutput empty_path;
    // With an empty path only the prefix is checked, since the reason after it is not fixed by the
    // test.
    EXPECT_EQ(run_cli(kSend, "", json, empty_path), 1);
    EXPECT_EQ(empty_path.out, "");
    EXPECT_EQ(empty_path.err.rfind(kUnreachable, 0), 0u) << empty_path.err;
  }
  // Only the directory is removed; it is still empty because nothing was ever created at the
  // socket path.
  std::filesystem::remove(std::filesystem::path(path).parent_path());
}

// Text that is not JSON, an unknown "type" and an empty line are each read as a failed exchange,
// reported on standard error even in --json mode and ending in a line feed.
TEST(Frame, RepliesThatDoNotDecodeCountAsAnUnreachableTui) {
  zorl::testing::FakeTui tui;
  for (const char* reply : {"not json", R"({"type":"no_such_type","request_id":"r"})", ""}) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(reply) + (json ? " json" : " text"));
      auto r = run_against(kSend, reply, json, tui);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind(kUnreachable, 0), 0u) << r.err;
      EXPECT_EQ(r.err.back(), '\n');
    }
  }
}

struct OtherReplyCase {
  const char* name;
  Command command;
  std::string reply;
  std::string err;
};

// In text mode each of these is a failure on standard error with status 1: an error reply shows
// its message, an SLK refusal reads the same however the request was sent, and a well-formed reply
// of another operation, even one without a request id, gives the generic text.
TEST(Frame, RepliesOfAnotherVariantFailInTextMode) {
  const std::string refusal =
      R"({"type":"slk_validation_error","request_id":"r","error":{"code":"PERMISSION_DENIED",)"
      R"("operation":"send","required":"can_send"}})";
  const std::string refusal_text = "SLK ERROR: SLK lacks 'send' permission (requires 'can_send')\n";
  std::vector<OtherReplyCase> cases = {
      {"error", kSend, R"({"type":"error","request_id":"r","message":"wallet locked"})",
       "ERROR: wallet locked\n"},
      {"error without request id", command({"wc", "sessions"}),
       R"({"type":"error","message":"busy"})", "ERROR: busy\n"},
      {"SLK refusal, sent with SLK", kSend, refusal, refusal_text},
      {"SLK refusal, wc sessions sent plain", command({"wc", "sessions"}), refusal, refusal_text},
      {"SLK refusal, slk info sent plain", command({"slk", "info", "t"}), refusal, refusal_text},
      {"another operation's reply", command({"wallet", "list"}),
       R"({"type":"wallet_address","request_id":"r","address":"A","network":"n"})",
       "ERROR: Unexpected response type\n"},
      {"auth result", command({"slk", "revoke", "t"}),
       R"({"type":"auth_result","id":"x","approved":true})", "ERROR: Unexpected response type\n"},
      {"wc connect answered as disconnect", command({"wc", "connect", "wc:x"}),
       R"({"type":"wc_disconnect_result","request_id":"r","success":true,"message":"m"})",
       "ERROR: Unexpected response type\n"},
  };
  zorl::testing::FakeTui tui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_against(c.command, c.reply, false, tui);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

// The frame's own failures carry texts from the TUI too: an error's message, the texts an
// SLK refusal names, and the unknown variant of a reply that does not decode (shown in
// --json mode as well, on standard error).
TEST(Frame, TextsFromTheTuiInFailuresAreShownEscaped) {
  struct Case {
    const char* name;
    std::string reply;
    bool json;
    std::string err;
  };
  std::vector<Case> cases = {
      {"error", R"({"type":"error","request_id":"r","message":"@"})", false, "ERROR: @\n"},
      {"SLK refusal",
       R"({"type":"slk_validation_error","request_id":"r","error":)"
       R"({"code":"PERMISSION_DENIED","operation":"@","required":"@"}})",
       false, "SLK ERROR: SLK lacks '@' permission (requires '@')\n"},
      {"SLK refusal naming a wallet",
       R"({"type":"slk_validation_error","request_id":"r",)"
       R"("error":{"code":"WALLET_NOT_IN_SCOPE","wallet_id":"@","allowed":[]}})",
       false, "SLK ERROR: Wallet @ is not in SLK scope\n"},
  };
  // The unknown-variant case runs in both modes because a decode failure goes to standard error
  // even under --json, so the variant name it quotes must be escaped there too.
  for (bool json : {false, true}) {
    cases.push_back({json ? "unknown variant, json" : "unknown variant",
                     R"({"type":"@","request_id":"r"})", json,
                     kUnreachable + "unknown variant `@`, expected one of "});
  }
  zorl::testing::FakeTui tui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each "@" in the reply takes the hostile text as JSON carries it, and each "@" in the
    // expected error takes the escaped form text output must show.
    auto r = run_against(kSend, with_each_at(c.reply, kHostileInReply), c.json, tui);
    EXPECT_EQ(r.out, "");
    const std::string err = with_each_at(c.err, kHostileShown);
    // An expected text ending in a line feed is the whole output; the unknown-variant text is only
    // its beginning.
    if (err.ends_with('\n')) {
      EXPECT_EQ(r.err, err);
    } else {  // the list of known variants follows
      EXPECT_TRUE(r.err.starts_with(err)) << r.err;
    }
    EXPECT_EQ(r.status, 1);
  }
}

struct JsonCase {
  const char* name;
  Command command;
  std::string reply;
  int status;
};

// With --json any reply is printed whole on standard output; the status follows the
// reply's success flag, and is 1 for a reply the subcommand does not expect.
TEST(Frame, JsonModePrintsEveryReplyAndKeepsTheStatusOfItsFlag) {
  // The status follows the reply's own flag (success, approved or revoked); "found": false is an
  // answer and keeps 0, while an error reply, an SLK refusal and another operation's reply still
  // print but give 1.
  std::vector<JsonCase> cases = {
      {"wallet list", command({"wallet", "list"}),
       R"({"type":"wallet_list","request_id":"r","wallets":[]})", 0},
      {"send succeeded", kSend, R"({"type":"transaction_result","request_id":"r","success":true})",
       0},
      {"send failed", kSend, R"({"type":"transaction_result","request_id":"r","success":false})",
       1},
      {"token-send failed", command({"wallet", "token-send", "w", "M", "R", "1"}),
       R"({"type":"token_transaction_result","request_id":"r","success":false,"mint":"M"})", 1},
      {"swap succeeded", command({"wallet", "swap", "w", "A", "B", "1"}),
       R"({"type":"swap_result","request_id":"r","success":true,"input_mint":"A","output_mint":"B","input_amount":"1"})",
       0},
      {"swap failed", command({"wallet", "swap", "w", "A", "B", "1"}),
       R"({"type":"swap_result","request_id":"r","success":false,"input_mint":"A","output_mint":"B","input_amount":"1"})",
       1},
      {"slk request denied", command({"slk", "request", "n", "--duration", "1"}),
       R"({"type":"slk_created","request_id":"r","approved":false,"message":"no"})", 1},
      {"slk request approved", command({"slk", "request", "n", "--duration", "1"}),
       R"({"type":"slk_created","request_id":"r","token":"t","approved":true,"message":"ok"})", 0},
      {"slk info not found is still an answer", command({"slk", "info", "t"}),
       R"({"type":"slk_info","request_id":"r","found":false})", 0},
      {"slk revoke failed", command({"slk", "revoke", "t"}),
       R"({"type":"slk_revoked","request_id":"r","revoked":false,"message":"m"})", 1},
      {"wc connect failed", command({"wc", "connect", "wc:x"}),
       R"({"type":"wc_connect_result","request_id":"r","success":false,"message":"m"})", 1},
      {"wc disconnect succeeded", command({"wc", "disconnect", "s"}),
       R"({"type":"wc_disconnect_result","request_id":"r","success":true,"message":"m"})", 0},
      {"wc disconnect failed", command({"wc", "disconnect", "s"}),
       R"({"type":"wc_disconnect_result","request_id":"r","success":false,"message":"m"})", 1},
      {"error reply", command({"wc", "sessions"}),
       R"({"type":"error","request_id":"r","message":"m"})", 1},
      {"SLK refusal", kSend,
       R"({"type":"slk_validation_error","request_id":"r","error":{"code":"TOKEN_NOT_FOUND"}})", 1},
      {"another operation's reply", kReceive,
       R"({"type":"wc_connect_result","request_id":"r","success":true,"message":"m"})", 1},
  };
  zorl::testing::FakeTui tui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_against(c.command, c.reply, true, tui);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    // Checking the opening and closing shows the reply was written pretty: two-space indent,
    // "type" as the first member and a final line feed.
    EXPECT_EQ(r.out.rfind("{\n  \"type\": ", 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n}\n")) << r.out;
  }
}

// The printed JSON is made from the decoded reply, not copied from the socket: members come in the
// response type's order, a missing signature is written as null, and the unknown "extra" member is
// dropped.
TEST(Frame, JsonModeWritesTheWholeReplyPretty) {
  auto failed = run_against(
      kSend,
      R"({"error":"insufficient funds","success":false,"request_id":"r","type":"transaction_result","extra":1})",
      true);
  EXPECT_EQ(
      failed.out,
      "{\n  \"type\": \"transaction_result\",\n  \"request_id\": \"r\",\n  \"success\": false,\n"
      "  \"signature\": null,\n  \"error\": \"insufficient funds\"\n}\n");
  EXPECT_EQ(failed.status, 1);

  auto refused = run_against(
      kSend,
      R"({"type":"slk_validation_error","request_id":"r","error":{"code":"PERMISSION_DENIED",)"
      R"("operation":"send","required":"can_send"}})",
      true);
  // The refusal is printed as JSON on standard output like any other reply; nothing about it goes
  // to standard error.
  zorl::testing::expect_golden(refused.out, "cli/run/golden/slk_refusal.json");
  EXPECT_EQ(refused.err, "");
}

// Serve must be handled before run_cli; given one, run_cli writes an internal error, returns
// kInternalErrorStatus and sends nothing to the TUI.
TEST(Frame, ServeNeverRunsHere) {
  zorl::testing::FakeTui tui;
  CapturedOutput output;
  EXPECT_EQ(run_cli(Command{Serve{}}, tui.path(), false, output), kInternalErrorStatus);
  EXPECT_EQ(output.err, "internal error: serve handled in main\n");
  EXPECT_EQ(output.out, "");
  EXPECT_TRUE(tui.requests().empty());
}

// A file to capture one descriptor's output.
struct CaptureFile {
  // A file from std::tmpfile is removed once closed, so each capture leaves nothing behind when it
  // goes out of scope.
  std::FILE* file = std::tmpfile();
  ~CaptureFile() { std::fclose(file); }
  int fd() const { return fileno(file); }
  // Rewinds first because the sink's writes left the offset at the end; reading stops at end of
  // file or on a read error.
  std::string contents() const {
    std::string text;
    ::lseek(fd(), 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
};

// stdout_full routes standard output to /dev/full, where every write fails with "No space left on
// device"; out and err are exactly what lands in the two capture files.
struct DeliveryCase {
  const char* name;
  Command command;
  std::string reply;
  bool json;
  bool stdout_full;
  std::string out;
  std::string err;
  int status;
};

// A result that cannot be written, in text or JSON, becomes an error on standard error with status
// 1 although the TUI answered; a failure text goes only to standard error, so a full standard
// output leaves it as it was.
TEST(Frame, AResultThatCannotBeWrittenIsAFailure) {
  const std::string full =
      "ERROR: Could not write to standard output: No space left on device (os error 28)\n";
  const std::string address =
      R"({"type":"wallet_address","request_id":"r","address":"A","network":"n"})";
  const std::string failed_send =
      R"({"type":"transaction_result","request_id":"r","success":false})";
  std::vector<DeliveryCase> cases = {
      {"text delivered", kReceive, address, false, false, "Receive address (n):\nA\n", "", 0},
      {"text to a full disk", kReceive, address, false, true, "", full, 1},
      {"json to a full disk", kReceive, address, true, true, "", full, 1},
      {"a failure text does not touch standard output", kSend, failed_send, false, true, "",
       "Transaction failed: Unknown error\n", 1},
  };
  zorl::testing::FakeTui tui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tui.answer_always(c.reply + "\n");
    CaptureFile out, err;
    // Opened for every case and closed after its run; ASSERT_GE ends the whole test if the device
    // cannot be opened.
    int dev_full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(dev_full, 0);
    // A descriptor sink instead of CapturedOutput, so writes really reach the descriptors and
    // run_cli sees a failing write.
    FileDescriptorSink sink(c.stdout_full ? dev_full : out.fd(), err.fd());
    EXPECT_EQ(run_cli(c.command, tui.path(), c.json, sink), c.status);
    ::close(dev_full);
    EXPECT_EQ(out.contents(), c.out);
    EXPECT_EQ(err.contents(), c.err);
  }
}

// print_json takes the serializer as an argument; an exception from it is reported on standard
// error with its what() text, print_json returns false and nothing reaches standard output.
TEST(Frame, AReplyWhoseJsonCannotBeMadeIsReportedAndFails) {
  proto::McpResponse reply{proto::McpResponse::WcSessionList{"r", {}}};
  CapturedOutput output;
  auto failing = [](const proto::McpResponse&) -> std::string {
    throw std::length_error("text too long");
  };
  EXPECT_FALSE(print_json(reply, output, failing));
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, "ERROR: Failed to serialize response: text too long\n");

  CapturedOutput fine;
  // Without the third argument the regular serializer is used, and an empty array is kept in the
  // output.
  EXPECT_TRUE(print_json(reply, fine));
  EXPECT_EQ(
      fine.out,
      "{\n  \"type\": \"wc_session_list\",\n  \"request_id\": \"r\",\n  \"sessions\": []\n}\n");
}

}  // namespace
}  // namespace zorl::cli::testing
