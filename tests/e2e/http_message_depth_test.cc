// Deeply nested bodies posted to the MCP endpoint: beyond the nesting limit they are
// refused with a parse error, with or without a session, and the server goes on serving.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/nested_json.h"

namespace zorl::http::testing {
namespace {

using nlohmann::json;
using zorl::testing::empty_result;
using zorl::testing::nested_arrays;
using zorl::testing::nested_objects;

std::string ping_with(const std::string& params) {
  return R"({"jsonrpc":"2.0","id":9,"method":"ping","params":)" + params + "}";
}

TEST(HttpMessageDepth, DeepBodiesAreRefusedAndTheServerGoesOn) {
  struct Case {
    std::string name;
    std::string body;
    bool in_session;
    int status;
  };
  const Case cases[] = {
      // The message, "params" and 125 arrays: 127 levels open at once.
      {"at the limit", ping_with(R"({"a":)" + nested_arrays(125) + "}"), true, 200},
      {"one level beyond", ping_with(R"({"a":)" + nested_arrays(126) + "}"), true, 400},
      {"arguments 15000 arrays deep",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"wallet_list",)"
       R"("arguments":{"slk":)" +
           nested_arrays(15000) + "}}}",
       true, 400},
      {"params 60000 objects deep", ping_with(nested_objects(60000)), true, 400},
      {"params 130000 arrays deep without a session", ping_with(nested_arrays(130000)), false, 400},
      {"a bare array 200000 deep without a session", nested_arrays(200000), false, 400},
  };
  ServedHttp server;
  ASSERT_NE(server.port(), 0);
  const std::string session = open_session(server.port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(server.port());
    Reply reply = connection.exchange("POST", kMcp, json_post(c.in_session ? session : ""), c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    json answer = json::parse(reply.body, nullptr, false);
    if (c.status == 200) {
      EXPECT_EQ(answer, empty_result(9));
    } else {
      EXPECT_EQ(answer, json::parse(R"({"jsonrpc":"2.0","id":null,)"
                                    R"("error":{"code":-32700,"message":"Parse error"}})"));
    }
    // The same connection and the session both still serve.
    EXPECT_EQ(connection.exchange("GET", "/health").body, "ok");
    Reply pong = connection.exchange("POST", kMcp, json_post(session), request_text(4, "ping"));
    EXPECT_EQ(pong.status, 200) << pong.body;
  }
}

}  // namespace
}  // namespace zorl::http::testing
