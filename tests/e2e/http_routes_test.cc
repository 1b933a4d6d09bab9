// What the HTTP server answers before any MCP session exists: the health route, unknown
// paths and methods, and the refusals of malformed requests to the MCP endpoint.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

TEST(HttpRoutes, BodiesBeyondTheLimitAreRefused) {
  ServedHttp server;
  ASSERT_NE(server.port(), 0);
  HttpConnection over(server.port());
  Reply refused = over.exchange("POST", kMcp, json_post(), std::string(1024 * 1024 + 1, ' '));
  EXPECT_EQ(refused.status, 413);

  HttpConnection within(server.port());  // a body just at the limit is read and judged
  Reply judged = within.exchange("POST", kMcp, json_post(), std::string(1024 * 1024, ' '));
  EXPECT_EQ(judged.status, 400);
}

}  // namespace
}  // namespace zorl::http::testing
