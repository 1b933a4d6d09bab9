// A client that closes its connection while its response waits (an open event stream, a
// call waiting for a person) is seen as soon as it can be told: its connection ends, so the
// descriptors of abandoned streams come back without waiting for a keep-alive write. A
// client that only stops sending still gets its answer, and what a pipelining client
// sends meanwhile is still its next request.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/departed_flood.h"
#include "tests/e2e/served_http.h"
#include "tests/e2e/server_descriptors.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_tui.h"
#include "tests/support/loopback.h"
#include "tests/support/process_status.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using zorl::testing::open_descriptors;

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
  ASSERT_NO_FATAL_FAILURE(warm_every_loop(server_.port()));
  tui_.hold();

  struct Case {
    const char* name;
    std::string method;
    Headers headers;
    std::string body;
  };
  // A closed client is told from one that only stopped sending by the reset that the next
  // bytes written to it bring back: an event stream's comment, a JSON answer's head.
  const Case cases[] = {
      {"standalone event stream", "GET", kListen(session), ""},
      {"event-stream call waiting for a person", "POST", stream_post(session), wallet_list_call(2)},
      {"JSON call waiting for a person", "POST", json_post(session), wallet_list_call(3)},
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
    ASSERT_TRUE(descriptors_rise_to(server_.pid(), before + kConnections / 2));
    for (auto& client : clients) client->close();
    // A call's own TUI connection stays: a client leaving does not cancel its call.
    const int held = call ? kConnections : 0;
    EXPECT_TRUE(descriptors_fall_to(server_.pid(), before + held))
        << open_descriptors(server_.pid()) << " descriptors, " << before << " before";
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
    // Time passing on purpose: past the head's hold, so the call waits and watches its
    // client.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tui_.release();

    Reply reply = client.read_all();
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.complete);
    // A JSON answer's head went ahead of it, past the hold, once the client's input ended:
    // its body follows in chunks.
    EXPECT_TRUE(reply.chunked);
    const json answer = c.headers == json_post(session) ? json::parse(reply.body)
                                                        : event_messages(reply.body).at(0);
    EXPECT_EQ(answer["id"], id);
    EXPECT_EQ(answer["result"]["content"][0]["type"], "text") << reply.body;
    // Nothing more can come from the client: the connection ends with the answer.
    EXPECT_TRUE(client.closed_by_server());
    ++id;
  }
}

// Also when the client stops sending after it, or sends more than the server reads ahead:
// the waiting answer's head then goes ahead of it, and the connection still carries the
// pipelined request's answer.
TEST_F(DepartedClients, ARequestPipelinedWhileACallWaitsIsAnswered) {
  const std::string session = open_session(server_.port());
  const struct {
    const char* name;
    std::size_t padding;  // blanks before the pipelined request's message
    bool stops_sending;
  } cases[] = {
      {"still sending", 0, false},
      {"then stops sending", 0, true},
      {"more than is read ahead, still sending", 100 * 1024, false},
  };
  int id = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool stops_sending = c.stops_sending;
    tui_.hold();
    const std::size_t asked = tui_.requests().size();
    HttpConnection client(server_.port());
    client.send("POST", kMcp, json_post(session), wallet_list_call(id));
    ASSERT_TRUE(tui_.wait_for_requests(asked + 1));
    // Time passing on purpose: past the head's hold, so the waiting call watches its
    // connection when the next request comes, and that request (and the end of the
    // client's sending) waits in it a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client.pipeline("POST", kMcp, json_post(session),
                    std::string(c.padding, ' ') + request_text(id + 1, "tools/list"));
    if (stops_sending) client.half_close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tui_.release();

    Reply first = client.read_all();
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_TRUE(first.complete);
    // Once only a write can show whether the client is there, the head goes ahead of the
    // answer, which follows in chunks; else the answer leaves whole.
    EXPECT_EQ(first.chunked, stops_sending || c.padding > 0);
    EXPECT_EQ(json::parse(first.body)["id"], id);
    Reply second = client.read_next();
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(json::parse(second.body)["id"], id + 1);
    if (stops_sending) {
      EXPECT_TRUE(client.closed_by_server());
    }
    id += 2;
  }
}

// A client that sends more after its call than the server keeps of a pipelining client's
// requests: the server reads no more of it, so only a write can show whether it is still
// there. One that leaves is seen as one that sent less is (one that stays gets every
// answer, as above).
TEST_F(DepartedClients, AClientThatSentMoreThanIsKeptIsStillSeenLeaving) {
  constexpr int kConnections = 10;
  const std::string session = open_session(server_.port());
  ASSERT_NO_FATAL_FAILURE(warm_every_loop(server_.port()));
  // Far more than the server keeps: the rest waits in its socket.
  const std::string next = std::string(100 * 1024, ' ') + request_text(1, "tools/list");
  struct Case {
    const char* name;
    std::string method;
    Headers headers;
    bool resets;
  };
  const Case cases[] = {
      {"JSON call, connection closed", "POST", json_post(session), false},
      {"JSON call, connection reset", "POST", json_post(session), true},
      {"event-stream call, connection closed", "POST", stream_post(session), false},
      {"event-stream call, connection reset", "POST", stream_post(session), true},
      {"standalone event stream, connection closed", "GET", kListen(session), false},
  };
  int id = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tui_.hold();
    const int before = open_descriptors(server_.pid());
    const std::size_t asked = tui_.requests().size();
    const bool call = c.method == "POST";
    std::vector<std::unique_ptr<HttpConnection>> clients;
    for (int i = 0; i < kConnections; ++i) {
      clients.push_back(std::make_unique<HttpConnection>(server_.port()));
      clients.back()->send(c.method, kMcp, c.headers, call ? wallet_list_call(id++) : "");
    }
    if (call) {
      ASSERT_TRUE(tui_.wait_for_requests(asked + kConnections));
    }
    for (auto& client : clients) {
      if (c.headers != json_post(session)) {
        ASSERT_EQ(client->read_until("retry: 3000\n\n").status, 200);
      }
      client->pipeline("POST", kMcp, json_post(session), next);
      if (c.resets) {
        client->reset();
      } else {
        client->close();
      }
    }
    // Each call's own TUI connection stays: a client leaving does not cancel its call.
    EXPECT_TRUE(descriptors_fall_to(server_.pid(), before + (call ? kConnections : 0)))
        << open_descriptors(server_.pid()) << " descriptors, " << before << " before";
    tui_.release();
    ASSERT_TRUE(descriptors_fall_to(server_.pid(), before));
  }
}

// HTTP/1.0 has no chunks: a JSON answer whose head went ahead of it ends with the
// connection, and is whole.
TEST_F(DepartedClients, AnHttp10ClientThatOnlyStopsSendingGetsItsWholeJsonAnswer) {
  const std::string session = open_session(server_.port());
  tui_.hold();
  std::string request = json_post_text(session, wallet_list_call(2));
  request.replace(request.find("HTTP/1.1"), 8, "HTTP/1.0");
  const int fd = zorl::testing::connect_loopback(server_.port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ::shutdown(fd, SHUT_WR);
  ASSERT_TRUE(tui_.wait_for_requests(1));
  // Time passing on purpose: past the head's hold, so the call waits and watches its
  // client when the sending side ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tui_.release();

  const std::string reply = zorl::testing::read_to_end(fd, std::chrono::seconds(10));
  ::close(fd);
  ASSERT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
  EXPECT_EQ(reply.find("Transfer-Encoding"), std::string::npos) << reply;
  // The head went ahead of the answer, which ends with the connection.
  EXPECT_EQ(reply.find("Content-Length"), std::string::npos) << reply;
  const std::size_t body = reply.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos) << reply;
  const json answer = json::parse(reply.substr(body + 4));
  EXPECT_EQ(answer["id"], 2);
  EXPECT_EQ(answer["result"]["content"][0]["type"], "text");
}

// JSON-form calls whose clients have gone, with a TUI that never answers (the person is
// away), never shut out a client that is present, however many come: what they hold is
// given back or bounded, and a new client still gets in, down to a limit of 1,024
// descriptors. A client that resets its connection is seen at once; one that closes it
// is seen only once something is written to it.
TEST(DepartedJsonClients, NeverShutOutAPresentClient) {
  constexpr unsigned long kDescriptorLimit = 1024;
  constexpr int kCalls = 800;  // each would hold a TUI connection, a closed one its own too
  for (Departure how : {Departure::Reset, Departure::Close}) {
    SCOPED_TRACE(how == Departure::Reset ? "reset" : "closed");
    zorl::testing::FakeTui tui;
    tui.answer_always(kOneWallet + "\n");
    tui.hold();
    ServedHttp server("127.0.0.1:0", tui.path(), zorl::testing::ZORL_LINK_BIN_PATH,
                      kDescriptorLimit);
    ASSERT_NO_FATAL_FAILURE(warm_every_loop(server.port()));
    std::vector<std::string> sessions;
    for (int i = 0; i < 4; ++i) sessions.push_back(open_session(server.port()));
    const int before = open_descriptors(server.pid());

    const Flood flood = flood_departed_calls(server.port(), tui, sessions, kCalls, how);
    EXPECT_EQ(flood.lost, 0) << flood.taken << " taken, " << flood.refused << " refused";
    // What is still held is the TUI connections of the calls still waiting, a quarter of
    // the limit at most, and no connection of a client that has gone: three quarters are
    // left for clients that are present.
    EXPECT_TRUE(descriptors_fall_to(server.pid(), before + kDescriptorLimit / 4))
        << open_descriptors(server.pid()) << " descriptors, " << before << " before";

    HttpConnection health(server.port());
    health.receive_limit(5);
    EXPECT_EQ(health.exchange("GET", "/health").body, "ok");
    const std::string session = open_session(server.port());
    ASSERT_FALSE(session.empty());
    const std::size_t asked = tui.requests().size();
    HttpConnection caller(server.port());
    caller.send("POST", kMcp, json_post(session), wallet_list_call(kCalls + 1));
    EXPECT_TRUE(tui.wait_for_requests(asked + 1));
  }
}

}  // namespace
}  // namespace zorl::http::testing
