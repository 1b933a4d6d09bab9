// What the HTTP server answers before any MCP session exists: the health route, unknown
// paths and methods, the refusals of malformed requests to the MCP endpoint, and how
// requests are framed (body limit, "100 Continue", transfer codings).

#include <sys/socket.h>
#include <sys/time.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "link/mcp/jsonrpc.h"
#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"

namespace zorl::http::testing {
namespace {

TEST(HttpRoutes, HealthAndUnknownPaths) {
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string content_type;
    std::string body;
    std::string allow;
  };
  const Case cases[] = {
      {"GET", "/health", 200, "text/plain; charset=utf-8", "ok", ""},
      {"GET", "/health?probe=1", 200, "text/plain; charset=utf-8", "ok", ""},
      {"POST", "/health", 405, "", "", "GET"},
      {"DELETE", "/health", 405, "", "", "GET"},
      {"GET", "/", 404, "", "", ""},
      {"GET", "/healthz", 404, "", "", ""},
      {"GET", "/mcpx", 404, "", "", ""},
  };
  ServedHttp server;
  ASSERT_NE(server.port(), 0);
  HttpConnection connection(server.port());  // one keep-alive connection for all
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Reply reply = connection.exchange(c.method, c.target);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.content_type, c.content_type);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.allow, c.allow);
  }
}

TEST(HttpRoutes, MalformedMcpRequestsAreRefused) {
  const std::string unknown_session(32, 'a');
  const Headers json_content{{"Content-Type", "application/json"}};
  const Headers listen{{"Accept", "text/event-stream"}};
  const Headers listen_unknown{{"Accept", "text/event-stream"},
                               {"Mcp-Session-Id", unknown_session}};
  Headers foreign_origin = json_post();
  foreign_origin.emplace_back("Origin", "http://evil.example");
  nlohmann::json bad_initialize = nlohmann::json::parse(initialize_text());
  bad_initialize["params"].erase("protocolVersion");

  struct Case {
    std::string name;
    std::string method;
    std::string target;
    Headers headers;
    std::string body;
    int status;
    std::string allow;
  };
  const Case cases[] = {
      {"other method", "PUT", kMcp, json_post(), initialize_text(), 405, "GET, POST, DELETE"},
      {"other method below the endpoint", "PATCH", kMcp + "/x", json_post(), "", 405,
       "GET, POST, DELETE"},
      {"no Accept", "POST", kMcp, json_content, initialize_text(), 406, ""},
      {"Accept without either form", "POST", kMcp, post_headers("text/html"), initialize_text(),
       406, ""},
      {"not JSON content",
       "POST",
       kMcp,
       {{"Accept", "application/json"}, {"Content-Type", "text/plain"}},
       initialize_text(),
       415,
       ""},
      {"unparsable body", "POST", kMcp, json_post(), "{", 400, ""},
      {"scalar body", "POST", kMcp, json_post(), "5", 400, ""},
      {"empty batch", "POST", kMcp, json_post(), "[]", 400, ""},
      {"request without session", "POST", kMcp, json_post(), request_text(2, "tools/list"), 400,
       ""},
      {"initialize inside a batch", "POST", kMcp, json_post(), "[" + initialize_text() + "]", 400,
       ""},
      {"initialize the handshake refuses", "POST", kMcp, json_post(), bad_initialize.dump(), 400,
       ""},
      {"unknown session", "POST", kMcp, json_post(unknown_session), request_text(2, "tools/list"),
       404, ""},
      {"stream without session", "GET", kMcp, listen, "", 400, ""},
      {"stream of unknown session", "GET", kMcp, listen_unknown, "", 404, ""},
      {"stream not accepted",
       "GET",
       kMcp,
       {{"Accept", "application/json"}, {"Mcp-Session-Id", unknown_session}},
       "",
       406,
       ""},
      {"delete without session", "DELETE", kMcp, {}, "", 400, ""},
      {"delete unknown session",
       "DELETE",
       kMcp,
       {{"Mcp-Session-Id", unknown_session}},
       "",
       404,
       ""},
      {"foreign origin", "POST", kMcp, foreign_origin, initialize_text(), 403, ""},
      {"opaque origin",
       "GET",
       kMcp,
       {{"Accept", "text/event-stream"}, {"Origin", "null"}},
       "",
       403,
       ""},
  };
  ServedHttp server;
  ASSERT_NE(server.port(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(server.port());
    Reply reply = connection.exchange(c.method, c.target, c.headers, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.allow, c.allow);
    EXPECT_EQ(reply.session_id, "");  // no session was made
    // MCP clients get the reason as a JSON-RPC error without id.
    auto error = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(error.is_object()) << reply.body;
    EXPECT_TRUE(error["id"].is_null());
    EXPECT_TRUE(error["error"]["message"].is_string());
  }
}

// A request body may be as long as a message over standard input.
TEST(HttpRoutes, BodiesBeyondTheLimitAreRefused) {
  ServedHttp server;
  ASSERT_NE(server.port(), 0);
  HttpConnection over(server.port());
  Reply refused =
      over.exchange("POST", kMcp, json_post(), std::string(mcp::kMessageLimit + 1, ' '));
  EXPECT_EQ(refused.status, 413);

  HttpConnection within(server.port());  // a body just at the limit is read and judged
  Reply judged = within.exchange("POST", kMcp, json_post(), std::string(mcp::kMessageLimit, ' '));
  EXPECT_EQ(judged.status, 400);
}

// Writes `bytes` as they are on a new connection and returns all the server sends until it
// closes the connection (or 30 s have passed).
std::string raw_exchange(unsigned short port, const std::string& bytes) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  timeval limit{30, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  boost::asio::write(socket, boost::asio::buffer(bytes));
  std::string received;
  boost::system::error_code ec;
  char buffer[4096];
  while (!ec) {
    std::size_t got = socket.read_some(boost::asio::buffer(buffer), ec);
    received.append(buffer, got);
  }
  EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset)
      << ec.message();
  return received;
}

std::size_t responses_in(const std::string& received) {
  std::size_t count = 0;
  for (std::size_t at = received.find("HTTP/1."); at != std::string::npos;
       at = received.find("HTTP/1.", at + 1)) {
    ++count;
  }
  return count;
}

// "100 Continue" goes only to an HTTP/1.1 client that asks for it: an HTTP/1.0 client's
// expectation is ignored, as that version has no interim answers.
TEST(HttpRoutes, OnlyHttp11ClientsAreToldToContinue) {
  struct Case {
    std::string version;
    std::string expected;  // the whole start of what the server sends
  };
  const Case cases[] = {
      {"HTTP/1.1", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 405 "},
      {"HTTP/1.0", "HTTP/1.0 405 "},
  };
  ServedHttp server;
  ASSERT_NE(server.port(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::string received = raw_exchange(
        server.port(), "POST /health " + c.version +
                           "\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nConnection: close\r\n"
                           "Content-Length: 2\r\n\r\nok");
    EXPECT_EQ(received.rfind(c.expected, 0), 0u) << received;
    EXPECT_EQ(responses_in(received), c.version == "HTTP/1.1" ? 2u : 1u) << received;
  }
}

// A body is framed by Content-Length or by the chunked coding alone: a request with any
// other transfer coding is refused with 501 and its connection closed, rather than read
// as something it is not (its body taken for a request of its own, or coded data taken
// as plain).
TEST(HttpRoutes, TransferCodingsOtherThanChunkedAreRefused) {
  const std::string head = "POST /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  const std::string chunked_body = "2\r\nok\r\n0\r\n\r\n";
  const std::string smuggled = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    std::string name;
    std::string request;
    std::string expected;  // the start of the one response
  };
  const Case cases[] = {
      {"identity", head + "Transfer-Encoding: identity\r\n\r\n" + smuggled, "HTTP/1.1 501 "},
      {"gzip, chunked", head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked_body,
       "HTTP/1.1 501 "},
      {"gzip then chunked on two lines",
       head + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_body,
       "HTTP/1.1 501 "},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked_body, "HTTP/1.1 405 "},
      {"Chunked", head + "Transfer-Encoding: Chunked\r\n\r\n" + chunked_body, "HTTP/1.1 405 "},
  };
  ServedHttp server;
  ASSERT_NE(server.port(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string received = raw_exchange(server.port(), c.request);
    EXPECT_EQ(received.rfind(c.expected, 0), 0u) << received;
    EXPECT_EQ(responses_in(received), 1u) << received;
    if (c.expected == "HTTP/1.1 501 ") {
      EXPECT_NE(received.find("Connection: close\r\n"), std::string::npos) << received;
    }
  }
}

const std::string kRoutesToken = "routes-Token-0123456789";

// Clients that follow MCP's authorization flow look for an authorization server after a
// 401. They are told, in the OAuth error form that they show their users, that there is
// none and how to be served instead; no metadata leads them further into a flow that is not
// there. Paths that only begin like those are not found, as any other.
TEST(HttpRoutes, OAuthProbesAreToldThereIsNoOAuth) {
  struct Case {
    std::string method;
    std::string target;
    bool probe;
  };
  const Case cases[] = {
      {"GET", "/.well-known/oauth-protected-resource", true},
      {"GET", "/.well-known/oauth-protected-resource/mcp", true},
      {"GET", "/.well-known/oauth-authorization-server", true},
      {"GET", "/.well-known/oauth-authorization-server/mcp", true},
      {"POST", "/register", true},
      {"GET", "/register?client=x", true},
      {"GET", "/.well-known/oauth-protected-resourcex", false},
      {"GET", "/.well-known", false},
      {"POST", "/register/x", false},
  };
  ServedHttp server("127.0.0.1:0", "/nonexistent/zorl/link.sock", zorl::testing::ZORL_LINK_BIN_PATH,
                    std::nullopt, {{"ZORL_HTTP_TOKEN", kRoutesToken}});
  ASSERT_NE(server.port(), 0);
  HttpConnection connection(server.port());  // one keep-alive connection for all
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Reply reply = connection.exchange(c.method, c.target);
    EXPECT_EQ(reply.status, 404);
    EXPECT_TRUE(reply.www_authenticate.empty());
    if (!c.probe) {
      EXPECT_EQ(reply.body, "");
      continue;
    }
    EXPECT_EQ(reply.content_type, "application/json");
    auto error = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(error.is_object()) << reply.body;
    EXPECT_EQ(error.size(), 2u) << reply.body;
    EXPECT_EQ(error["error"], "invalid_request");
    const std::string description = error.value("error_description", "");
    for (const char* part : {"no OAuth", "\"Authorization: Bearer <token>\"", "ZORL_HTTP_TOKEN"}) {
      EXPECT_NE(description.find(part), std::string::npos) << part << "\n" << description;
    }
  }
}

// The answer to HEAD is its head alone, whatever its status: a keep-alive client reads the
// next response right after it, and would take a body there for that response's start. A
// refusal of who the client is also closes the connection.
TEST(HttpRoutes, AnswersToHeadHaveNoBody) {
  struct Case {
    std::string name;
    bool token;
    std::string target;
    std::string fields;  // more header fields, each with its line end
    std::string status;
    bool closes;
  };
  const Case cases[] = {
      {"the endpoint", false, "/mcp", "", "405", false},
      {"below the endpoint", true, "/mcp/x", "Authorization: Bearer " + kRoutesToken + "\r\n",
       "405", false},
      {"health", false, "/health", "", "405", false},
      {"an unknown path", false, "/nowhere", "", "404", false},
      {"an OAuth probe", true, "/.well-known/oauth-protected-resource", "", "404", false},
      {"the endpoint without the token", true, "/mcp", "", "401", true},
      {"the endpoint for a page from elsewhere", false, "/mcp", "Origin: http://evil.example\r\n",
       "403", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zorl::testing::EnvironmentChanges env;
    if (c.token) env.emplace_back("ZORL_HTTP_TOKEN", kRoutesToken);
    ServedHttp server("127.0.0.1:0", "/nonexistent/zorl/link.sock",
                      zorl::testing::ZORL_LINK_BIN_PATH, std::nullopt, env);
    ASSERT_NE(server.port(), 0);
    const std::string received = raw_exchange(
        server.port(), "HEAD " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.fields +
                           "\r\nGET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                           "close\r\n\r\n");
    EXPECT_EQ(received.rfind("HTTP/1.1 " + c.status + " ", 0), 0u) << received;
    const std::size_t head_end = received.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << received;
    const std::string after = received.substr(head_end + 4);
    if (c.closes) {
      EXPECT_NE(received.find("Connection: close\r\n"), std::string::npos) << received;
      EXPECT_EQ(after, "");
    } else {
      EXPECT_EQ(after.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << received;
      EXPECT_EQ(responses_in(received), 2u) << received;
      EXPECT_EQ(after.substr(after.size() - 2), "ok") << received;
    }
  }
}

// Who is served is decided on the request's head: a refused client is answered before its
// body comes, and is not told to go on sending it. The refusal closes the connection, so a
// refused client holds nothing past it.
TEST(HttpRoutes, ARefusalComesOnTheHeadAndClosesTheConnection) {
  struct Case {
    std::string name;
    bool token;
    std::string fields;
    std::string status;
  };
  const Case cases[] = {
      {"no token carried", true, "", "401"},
      {"a wrong token carried", true, "Authorization: Bearer routes-Token-0123456780\r\n", "401"},
      {"a page from elsewhere", false, "Origin: http://evil.example\r\n", "403"},
  };
  for (const auto& c : cases) {
    for (const std::string expect : {"", "Expect: 100-continue\r\n"}) {
      SCOPED_TRACE(c.name + (expect.empty() ? "" : ", expecting to go on"));
      zorl::testing::EnvironmentChanges env;
      if (c.token) env.emplace_back("ZORL_HTTP_TOKEN", kRoutesToken);
      ServedHttp server("127.0.0.1:0", "/nonexistent/zorl/link.sock",
                        zorl::testing::ZORL_LINK_BIN_PATH, std::nullopt, env);
      ASSERT_NE(server.port(), 0);
      // The head of a large body that never comes; a request after it on the same
      // connection would be the next.
      const std::string received =
          raw_exchange(server.port(),
                       "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
                       "Content-Type: application/json\r\nContent-Length: 100000\r\n" +
                           c.fields + expect + "\r\n");
      EXPECT_EQ(received.rfind("HTTP/1.1 " + c.status + " ", 0), 0u) << received;
      EXPECT_NE(received.find("Connection: close\r\n"), std::string::npos) << received;
      EXPECT_EQ(responses_in(received), 1u) << received;
    }
  }
}

// Only the head's fields count for who is served: an Authorization field sent as a
// trailer, after a chunked body, is never taken for the token. A proxy in front that checks
// or strips the header passes trailers on, and would see another request than the server.
TEST(HttpRoutes, ATokenInATrailerIsNotTaken) {
  const std::string carried = "Authorization: Bearer " + kRoutesToken + "\r\n";
  struct Case {
    std::string name;
    std::string head_fields;
    std::string trailer;
    std::string expected;
  };
  const Case cases[] = {
      {"in a trailer only", "", carried, "HTTP/1.1 401 "},
      {"in the head", carried, "", "HTTP/1.1 200 "},
      {"in the head, and a wrong one in a trailer", carried,
       "Authorization: Bearer routes-Token-0123456780\r\n", "HTTP/1.1 200 "},
  };
  ServedHttp server("127.0.0.1:0", "/nonexistent/zorl/link.sock", zorl::testing::ZORL_LINK_BIN_PATH,
                    std::nullopt, {{"ZORL_HTTP_TOKEN", kRoutesToken}});
  ASSERT_NE(server.port(), 0);
  const std::string body = initialize_text();
  std::ostringstream size;
  size << std::hex << body.size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string received = raw_exchange(
        server.port(),
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
        "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n" +
            c.head_fields + "\r\n" + size.str() + "\r\n" + body + "\r\n0\r\n" + c.trailer + "\r\n");
    EXPECT_EQ(received.rfind(c.expected, 0), 0u) << received;
  }
}

}  // namespace
}  // namespace zorl::http::testing
