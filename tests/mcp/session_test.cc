// A session from its first message on: the handshake, then the messages of the serving
// phase that are no single request (notifications, peer answers, malformed messages and
// batches), the ids echoed, and the answers' member order.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/mcp/session_driver.h"

namespace zorl::testing {
namespace {

using mcp::Session;
using nlohmann::json;

std::vector<json> parsed(const std::vector<std::string>& texts) {
  std::vector<json> values;
  for (const auto& text : texts) values.push_back(json::parse(text));
  return values;
}

// The one answer text; empty unless exactly one came.
std::string one_text(const std::vector<std::string>& answers) {
  EXPECT_EQ(answers.size(), 1u);
  return answers.size() == 1 ? answers[0] : std::string();
}

struct HandshakeCase {
  std::string name;
  std::vector<std::string> lines;  // sent in order
  bool close_input;                // then the peer goes away
  bool fails;                      // the session reports a handshake failure
  std::size_t answers;             // answers it gives before it ends
};

TEST(Handshake, FailsOnInputThatNoHandshakeAllowsOrWhenInputEndsFirst) {
  std::string init = initialize_request(1).dump();
  json no_client_info = initialize_request(1);
  no_client_info["params"].erase("clientInfo");
  json init_notification = initialize_request(1);
  init_notification.erase("id");
  std::string initialized = initialized_notification().dump();
  std::string ping = request(2, "ping").dump();
  std::string cancelled =
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})";

  const std::vector<HandshakeCase> cases = {
      {"input ends before any message", {}, true, true, 0},
      {"an answer to nothing first", {empty_result(5).dump()}, false, true, 0},
      {"notifications only, then input ends", {initialized, cancelled}, true, true, 0},
      {"a line that is not JSON first", {"hello"}, false, true, 0},
      {"initialize inside a batch", {"[" + init + "]"}, false, true, 0},
      {"initialize without client information", {no_client_info.dump()}, false, true, 0},
      {"initialize sent as a notification", {init_notification.dump()}, false, true, 0},
      {"input ends after initialize", {init}, true, true, 1},
      {"a batch where the notification belongs", {init, "[" + ping + "]"}, false, true, 1},
      {"a line that is not JSON where the notification belongs", {init, "{"}, false, true, 1},
      {"completed handshake, then input ends", {init, initialized}, true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionDriver peer;
    bool refused = false;
    // A refused session takes nothing more, as its transport stops reading.
    for (const auto& line : c.lines) {
      if (!refused) refused = peer.send_text(line) == Session::Intake::Refused;
    }
    std::optional<std::string> failure = c.close_input ? peer.close() : peer.session().failure();
    EXPECT_EQ(refused, c.fails && !c.close_input);
    EXPECT_EQ(failure.has_value(), c.fails) << failure.value_or("");
    auto output = peer.take_answers();
    ASSERT_EQ(output.size(), c.answers);
    if (c.answers == 1) {
      EXPECT_EQ(json::parse(output[0])["id"], 1);
    }
  }
}

// Before the handshake completes, requests get answers a client can act on (a client
// may ping, and may probe with a method of a later revision before it falls back to
// "initialize"), notifications are ignored, and the handshake goes on.
TEST(Handshake, AnswersRequestsAndIgnoresNotificationsUntilItCompletes) {
  const json not_initialized = error_of(-32600, "Invalid Request: session not initialized");
  const json probe_params = json::parse(R"({"protocolVersion":"2099-01-01"})");
  const json cancelled = json::parse(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"p"}})");
  struct Step {
    std::string name;
    json message;
    std::optional<json> expected;  // the answer, without "id" and "jsonrpc"; none: no answer
  };
  const std::vector<Step> before_initialize = {
      {"ping", request("p", "ping"), result_of(json::object())},
      {"ping with parameters of the wrong shape", request(1, "ping", json::array()),
       error_of(-32601, "ping")},
      {"a method the server does not know", request("probe", "server/discover", probe_params),
       error_of(-32601, "server/discover")},
      {"a method the server does not offer", request(2, "prompts/get"),
       error_of(-32601, "prompts/get")},
      {"tools/list", request(3, "tools/list"), not_initialized},
      {"tools/call", tool_call(4, "wallet_list"), not_initialized},
      {"the initialized notification too early", initialized_notification(), std::nullopt},
      {"another notification", cancelled, std::nullopt},
  };
  // The same once "initialize" is answered, but for the notification that completes it.
  std::vector<Step> before_initialized;
  for (const auto& step : before_initialize) {
    if (step.message != initialized_notification()) before_initialized.push_back(step);
  }
  before_initialized.push_back({"initialize again", initialize_request(5), not_initialized});

  SessionDriver peer;
  auto run = [&](const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      EXPECT_EQ(peer.send(step.message),
                step.expected ? Session::Intake::Answered : Session::Intake::Unanswered);
      std::vector<json> answers = parsed(peer.take_answers());
      if (step.expected) {
        EXPECT_EQ(answers, std::vector<json>{answer(step.message["id"], *step.expected)});
      } else {
        EXPECT_TRUE(answers.empty());
      }
      EXPECT_FALSE(peer.session().serving());
    }
  };
  {
    SCOPED_TRACE("before initialize");
    run(before_initialize);
  }
  EXPECT_EQ(peer.ask(initialize_request(0))["result"]["serverInfo"]["name"], "zorl-link");
  {
    SCOPED_TRACE("between initialize and the initialized notification");
    run(before_initialized);
  }
  EXPECT_EQ(peer.send(initialized_notification()), Session::Intake::Unanswered);
  EXPECT_TRUE(peer.session().serving());
  EXPECT_EQ(peer.ask(request(6, "tools/list"))["result"]["tools"].size(), 17u);
  EXPECT_EQ(peer.close(), std::nullopt);
}

TEST(Handshake, AnswersTheLowerProtocolVersionOnlyDuringTheHandshake) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-11-05", "2024-11-05"},
      {"2025-06-18", "2025-03-26"},
      {"2025-03-26", "2025-03-26"},
      {"2025-03-2", "2025-03-2"},  // a prefix sorts first
  };
  for (const auto& [requested, answered] : cases) {
    SCOPED_TRACE(requested);
    SessionDriver peer;
    json answer = peer.handshake(requested);
    EXPECT_EQ(answer["id"], 0);
    EXPECT_EQ(answer["result"]["protocolVersion"], answered);
    EXPECT_EQ(answer["result"]["capabilities"], json::parse(R"({"tools":{}})"));
    EXPECT_EQ(answer["result"]["serverInfo"]["name"], "zorl-link");

    json again = peer.ask(initialize_request(1, "2024-11-05"));
    EXPECT_EQ(again["id"], 1);
    EXPECT_EQ(again["result"]["protocolVersion"], "2025-03-26");
    EXPECT_EQ(again["result"]["serverInfo"], answer["result"]["serverInfo"]);
  }
}

TEST(Session, EchoesRequestIdsExactly) {
  SessionDriver peer;
  peer.handshake();
  for (const json& id :
       {json("abc"), json(""), json(0), json(-7), json::parse("9007199254740993")}) {
    EXPECT_EQ(peer.ask(request(id, "ping")), answer(id, result_of(json::object())));
  }
}

TEST(Session, AnswersLinesThatAreNoRequestsAndGoesOn) {
  // nullopt: the line must get no answer at all.
  const std::vector<std::pair<std::string, std::optional<json>>> cases = {
      {"not json", answer(nullptr, error_of(-32700, "Parse error"))},
      {R"({"jsonrpc":"2.0","id":1)", answer(nullptr, error_of(-32700, "Parse error"))},
      {"5", answer(nullptr, error_of(-32600, "Invalid Request"))},
      {R"("text")", answer(nullptr, error_of(-32600, "Invalid Request"))},
      {"[]", answer(nullptr, error_of(-32600, "Invalid Request"))},
      {R"({"id":7})", answer(7, error_of(-32600, "Invalid Request"))},
      {R"({"jsonrpc":"1.0","id":8,"method":"ping"})",
       answer(8, error_of(-32600, "Invalid Request"))},
      {R"({"jsonrpc":"2.0","id":9,"method":5})", answer(9, error_of(-32600, "Invalid Request"))},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       answer(nullptr, error_of(-32600, "Invalid Request"))},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
       answer(nullptr, error_of(-32600, "Invalid Request"))},
      {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})",
       answer(nullptr, error_of(-32600, "Invalid Request"))},
      {R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})",
       std::nullopt},
      {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"no/such/method"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":999}})",
       std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":"junk"})", std::nullopt},
      {empty_result(5).dump(), std::nullopt},
      {R"({"jsonrpc":"2.0","id":6,"error":{"code":1,"message":"x"}})", std::nullopt},
  };
  SessionDriver peer;
  peer.handshake();
  int probe = 0;
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    peer.send_text(line);
    std::vector<json> answers;
    if (expected) answers.push_back(*expected);
    // A ping right behind the line: its answer must be the next one, so nothing else came.
    json id = "probe-" + std::to_string(++probe);
    peer.send(request(id, "ping"));
    answers.push_back(answer(id, result_of(json::object())));
    EXPECT_EQ(parsed(peer.take_answers()), answers);
  }
}

TEST(Session, AnswersABatchWithOneArrayInElementOrder) {
  SessionDriver peer;
  peer.handshake();

  json mixed = json::array({request("a", "ping"), json::parse(R"({"jsonrpc":"2.0","method":"x"})"),
                            5, request("b", "tools/list", json::parse(R"({"cursor":1})")),
                            request("c", "foo/bar"), json::array()});
  json expected = json::array(
      {answer("a", result_of(json::object())), answer(nullptr, error_of(-32600, "Invalid Request")),
       answer("b", error_of(-32601, "tools/list")), answer("c", error_of(-32601, "foo/bar")),
       answer(nullptr, error_of(-32600, "Invalid Request"))});
  EXPECT_EQ(peer.ask(mixed), expected);

  // Notifications only: no answer at all, not even an empty array.
  peer.send(json::array({json::parse(R"({"jsonrpc":"2.0","method":"x"})"), empty_result(3)}));
  EXPECT_EQ(peer.ask(request("after", "ping")), answer("after", result_of(json::object())));
}

// Answers are written member by member as the server set them: the envelope, the tool
// records ("name", "description", "inputSchema"), and the initialize result.
TEST(Session, WritesAnswerMembersInTheirOrder) {
  SessionDriver peer;
  peer.send(initialize_request(0));
  std::string initialized = one_text(peer.take_answers());
  EXPECT_EQ(initialized.rfind(R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-03-26",)"
                              R"("capabilities":{"tools":{}},"serverInfo":{"name":"zorl-link",)"
                              R"("version":"0.1.1"},"instructions":")",
                              0),
            0u)
      << initialized;
  peer.send(initialized_notification());
  peer.send(request(1, "tools/list"));
  std::string listed = one_text(peer.take_answers());
  EXPECT_EQ(listed.rfind(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"address_book_add",)"
                         R"("description":")",
                         0),
            0u)
      << listed.substr(0, 200);
  // The schema inside keeps its members in byte order.
  EXPECT_NE(listed.find(R"("inputSchema":{"$schema":)"), std::string::npos);
}

}  // namespace
}  // namespace zorl::testing
