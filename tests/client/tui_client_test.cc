#include "link/client/tui_client.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/fake_tui.h"
#include "tests/support/full_backlog.h"

namespace zorl::client {
namespace {

using proto::McpRequest;
using proto::McpResponse;
using testing::FakeTui;

const McpRequest kWalletList{McpRequest::WalletList{"req-1"}};
const std::string kWalletListReply = R"({"type":"wallet_list","request_id":"req-1","wallets":[]})";

std::string error_text(const TuiResult& result) {
  if (auto* e = std::get_if<TuiError>(&result)) return e->text;
  return "<no error>";
}

TEST(TuiClient, WritesOneLineAndDecodesTheReply) {
  FakeTui tui;
  tui.answer_always(kWalletListReply + "\n");
  TuiResult result = run_exchange(send_request(tui.path(), kWalletList));
  ASSERT_TRUE(std::holds_alternative<McpResponse>(result)) << error_text(result);
  auto& response = std::get<McpResponse>(result);
  ASSERT_TRUE(std::holds_alternative<McpResponse::WalletList>(response.value));
  EXPECT_EQ(std::get<McpResponse::WalletList>(response.value).request_id, "req-1");
  EXPECT_EQ(tui.requests(), std::vector<std::string>{proto::encode(kWalletList)});
}

TEST(TuiClient, WrapsTheRequestOnlyWhenATokenIsGiven) {
  FakeTui tui;
  tui.answer_always(kWalletListReply);
  const std::string bare = proto::encode(kWalletList);
  struct Case {
    std::optional<std::string> slk;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, bare},
           {"", R"({"slk":"","request":)" + bare + "}"},
           {"tok\"1", R"({"slk":"tok\"1","request":)" + bare + "}"},
       }) {
    TuiResult result = run_exchange(send_request_with_slk(tui.path(), kWalletList, c.slk));
    ASSERT_TRUE(std::holds_alternative<McpResponse>(result)) << error_text(result);
    EXPECT_EQ(tui.requests().back(), c.line);
  }
}

// Replies as the TUI may frame them, and what the client makes of each.
TEST(TuiClient, ReadsExactlyOneLine) {
  struct Case {
    std::string reply;
    std::string error;  // empty: the exchange succeeds
  };
  const std::string big_id(20000, 'x');
  for (const Case& c : std::vector<Case>{
           {kWalletListReply, ""},                   // no line feed, then closed
           {kWalletListReply + "\ngarbage{", ""},    // bytes after the line ignored
           {kWalletListReply + "\r\n", ""},          // CRLF
           {"  " + kWalletListReply + " \t\n", ""},  // white space around the value
           {R"({"type":"wallet_list","request_id":")" + big_id +
                R"(","wallets":[]})"
                "\n",
            ""},
           {"", "EOF while parsing a value at line 1 column 0"},
           {"\n", "EOF while parsing a value at line 2 column 0"},
           {kWalletListReply + " {}\n", "trailing characters at line 1 column 58"},
           {"{\"type\":\"wallet_list\",\"x\":\"\xff\"}\n", "stream did not contain valid UTF-8"},
           {"{}\n", "missing field `type` at line 1 column 2"},
           {R"({"type":"wallet_list","wallets":[]})"
            "\n",
            "missing field `request_id`"},
       }) {
    FakeTui tui;
    tui.answer_always(c.reply);
    TuiResult result = run_exchange(send_request(tui.path(), kWalletList));
    if (c.error.empty()) {
      EXPECT_TRUE(std::holds_alternative<McpResponse>(result))
          << c.reply.substr(0, 80) << ": " << error_text(result);
    } else {
      EXPECT_EQ(error_text(result), c.error) << c.reply;
    }
  }
}

// A reply line may hold kReplyLineLimit bytes, its line feed included; the client stops
// reading at the first byte beyond, however much more the TUI would send.
TEST(TuiClient, RefusesReplyLinesBeyondTheLimit) {
  const std::string head = R"({"type":"wallet_list","request_id":")";
  const std::string tail = R"(","wallets":[]})";
  // A valid reply of `size` bytes, a line feed included when `line_feed`.
  auto reply_of = [&](std::size_t size, bool line_feed) {
    std::size_t padding = size - head.size() - tail.size() - (line_feed ? 1 : 0);
    return head + std::string(padding, 'x') + tail + (line_feed ? "\n" : "");
  };
  const std::string too_long = "reply line longer than 16777216 bytes";
  struct Case {
    std::string name;
    std::string piece;
    std::size_t times;
    std::string error;  // empty: the exchange succeeds
  };
  const std::vector<Case> cases = {
      {"at the limit", reply_of(kReplyLineLimit, true), 1, ""},
      {"at the limit without line feed", reply_of(kReplyLineLimit, false), 1, ""},
      {"one byte beyond", reply_of(kReplyLineLimit + 1, true), 1, too_long},
      {"one byte beyond without line feed", reply_of(kReplyLineLimit + 1, false), 1, too_long},
      {"line feed right after the limit", std::string(kReplyLineLimit, ' ') + "\n", 1, too_long},
      {"256 MiB streamed without line feed", std::string(1 << 20, 'x'), 256, too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTui tui;
    tui.answer_repeated(c.piece, c.times);
    TuiResult result = run_exchange(send_request(tui.path(), kWalletList));
    if (c.error.empty()) {
      EXPECT_TRUE(std::holds_alternative<McpResponse>(result)) << error_text(result);
    } else {
      EXPECT_EQ(error_text(result), c.error);
    }
  }
}

TEST(TuiClient, ClosingWithoutAnswerIsAnEmptyReply) {
  FakeTui tui;  // the default script closes without answering
  EXPECT_EQ(error_text(run_exchange(send_request(tui.path(), kWalletList))),
            "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(tui.requests().size(), 1u);
}

TEST(TuiClient, ConnectFailuresCarryTheSystemText) {
  std::string dir = "/tmp/zorl-client-test-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  std::string long107 = dir + "/" + std::string(107 - dir.size() - 1, 'a');
  std::string long108 = long107 + "b";
  ASSERT_EQ(long107.size(), 107u);
  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {dir + "/missing.sock", "No such file or directory (os error 2)"},
           {long107, "No such file or directory (os error 2)"},  // tried
           {long108, "path must be shorter than SUN_LEN"},
           {"", "Invalid argument (os error 22)"},
           {dir, "Connection refused (os error 111)"},  // not a socket
       }) {
    EXPECT_EQ(error_text(run_exchange(send_request_with_slk(c.path, kWalletList, "t"))), c.error)
        << c.path;
  }
  ::rmdir(dir.c_str());
}

TEST(TuiClient, ConnectionRefusedWhenNobodyListens) {
  std::string path;
  {
    FakeTui tui;
    path = tui.path();
  }
  // Recreate a socket file that nobody accepts on.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string dir = "/tmp/zorl-client-refused-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  path = dir + "/link.sock";
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);  // bound but never listening: connections are refused
  EXPECT_EQ(error_text(run_exchange(send_request(path, kWalletList))),
            "Connection refused (os error 111)");
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

// A connect that fails because the listener's backlog is full is that failure, not a
// connection to a peer whose credentials could be read.
TEST(TuiClient, AFullBacklogIsAConnectFailure) {
  testing::FullBacklog tui;
  ASSERT_TRUE(tui.full());
  EXPECT_EQ(error_text(run_exchange(send_request_with_slk(tui.path(), kWalletList, "t"))),
            "Resource temporarily unavailable (os error 11)");
}

// A listener that runs as another user gets nothing: not the request, not the token.
TEST(TuiClient, RefusesAPeerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a listener as another user";
  std::string dir = "/tmp/zorl-client-peer-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0777);
  ::chmod(dir.c_str(), 0777);
  std::string path = dir + "/link.sock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // A client that never connects, or never closes, must not hold the test up forever:
    // the listener ends itself, and the wait below sees it killed.
    ::alarm(30);
    ::close(ready[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0)
      ::_exit(4);
    char c = 'r';
    if (::write(ready[1], &c, 1) != 1) ::_exit(5);
    int conn = ::accept(fd, nullptr, nullptr);
    char buf[64];
    ssize_t n = ::read(conn, buf, sizeof buf);
    ::_exit(n == 0 ? 0 : 6);  // the client must close without writing a byte
  }
  // Only the child may hold the write end: a child that fails before it is ready then
  // ends the read at once.
  ::close(ready[1]);
  char c;
  ssize_t got = ::read(ready[0], &c, 1);
  ::close(ready[0]);
  if (got != 1) {
    int status = 0;
    ::waitpid(child, &status, 0);
    ::rmdir(dir.c_str());
    FAIL() << "the listener failed before it was ready, exit status "
           << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  EXPECT_EQ(error_text(run_exchange(send_request_with_slk(path, kWalletList, "secret"))),
            "TUI socket peer runs as uid 65534, not as uid 0");
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace zorl::client
