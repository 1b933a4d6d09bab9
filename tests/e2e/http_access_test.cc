// Who the binary serves over HTTP when a client on another machine reaches it: bound to
// 0.0.0.0, reached through an address other than a loopback one. The address is one of a
// network namespace the test makes for itself (a veth pair, 192.0.2.1 and 192.0.2.2), so
// no traffic leaves the test; where one cannot be made, the test says why and is skipped.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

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

}  // namespace
}  // namespace zorl::http::testing
