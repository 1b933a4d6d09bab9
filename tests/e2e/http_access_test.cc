// Who the binary serves over HTTP when a client on another machine reaches it: bound to
// 0.0.0.0, reached through an address other than a loopback one. The address is one of a
// network namespace the test makes for itself (a veth pair, 192.0.2.1 and 192.0.2.2), so
// no traffic leaves the test; where one cannot be made, the test says why and is skipped.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_tui.h"

namespace zorl::http::testing {
namespace {

// The calling thread, and the programs it starts from then on, in a network namespace of
// their own with two addresses on a veth pair; the thread's own namespace again when it
// goes.
class OwnNetwork {
 public:
  static constexpr const char* kServerAddress = "192.0.2.1";

  OwnNetwork() {
    if (::geteuid() != 0) {
      why_ = "a network namespace needs root";
      return;
    }
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_ < 0) {
      why_ = "this thread's network namespace cannot be opened";
      return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
      why_ = "no network namespace could be made";
      return;
    }
    inside_ = true;
    const std::vector<std::vector<std::string>> steps = {
        {"link", "add", "za", "type", "veth", "peer", "name", "zb"},
        {"addr", "add", "192.0.2.1/24", "dev", "za"},
        {"addr", "add", "192.0.2.2/24", "dev", "zb"},
        {"link", "set", "za", "up"},
        {"link", "set", "zb", "up"},
        {"link", "set", "lo", "up"},
    };
    for (const auto& step : steps) {
      zorl::testing::Finished done = zorl::testing::run_binary({.args = step, .program = "ip"});
      if (done.status != 0) {
        why_ = "\"ip " + step[0] + " " + step[1] + "\" failed (status " +
               std::to_string(done.status) + "): " + done.err;
        return;
      }
    }
    ready_ = true;
  }

  ~OwnNetwork() {
    if (inside_ && ::setns(home_, CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "the test thread could not return to its network namespace";
      std::abort();
    }
    if (home_ >= 0) ::close(home_);
  }

  OwnNetwork(const OwnNetwork&) = delete;
  OwnNetwork& operator=(const OwnNetwork&) = delete;

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }

 private:
  int home_ = -1;
  bool inside_ = false;
  bool ready_ = false;
  std::string why_;
};

const std::string kToken = "other-Machine-Token-0123456789";

// A client on another address is refused, with no token set, whatever it sends; with a
// token set it is served once it carries the token, and not before. A refused request
// neither opens a session nor reaches the TUI, even with the id of a live session, and
// the token never shows in the log.
TEST(HttpAccess, AClientOnAnotherAddressIsServedOnlyWithTheToken) {
  OwnNetwork network;
  if (!network.ready()) GTEST_SKIP() << network.why();

  const Headers carried{{"Authorization", "Bearer " + kToken}};
  struct Case {
    const char* name;
    bool token;
    Headers sent;  // what the client on the other address adds to its requests
    int status;
    std::string body;  // the refusal's exact body; empty when served
  };
  const Case cases[] = {
      {"no token set",
       false,
       {},
       403,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Forbidden: this )"
       R"(server serves only clients on its own machine; to serve others, start it with )"
       R"(ZORL_HTTP_TOKEN set and send \"Authorization: Bearer <token>\" with every )"
       R"(request"}})"},
      {"no token set, one sent all the same", false, carried, 403, ""},
      {"token set, none sent",
       true,
       {},
       401,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Unauthorized: every )"
       R"(request must carry \"Authorization: Bearer <token>\" with the token set in )"
       R"(ZORL_HTTP_TOKEN"}})"},
      {"token set, a wrong one sent",
       true,
       {{"Authorization", "Bearer other-Machine-Token-0123456788"}},
       401,
       ""},
      {"token set and sent", true, carried, 200, ""},
  };
  auto with = [](Headers headers, const Headers& more) {
    headers.insert(headers.end(), more.begin(), more.end());
    return headers;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zorl::testing::FakeTui tui;
    tui.answer_always(kOneWallet + "\n");
    zorl::testing::EnvironmentChanges env;
    if (c.token) env.emplace_back("ZORL_HTTP_TOKEN", kToken);
    ServedHttp server("0.0.0.0:0", tui.path(), zorl::testing::ZORL_LINK_BIN_PATH, std::nullopt,
                      env);
    ASSERT_NE(server.port(), 0);
    const Headers own = c.token ? carried : Headers{};

    // A client on this machine has a live session, whose id the other one knows.
    const std::string session = [&] {
      HttpConnection local(server.port());
      Reply opened = local.exchange("POST", kMcp, with(json_post(), own), initialize_text());
      EXPECT_EQ(opened.status, 200) << opened.body;
      EXPECT_EQ(local.exchange("POST", kMcp, with(json_post(opened.session_id), own), kInitialized)
                    .status,
                202);
      return opened.session_id;
    }();
    ASSERT_FALSE(session.empty());

    // A refusal closes its connection: each request on a connection of its own.
    Reply opened = HttpConnection(server.port(), OwnNetwork::kServerAddress)
                       .exchange("POST", kMcp, with(json_post(), c.sent), initialize_text());
    Reply called =
        HttpConnection(server.port(), OwnNetwork::kServerAddress)
            .exchange("POST", kMcp, with(json_post(session), c.sent), wallet_list_call(2));
    for (const Reply* reply : {&opened, &called}) {
      EXPECT_EQ(reply->status, c.status) << reply->body;
      if (!c.body.empty()) {
        EXPECT_EQ(reply->body, c.body);
      }
    }
    if (c.status == 200) {
      EXPECT_FALSE(opened.session_id.empty());
      EXPECT_NE(called.body.find(R"("result")"), std::string::npos) << called.body;
      EXPECT_EQ(tui.requests().size(), 1u);
    } else {
      EXPECT_TRUE(opened.session_id.empty());
      EXPECT_EQ(opened.www_authenticate, c.status == 401 ? "Bearer" : "");
      EXPECT_TRUE(tui.requests().empty());
    }
    EXPECT_EQ(
        HttpConnection(server.port(), OwnNetwork::kServerAddress).exchange("GET", "/health").body,
        "ok");

    Ending ending = server.stop();
    EXPECT_EQ(ending.status, 0);
    for (const auto& line : ending.log) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  }
}

// A connection of the test's own to `address`:`port`, blocking, that gives up on a read
// or a write after a while; -1 when it could not be made.
int connect_to(const char* address, unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &server.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The descriptors the test may open, raised to its hard limit for as long as it lives.
class OwnDescriptors {
 public:
  explicit OwnDescriptors(rlim_t wanted) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit raised = saved_;
    raised.rlim_cur = raised.rlim_max;
    enough_ = raised.rlim_cur >= wanted && ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
  }
  ~OwnDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool enough() const { return enough_; }

 private:
  rlimit saved_{};
  bool enough_ = false;
};

// A flood from another machine holds no more than its share of the server's connections,
// however it behaves: at the common limit of 1,024 descriptors, with 1,100 connections
// from there open, each refused or silent and none read, clients on this machine are
// served at once (well within the 60 s a connection may stay idle): /health, a new
// session and a call.
TEST(HttpAccess, AFloodFromAnotherMachineLeavesThisMachineServed) {
  constexpr unsigned long kServerDescriptors = 1024;
  constexpr int kFlood = 1100;
  OwnNetwork network;
  if (!network.ready()) GTEST_SKIP() << network.why();
  OwnDescriptors descriptors(2 * kFlood);
  if (!descriptors.enough()) GTEST_SKIP() << "the test cannot open the flood's descriptors";

  struct Case {
    const char* name;
    bool sends;  // a refused initialize on each connection; none when silent
  };
  const Case cases[] = {
      {"each with a refused initialize", true},
      {"each silent", false},
  };
  const std::string body = initialize_text();
  const std::string refused =
      "POST /mcp HTTP/1.1\r\nHost: 192.0.2.1\r\nAccept: application/json, "
      "text/event-stream\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zorl::testing::FakeTui tui;
    tui.answer_always(kOneWallet + "\n");
    ServedHttp server("0.0.0.0:0", tui.path(), zorl::testing::ZORL_LINK_BIN_PATH,
                      kServerDescriptors);
    ASSERT_NE(server.port(), 0);

    std::vector<int> flood;
    for (int i = 0; i < kFlood; ++i) {
      const int fd = connect_to(OwnNetwork::kServerAddress, server.port());
      ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
      flood.push_back(fd);
      if (c.sends) {
        ASSERT_EQ(::send(fd, refused.data(), refused.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(refused.size()));
      }
    }

    // Each within the default limit of a read, half the idle limit.
    HttpConnection health(server.port());
    EXPECT_EQ(health.exchange("GET", "/health").body, "ok");
    HttpConnection local(server.port());
    Reply opened = local.exchange("POST", kMcp, json_post(), initialize_text());
    EXPECT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(local.exchange("POST", kMcp, json_post(opened.session_id), kInitialized).status, 202);
    Reply called = local.exchange("POST", kMcp, json_post(opened.session_id), wallet_list_call(2));
    EXPECT_NE(called.body.find(R"("result")"), std::string::npos) << called.body;
    EXPECT_EQ(tui.requests().size(), 1u);

    for (int fd : flood) ::close(fd);
  }
}

}  // namespace
}  // namespace zorl::http::testing
