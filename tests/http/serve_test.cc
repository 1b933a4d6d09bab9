// Serving over HTTP as the start-up runs it: the listening address, bind failures, and
// the graceful shutdown on SIGINT.

#include <stdlib.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "link/http/serve_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/http/served_http.h"
#include "tests/support/fake_tui.h"

namespace zorl::http::testing {
namespace {

// Matches the text anywhere in a line, so whatever precedes "INFO" in the log does not matter;
// tests compare the count to 1 to demand exactly one such message.
std::size_t lines_with(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.find(text) != std::string::npos;
  }));
}

TEST(ServeHttp, AnnouncesTheAddressItListensOn) {
  // Port 0 asks the system for a free port, so the start-up line still shows ":0" while address()
  // carries the port the server actually got.
  ServedHttp server("127.0.0.1:0");
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(server.address(), "127.0.0.1:" + std::to_string(server.port()));
  auto log = server.log();
  EXPECT_EQ(lines_with(log, "INFO zorl_link: Starting ZORL Link server (HTTP) on 127.0.0.1:0"), 1u);
  EXPECT_EQ(lines_with(log, "INFO zorl_link: Listening on 127.0.0.1:"), 1u);

  HttpConnection connection(server.port());
  EXPECT_EQ(connection.exchange("GET", "/health").body, "ok");
  EXPECT_FALSE(server.stop());
}

TEST(ServeHttp, BindFailuresEndServingWithTheirCause) {
  struct Case {
    std::string bind;
    ServeError::Kind kind;
    std::string message;  // a prefix
  };
  const Case cases[] = {
      {"127.0.0.1", ServeError::Kind::Resolve, "invalid socket address"},
      {"localhost:http", ServeError::Kind::Resolve, "invalid port value"},
      {"localhost:65536", ServeError::Kind::Resolve, "invalid port value"},
      {"no-such-host.invalid:8000", ServeError::Kind::Resolve,
       "failed to lookup address information: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bind);
    // Taking the current count lets since() return only what this serve_http call logged, not
    // lines from earlier cases.
    auto first_line = LogLines::instance().count();
    auto error = serve_http(c.bind);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, c.kind);
    // rfind with position 0 returns 0 only when the message starts with the expected prefix, so
    // system text may follow it.
    EXPECT_EQ(error->message.rfind(c.message, 0), 0u) << error->message;
    auto log = LogLines::instance().since(first_line);
    EXPECT_EQ(lines_with(log, "Starting ZORL Link server (HTTP) on " + c.bind), 1u);
    EXPECT_EQ(lines_with(log, "Listening on"), 0u);
  }
}

TEST(ServeHttp, APortInUseFailsWithTheSystemError) {
  ServedHttp running;
  ASSERT_NE(running.port(), 0);
  const std::string bind = "127.0.0.1:" + std::to_string(running.port());
  auto first_line = LogLines::instance().count();
  // Binding the port the running server already holds makes the bind fail with EADDRINUSE, which
  // is 98 on Linux.
  auto error = serve_http(bind);
  ASSERT_TRUE(error);
  EXPECT_EQ(debug_text(*error), R"x(Io("Address already in use (os error 98)"))x");
  EXPECT_EQ(lines_with(LogLines::instance().since(first_line), "Listening on"), 0u);
  EXPECT_FALSE(running.stop());
}

TEST(ServeHttp, InterruptClosesSessionsStreamsAndConnections) {
  zorl::testing::FakeTui tui;
  tui.hold();
  ::setenv("ZORL_SOCKET_PATH", tui.path().c_str(), 1);
  ServedHttp server;
  ASSERT_NE(server.port(), 0);
  const std::string session = open_session(server.port());

  HttpConnection listening(server.port());
  listening.send("GET", kMcp, {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", session}});
  // Reading through the first "retry" event confirms the stream is open before the shutdown
  // begins.
  ASSERT_EQ(listening.read_until("retry: 3000\n\n").status, 200);

  HttpConnection waiting(server.port());
  waiting.send("POST", kMcp, stream_post(session), wallet_list_call(2));
  ASSERT_EQ(waiting.read_until("retry: 3000\n\n").status, 200);
  // Waits until the tool call has reached the TUI, so it is still unanswered when the interrupt
  // arrives.
  ASSERT_TRUE(tui.wait_for_requests(1));

  HttpConnection idle(server.port());
  // The finished request leaves this connection open but idle, the third kind of connection the
  // shutdown must close.
  ASSERT_EQ(idle.exchange("GET", "/health").status, 200);

  EXPECT_FALSE(server.stop());  // success once every connection has ended

  EXPECT_EQ(lines_with(server.log(), "INFO zorl_link: Shutting down HTTP server"), 1u);
  EXPECT_TRUE(listening.read_all().complete);
  Reply abandoned = waiting.read_all();
  EXPECT_TRUE(abandoned.complete);
  EXPECT_TRUE(event_messages(abandoned.body).empty());  // the held call got no answer
  EXPECT_EQ(tui.held_open(), 0u);                      // and its TUI connection closed
  EXPECT_TRUE(idle.closed_by_server());
}

}  // namespace
}  // namespace zorl::http::testing
