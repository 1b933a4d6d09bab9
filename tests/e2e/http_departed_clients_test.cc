// A client that closes its connection while its response waits (an open event stream, a
// call waiting for a person) is seen as soon as it can be told: its connection ends, so the
// descriptors of abandoned streams come back without waiting for a keep-alive write. A
// client that only stops sending still gets its answer, and what a pipelining client
// sends meanwhile is still its next request.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace zorl::http::testing {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using zorl::testing::open_descriptors;

// Far below the 15 s a keep-alive write would take to find a closed client.
constexpr std::chrono::seconds kPatience{5};

// True once the server holds at most `count` descriptors, within the patience.
bool descriptors_fall_to(pid_t pid, int count) {
  for (auto until = Clock::now() + kPatience; Clock::now() < until;) {
    if (open_descriptors(pid) <= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

const Headers kListen(const std::string& session) {
  return {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", session}};
}

class DepartedClients : public ::testing::Test {
 protected:
  DepartedClients() { tui_.answer_always(kOneWallet + "\n"); }

  zorl::testing::FakeTui tui_;
  ServedHttp server_{"127.0.0.1:0", tui_.path()};
};

TEST_F(DepartedClients, AbandonedStreamsAndWaitingCallsGiveTheirConnectionsBackAtOnce) {
  constexpr int kConnections = 40;
  const std::string session = open_session(server_.port());
  // Each loop of the server opens its own descriptors as its thread starts: every loop
  // serves once before any count is taken, so none is still starting (connections take
  // the loops in turn).
  for (unsigned i = 0; i < 2 * std::thread::hardware_concurrency() + 2; ++i) {
    HttpConnection warm(server_.port());
    ASSERT_EQ(warm.exchange("GET", "/health").body, "ok");
  }
  tui_.hold();

  struct Case {
    const char* name;
    std::string method;
    Headers headers;
    std::string body;
    // A JSON answer cannot carry a probe, and a closed client cannot be told from one that
    // only stopped sending until the answer is written: its connection waits for it.
    bool held_until_answered = false;
  };
  const Case cases[] = {
      {"standalone event stream", "GET", kListen(session), ""},
      {"event-stream call waiting for a person", "POST", stream_post(session), wallet_list_call(2)},
      {"JSON call waiting for a person", "POST", json_post(session), wallet_list_call(3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = open_descriptors(server_.pid());
    const std::size_t asked = tui_.requests().size();
    std::vector<std::unique_ptr<HttpConnection>> clients;
    for (int i = 0; i < kConnections; ++i) {
      clients.push_back(std::make_unique<HttpConnection>(server_.port()));
      clients.back()->send(c.method, kMcp, c.headers, c.body);
    }
    const bool call = c.method == "POST";
    // Each is under way: a call has reached the TUI and waits there.
    if (call) {
      ASSERT_TRUE(tui_.wait_for_requests(asked + kConnections));
    }
    if (c.headers != json_post(session)) {
      for (auto& client : clients) {
        ASSERT_EQ(client->read_until("retry: 3000\n\n").status, 200);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_GE(open_descriptors(server_.pid()), before + kConnections / 2);
    for (auto& client : clients) client->close();
    // A call's own TUI connection stays: a client leaving does not cancel its call.
    const int held = call ? kConnections : 0;
    if (c.held_until_answered) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_GE(open_descriptors(server_.pid()), before + kConnections + kConnections / 2);
      tui_.release();
      EXPECT_TRUE(descriptors_fall_to(server_.pid(), before))
          << open_descriptors(server_.pid()) << " descriptors, " << before << " before";
      tui_.hold();
    } else {
      EXPECT_TRUE(descriptors_fall_to(server_.pid(), before + held))
          << open_descriptors(server_.pid()) << " descriptors, " << before << " before";
    }
  }
  HttpConnection health(server_.port());
  EXPECT_EQ(health.exchange("GET", "/health").body, "ok");
}

// One-shot clients shut down their sending side once the request is out: the call they
// made is carried out by the TUI, and its answer must reach them in either form.
TEST_F(DepartedClients, AClientThatOnlyStopsSendingGetsItsWholeAnswer) {
  const std::string session = open_session(server_.port());
  const struct {
    const char* name;
    Headers headers;
  } cases[] = {{"JSON", json_post(session)}, {"event stream", stream_post(session)}};
  int id = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tui_.hold();
    const std::size_t asked = tui_.requests().size();
    HttpConnection client(server_.port());
    client.send("POST", kMcp, c.headers, wallet_list_call(id));
    client.half_close();
    ASSERT_TRUE(tui_.wait_for_requests(asked + 1));
    // Past the hold, so the call waits and watches its client.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tui_.release();

    Reply reply = client.read_all();
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.complete);
    const json answer = c.headers == json_post(session) ? json::parse(reply.body)
                                                        : event_messages(reply.body).at(0);
    EXPECT_EQ(answer["id"], id);
    EXPECT_EQ(answer["result"]["content"][0]["type"], "text") << reply.body;
    // Nothing more can come from the client: the connection ends with the answer.
    EXPECT_TRUE(client.closed_by_server());
    ++id;
  }
}

TEST_F(DepartedClients, ARequestPipelinedWhileACallWaitsIsAnswered) {
  const std::string session = open_session(server_.port());
  tui_.hold();
  HttpConnection client(server_.port());
  client.send("POST", kMcp, json_post(session), wallet_list_call(2));
  ASSERT_TRUE(tui_.wait_for_requests(1));
  // Long enough for the waiting call to watch its connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  client.pipeline("POST", kMcp, json_post(session), request_text(3, "tools/list"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tui_.release();

  Reply first = client.read_all();
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(json::parse(first.body)["id"], 2);
  Reply second = client.read_next();
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(json::parse(second.body)["id"], 3);
}

}  // namespace
}  // namespace zorl::http::testing
