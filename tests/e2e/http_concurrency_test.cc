// Sessions do not wait for each other: a tool call held by the TUI in one session leaves
// the others free.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/manual_tui.h"
#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"

namespace zorl::http::testing {
namespace {

using nlohmann::json;

TEST(SessionConcurrency, AHeldCallInOneSessionDoesNotDelayAnother) {
  ManualTui tui;
  ServedHttp server("127.0.0.1:0", tui.path());
  ASSERT_NE(server.port(), 0);
  const std::string first = open_session(server.port());
  const std::string second = open_session(server.port());
  ASSERT_NE(first, second);

  HttpConnection held(server.port());
  held.send("POST", kMcp, json_post(first), wallet_list_call(1));
  std::string request;
  int held_call = tui.take(&request);
  ASSERT_GE(held_call, 0);

  // While the first call waits for its person, the second session works: a call, and a
  // plain request of the first session too.
  HttpConnection free(server.port());
  free.send("POST", kMcp, json_post(second), wallet_list_call(2));
  int answered_call = tui.take(&request);
  ASSERT_GE(answered_call, 0);
  ManualTui::answer(answered_call, kOneWallet);
  Reply done = free.read_all();
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(tool_text(json::parse(done.body)).rfind("Found 1 wallet(s):", 0), 0u);

  Reply listed = free.exchange("POST", kMcp, json_post(first), request_text(3, "tools/list"));
  EXPECT_EQ(listed.status, 200);

  ManualTui::answer(held_call, R"({"type":"error","request_id":"r","message":"denied"})");
  Reply late = held.read_all();
  ASSERT_EQ(late.status, 200) << late.body;
  EXPECT_EQ(tool_text(json::parse(late.body)), "ERROR: denied");
}

}  // namespace
}  // namespace zorl::http::testing
