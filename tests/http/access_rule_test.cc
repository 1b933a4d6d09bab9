// Who the MCP endpoint serves: the rule itself, from the peer's address, the request's
// headers and the token the server was started with; and the rule where the server
// routes requests, over real connections, where a refused request reaches nothing.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/ip/address.hpp>

#include "link/http/access_rule.h"
#include "link/http/access_token.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/http/service_driver.h"

namespace zorl::http::testing {
namespace {

const std::string kToken = "s3cret-Token_0123456789";
const std::string kWrongToken = "s3cret-Token_0123456788";

const std::string kThisMachineBody =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Forbidden: this server )"
    R"(serves only clients on its own machine; to serve others, start it with )"
    R"(ZORL_HTTP_TOKEN set and send \"Authorization: Bearer <token>\" with every request"}})";
const std::string kOriginBody =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Forbidden: Origin not )"
    R"(allowed"}})";
const std::string kUnauthorizedBody =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Unauthorized: every )"
    R"(request must carry \"Authorization: Bearer <token>\" with the token set in )"
    R"(ZORL_HTTP_TOKEN"}})";

AccessToken token_of(const std::string& text) {
  return std::get<AccessToken>(AccessToken::from_text(text));
}

Request request_with(const Headers& headers) {
  Request request{beast_http::verb::post, "/mcp", 11};
  for (const auto& [name, value] : headers) request.insert(name, value);
  return request;
}

Access access_of(const std::string& peer, const Headers& headers,
                 const std::optional<AccessToken>& token) {
  return mcp_access(boost::asio::ip::make_address(peer), request_with(headers), token);
}

const char* name_of(Access access) {
  switch (access) {
    case Access::Serve:
      return "serve";
    case Access::ThisMachineOnly:
      return "403";
    case Access::Unauthorized:
      return "401";
    case Access::ForeignOrigin:
      return "403 origin";
  }
  return "?";
}

// Without a token only loopback peers are served; with one, every peer whose request
// carries it, and no peer, loopback included, whose request does not.
TEST(AccessRule, PeerAddressesWithAndWithoutAToken) {
  struct Case {
    std::string peer;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"127.255.255.254", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:127.9.8.7", true},
      {"192.168.1.20", false},
      {"10.0.0.1", false},
      {"128.0.0.1", false},
      {"0.0.0.0", false},
      {"2606:4700:4700::1111", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:128.0.0.1", false},
      {"::127.0.0.1", false},  // IPv4-compatible, not mapped: no loopback address
      {"::", false},
      {"fe80::1", false},
  };
  const AccessToken token = token_of(kToken);
  const Headers carried{{"Authorization", "Bearer " + kToken}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_STREQ(name_of(access_of(c.peer, {}, std::nullopt)),
                 name_of(c.loopback ? Access::Serve : Access::ThisMachineOnly));
    // A request that carries a token it need not carry is served all the same.
    EXPECT_STREQ(name_of(access_of(c.peer, carried, std::nullopt)),
                 name_of(c.loopback ? Access::Serve : Access::ThisMachineOnly));
    EXPECT_STREQ(name_of(access_of(c.peer, {}, token)), name_of(Access::Unauthorized));
    EXPECT_STREQ(name_of(access_of(c.peer, carried, token)), name_of(Access::Serve));
  }
}

// Only the one Authorization header in the Bearer scheme (any case) with exactly the
// token is served, from this machine or another.
TEST(AccessRule, AuthorizationHeaders) {
  struct Case {
    const char* name;
    Headers headers;
    bool served;
  };
  const Case cases[] = {
      {"none", {}, false},
      {"the token", {{"Authorization", "Bearer " + kToken}}, true},
      {"scheme in lower case", {{"Authorization", "bearer " + kToken}}, true},
      {"scheme in upper case", {{"Authorization", "BEARER " + kToken}}, true},
      {"scheme in mixed case", {{"authorization", "bEaReR " + kToken}}, true},
      {"several spaces after the scheme", {{"Authorization", "Bearer   " + kToken}}, true},
      {"another scheme", {{"Authorization", "Basic " + kToken}}, false},
      {"a scheme that begins like it", {{"Authorization", "Bearers " + kToken}}, false},
      {"no scheme", {{"Authorization", kToken}}, false},
      {"no space after the scheme", {{"Authorization", "Bearer" + kToken}}, false},
      {"a tab after the scheme", {{"Authorization", "Bearer\t" + kToken}}, false},
      {"the scheme alone", {{"Authorization", "Bearer"}}, false},
      {"an empty token", {{"Authorization", "Bearer "}}, false},
      {"an empty header", {{"Authorization", ""}}, false},
      {"a wrong token of the same length", {{"Authorization", "Bearer " + kWrongToken}}, false},
      {"the token and more", {{"Authorization", "Bearer " + kToken + "x"}}, false},
      {"the token but its first byte", {{"Authorization", "Bearer " + kToken.substr(1)}}, false},
      {"the token twice", {{"Authorization", "Bearer " + kToken + kToken}}, false},
      {"the token in other case", {{"Authorization", "Bearer S3CRET-TOKEN_0123456789"}}, false},
      {"the token as a parameter", {{"Authorization", "Bearer token=" + kToken}}, false},
      {"two credentials in one header",
       {{"Authorization", "Bearer " + kToken + ", Bearer " + kToken}},
       false},
      {"two headers, both the token",
       {{"Authorization", "Bearer " + kToken}, {"Authorization", "Bearer " + kToken}},
       false},
      {"two headers, a wrong one first",
       {{"Authorization", "Bearer " + kWrongToken}, {"Authorization", "Bearer " + kToken}},
       false},
      {"the token in another header", {{"Proxy-Authorization", "Bearer " + kToken}}, false},
  };
  const AccessToken token = token_of(kToken);
  for (const std::string peer : {"127.0.0.1", "192.0.2.2"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(peer + ": " + c.name);
      EXPECT_STREQ(name_of(access_of(peer, c.headers, token)),
                   name_of(c.served ? Access::Serve : Access::Unauthorized));
    }
  }
}

// A request that says something forwarded it may come from anywhere: without a token it
// is refused even from a loopback peer, as a reverse proxy on this machine would show.
// With a token, the token alone decides.
TEST(AccessRule, ForwardedRequests) {
  const Headers forwarded[] = {
      {{"Forwarded", "for=198.51.100.17;proto=https"}},
      {{"Forwarded", "for=127.0.0.1"}},
      {{"X-Forwarded-For", "198.51.100.17"}},
      {{"x-forwarded-for", "127.0.0.1"}},
      {{"X-Forwarded-For", ""}},
      {{"X-Forwarded-Host", "wallet.example"}},
      {{"X-Forwarded-Proto", "https"}},
      {{"X-Real-IP", "198.51.100.17"}},
      {{"Via", "1.1 proxy"}},
  };
  const AccessToken token = token_of(kToken);
  for (const auto& headers : forwarded) {
    SCOPED_TRACE(headers[0].first + ": " + headers[0].second);
    for (const std::string peer : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
      EXPECT_STREQ(name_of(access_of(peer, headers, std::nullopt)),
                   name_of(Access::ThisMachineOnly));
    }
    Headers carried = headers;
    carried.emplace_back("Authorization", "Bearer " + kToken);
    EXPECT_STREQ(name_of(access_of("127.0.0.1", carried, token)), name_of(Access::Serve));
    EXPECT_STREQ(name_of(access_of("127.0.0.1", headers, token)), name_of(Access::Unauthorized));
  }
  // Headers that only look alike say nothing.
  for (const char* name : {"X-Forwarded", "Forwarded-For", "X-Client-IP-Note"}) {
    EXPECT_STREQ(name_of(access_of("127.0.0.1", {{name, "198.51.100.17"}}, std::nullopt)),
                 name_of(Access::Serve))
        << name;
  }
}

// A request a browser sends for a web page (it names the page's Origin) is served only
// when that page is this machine's, whatever else lets the client in: a page from
// elsewhere must not reach the endpoint through a browser here. Who the client is decides
// first: a client refused for that learns nothing about its Origin.
TEST(AccessRule, OriginsOfWebPages) {
  struct Case {
    const char* origin;  // null: no Origin header
    bool served;
  };
  const Case cases[] = {
      {nullptr, true},
      {"http://localhost", true},
      {"http://localhost:54321", true},
      {"http://localhost:65535", true},
      {"https://LOCALHOST:8443", true},
      {"http://127.0.0.1:8000", true},
      {"http://127.9.8.7", true},
      {"http://[::1]:3000", true},
      {"http://localhost:543210", false},
      {"http://127.0.0.1:100000", false},
      {"http://[::1]:543210", false},
      {"http://evil.example", false},
      {"http://localhost.evil.example", false},
      {"http://192.0.2.1:8000", false},
      {"null", false},
      {"", false},
  };
  const AccessToken token = token_of(kToken);
  const Headers carried{{"Authorization", "Bearer " + kToken}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin == nullptr ? "no Origin" : c.origin);
    Headers sent;
    if (c.origin != nullptr) sent.emplace_back("Origin", c.origin);
    Headers sent_with_token = sent;
    sent_with_token.emplace_back("Authorization", "Bearer " + kToken);
    const char* expected = name_of(c.served ? Access::Serve : Access::ForeignOrigin);
    // Served for who they are: this machine's client without a token, anyone's with it.
    EXPECT_STREQ(name_of(access_of("127.0.0.1", sent, std::nullopt)), expected);
    EXPECT_STREQ(name_of(access_of("::1", sent, std::nullopt)), expected);
    EXPECT_STREQ(name_of(access_of("192.0.2.2", sent_with_token, token)), expected);
    // Refused for who they are, whatever their Origin.
    EXPECT_STREQ(name_of(access_of("192.0.2.2", sent, std::nullopt)),
                 name_of(Access::ThisMachineOnly));
    EXPECT_STREQ(name_of(access_of("127.0.0.1", sent, token)), name_of(Access::Unauthorized));
  }
}

TEST(AccessRule, RefusalsSayWhyAndHowToBeServed) {
  struct Case {
    Access access;
    int status;
    std::string body;
    std::string challenge;
  };
  const Case cases[] = {
      {Access::ThisMachineOnly, 403, kThisMachineBody, ""},
      {Access::Unauthorized, 401, kUnauthorizedBody, "Bearer"},
      {Access::ForeignOrigin, 403, kOriginBody, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Response refusal = access_refusal(c.access);
    EXPECT_EQ(refusal.result_int(), static_cast<unsigned>(c.status));
    EXPECT_EQ(refusal[beast_http::field::content_type], "application/json");
    EXPECT_EQ(refusal.body(), c.body);
    EXPECT_EQ(refusal[beast_http::field::www_authenticate], c.challenge);
    EXPECT_EQ(refusal.count(beast_http::field::www_authenticate), c.challenge.empty() ? 0u : 1u);
  }
}

// The rule where requests are routed: every method on the endpoint and the paths below
// it, before any session is looked up, made or handed a call; the health route stays
// open.
TEST(AccessWhereRouted, ARefusedRequestReachesNothing) {
  const Headers carried{{"Authorization", "Bearer " + kToken}};
  const Headers forwarded{{"X-Forwarded-For", "198.51.100.17"}};
  struct Case {
    const char* name;
    std::optional<std::string> token;
    Headers allowed;  // what a served client adds to each request
    Headers refused;  // what a refused one adds instead
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"no token, forwarded", std::nullopt, {}, forwarded, 403, kThisMachineBody},
      {"token, none carried", kToken, carried, {}, 401, kUnauthorizedBody},
      {"token, a wrong one carried",
       kToken,
       carried,
       {{"Authorization", "Bearer " + kWrongToken}},
       401,
       kUnauthorizedBody},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<AccessToken> token;
    if (c.token) token = token_of(*c.token);
    ServiceDriver served({}, std::move(token));
    auto with = [](Headers headers, const Headers& more) {
      headers.insert(headers.end(), more.begin(), more.end());
      return headers;
    };

    // A served client opens a session; the refused one knows its id, the worst case.
    HttpConnection allowed(served.port());
    Reply opened = allowed.exchange("POST", kMcp, with(json_post(), c.allowed), initialize_text());
    ASSERT_EQ(opened.status, 200) << opened.body;
    const std::string session = opened.session_id;
    ASSERT_EQ(
        allowed.exchange("POST", kMcp, with(json_post(session), c.allowed), kInitialized).status,
        202);

    struct Attempt {
      const char* what;
      std::string method;
      std::string target;
      Headers headers;
      std::string body;
    };
    const Attempt attempts[] = {
        {"a new session", "POST", kMcp, json_post(), initialize_text()},
        {"a tool call", "POST", kMcp, stream_post(session), wallet_list_call(2)},
        {"a tool call on a path below", "POST", kMcp + "/x", json_post(session),
         wallet_list_call(3)},
        {"the session's stream", "GET", kMcp, listen_headers(session), ""},
        {"the session's end", "DELETE", kMcp, {{"Mcp-Session-Id", session}}, ""},
        {"another method", "PUT", kMcp, {}, ""},
    };
    for (const auto& attempt : attempts) {
      SCOPED_TRACE(attempt.what);
      // A connection each, with a wait shorter than a stream's keep-alive: a stream
      // opened by mistake fails the attempt instead of holding the test.
      HttpConnection refused(served.port());
      refused.receive_limit(OpenResponse::kRestLimitSeconds);
      Reply reply = refused.exchange(attempt.method, attempt.target,
                                     with(attempt.headers, c.refused), attempt.body);
      EXPECT_EQ(reply.status, c.status);
      EXPECT_EQ(reply.body, c.body);
      EXPECT_EQ(reply.content_type, "application/json");
      EXPECT_EQ(reply.www_authenticate, c.status == 401 ? "Bearer" : "");
      EXPECT_TRUE(reply.session_id.empty());
    }
    EXPECT_EQ(HttpConnection(served.port()).exchange("GET", "/health", c.refused).body, "ok");
    EXPECT_TRUE(served.tui().requests().empty());

    // The session the refused client named is untouched, and the TUI is reached by the
    // served client's call.
    Reply answer =
        allowed.exchange("POST", kMcp, with(json_post(session), c.allowed), wallet_list_call(4));
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_NE(answer.body.find(R"("result")"), std::string::npos) << answer.body;
    EXPECT_EQ(served.tui().requests().size(), 1u);
  }
}

}  // namespace
}  // namespace zorl::http::testing
