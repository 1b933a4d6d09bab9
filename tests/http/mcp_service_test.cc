// The rules of the streamable HTTP service, driven in-process over real TCP: which
// requests find a session, what the headers decide, how a dropped answer is resumed, how
// a newer consumer displaces an older one, and what the service holds at most. The
// binary's own tests (tests/e2e) keep the end-to-end view.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/runtime/loop_handover.h"
#include "tests/http/call_sockets.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/http/service_driver.h"
#include "tests/mcp/session_driver.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using std::chrono::milliseconds;
using zorl::testing::answer;
using zorl::testing::error_of;
using zorl::testing::result_of;

// The body of a refusal: a JSON-RPC error without id.
json refusal(int code, const std::string& message) {
  return answer(nullptr, error_of(code, message));
}
json transport_refusal(const std::string& message) { return refusal(-32000, message); }

const json kSessionRequired = transport_refusal("Bad Request: Mcp-Session-Id header is required");
const json kNotFound = transport_refusal("Session not found");

// The answer to a call that finds every seat among the waiting calls held.
json too_many_calls(int id) {
  return answer(id, error_of(-32000, "too many calls waiting for the TUI"));
}

// A whole response as the tests expect it: status, content type, the session header it
// carries and its body (null: empty).
struct Expected {
  int status;
  std::string content_type;
  bool names_session;
  json body;
};

Expected refused(int status, json body) {
  return {status, "application/json", false, std::move(body)};
}

void expect_reply(const Reply& reply, const Expected& expected, const std::string& session) {
  EXPECT_TRUE(reply.complete);
  EXPECT_EQ(reply.status, expected.status) << reply.body;
  EXPECT_EQ(reply.content_type, expected.content_type);
  EXPECT_EQ(reply.session_id, expected.names_session ? session : "");
  if (expected.body.is_null()) {
    EXPECT_EQ(reply.body, "");
  } else {
    EXPECT_EQ(json::parse(reply.body, nullptr, false), expected.body) << reply.body;
  }
}

// Which session a request names.
enum class Named { None, Live, Unknown, Ended };

Headers with_session(Headers headers, const std::string& session) {
  headers.emplace_back("Mcp-Session-Id", session);
  return headers;
}

class McpServiceTest : public ::testing::Test {
 protected:
  // The session a case names, under `named`.
  std::string session_for(Named named) {
    switch (named) {
      case Named::None:
        return {};
      case Named::Live:
        if (live_.empty()) live_ = driver_.open_session();
        return live_;
      case Named::Unknown:
        return std::string(32, 'a');
      case Named::Ended:
        if (ended_.empty()) {
          ended_ = driver_.open_session();
          EXPECT_EQ(driver_.remove(ended_).status, 200);
        }
        return ended_;
    }
    return {};
  }

  // The POST answers of a session in the stream form carry event ids "<stream>-<index>":
  // the number of the stream the next POST of `session` opens.
  std::uint64_t next_stream(const std::string& session) {
    Reply reply = driver_.post(session, request_text(99, "ping"), Form::Stream);
    std::string id = first_event_id(reply.body);
    EXPECT_FALSE(id.empty()) << reply.body;
    return std::stoull(id.substr(0, id.find('-'))) + 1;
  }

  ServiceDriver driver_;
  std::string live_;
  std::string ended_;
};

// ---- Sessions ----

TEST_F(McpServiceTest, RequestsWithoutALiveSessionAreRefused) {
  const std::string batched_initialize = "[" + initialize_text() + "]";
  struct Case {
    const char* name;
    std::string method;
    Named named;
    std::string body;
    Expected expected;
  };
  const Case cases[] = {
      {"request without a session", "POST", Named::None, request_text(2, "tools/list"),
       refused(400, kSessionRequired)},
      {"notification without a session", "POST", Named::None, kInitialized,
       refused(400, kSessionRequired)},
      {"initialize inside a batch without a session", "POST", Named::None, batched_initialize,
       refused(400, kSessionRequired)},
      {"stream without a session", "GET", Named::None, "", refused(400, kSessionRequired)},
      {"end without a session", "DELETE", Named::None, "", refused(400, kSessionRequired)},
      {"request to an unknown session", "POST", Named::Unknown, request_text(2, "ping"),
       refused(404, kNotFound)},
      {"initialize naming an unknown session", "POST", Named::Unknown, initialize_text(),
       refused(404, kNotFound)},
      {"stream of an unknown session", "GET", Named::Unknown, "", refused(404, kNotFound)},
      {"end of an unknown session", "DELETE", Named::Unknown, "", refused(404, kNotFound)},
      {"request to an ended session", "POST", Named::Ended, request_text(2, "ping"),
       refused(404, kNotFound)},
      {"notification to an ended session", "POST", Named::Ended, kInitialized,
       refused(404, kNotFound)},
      {"stream of an ended session", "GET", Named::Ended, "", refused(404, kNotFound)},
      {"end of an ended session", "DELETE", Named::Ended, "", refused(404, kNotFound)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string session = session_for(c.named);
    Headers headers = c.method == "POST"  ? json_post()
                      : c.method == "GET" ? Headers{{"Accept", "text/event-stream"}}
                                          : Headers{};
    if (c.named != Named::None) headers = with_session(std::move(headers), session);
    expect_reply(driver_.exchange(c.method, headers, c.body), c.expected, session);
  }
}

TEST_F(McpServiceTest, InitializeWithoutASessionOpensOneThatAnswersUntilEnded) {
  Reply opened = driver_.post("", initialize_text(7));
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.content_type, "application/json");
  const std::string session = opened.session_id;
  EXPECT_EQ(session.size(), 32u);
  json info = json::parse(opened.body);
  EXPECT_EQ(info["id"], 7);
  EXPECT_EQ(info["result"]["protocolVersion"], "2025-03-26");

  expect_reply(driver_.post(session, kInitialized), {202, "", true, nullptr}, session);
  expect_reply(driver_.post(session, request_text(2, "ping")),
               {200, "application/json", true, answer(2, result_of(json::object()))}, session);
  // Each initialize opens a session of its own.
  EXPECT_NE(driver_.open_session(), session);

  expect_reply(driver_.remove(session), {200, "", false, nullptr}, session);
  expect_reply(driver_.post(session, request_text(3, "ping")), refused(404, kNotFound), session);
}

// A handshake that fails ends its session: the refusal says why, and the session is
// unknown from then on.
TEST_F(McpServiceTest, AFailedHandshakeEndsTheSession) {
  Reply opened = driver_.post("", initialize_text());
  ASSERT_EQ(opened.status, 200) << opened.body;
  const std::string session = opened.session_id;
  expect_reply(
      driver_.post(session, "[" + request_text(2, "tools/list") + "]"),
      refused(400, transport_refusal("Bad Request: expected the initialized notification")),
      session);
  expect_reply(driver_.post(session, kInitialized), refused(404, kNotFound), session);
}

// ---- Headers ----

TEST_F(McpServiceTest, HeadersDecideBeforeTheSessionIsLookedUp) {
  const json not_acceptable_post =
      transport_refusal("Not Acceptable: Client must accept application/json or text/event-stream");
  const json not_acceptable_get =
      transport_refusal("Not Acceptable: Client must accept text/event-stream");
  const json unsupported =
      transport_refusal("Unsupported Media Type: Content-Type must be application/json");
  const json forbidden = transport_refusal("Forbidden: Origin not allowed");
  struct Case {
    const char* name;
    std::string method;
    Headers headers;
    Named named;
    Expected expected;
  };
  const Case cases[] = {
      {"POST without Accept",
       "POST",
       {{"Content-Type", "application/json"}},
       Named::Live,
       refused(406, not_acceptable_post)},
      {"POST accepting neither form", "POST", post_headers("text/html"), Named::Live,
       refused(406, not_acceptable_post)},
      {"POST accepting neither form, unknown session", "POST", post_headers("text/html"),
       Named::Unknown, refused(406, not_acceptable_post)},
      {"POST without Content-Type",
       "POST",
       {{"Accept", "application/json"}},
       Named::Live,
       refused(415, unsupported)},
      {"POST of text",
       "POST",
       {{"Accept", "application/json"}, {"Content-Type", "text/plain"}},
       Named::Live,
       refused(415, unsupported)},
      {"POST of text, without a session",
       "POST",
       {{"Accept", "application/json"}, {"Content-Type", "text/plain"}},
       Named::None,
       refused(415, unsupported)},
      {"POST of JSON with a charset",
       "POST",
       {{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}},
       Named::Live,
       {200, "application/json", true, answer(5, result_of(json::object()))}},
      {"GET accepting JSON only",
       "GET",
       {{"Accept", "application/json"}},
       Named::Live,
       refused(406, not_acceptable_get)},
      {"GET without Accept, unknown session",
       "GET",
       {},
       Named::Unknown,
       refused(406, not_acceptable_get)},
      {"POST from a foreign origin",
       "POST",
       {{"Accept", "application/json"},
        {"Content-Type", "application/json"},
        {"Origin", "http://evil.example"}},
       Named::Live,
       refused(403, forbidden)},
      {"GET from an opaque origin",
       "GET",
       {{"Accept", "text/event-stream"}, {"Origin", "null"}},
       Named::Unknown,
       refused(403, forbidden)},
      {"DELETE from a foreign origin",
       "DELETE",
       {{"Origin", "http://localhost.evil.example"}},
       Named::Live,
       refused(403, forbidden)},
      {"foreign origin without a session",
       "POST",
       {{"Accept", "text/html"}, {"Origin", "https://evil.example"}},
       Named::None,
       refused(403, forbidden)},
      {"POST from a loopback origin",
       "POST",
       {{"Accept", "application/json"},
        {"Content-Type", "application/json"},
        {"Origin", "http://localhost:6274"}},
       Named::Live,
       {200, "application/json", true, answer(5, result_of(json::object()))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string session = session_for(c.named);
    Headers headers = c.named == Named::None ? c.headers : with_session(c.headers, session);
    const std::string body = c.method == "POST" ? request_text(5, "ping") : "";
    expect_reply(driver_.exchange(c.method, headers, body), c.expected, session);
  }
  // A refused DELETE ended nothing.
  EXPECT_EQ(driver_.post(live_, request_text(6, "ping")).status, 200);
}

TEST_F(McpServiceTest, OtherMethodsAreNotAllowed) {
  const std::string session = session_for(Named::Live);
  for (const char* method : {"PUT", "PATCH", "HEAD", "OPTIONS"}) {
    SCOPED_TRACE(method);
    Reply reply = driver_.exchange(method, json_post(session), initialize_text());
    EXPECT_EQ(reply.status, 405);
    EXPECT_EQ(reply.allow, "GET, POST, DELETE");
    if (std::string(method) != "HEAD") {
      expect_reply(reply, refused(405, transport_refusal("Method Not Allowed")), session);
    }
  }
}

// Every answer that belongs to a session names it; the stream form carries the same
// answer as events.
TEST_F(McpServiceTest, AnswersNameTheirSession) {
  const std::string session = session_for(Named::Live);
  expect_reply(
      driver_.post(session, R"({"jsonrpc":"2.0","method":"notifications/progress"})", Form::Stream),
      {202, "", true, nullptr}, session);

  Reply streamed = driver_.post(session, request_text(3, "ping"), Form::Stream);
  EXPECT_TRUE(streamed.complete);
  EXPECT_EQ(streamed.status, 200);
  EXPECT_EQ(streamed.content_type, "text/event-stream");
  EXPECT_EQ(streamed.session_id, session);
  const std::string id = first_event_id(streamed.body);
  const std::string stream = id.substr(0, id.find('-'));
  EXPECT_EQ(streamed.body, "id: " + stream + "-0\nretry: 3000\n\nid: " + stream +
                               "-1\ndata: " + R"({"jsonrpc":"2.0","id":3,"result":{}})" + "\n\n");

  OpenResponse listening = driver_.listen(session);
  EXPECT_EQ(listening.opened().content_type, "text/event-stream");
  EXPECT_EQ(listening.opened().session_id, session);
  EXPECT_EQ(listening.opened().body, kStreamOpened);
  // Ending the session ends its stream.
  EXPECT_EQ(driver_.remove(session).status, 200);
  Reply ended = listening.rest();
  EXPECT_TRUE(ended.complete);
  EXPECT_EQ(ended.body, kStreamOpened);
}

// ---- Resume ----

// An event-stream answer whose connection dropped while the call waited at the TUI
// comes, whole, to the GET that resumes from the stream's id, whether the answer came
// before the resume or after it. It stays kept: nothing tells the server that the
// resume's client got it either, so the same id replays it, and only the answer's own id
// (the client has seen it) ends the stream without it.
TEST_F(McpServiceTest, ADroppedAnswerComesToTheResumingStream) {
  for (bool answered_first : {true, false}) {
    SCOPED_TRACE(answered_first ? "answer before the resume" : "answer after the resume");
    const std::string session = driver_.open_session();
    driver_.tui().hold();
    const std::size_t asked = driver_.tui().requests().size();
    const std::size_t kept = driver_.kept().now();
    OpenResponse posted = driver_.post_open(session, wallet_list_call(7));
    const std::string id = posted.event_id();
    ASSERT_FALSE(id.empty()) << posted.opened().body;
    ASSERT_TRUE(driver_.tui().wait_for_requests(asked + 1));
    posted.drop();
    if (answered_first) {
      driver_.tui().release();
      ASSERT_TRUE(driver_.kept().reaches(kept + 1));
    }

    OpenResponse resumed = driver_.listen(session, id);
    EXPECT_EQ(resumed.event_id(), id);
    if (!answered_first) driver_.tui().release();
    Reply rest = resumed.rest();
    EXPECT_TRUE(rest.complete);
    auto messages = event_messages(rest.body);
    ASSERT_EQ(messages.size(), 1u) << rest.body;
    EXPECT_EQ(messages[0]["id"], 7);
    EXPECT_EQ(tool_text(messages[0]).rfind("Found 1 wallet(s):", 0), 0u);
    const std::string stream = id.substr(0, id.find('-'));
    EXPECT_NE(rest.body.find("id: " + stream + "-1\ndata: "), std::string::npos) << rest.body;

    Reply again = driver_.listen(session, id).rest();
    EXPECT_TRUE(again.complete);
    EXPECT_EQ(again.body, rest.body);
    Reply seen = driver_.listen(session, stream + "-1").rest();
    EXPECT_TRUE(seen.complete);
    EXPECT_EQ(seen.body, "id: " + stream + "-1\n" + kStreamOpened);
  }
}

// A resume that comes while the answer is still being written to the POST's connection
// carries it at once, whether that write then fails or succeeds: a write taken by the
// kernel is no delivery, and the resuming client says it has not seen the answer.
TEST_F(McpServiceTest, AResumeWhileTheAnswerIsWrittenCarriesIt) {
  // Far more than the kernel holds for a client that does not read (a receive buffer that
  // grows only as the client reads, and a send buffer of at most a few MiB): the write
  // waits.
  const std::string name(8 * 1024 * 1024, 'x');
  driver_.tui().answer_always(one_wallet_named(name));
  for (bool write_fails : {true, false}) {
    SCOPED_TRACE(write_fails ? "the write fails" : "the write succeeds");
    const std::string session = driver_.open_session();
    driver_.tui().hold();
    const std::size_t asked = driver_.tui().requests().size();
    OpenResponse posted = driver_.post_open(session, wallet_list_call(7));
    const std::string id = posted.event_id();
    ASSERT_FALSE(id.empty()) << posted.opened().body;
    ASSERT_TRUE(driver_.tui().wait_for_requests(asked + 1));
    driver_.tui().release();
    // The answer is on its way to the POST's client, which reads none of it (what is left
    // of the opening is a few bytes).
    ASSERT_TRUE(zorl::testing::wait_until(Clock::now() + std::chrono::seconds(10), [&] {
      return posted.connection().unread_bytes() > 1024;
    }));

    OpenResponse resumed = driver_.listen(session, id);
    ASSERT_EQ(resumed.event_id(), id) << resumed.opened().body;
    if (write_fails) {
      posted.drop();
    } else {
      Reply written = posted.rest();
      EXPECT_TRUE(written.complete);
      ASSERT_EQ(event_messages(written.body).size(), 1u);
    }
    Reply rest = resumed.rest();
    EXPECT_TRUE(rest.complete);
    auto messages = event_messages(rest.body);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["id"], 7);
    EXPECT_NE(tool_text(messages[0]).find(name), std::string::npos);
  }
}

// A Last-Event-Id the session cannot resume opens the session's ordinary stream: no id,
// no answer, open until the session ends.
TEST_F(McpServiceTest, AnIdThatResumesNothingOpensAnOrdinaryStream) {
  const std::string session = session_for(Named::Live);
  const std::uint64_t next = next_stream(session);

  // A JSON answer gives its client no event id: dropped, it cannot be resumed, neither
  // while its call waits nor once its answer has come.
  driver_.tui().hold();
  CallSockets call;
  HttpConnection json_client(driver_.port());
  json_client.send("POST", kMcp, json_post(session), wallet_list_call(8));
  ASSERT_TRUE(driver_.tui().wait_for_requests(1));
  call.waiting();
  json_client.reset();

  const std::string cases[] = {
      std::to_string(next) + "-0",  // the JSON answer's stream
      "999-0",
      "999",
      "1-",
      "-1",
      "x-0",
      "",
      "18446744073709551616-0",
  };
  for (const auto& last_event_id : cases) {
    SCOPED_TRACE(last_event_id);
    OpenResponse listening = driver_.listen(session, last_event_id);
    EXPECT_EQ(listening.opened().body, kStreamOpened);
    EXPECT_FALSE(listening.opened().complete);
  }
  driver_.tui().release();
  ASSERT_TRUE(call.answered());  // the answer comes, with no one to take it
  OpenResponse listening = driver_.listen(session, std::to_string(next) + "-0");
  EXPECT_EQ(listening.opened().body, kStreamOpened);
}

// A client that saw the answer's event and lost the stream's end resumes after it: the
// stream opens at the event it named, and ends without repeating the answer. (A client
// that takes its id from events without data, and reconnects when a stream ends, then
// comes back no more.)
TEST_F(McpServiceTest, AResumeAfterTheAnswerEndsWithoutRepeatingIt) {
  const std::string session = session_for(Named::Live);
  driver_.tui().hold();
  const std::size_t kept = driver_.kept().now();
  OpenResponse posted = driver_.post_open(session, wallet_list_call(7));
  const std::string id = posted.event_id();
  ASSERT_TRUE(driver_.tui().wait_for_requests(1));
  posted.drop();
  driver_.tui().release();
  ASSERT_TRUE(driver_.kept().reaches(kept + 1));

  const std::string stream = id.substr(0, id.find('-'));
  OpenResponse resumed = driver_.listen(session, stream + "-1");
  Reply rest = resumed.rest();
  EXPECT_TRUE(rest.complete);
  EXPECT_EQ(rest.body, "id: " + stream + "-1\n" + kStreamOpened);
}

// ---- Displacement ----

// A newer consumer of a waiting answer takes it over: the older stream ends at once
// without it, and the answer leaves on the newer one only.
TEST_F(McpServiceTest, ANewerConsumerDisplacesTheOlder) {
  for (bool older_is_a_resume : {false, true}) {
    SCOPED_TRACE(older_is_a_resume ? "displacing a resume" : "displacing the POST's stream");
    const std::string session = driver_.open_session();
    driver_.tui().hold();
    const std::size_t asked = driver_.tui().requests().size();
    OpenResponse posted = driver_.post_open(session, wallet_list_call(7));
    const std::string id = posted.event_id();
    ASSERT_TRUE(driver_.tui().wait_for_requests(asked + 1));
    std::optional<OpenResponse> earlier;
    if (older_is_a_resume) {
      posted.drop();
      earlier.emplace(driver_.listen(session, id));
    }
    OpenResponse& older = older_is_a_resume ? *earlier : posted;

    OpenResponse newer = driver_.listen(session, id);
    Reply ended = older.rest();
    EXPECT_TRUE(ended.complete);
    EXPECT_TRUE(event_messages(ended.body).empty()) << ended.body;

    driver_.tui().release();
    Reply answered = newer.rest();
    EXPECT_TRUE(answered.complete);
    auto messages = event_messages(answered.body);
    ASSERT_EQ(messages.size(), 1u) << answered.body;
    EXPECT_EQ(messages[0]["id"], 7);
  }
}

// A kept answer has one resume at a time: a newer resume ends the older one's stream even
// while the older is still writing the answer to a client that reads none of it, so
// resumes cannot pile up connections on one answer.
TEST_F(McpServiceTest, ANewerResumeEndsTheOlderStillWritingTheAnswer) {
  // Far more than the kernel holds for a client that does not read: the write waits.
  const std::string name(8 * 1024 * 1024, 'x');
  driver_.tui().answer_always(one_wallet_named(name));
  const std::string session = driver_.open_session();
  const std::size_t kept = driver_.kept().now();
  const std::size_t asked = driver_.tui().requests().size();
  driver_.tui().hold();
  OpenResponse posted = driver_.post_open(session, wallet_list_call(7));
  const std::string id = posted.event_id();
  ASSERT_TRUE(driver_.tui().wait_for_requests(asked + 1));
  posted.drop();
  driver_.tui().release();
  ASSERT_TRUE(driver_.kept().reaches(kept + 1));

  OpenResponse older = driver_.listen(session, id);
  ASSERT_EQ(older.event_id(), id) << older.opened().body;
  ASSERT_TRUE(zorl::testing::wait_until(Clock::now() + std::chrono::seconds(10),
                                        [&] { return older.connection().unread_bytes() > 1024; }));
  OpenResponse newer = driver_.listen(session, id);
  // The older stream ends short of its end: the rest of the answer is the newer's.
  EXPECT_FALSE(older.rest().complete);
  Reply rest = newer.rest();
  EXPECT_TRUE(rest.complete);
  auto messages = event_messages(rest.body);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["id"], 7);
}

// What the service holds for clients is bounded: live sessions by count, calls waiting for
// the TUI by count, answers kept for a resume by time and by bytes (small limits here; the
// same code at full size).
class ServiceLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers of some kilobytes, so a byte budget can hold one and not two.
    tui_.answer_always(R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"ab12",)"
                       R"("name":")" +
                       std::string(8000, 'n') +
                       R"(","address":"addr","network":"mainnet","balance":"1.5"}]})" + "\n");
    ::setenv("ZORL_SOCKET_PATH", tui_.path().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ZORL_SOCKET_PATH"); }

  // POSTs a call in event-stream form, reads the opening of its stream and drops the
  // connection with a reset once the call waits at the TUI; returns the stream's event id.
  // The answer, when it comes, is kept for a resume.
  std::string post_then_drop(unsigned short port, const std::string& session, int id) {
    const std::size_t asked = tui_.requests().size();
    ++dropped_;
    HttpConnection connection(port);
    connection.send("POST", kMcp, stream_post(session), wallet_list_call(id));
    std::string event_id = first_event_id(connection.read_until("retry: 3000\n\n").body);
    EXPECT_FALSE(event_id.empty());
    EXPECT_TRUE(tui_.wait_for_requests(asked + 1));
    connection.reset();
    return event_id;
  }

  // True once the server has kept the answers of the calls dropped so far (the budget may
  // drop them again), and the steps that did so have ended: a ping of
  // `session` follows them on the session's loop, and so do the drops they passed to
  // other sessions' loops.
  bool answers_taken(unsigned short port, const std::string& session) {
    if (!kept_.reaches(dropped_)) return false;
    HttpConnection connection(port);
    return connection.exchange("POST", kMcp, json_post(session), request_text(99, "ping")).status ==
           200;
  }

  // How the client of a waiting call leaves it.
  enum class Leaving { JsonReset, JsonClose, StreamReset };
  static constexpr Leaving kLeavings[] = {Leaving::JsonReset, Leaving::JsonClose,
                                          Leaving::StreamReset};
  static const char* name_of(Leaving how) {
    switch (how) {
      case Leaving::JsonReset:
        return "JSON call, connection reset";
      case Leaving::JsonClose:
        return "JSON call, connection closed";
      case Leaving::StreamReset:
        return "event-stream call, connection reset";
    }
    return "";
  }

  // POSTs a call whose client leaves as `how` says once the call waits at the TUI; returns
  // its stream's event id in the event-stream form.
  std::string call_then_leave(unsigned short port, const std::string& session, int id,
                              Leaving how) {
    if (how == Leaving::StreamReset) return post_then_drop(port, session, id);
    const std::size_t asked = tui_.requests().size();
    HttpConnection connection(port);
    connection.send("POST", kMcp, json_post(session), wallet_list_call(id));
    EXPECT_TRUE(tui_.wait_for_requests(asked + 1));
    if (how == Leaving::JsonReset) {
      connection.reset();
    } else {
      connection.close();
    }
    return {};
  }

  // A call of a present client in JSON form, once it waits at the TUI; its connection, to
  // read the answer from.
  std::unique_ptr<HttpConnection> present_call(unsigned short port, const std::string& session,
                                               int id) {
    const std::size_t asked = tui_.requests().size();
    auto connection = std::make_unique<HttpConnection>(port);
    connection->send("POST", kMcp, json_post(session), wallet_list_call(id));
    EXPECT_TRUE(tui_.wait_for_requests(asked + 1));
    return connection;
  }

  // A present client's call, POSTed again until it is admitted, which it is once the
  // server has seen a client leave a waiting call (until then each seat may be held for a
  // client that is there, and the call is refused at once); its connection, to read the
  // answer from.
  std::unique_ptr<HttpConnection> admitted_call(unsigned short port, const std::string& session,
                                                int id) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
      const std::size_t asked = tui_.requests().size();
      auto connection = std::make_unique<HttpConnection>(port);
      connection->send("POST", kMcp, json_post(session), wallet_list_call(id));
      bool taken = false;
      zorl::testing::wait_until(until, [&] {
        taken = tui_.requests().size() > asked;
        return taken || connection->answer_waiting();
      });
      if (taken) return connection;
      EXPECT_EQ(json::parse(connection->read_all().body), too_many_calls(id));
    }
    ADD_FAILURE() << "call " << id << " was never admitted";
    return nullptr;
  }

  // True once the TUI sees at most `count` of the connections it holds still open, within
  // the patience.
  bool held_open_falls_to(std::size_t count) {
    return zorl::testing::wait_until(Clock::now() + std::chrono::seconds(5),
                                     [&] { return tui_.held_open() <= count; });
  }

  // Resumes from `event_id`: the id of the answer it carries, or 0 when the stream
  // opened empty (as for an id the session does not know).
  int resume(unsigned short port, const std::string& session, const std::string& event_id) {
    HttpConnection connection(port);
    connection.send("GET", kMcp,
                    {{"Accept", "text/event-stream"},
                     {"Mcp-Session-Id", session},
                     {"Last-Event-Id", event_id}});
    Reply opened = connection.read_until("retry: 3000\n\n");
    EXPECT_EQ(opened.status, 200);
    if (first_event_id(opened.body).empty()) return 0;
    auto messages = event_messages(connection.read_all().body);
    if (messages.size() != 1) return -1;
    // An answer dropped for room: the error that says so stands in its place.
    if (messages.front()["id"].is_null()) {
      EXPECT_EQ(messages.front(), answer_dropped());
      return 0;
    }
    return messages.front()["id"].get<int>();
  }

  // What a resume of an answer dropped for room gets instead.
  static json answer_dropped() {
    return json{{"jsonrpc", "2.0"},
                {"id", nullptr},
                {"error", {{"code", -32000}, {"message", std::string(kAnswerDropped)}}}};
  }

  zorl::testing::FakeTui tui_;
  KeptCount kept_;
  std::size_t dropped_ = 0;  // event-stream calls whose connections were dropped
};

// A full table makes room by closing the session idle longest: a later request for it is
// answered as for any ended session, and the others go on.
TEST_F(ServiceLimitsTest, AFullTableOfIdleSessionsClosesTheOneIdleLongest) {
  ServiceLimits service;
  service.sessions = 3;
  InProcessServer served({HttpLimits{}, nullptr, service, kept_.tap()});
  std::vector<std::string> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(open_session(served.port()));
  HttpConnection connection(served.port());
  // The first opened is used last: the second is now idle longest.
  for (int i : {2, 0}) {
    ASSERT_EQ(connection.exchange("POST", kMcp, json_post(sessions[i]), wallet_list_call(2)).status,
              200);
  }

  for (int round = 0; round < 2; ++round) {
    Reply opened = connection.exchange("POST", kMcp, json_post(), initialize_text());
    ASSERT_EQ(opened.status, 200) << opened.body;
    ASSERT_FALSE(opened.session_id.empty());
    sessions.push_back(opened.session_id);
  }
  // Two made room: the second, then the third (idle since its call).
  const struct {
    std::size_t session;
    int status;
  } expected[] = {{0, 200}, {1, 404}, {2, 404}, {3, 200}, {4, 200}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.session);
    Reply reply =
        connection.exchange("POST", kMcp, json_post(sessions[e.session]), wallet_list_call(3));
    EXPECT_EQ(reply.status, e.status) << reply.body;
    if (e.status == 404) {
      EXPECT_EQ(json::parse(reply.body), kNotFound);
    }
  }
}

// A session is busy while a present client holds it: a call of it whose client waits for
// the answer, in either form, or a stream of it that is open. A table full of busy
// sessions refuses, and admits again once one is idle.
TEST_F(ServiceLimitsTest, AFullTableOfBusySessionsRefusesUntilOneIsIdle) {
  ServiceLimits service;
  service.sessions = 3;
  InProcessServer served({HttpLimits{}, nullptr, service, kept_.tap()});
  std::vector<std::string> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(open_session(served.port()));
  tui_.hold();
  // Calls whose clients wait, in either form, and a stream.
  HttpConnection streaming(served.port());
  streaming.send("POST", kMcp, stream_post(sessions[0]), wallet_list_call(7));
  ASSERT_EQ(streaming.read_until("retry: 3000\n\n").status, 200);
  HttpConnection waiting(served.port());
  waiting.send("POST", kMcp, json_post(sessions[1]), wallet_list_call(8));
  ASSERT_TRUE(tui_.wait_for_requests(2));
  auto listening = std::make_unique<HttpConnection>(served.port());
  listening->send("GET", kMcp, {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", sessions[2]}});
  ASSERT_EQ(listening->read_until("retry: 3000\n\n").status, 200);

  HttpConnection connection(served.port());
  for (int attempt = 0; attempt < 2; ++attempt) {
    Reply refused = connection.exchange("POST", kMcp, json_post(), initialize_text());
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.content_type, "application/json");
    EXPECT_TRUE(refused.session_id.empty());
    EXPECT_EQ(json::parse(refused.body),
              transport_refusal("Service Unavailable: too many sessions"));
  }

  // The stream ends: its session is idle, and makes room.
  listening.reset();
  Reply opened;
  zorl::testing::wait_until(Clock::now() + std::chrono::seconds(5), [&] {
    opened = connection.exchange("POST", kMcp, json_post(), initialize_text());
    return opened.status != 503;
  });
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(connection.exchange("POST", kMcp, json_post(sessions[2]), wallet_list_call(9)).status,
            404);
  // The waiting calls were left alone.
  tui_.release();
  Reply answered = waiting.read_all();
  ASSERT_EQ(answered.status, 200) << answered.body;
  EXPECT_EQ(json::parse(answered.body)["id"], 8);
  auto streamed = event_messages(streaming.read_all().body);
  ASSERT_EQ(streamed.size(), 1u);
  EXPECT_EQ(streamed[0]["id"], 7);
  EXPECT_EQ(connection.exchange("POST", kMcp, json_post(sessions[0]), wallet_list_call(10)).status,
            200);
}

// A session held only by calls whose clients have gone makes room in a full table, after
// the idle ones: the one left longest is closed, and its calls end with it. A session a
// present client holds is never closed for room.
TEST_F(ServiceLimitsTest, AFullTableClosesASessionHeldOnlyForClientsThatHaveGone) {
  for (Leaving how : kLeavings) {
    SCOPED_TRACE(name_of(how));
    ServiceLimits service;
    service.sessions = 3;
    InProcessServer served({HttpLimits{}, nullptr, service, kept_.tap()});
    const std::string idle = open_session(served.port());
    const std::string left = open_session(served.port());
    const std::string busy = open_session(served.port());
    tui_.hold();
    call_then_leave(served.port(), left, 7, how);
    const auto present = present_call(served.port(), busy, 8);

    // The idle session goes first; both calls go on.
    HttpConnection connection(served.port());
    Reply opened = connection.exchange("POST", kMcp, json_post(), initialize_text());
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(connection.exchange("POST", kMcp, json_post(idle), request_text(2, "ping")).status,
              404);
    EXPECT_EQ(tui_.held_open(), 2u);
    // The new session is held by a present client from now on.
    HttpConnection listening(served.port());
    listening.send("GET", kMcp,
                   {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", opened.session_id}});
    ASSERT_EQ(listening.read_until("retry: 3000\n\n").status, 200);

    // Then the session held only for a client that has gone, once the server has seen
    // the client leave (until then it may be there, and the table refuses).
    zorl::testing::wait_until(Clock::now() + std::chrono::seconds(5), [&] {
      opened = connection.exchange("POST", kMcp, json_post(), initialize_text());
      return opened.status != 503;
    });
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(connection.exchange("POST", kMcp, json_post(left), request_text(3, "ping")).status,
              404);
    EXPECT_TRUE(held_open_falls_to(1)) << tui_.held_open();

    tui_.release();
    Reply answered = present->read_all();
    ASSERT_EQ(answered.status, 200) << answered.body;
    EXPECT_EQ(json::parse(answered.body)["id"], 8);
  }
}

// A full bound of waiting calls makes room for a present client's call by ending the call
// waiting longest whose client has gone: its TUI exchange is closed, and a resume gets the
// error that says so. The calls of present clients go on. (Each call in a session of its
// own: one session alone holds at most half of the bound.)
TEST_F(ServiceLimitsTest, AFullCallBoundEndsTheOldestCallWhoseClientHasGone) {
  for (Leaving how : kLeavings) {
    SCOPED_TRACE(name_of(how));
    ServiceLimits service;
    service.waiting_calls = 2;
    InProcessServer served({HttpLimits{}, nullptr, service, kept_.tap()});
    const std::string session = open_session(served.port());
    tui_.hold();
    const std::string event_id = call_then_leave(served.port(), session, 7, how);
    const auto present = present_call(served.port(), open_session(served.port()), 8);

    std::unique_ptr<HttpConnection> newcomer =
        admitted_call(served.port(), open_session(served.port()), 9);
    ASSERT_TRUE(newcomer);
    // Of the three exchanges the TUI holds, the one of the call that was ended is closed.
    EXPECT_TRUE(held_open_falls_to(2)) << tui_.held_open();
    tui_.release();
    for (auto [client, id] : {std::pair{present.get(), 8}, std::pair{newcomer.get(), 9}}) {
      Reply answered = client->read_all();
      ASSERT_EQ(answered.status, 200) << answered.body;
      EXPECT_EQ(json::parse(answered.body)["id"], id);
    }
    if (how == Leaving::StreamReset) {
      EXPECT_EQ(resume(served.port(), session, event_id), 7);
    }
  }
}

// With every seat held for a present client, a new call is refused at once, with a
// JSON-RPC error in the answer to it, in the form its request asked for; in a batch only
// the calls are refused. Once the waiting calls are answered, calls are admitted again.
// (The waiting calls in sessions of their own: one session alone holds at most half of
// the bound.)
TEST_F(ServiceLimitsTest, AFullCallBoundOfPresentClientsRefusesANewCallAtOnce) {
  ServiceLimits service;
  service.waiting_calls = 2;
  InProcessServer served({HttpLimits{}, nullptr, service, kept_.tap()});
  const std::string session = open_session(served.port());
  tui_.hold();
  std::vector<std::unique_ptr<HttpConnection>> waiting;
  for (int id : {7, 8}) {
    waiting.push_back(present_call(served.port(), open_session(served.port()), id));
  }

  const struct {
    const char* name;
    Headers headers;
    std::string body;
    json expected;
  } cases[] = {
      {"JSON", json_post(session), wallet_list_call(9), too_many_calls(9)},
      {"event stream", stream_post(session), wallet_list_call(10), too_many_calls(10)},
      {"batch", json_post(session),
       "[" + request_text(11, "ping") + "," + wallet_list_call(12) + "]",
       json::array({answer(11, result_of(json::object())), too_many_calls(12)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply refused = HttpConnection(served.port()).exchange("POST", kMcp, c.headers, c.body);
    ASSERT_EQ(refused.status, 200) << refused.body;
    const bool streamed = c.headers == stream_post(session);
    EXPECT_EQ(refused.content_type, streamed ? "text/event-stream" : "application/json");
    EXPECT_EQ(streamed ? event_messages(refused.body).at(0) : json::parse(refused.body),
              c.expected);
  }
  EXPECT_EQ(tui_.requests().size(), 2u);

  tui_.release();
  for (int id : {7, 8}) {
    Reply answered = waiting[id - 7]->read_all();
    ASSERT_EQ(answered.status, 200) << answered.body;
    EXPECT_EQ(json::parse(answered.body)["id"], id);
  }
  Reply admitted = HttpConnection(served.port())
                       .exchange("POST", kMcp, json_post(session), wallet_list_call(13));
  ASSERT_EQ(admitted.status, 200) << admitted.body;
  EXPECT_EQ(tool_text(json::parse(admitted.body)).rfind("Found 1 wallet(s):", 0), 0u);
}

// The head's hold: an answer that comes within it leaves whole, in one write, even to a
// client that has stopped sending; past it, such a client's JSON answer has its head go
// ahead (200, its body to follow in chunks), since only a write can show whether the
// client is still there.
TEST_F(ServiceLimitsTest, AJsonHeadGoesAheadOnlyPastTheHold) {
  const struct {
    const char* name;
    milliseconds hold;
    bool head_ahead;
  } cases[] = {
      {"answer within the hold", std::chrono::hours(1), false},
      {"answer past the hold", milliseconds(0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceLimits service;
    service.head_hold = c.hold;
    InProcessServer served({HttpLimits{}, nullptr, service});
    const std::string session = open_session(served.port());
    tui_.hold();
    const std::size_t asked = tui_.requests().size();
    HttpConnection client(served.port());
    client.send("POST", kMcp, json_post(session), wallet_list_call(7));
    client.half_close();
    ASSERT_TRUE(tui_.wait_for_requests(asked + 1));
    if (c.head_ahead) {
      Reply head = client.head();
      EXPECT_EQ(head.status, 200);
      EXPECT_TRUE(head.chunked);
      EXPECT_EQ(head.body, "");
    }
    tui_.release();
    Reply reply = client.read_all();
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.complete);
    EXPECT_EQ(reply.chunked, c.head_ahead);
    EXPECT_EQ(json::parse(reply.body)["id"], 7);
  }
}

TEST_F(ServiceLimitsTest, AKeptAnswerWaitsForItsResumeOnlySoLong) {
  ServiceLimits service;
  service.kept_answer_wait = milliseconds(500);
  InProcessServer served({HttpLimits{}, nullptr, service, kept_.tap()});
  const std::string session = open_session(served.port());
  tui_.hold();
  const std::string early = post_then_drop(served.port(), session, 7);
  const std::string late = post_then_drop(served.port(), session, 8);
  tui_.release();
  ASSERT_TRUE(answers_taken(served.port(), session));  // both answers come and are kept

  EXPECT_EQ(resume(served.port(), session, early), 7);
  // Time passing on purpose: the late answer's wait runs out with no resume.
  std::this_thread::sleep_for(service.kept_answer_wait * 2);
  EXPECT_EQ(resume(served.port(), session, late), 0);
}

// The wait is minutes: a client that comes back after a second or so, as clients told to
// retry after 3 s do, finds its answer.
TEST_F(ServiceLimitsTest, AKeptAnswerIsStillThereSecondsLater) {
  InProcessServer served({HttpLimits{}, nullptr, ServiceLimits{}, kept_.tap()});
  const std::string session = open_session(served.port());
  tui_.hold();
  const std::string dropped = post_then_drop(served.port(), session, 7);
  tui_.release();
  ASSERT_TRUE(answers_taken(served.port(), session));
  // Time passing on purpose: a resume more than a second after its answer.
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(resume(served.port(), session, dropped), 7);
}

// An answer dropped for room is not lost in silence: its resume gets one JSON-RPC error
// without id in the answer's place, on a stream opened at the event the client named.
TEST_F(ServiceLimitsTest, AResumeOfAnAnswerDroppedForRoomIsToldSo) {
  const struct {
    const char* name;
    bool by_another_session;
  } cases[] = {
      {"dropped for the session's own newer answer", false},
      {"dropped for another session's, held past its share", true},
  };
  int id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceLimits service;
    service.kept_answer_bytes = 12000;  // one answer of some 8 kB, not two
    InProcessServer served({HttpLimits{}, nullptr, service, kept_.tap()});
    const std::string session = open_session(served.port());
    const std::string newer = c.by_another_session ? open_session(served.port()) : session;
    tui_.hold();
    const std::string event_id = post_then_drop(served.port(), session, ++id);
    tui_.release();
    ASSERT_TRUE(answers_taken(served.port(), session));
    tui_.hold();
    post_then_drop(served.port(), newer, ++id);
    tui_.release();
    ASSERT_TRUE(answers_taken(served.port(), newer));

    HttpConnection connection(served.port());
    // Below the keep-alive interval: a stream that never ends fails the test.
    connection.receive_limit(OpenResponse::kRestLimitSeconds);
    Reply reply = connection.exchange("GET", kMcp,
                                      {{"Accept", "text/event-stream"},
                                       {"Mcp-Session-Id", session},
                                       {"Last-Event-Id", event_id}});
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.complete);
    EXPECT_EQ(first_event_id(reply.body), event_id);
    const std::string stream = event_id.substr(0, event_id.find('-'));
    EXPECT_NE(reply.body.find("id: " + stream + "-1\ndata: "), std::string::npos) << reply.body;
    auto messages = event_messages(reply.body);
    ASSERT_EQ(messages.size(), 1u) << reply.body;
    EXPECT_EQ(messages[0], answer_dropped());
  }
}

TEST_F(ServiceLimitsTest, KeptAnswersOverTheBudgetAreDroppedOldestFirst) {
  ServiceLimits service;
  service.kept_answer_bytes = 12000;  // one answer of some 8 kB, not two
  InProcessServer served({HttpLimits{}, nullptr, service, kept_.tap()});
  const std::string session = open_session(served.port());
  const std::string other = open_session(served.port());

  // Kept one after the other, in two sessions: the budget is the server's.
  std::vector<std::pair<std::string, std::string>> dropped;
  int id = 10;
  for (const std::string* owner : {&session, &other}) {
    tui_.hold();
    dropped.emplace_back(*owner, post_then_drop(served.port(), *owner, ++id));
    tui_.release();
    ASSERT_TRUE(answers_taken(served.port(), *owner));  // the answer comes and is kept
  }
  EXPECT_EQ(resume(served.port(), dropped[0].first, dropped[0].second), 0);
  EXPECT_EQ(resume(served.port(), dropped[1].first, dropped[1].second), 12);
}

TEST_F(ServiceLimitsTest, SmallKeptAnswersAreChargedWhatIsKeptBesideTheirText) {
  tui_.answer_always(kOneWallet + "\n");
  // The size of the answer text, as a JSON POST gets it (ids of two digits, as below).
  InProcessServer sized({HttpLimits{}, nullptr, ServiceLimits{}});
  const std::size_t text =
      HttpConnection(sized.port())
          .exchange("POST", kMcp, json_post(open_session(sized.port())), wallet_list_call(10))
          .body.size();
  ASSERT_GT(text, 100u);
  ASSERT_LT(text, 500u);

  // A budget of ten answers' texts. Each kept answer also holds its stream and the entries
  // that find it, more than its text of a few hundred bytes: fewer than half as many fit.
  constexpr int kAnswers = 10;
  ServiceLimits service;
  service.kept_answer_bytes = kAnswers * text;
  InProcessServer served({HttpLimits{}, nullptr, service, kept_.tap()});
  const std::string session = open_session(served.port());
  tui_.hold();
  std::vector<std::string> event_ids;
  for (int i = 0; i < kAnswers; ++i) {
    event_ids.push_back(post_then_drop(served.port(), session, 20 + i));
  }
  tui_.release();
  // Every answer comes, the budget drops some.
  ASSERT_TRUE(answers_taken(served.port(), session));

  int kept = 0;
  for (const std::string& event_id : event_ids) {
    kept += resume(served.port(), session, event_id) > 0;
  }
  EXPECT_GE(kept, 1);
  EXPECT_LT(kept, kAnswers / 2);
}

// A session's last owner may be a connection on another loop; the session must still end
// on its own loop, where its pending calls live (checked as it is destroyed, in the
// sanitizer build). Connections take the loops in turn, so these cross them.
TEST(SessionLifetime, EverySessionEndsOnItsOwnLoop) {
  InProcessServer served({});
  for (int round = 0; round < 40; ++round) {
    const std::string ended = open_session(served.port());
    HttpConnection connection(served.port());
    EXPECT_EQ(connection.exchange("DELETE", kMcp, {{"Mcp-Session-Id", ended}}).status, 200);
    HttpConnection other(served.port());
    EXPECT_EQ(other.exchange("POST", kMcp, json_post(ended), request_text(2, "ping")).status, 404);
  }
  // And those still live when the server stops.
  for (int i = 0; i < 10; ++i) open_session(served.port());
  EXPECT_TRUE(served.shut_down_within(std::chrono::seconds(5)));
}

// Holds one loop of the server busy until released, as load would: what is handed to it
// waits meanwhile.
class LoopHold {
 public:
  explicit LoopHold(boost::asio::io_context& loop) {
    auto holding = std::make_shared<std::promise<void>>();
    std::future<void> held = holding->get_future();
    runtime::post_to(loop, [holding, released = released_.get_future()]() mutable {
      holding->set_value();
      released.wait();
    });
    EXPECT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  ~LoopHold() { release(); }
  LoopHold(const LoopHold&) = delete;
  LoopHold& operator=(const LoopHold&) = delete;

  void release() {
    if (!std::exchange(done_, true)) released_.set_value();
  }

 private:
  std::promise<void> released_;
  bool done_ = false;
};

// A message with no request to answer is taken under load only after the head of its JSON
// answer has gone ahead (its client stopped sending while the session's loop was busy):
// in place of the 202 it would have had, the answer's body then says so.
TEST(JsonAnswers, AMessageTakenAfterTheHeadWithNothingToAnswerSaysSo) {
  InProcessServer served({});
  // Connections take the two loops in turn; which is which shows while one is held.
  HttpConnection first(served.port());
  HttpConnection second(served.port());
  ASSERT_EQ(first.exchange("GET", "/health").body, "ok");
  ASSERT_EQ(second.exchange("GET", "/health").body, "ok");
  boost::asio::io_context& busy = served.runtime().next();
  auto hold = std::make_unique<LoopHold>(busy);
  first.send("GET", "/health");
  second.send("GET", "/health");
  ASSERT_TRUE(zorl::testing::wait_until(Clock::now() + std::chrono::seconds(10), [&] {
    return first.answer_waiting() || second.answer_waiting();
  }));
  const bool first_free = first.answer_waiting();
  HttpConnection& on_free = first_free ? first : second;
  HttpConnection& on_busy = first_free ? second : first;
  EXPECT_EQ(on_free.read_all().body, "ok");
  hold.reset();
  EXPECT_EQ(on_busy.read_all().body, "ok");

  // A session on the loop that is then held.
  const Reply opened = on_busy.exchange("POST", kMcp, json_post(), initialize_text());
  ASSERT_EQ(opened.status, 200) << opened.body;
  const std::string session = opened.session_id;
  ASSERT_EQ(on_busy.exchange("POST", kMcp, json_post(session), kInitialized).status, 202);
  hold = std::make_unique<LoopHold>(busy);

  on_free.send("POST", kMcp, json_post(session),
               R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})");
  on_free.half_close();
  const Reply head = on_free.head();
  ASSERT_EQ(head.status, 200);
  EXPECT_TRUE(head.chunked);
  EXPECT_EQ(head.session_id, session);
  hold.reset();
  const Reply ended = on_free.read_all();
  EXPECT_TRUE(ended.complete);
  EXPECT_EQ(json::parse(ended.body, nullptr, false),
            transport_refusal("Accepted: the message holds no request to answer"))
      << ended.body;
}

}  // namespace
}  // namespace zorl::http::testing
