// Serving over HTTP as the binary runs it: the listening address and who is served, bind
// failures and unfit tokens, and the graceful shutdown on SIGINT.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/write.hpp>

#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_sockets.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {
namespace {

using zorl::testing::wait_until;

constexpr std::chrono::seconds kPatience{20};

std::size_t lines_with(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.find(text) != std::string::npos;
  }));
}

TEST(ServeHttp, AnnouncesTheAddressItListensOn) {
  ServedHttp server("127.0.0.1:0");
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(server.address(), "127.0.0.1:" + std::to_string(server.port()));

  HttpConnection connection(server.port());
  EXPECT_EQ(connection.exchange("GET", "/health").body, "ok");

  Ending ending = server.stop();
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(
      lines_with(ending.log, " INFO zorl_link: Starting ZORL Link server (HTTP) on 127.0.0.1:0"),
      1u);
  EXPECT_EQ(lines_with(ending.log, " INFO zorl_link: Listening on " + server.address()), 1u);
}

// Right after announcing the address, one line says who is served: with a token, that
// every request must carry it; without one, bound to an address other than a loopback
// one, a warning that only this machine's clients are served. The token never shows.
TEST(ServeHttp, SaysAtStartWhoIsServed) {
  const std::string token = "start-up-Token-0123456789";
  const std::string warning =
      " WARN zorl_link: Only clients on this machine are served, since no ZORL_HTTP_TOKEN is "
      "set; set it to serve clients on other machines";
  const std::string required =
      " INFO zorl_link: ZORL_HTTP_TOKEN is set: every request to /mcp must carry it as "
      "\"Authorization: Bearer <token>\", from this machine too";
  struct Case {
    std::string bind;
    bool token;
    std::string line;  // the line after "Listening on"; empty for none
  };
  const Case cases[] = {
      {"0.0.0.0:0", false, warning}, {"127.0.0.1:0", false, ""},      {"127.0.0.2:0", false, ""},
      {"0.0.0.0:0", true, required}, {"127.0.0.1:0", true, required},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bind + (c.token ? " with a token" : ""));
    zorl::testing::EnvironmentChanges env;
    if (c.token) env.emplace_back("ZORL_HTTP_TOKEN", token);
    ServedHttp server(c.bind, "/nonexistent/zorl/link.sock", zorl::testing::ZORL_LINK_BIN_PATH,
                      std::nullopt, env);
    ASSERT_NE(server.port(), 0);
    Ending ending = server.stop();
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(lines_with(ending.log, " WARN "), c.line == warning ? 1u : 0u);
    EXPECT_EQ(lines_with(ending.log, "ZORL_HTTP_TOKEN"), c.line.empty() ? 0u : 1u);
    EXPECT_EQ(lines_with(ending.log, token), 0u);
    auto listening = std::find_if(ending.log.begin(), ending.log.end(), [](const auto& line) {
      return line.find(" INFO zorl_link: Listening on ") != std::string::npos;
    });
    ASSERT_NE(listening, ending.log.end());
    ASSERT_NE(listening + 1, ending.log.end());
    if (c.line.empty()) {
      EXPECT_NE(listening[1].find("Shutting down HTTP server"), std::string::npos) << listening[1];
    } else {
      EXPECT_NE(listening[1].find(c.line), std::string::npos) << listening[1];
    }
  }
}

// A token that is set but empty, short or not sendable in a header never means "no
// token": the server does not start, and says what a token must be without showing it.
TEST(ServeHttp, AnUnfitTokenEndsTheProgramBeforeListening) {
  const std::string refusal =
      R"(Error: InvalidInput("ZORL_HTTP_TOKEN must be at least 16 visible ASCII characters )"
      R"((no spaces or control characters); unset it to serve only this machine's clients"))";
  for (const std::string token : {"", "fifteen-bytes-x", "sixteen bytes ok", "sixteen-bytes-ok\t",
                                  "sixteen-bytes-\xc3\xa9"}) {
    SCOPED_TRACE(token);
    ServedHttp server("0.0.0.0:0", "/nonexistent/zorl/link.sock", zorl::testing::ZORL_LINK_BIN_PATH,
                      std::nullopt, {{"ZORL_HTTP_TOKEN", token}});
    Ending ending = server.finish();
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(lines_with(ending.log, "Starting ZORL Link server (HTTP) on 0.0.0.0:0"), 1u);
    EXPECT_EQ(lines_with(ending.log, "Listening on"), 0u);
    ASSERT_FALSE(ending.log.empty());
    EXPECT_EQ(ending.log.back(), refusal);
    if (!token.empty()) {
      EXPECT_EQ(lines_with(ending.log, token), 0u);
    }
  }
}

// A token whose header would not fit in a request's head could never be sent: the server
// does not start with one, and says how long a token may be without showing it. The
// longest it takes can be sent, and is served.
TEST(ServeHttp, ATokenTooLongToSendEndsTheProgramBeforeListening) {
  const std::string refusal =
      R"(Error: InvalidInput("ZORL_HTTP_TOKEN must be at most 4096 characters, so that its )"
      R"(header (Authorization: Bearer <token>) fits in a request's head of 8192 bytes; unset )"
      R"(it to serve only this machine's clients"))";
  for (std::size_t length : {4097u, 9000u, 100000u}) {
    SCOPED_TRACE(length);
    const std::string token(length, 't');
    ServedHttp server("0.0.0.0:0", "/nonexistent/zorl/link.sock", zorl::testing::ZORL_LINK_BIN_PATH,
                      std::nullopt, {{"ZORL_HTTP_TOKEN", token}});
    Ending ending = server.finish();
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(lines_with(ending.log, "Listening on"), 0u);
    ASSERT_FALSE(ending.log.empty());
    EXPECT_EQ(ending.log.back(), refusal);
    EXPECT_EQ(lines_with(ending.log, token.substr(0, 64)), 0u);
  }

  const std::string longest(4096, 't');
  ServedHttp server("127.0.0.1:0", "/nonexistent/zorl/link.sock", zorl::testing::ZORL_LINK_BIN_PATH,
                    std::nullopt, {{"ZORL_HTTP_TOKEN", longest}});
  ASSERT_NE(server.port(), 0);
  HttpConnection client(server.port());
  Headers headers = json_post();
  headers.emplace_back("Authorization", "Bearer " + longest);
  Reply opened = client.exchange("POST", kMcp, headers, initialize_text());
  EXPECT_EQ(opened.status, 200) << opened.body;
  EXPECT_FALSE(opened.session_id.empty());
}

TEST(ServeHttp, BindFailuresEndTheProgramWithTheirCause) {
  struct Case {
    std::string bind;
    std::string error;  // the start of the error line
  };
  const Case cases[] = {
      {"127.0.0.1", R"(Error: Resolve("invalid socket address"))"},
      {"localhost:http", R"(Error: Resolve("invalid port value"))"},
      {"localhost:65536", R"(Error: Resolve("invalid port value"))"},
      {"no-such-host.invalid:8000", R"(Error: Resolve("failed to lookup address information: )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bind);
    ServedHttp server(c.bind);
    Ending ending = server.finish();
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(lines_with(ending.log, "Starting ZORL Link server (HTTP) on " + c.bind), 1u);
    EXPECT_EQ(lines_with(ending.log, "Listening on"), 0u);
    ASSERT_FALSE(ending.log.empty());
    EXPECT_EQ(ending.log.back().rfind(c.error, 0), 0u) << ending.log.back();
  }
}

// Anyone who reaches the server can name a tool: a name holding line breaks and a whole
// log line stays inside the one line that tells of the call.
TEST(ServeHttp, AToolNameCannotBeginALogLine) {
  const std::string forged = "\r\n2024-01-01T00:00:00.000000Z ERROR zorl_link: forged";
  ServedHttp server("127.0.0.1:0");
  ASSERT_NE(server.port(), 0);
  const std::string session = open_session(server.port());
  nlohmann::json call = zorl::testing::tool_call(2, "x" + forged);
  call["params"]["task"] = nlohmann::json::object();
  HttpConnection connection(server.port());
  Reply answer = connection.exchange("POST", kMcp, json_post(session), call.dump());
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("Task processing not implemented"), std::string::npos) << answer.body;

  Ending ending = server.stop();
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(lines_with(ending.log,
                       " INFO zorl_link: Enqueueing task for tool call: x\\r\\n"
                       "2024-01-01T00:00:00.000000Z ERROR zorl_link: forged"),
            1u);
  for (const auto& line : ending.log) EXPECT_FALSE(line.starts_with("2024-01-01")) << line;
}

TEST(ServeHttp, APortInUseFailsWithTheSystemError) {
  ServedHttp running;
  ASSERT_NE(running.port(), 0);
  ServedHttp second(running.address());
  Ending refused = second.finish();
  EXPECT_EQ(refused.status, 1);
  ASSERT_FALSE(refused.log.empty());
  EXPECT_EQ(refused.log.back(), R"x(Error: Io("Address already in use (os error 98)"))x");
  EXPECT_EQ(lines_with(refused.log, "Listening on"), 0u);
  EXPECT_EQ(running.stop().status, 0);
}

TEST(ServeHttp, InterruptClosesSessionsStreamsAndConnections) {
  zorl::testing::FakeTui tui;
  tui.hold();
  ServedHttp server("127.0.0.1:0", tui.path());
  ASSERT_NE(server.port(), 0);
  const std::string session = open_session(server.port());

  HttpConnection listening(server.port());
  listening.send("GET", kMcp, {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", session}});
  ASSERT_EQ(listening.read_until("retry: 3000\n\n").status, 200);

  HttpConnection waiting(server.port());
  waiting.send("POST", kMcp, stream_post(session), wallet_list_call(2));
  ASSERT_EQ(waiting.read_until("retry: 3000\n\n").status, 200);
  ASSERT_TRUE(tui.wait_for_requests(1));

  HttpConnection idle(server.port());
  ASSERT_EQ(idle.exchange("GET", "/health").status, 200);

  Ending ending = server.stop();
  EXPECT_EQ(ending.status, 0);  // success once every connection has ended
  EXPECT_EQ(lines_with(ending.log, " INFO zorl_link: Shutting down HTTP server"), 1u);

  EXPECT_TRUE(listening.read_all().complete);
  Reply abandoned = waiting.read_all();
  EXPECT_TRUE(abandoned.complete);
  EXPECT_TRUE(event_messages(abandoned.body).empty());  // the held call got no answer
  EXPECT_EQ(tui.held_open(), 0u);                       // and its TUI connection closed
  EXPECT_TRUE(idle.closed_by_server());
}

// Connections that have not finished sending a request hold nothing the server owes: an
// interrupt closes them, and the server exits at once instead of waiting for their bytes.
TEST(ServeHttp, InterruptClosesConnectionsInTheMiddleOfARequest) {
  struct Case {
    const char* name;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing yet", ""},
      {"half a head", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Ty"},
      {"half a body",
       "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
       "Accept: application/json\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\":"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServedHttp server("127.0.0.1:0");
    ASSERT_NE(server.port(), 0);
    const auto before = zorl::testing::socket_inodes(server.pid());
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket client(io);
    client.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
    boost::asio::write(client, boost::asio::buffer(c.sent));
    // The server has taken the connection and every byte sent, so the interrupt finds the
    // request under way.
    ASSERT_TRUE(wait_until(std::chrono::steady_clock::now() + kPatience, [&] {
      for (unsigned long socket : zorl::testing::held_sockets(server.pid(), before).beyond) {
        if (zorl::testing::tcp_unread_bytes(socket) == 0u) return true;
      }
      return false;
    }));

    Ending ending = server.stop();
    EXPECT_EQ(ending.status, 0);
    char byte;
    boost::system::error_code ec;
    EXPECT_EQ(client.read_some(boost::asio::buffer(&byte, 1), ec), 0u);
    EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset)
        << ec.message();
  }
}

}  // namespace
}  // namespace zorl::http::testing
