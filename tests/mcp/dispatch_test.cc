// Answers of an open stdio session to every kind of request, to notifications, to lines
// that are no requests, and to batches.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/mcp/stdio_peer.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

const std::vector<std::pair<std::string, std::string>> kNoTui = {
    {"ZORL_SOCKET_PATH", "/nonexistent-zorl-test/link.sock"}};

json error_of(int code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}
json result_of(json result) { return {{"result", std::move(result)}}; }

// The whole answer: `expected` holds "result" or "error"; "id" and "jsonrpc" are added.
json answer(const json& id, json expected) {
  expected["id"] = id;
  expected["jsonrpc"] = "2.0";
  return expected;
}

json call_params(const std::string& name, const char* more = "{}") {
  json params = json::parse(more);
  params["name"] = name;
  return params;
}

struct DispatchCase {
  std::string method;
  std::optional<json> params;
  json expected;
};

TEST(Dispatch, AnswersEachMethodWithItsResultOrError) {
  json prompt_completion = json::parse(
      R"({"ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":"v"}})");
  json resource_completion = json::parse(
      R"({"ref":{"type":"ref/resource","uri":"file:///x"},"argument":{"name":"a","value":"v"}})");
  json empty_completion = result_of(json::parse(R"({"completion":{"values":[]}})"));

  std::vector<DispatchCase> cases = {
      {"ping", std::nullopt, result_of(json::object())},
      {"ping", json::object(), result_of(json::object())},
      {"ping", json::array(), error_of(-32601, "ping")},
      {"completion/complete", prompt_completion, empty_completion},
      {"completion/complete", resource_completion, empty_completion},
      {"completion/complete", std::nullopt, error_of(-32601, "completion/complete")},
      {"prompts/list", std::nullopt, result_of(json::parse(R"({"prompts":[]})"))},
      {"prompts/list", json::parse(R"({"cursor":"abc"})"),
       result_of(json::parse(R"({"prompts":[]})"))},
      {"resources/list", std::nullopt, result_of(json::parse(R"({"resources":[]})"))},
      {"resources/templates/list", std::nullopt,
       result_of(json::parse(R"({"resourceTemplates":[]})"))},
      {"foo/bar", std::nullopt, error_of(-32601, "foo/bar")},
      {"Tools/List", std::nullopt, error_of(-32601, "Tools/List")},
      {"tools/list", json::parse(R"({"cursor":5})"), error_of(-32601, "tools/list")},
      {"tools/call", std::nullopt, error_of(-32601, "tools/call")},
      {"tools/call", json::parse(R"({"arguments":{}})"), error_of(-32601, "tools/call")},
      {"tools/call", call_params("wallet_list", R"({"arguments":"x"})"),
       error_of(-32601, "tools/call")},
      {"tools/call", call_params("wallet_list", R"({"arguments":[1]})"),
       error_of(-32601, "tools/call")},
      {"tools/call", call_params("no_such_tool"), error_of(-32602, "tool not found")},
      {"tools/call", call_params("Wallet_List"), error_of(-32602, "tool not found")},
      {"tools/call", call_params("wallet_list", R"({"task":{}})"),
       error_of(-32602, "Tool does not support task-based invocation")},
      {"tools/call", call_params("no_such_tool", R"({"task":{"ttl":1}})"),
       error_of(-32603, "Task processing not implemented")},
      {"tools/call", call_params("wallet_details"),
       error_of(-32602, "failed to deserialize parameters: missing field `wallet`")},
      {"tools/call", call_params("wallet_details", R"({"arguments":null,"task":null})"),
       error_of(-32602, "failed to deserialize parameters: missing field `wallet`")},
  };
  for (const char* unsupported :
       {"prompts/get", "resources/read", "resources/subscribe", "resources/unsubscribe",
        "logging/setLevel", "tasks/get", "tasks/list", "tasks/result", "tasks/cancel"}) {
    cases.push_back({unsupported, json::parse(R"({"name":"x","uri":"file:///x","level":"info"})"),
                     error_of(-32601, unsupported)});
  }

  StdioPeer peer(kNoTui);
  peer.handshake();
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + (c.params ? c.params->dump() : "(no params)"));
    ++id;
    EXPECT_EQ(peer.ask(request(id, c.method, c.params)), answer(id, c.expected));
  }
}

TEST(Dispatch, EchoesRequestIdsExactly) {
  StdioPeer peer(kNoTui);
  peer.handshake();
  for (const json& id :
       {json("abc"), json(""), json(0), json(-7), json::parse("9007199254740993")}) {
    EXPECT_EQ(peer.ask(request(id, "ping")), answer(id, result_of(json::object())));
  }
}

TEST(Dispatch, AnswersLinesThatAreNoRequestsAndGoesOn) {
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
      {R"({"jsonrpc":"2.0","id":5,"result":{}})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":6,"error":{"code":1,"message":"x"}})", std::nullopt},
  };
  StdioPeer peer(kNoTui);
  peer.handshake();
  int probe = 0;
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    peer.send_line(line);
    if (expected) {
      EXPECT_EQ(peer.read_message(), *expected);
    }
    // A ping right behind the line: its answer must be the next one, so nothing else came.
    json id = "probe-" + std::to_string(++probe);
    EXPECT_EQ(peer.ask(request(id, "ping")), answer(id, result_of(json::object())));
  }
}

// Numbers in tool arguments are named in refusals as the agent wrote them: integers of any
// width with their own digits, floats in their shortest plain form.
TEST(Dispatch, RefusedArgumentNumbersAreNamedAsWritten) {
  const std::string refused = "failed to deserialize parameters: ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name":"request_slk","arguments":{"name":"n","wallet_names":[],"duration_secs":18446744073709551616}})",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"name":"wallet_transactions","arguments":{"wallet":"w","filter":{"after":-9223372036854775809}}})",
       "invalid value: integer `-9223372036854775809`, expected i64"},
      {R"({"name":"wallet_swap","arguments":{"wallet":"w","input_mint":"a","output_mint":"b","amount":"1","slippage_bps":1.5e5}})",
       "invalid type: floating point `150000.0`, expected u16"},
  };
  StdioPeer peer(kNoTui);
  peer.handshake();
  int id = 0;
  for (const auto& [params, reason] : cases) {
    SCOPED_TRACE(params);
    ++id;
    peer.send_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                   R"(,"method":"tools/call","params":)" + params + "}");
    EXPECT_EQ(peer.read_message(), answer(id, error_of(-32602, refused + reason)));
  }
}

TEST(Dispatch, AnswersABatchWithOneArrayInElementOrder) {
  StdioPeer peer(kNoTui);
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
  peer.send(json::array({json::parse(R"({"jsonrpc":"2.0","method":"x"})"),
                         json::parse(R"({"jsonrpc":"2.0","id":3,"result":{}})")}));
  EXPECT_EQ(peer.ask(request("after", "ping")), answer("after", result_of(json::object())));
}

}  // namespace
}  // namespace zorl::testing

namespace zorl::testing {
namespace {

// Answers are written member by member as the server set them: the envelope, the tool
// records ("name", "description", "inputSchema"), and the initialize result.
TEST(Dispatch, WritesAnswerMembersInTheirOrder) {
  StdioPeer peer(kNoTui);
  peer.send(initialize_request(0));
  std::string initialized = peer.read_line().value_or("");
  EXPECT_EQ(initialized.rfind(R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-03-26",)"
                              R"("capabilities":{"tools":{}},"serverInfo":{"name":"zorl-link",)"
                              R"("version":"0.1.1"},"instructions":")",
                              0),
            0u)
      << initialized;
  peer.send(initialized_notification());
  peer.send(request(1, "tools/list"));
  std::string listed = peer.read_line().value_or("");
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
