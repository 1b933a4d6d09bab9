// MCP sessions over streamable HTTP: their life cycle, the two answer forms, batches,
// origins, and resuming a stream whose connection dropped.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/mcp/jsonrpc.h"
#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/fake_tui.h"
#include "tests/support/loopback.h"
#include "tests/support/mcp_messages.h"
#include "tests/support/process_sockets.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {
namespace {

using nlohmann::json;
using zorl::testing::held_sockets;
using zorl::testing::wait_until;

constexpr std::chrono::seconds kPatience{20};

// A resume that names the answer's own event, the one after the stream's opening event
// `opening`, gets an opening at the event it named and the stream's end: nothing twice.
void expect_nothing_twice(unsigned short port, const std::string& session,
                          const std::string& opening) {
  const std::string answer_event = opening.substr(0, opening.find('-')) + "-1";
  Reply resumed = HttpConnection(port).exchange("GET", kMcp,
                                                {{"Accept", "text/event-stream"},
                                                 {"Mcp-Session-Id", session},
                                                 {"Last-Event-Id", answer_event}});
  EXPECT_TRUE(resumed.complete);
  EXPECT_EQ(resumed.body, "id: " + answer_event + "\nretry: 3000\n\n");
}

class McpSessions : public ::testing::Test {
 protected:
  McpSessions() { tui_.answer_always(kOneWallet + "\n"); }

  zorl::testing::FakeTui tui_;
  ServedHttp server_{"127.0.0.1:0", tui_.path()};
};

TEST_F(McpSessions, LifeCycle) {
  HttpConnection connection(server_.port());

  Reply initialized = connection.exchange("POST", kMcp, json_post(), initialize_text());
  ASSERT_EQ(initialized.status, 200) << initialized.body;
  EXPECT_EQ(initialized.content_type, "application/json");
  const std::string session = initialized.session_id;
  EXPECT_EQ(session.size(), 32u);
  json info = json::parse(initialized.body);
  EXPECT_EQ(info["id"], 1);
  EXPECT_EQ(info["result"]["protocolVersion"], "2025-03-26");
  EXPECT_EQ(info["result"]["serverInfo"]["name"], "zorl-link");

  Reply accepted = connection.exchange("POST", kMcp, json_post(session), kInitialized);
  EXPECT_EQ(accepted.status, 202);
  EXPECT_EQ(accepted.body, "");

  Reply listed =
      connection.exchange("POST", kMcp, json_post(session), request_text(2, "tools/list"));
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.session_id, session);
  EXPECT_EQ(json::parse(listed.body)["result"]["tools"].size(), 17u);

  Reply called = connection.exchange("POST", kMcp, json_post(session), wallet_list_call(3));
  ASSERT_EQ(called.status, 200) << called.body;
  EXPECT_EQ(tool_text(json::parse(called.body)).rfind("Found 1 wallet(s):", 0), 0u);

  Reply headerless = connection.exchange("POST", kMcp, json_post(), request_text(4, "tools/list"));
  EXPECT_EQ(headerless.status, 400);

  Reply ended = connection.exchange("DELETE", kMcp, {{"Mcp-Session-Id", session}});
  EXPECT_EQ(ended.status, 200);

  // An ended session is unknown from now on, whatever the request.
  EXPECT_EQ(connection.exchange("POST", kMcp, json_post(session), request_text(5, "ping")).status,
            404);
  EXPECT_EQ(
      connection
          .exchange("GET", kMcp, {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", session}})
          .status,
      404);
  EXPECT_EQ(connection.exchange("DELETE", kMcp, {{"Mcp-Session-Id", session}}).status, 404);
}

TEST_F(McpSessions, EachInitializeOpensItsOwnSession) {
  std::set<std::string> sessions;
  for (int i = 0; i < 3; ++i) sessions.insert(open_session(server_.port()));
  EXPECT_EQ(sessions.size(), 3u);
}

TEST_F(McpSessions, AFailedHandshakeEndsTheSession) {
  HttpConnection connection(server_.port());
  Reply initialized = connection.exchange("POST", kMcp, json_post(), initialize_text());
  const std::string session = initialized.session_id;
  // A batch where the initialized notification must come.
  Reply refused = connection.exchange("POST", kMcp, json_post(session),
                                      "[" + request_text(2, "tools/list") + "]");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(connection.exchange("POST", kMcp, json_post(session), kInitialized).status, 404);
}

TEST_F(McpSessions, AnswersInTheFormTheClientAccepts) {
  struct Case {
    std::string accept;
    bool stream;
  };
  const Case cases[] = {
      {"application/json", false},
      {"text/event-stream", true},
      {"application/json, text/event-stream", true},
      {"*/*", false},
      {"application/json;q=1, text/event-stream;q=0.5", false},
  };
  const std::string session = open_session(server_.port());
  int id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    HttpConnection connection(server_.port());
    Reply reply = connection.exchange("POST", kMcp, post_headers(c.accept, session),
                                      request_text(++id, "ping"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.session_id, session);
    json answer;
    if (c.stream) {
      EXPECT_EQ(reply.content_type, "text/event-stream");
      EXPECT_NE(reply.body.find("retry: 3000\n"), std::string::npos) << reply.body;
      auto messages = event_messages(reply.body);
      ASSERT_EQ(messages.size(), 1u) << reply.body;
      answer = messages.front();
    } else {
      EXPECT_EQ(reply.content_type, "application/json");
      answer = json::parse(reply.body);
    }
    EXPECT_EQ(answer["id"], id);
    EXPECT_EQ(answer["result"], json::object());
  }
}

TEST_F(McpSessions, BatchesAndMessagesWithoutAnswers) {
  const std::string session = open_session(server_.port());
  HttpConnection connection(server_.port());

  const std::string batch = "[" + request_text(1, "ping") + "," + wallet_list_call(2) + "," +
                            R"({"jsonrpc":"2.0","method":"notifications/progress"})" + "]";
  Reply answered = connection.exchange("POST", kMcp, json_post(session), batch);
  ASSERT_EQ(answered.status, 200) << answered.body;
  json answers = json::parse(answered.body);
  ASSERT_TRUE(answers.is_array());
  std::set<int> ids;
  for (const auto& answer : answers) ids.insert(answer["id"].get<int>());
  EXPECT_EQ(ids, (std::set<int>{1, 2}));

  Reply streamed = connection.exchange("POST", kMcp, stream_post(session), batch);
  auto messages = event_messages(streamed.body);
  ASSERT_EQ(messages.size(), 1u) << streamed.body;  // the batch's answers as one array
  EXPECT_EQ(messages.front().size(), 2u);

  struct Silent {
    std::string name;
    std::string body;
  };
  const Silent silent[] = {
      {"notification", R"({"jsonrpc":"2.0","method":"notifications/progress"})"},
      {"client answer", zorl::testing::empty_result(9).dump()},
      {"batch of both", R"([{"jsonrpc":"2.0","method":"notifications/progress"},)"
                        R"({"jsonrpc":"2.0","id":9,"error":{"code":1,"message":"x"}}])"},
  };
  for (const auto& s : silent) {
    SCOPED_TRACE(s.name);
    Reply reply = connection.exchange("POST", kMcp, stream_post(session), s.body);
    EXPECT_EQ(reply.status, 202);
    EXPECT_EQ(reply.body, "");
  }
}

TEST_F(McpSessions, ABatchLongerThanTheLimitIsRefusedWhole) {
  const std::string session = open_session(server_.port());
  HttpConnection connection(server_.port());
  for (std::size_t size : {mcp::kBatchLimit + 1, mcp::kBatchLimit}) {
    SCOPED_TRACE(size);
    Reply reply = connection.exchange("POST", kMcp, json_post(session),
                                      zorl::testing::batch_of(size, "ping").dump());
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
    json answer = json::parse(reply.body);
    if (size > mcp::kBatchLimit) {
      EXPECT_EQ(answer["id"], nullptr);
      EXPECT_EQ(answer["error"]["code"], -32600);
      EXPECT_EQ(answer["error"]["message"], mcp::kBatchTooLongText);
    } else {
      ASSERT_TRUE(answer.is_array());
      EXPECT_EQ(answer.size(), size);
    }
  }
}

TEST_F(McpSessions, LoopbackOriginsAreServed) {
  for (const char* origin : {"http://localhost:6274", "http://127.0.0.1", "http://[::1]:8000"}) {
    SCOPED_TRACE(origin);
    Headers headers = json_post();
    headers.emplace_back("Origin", origin);
    HttpConnection connection(server_.port());
    Reply reply = connection.exchange("POST", kMcp, headers, initialize_text());
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.session_id.empty());
    EXPECT_TRUE(reply.allow.empty());
  }
}

TEST_F(McpSessions, AResumedStreamCarriesTheAnswerOfTheDroppedOne) {
  const std::string session = open_session(server_.port());
  tui_.hold();

  HttpConnection dropped(server_.port());
  dropped.send("POST", kMcp, stream_post(session), wallet_list_call(7));
  Reply opened = dropped.read_until("retry: 3000\n\n");
  ASSERT_EQ(opened.status, 200);
  const std::string last_event_id = first_event_id(opened.body);
  ASSERT_FALSE(last_event_id.empty()) << opened.body;
  ASSERT_TRUE(tui_.wait_for_requests(1));
  dropped.close();

  HttpConnection resumed(server_.port());
  resumed.send("GET", kMcp,
               {{"Accept", "text/event-stream"},
                {"Mcp-Session-Id", session},
                {"Last-Event-Id", last_event_id}});
  ASSERT_EQ(resumed.read_until("retry: 3000\n\n").status, 200);
  tui_.release();

  Reply rest = resumed.read_all();
  EXPECT_TRUE(rest.complete);  // the stream ends once its answer is out
  auto messages = event_messages(rest.body);
  ASSERT_EQ(messages.size(), 1u) << rest.body;
  EXPECT_EQ(messages.front()["id"], 7);
  EXPECT_EQ(tool_text(messages.front()).rfind("Found 1 wallet(s):", 0), 0u);
}

// A write into the kernel is no delivery. A client reads its stream up to the opening
// event and resets the connection with the answer, a transfer the TUI carried out at
// once, unread in its socket: resuming from the opening's id, it gets the answer; naming
// the answer's own event, it gets nothing twice.
TEST_F(McpSessions, AnAnswerWrittenButNeverReadIsResumed) {
  tui_.answer_always(
      R"({"type":"transaction_result","request_id":"r","success":true,"signature":"Sig1"})"
      "\n");
  const std::string session = open_session(server_.port());
  const std::string call =
      zorl::testing::tool_call(7, "wallet_send",
                               json{{"wallet", "main"}, {"recipient", "Rcpt"}, {"amount", "1.5"}})
          .dump();
  const std::string request =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
      "Content-Type: application/json\r\nMcp-Session-Id: " +
      session + "\r\nContent-Length: " + std::to_string(call.size()) + "\r\n\r\n" + call;
  const int fd = zorl::testing::connect_loopback(server_.port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  // The whole answer waits in the socket; only what comes up to the opening event's end
  // is read.
  std::string waiting;
  ASSERT_TRUE(wait_until(std::chrono::steady_clock::now() + kPatience, [&] {
    char bytes[4096];
    const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    waiting.assign(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
    return waiting.find("Sig1") != std::string::npos;
  })) << waiting;
  const std::size_t opening = waiting.find("retry: 3000\n\n");
  ASSERT_NE(opening, std::string::npos) << waiting;
  const std::size_t opened = opening + std::string_view("retry: 3000\n\n").size();
  std::string read(opened, '\0');
  ASSERT_EQ(::recv(fd, read.data(), read.size(), 0), static_cast<ssize_t>(opened));
  const std::string last_event_id = first_event_id(read.substr(read.find("\r\n\r\n") + 4));
  ASSERT_FALSE(last_event_id.empty()) << read;
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);

  HttpConnection resumed(server_.port());
  resumed.send("GET", kMcp,
               {{"Accept", "text/event-stream"},
                {"Mcp-Session-Id", session},
                {"Last-Event-Id", last_event_id}});
  Reply replay = resumed.read_until("retry: 3000\n\n");
  ASSERT_EQ(first_event_id(replay.body), last_event_id) << replay.body;
  replay = resumed.read_all();
  EXPECT_TRUE(replay.complete);
  auto messages = event_messages(replay.body);
  ASSERT_EQ(messages.size(), 1u) << replay.body;
  EXPECT_EQ(messages.front()["id"], 7);
  EXPECT_NE(tool_text(messages.front()).find("Sig1"), std::string::npos) << replay.body;

  expect_nothing_twice(server_.port(), session, last_event_id);
}

// A client whose connection dropped before its stream even opened still finds the
// answer by resuming; a second resume from the same id finds it again (nothing says the
// first one's client read it), and one from the answer's own id finds nothing to carry.
TEST_F(McpSessions, AnAnswerThatCameAfterItsStreamDroppedIsResumedUntilItsEventIsNamed) {
  const std::string session = open_session(server_.port());
  HttpConnection connection(server_.port());
  Reply before =
      connection.exchange("POST", kMcp, stream_post(session), request_text(2, "tools/list"));
  const std::string previous = first_event_id(before.body);
  ASSERT_FALSE(previous.empty()) << before.body;
  // Streams of a session are numbered in order: the next one is one further.
  const std::string last_event_id =
      std::to_string(std::stoull(previous.substr(0, previous.find('-'))) + 1) + "-0";

  tui_.hold();
  const auto held_before = zorl::testing::socket_inodes(server_.pid());
  HttpConnection dropped(server_.port());
  dropped.send("POST", kMcp, stream_post(session), wallet_list_call(8));
  ASSERT_TRUE(tui_.wait_for_requests(1));
  // The dropped connection and the call's connection to the TUI.
  const auto call = held_sockets(server_.pid(), held_before).beyond;
  ASSERT_EQ(call.size(), 2u);
  dropped.reset();
  // The server tries to open the stream and finds the connection gone, so it lets go of
  // it while the TUI still holds the call; then the answer comes with no one to take it,
  // kept in the step that lets go of the TUI's connection.
  ASSERT_TRUE(wait_until(std::chrono::steady_clock::now() + kPatience,
                         [&] { return held_sockets(server_.pid(), call).known.size() == 1; }));
  tui_.release();
  ASSERT_TRUE(wait_until(std::chrono::steady_clock::now() + kPatience,
                         [&] { return held_sockets(server_.pid(), call).known.empty(); }));

  const Headers resume{{"Accept", "text/event-stream"},
                       {"Mcp-Session-Id", session},
                       {"Last-Event-Id", last_event_id}};
  connection.send("GET", kMcp, resume);
  // An empty stream, which would never end, opens with no id.
  ASSERT_EQ(first_event_id(connection.read_until("retry: 3000\n\n").body), last_event_id);
  Reply resumed = connection.read_all();
  EXPECT_TRUE(resumed.complete);
  auto messages = event_messages(resumed.body);
  ASSERT_EQ(messages.size(), 1u) << resumed.body;
  EXPECT_EQ(messages.front()["id"], 8);

  HttpConnection again(server_.port());
  EXPECT_EQ(again.exchange("GET", kMcp, resume).body, resumed.body);
  expect_nothing_twice(server_.port(), session, last_event_id);
}

// A call that ends without an answer still gets a status line, with an empty body, when
// the client takes JSON only; its event-stream form just ends. A JSON answer whose head
// went ahead of it (its client stopped sending while the call waited) can only end with a
// body now: a JSON-RPC error that says what happened. Either way no TUI failed, so nothing
// is logged for the call. SIGTERM (what service managers send) stops the server as SIGINT
// does.
TEST(UnansweredCalls, EndWithAStatusAndLogNothing) {
  enum class Way { Cancelled, SessionDeleted, ServerInterrupted, ServerTerminated };
  enum class Form { Json, JsonAfterTheHead, Stream };
  struct Case {
    const char* name;
    Way way;
    Form form;
    int status;
    std::string error;  // the JSON-RPC error the body carries; empty: no such body
  };
  const std::string kStopping = "Service Unavailable: the server is shutting down";
  const Case cases[] = {
      {"cancelled, JSON", Way::Cancelled, Form::Json, 202, ""},
      {"session deleted, JSON", Way::SessionDeleted, Form::Json, 404, ""},
      {"server interrupted, JSON", Way::ServerInterrupted, Form::Json, 503, ""},
      {"server terminated, JSON", Way::ServerTerminated, Form::Json, 503, ""},
      {"cancelled, JSON after its head", Way::Cancelled, Form::JsonAfterTheHead, 200,
       "Accepted: every request in the message was cancelled"},
      {"session deleted, JSON after its head", Way::SessionDeleted, Form::JsonAfterTheHead, 200,
       "Session not found"},
      {"server interrupted, JSON after its head", Way::ServerInterrupted, Form::JsonAfterTheHead,
       200, kStopping},
      {"cancelled, event stream", Way::Cancelled, Form::Stream, 200, ""},
      {"session deleted, event stream", Way::SessionDeleted, Form::Stream, 200, ""},
      {"server interrupted, event stream", Way::ServerInterrupted, Form::Stream, 200, ""},
      {"server terminated, event stream", Way::ServerTerminated, Form::Stream, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zorl::testing::FakeTui tui;
    tui.hold();
    ServedHttp server("127.0.0.1:0", tui.path());
    ASSERT_NE(server.port(), 0);
    const std::string session = open_session(server.port());

    HttpConnection waiting(server.port());
    const bool stream = c.form == Form::Stream;
    waiting.send("POST", kMcp, stream ? stream_post(session) : json_post(session),
                 wallet_list_call(2));
    if (stream) {
      ASSERT_EQ(waiting.read_until("retry: 3000\n\n").status, 200);
    }
    ASSERT_TRUE(tui.wait_for_requests(1));
    if (c.form == Form::JsonAfterTheHead) {
      waiting.half_close();
      Reply head = waiting.head();
      ASSERT_EQ(head.status, 200);
      EXPECT_TRUE(head.chunked);
    }

    HttpConnection other(server.port());
    switch (c.way) {
      case Way::Cancelled:
        EXPECT_EQ(other
                      .exchange("POST", kMcp, json_post(session),
                                R"({"jsonrpc":"2.0","method":"notifications/cancelled",)"
                                R"("params":{"requestId":2}})")
                      .status,
                  202);
        break;
      case Way::SessionDeleted:
        EXPECT_EQ(other.exchange("DELETE", kMcp, {{"Mcp-Session-Id", session}}).status, 200);
        break;
      case Way::ServerInterrupted:
        server.interrupt(SIGINT);
        break;
      case Way::ServerTerminated:
        server.interrupt(SIGTERM);
        break;
    }
    Reply reply = waiting.read_all();
    EXPECT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, c.status);
    if (stream) {
      EXPECT_TRUE(event_messages(reply.body).empty()) << reply.body;
    } else if (c.error.empty()) {
      EXPECT_EQ(reply.body, "");
      EXPECT_EQ(reply.content_type, "");
    } else {
      EXPECT_EQ(reply.content_type, "application/json");
      EXPECT_EQ(json::parse(reply.body, nullptr, false),
                json::parse(mcp::error_text(nullptr, -32000, c.error)))
          << reply.body;
    }

    const bool signalled = c.way == Way::ServerInterrupted || c.way == Way::ServerTerminated;
    Ending ending = signalled ? server.finish() : server.stop();
    EXPECT_EQ(ending.status, 0);
    std::size_t shutting_down = 0;
    for (const auto& line : ending.log) {
      EXPECT_EQ(line.find("Failed to communicate with TUI"), std::string::npos) << line;
      if (line.find(" INFO zorl_link: Shutting down HTTP server") != std::string::npos) {
        ++shutting_down;
      }
    }
    EXPECT_EQ(shutting_down, 1u);
  }
}

}  // namespace
}  // namespace zorl::http::testing
