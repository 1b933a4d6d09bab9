// What an open session answers to each kind of request: results, the errors of methods
// the server does not offer, and the refusals of tool calls before they reach the TUI.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/mcp/session_driver.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

// Builds tools/call params from the extra JSON plus the tool name. name is set after parsing, so
// it overrides any name given in more.
json call_params(const std::string& name, const char* more = "{}") {
  json params = json::parse(more);
  params["name"] = name;
  return params;
}

// params of nullopt stands for a request sent with no params at all, as opposed to an empty
// object.
struct DispatchCase {
  std::string method;
  std::optional<json> params;
  json expected;
};

// A task member on a known tool is refused as unsupported. A task with a ttl is refused as not
// implemented before the name is checked: no_such_tool there yields -32603, not "tool not found".
TEST(Dispatch, AnswersEachMethodWithItsResultOrError) {
  json prompt_completion = json::parse(
      R"({"ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":"v"}})");
  json resource_completion = json::parse(
      R"({"ref":{"type":"ref/resource","uri":"file:///x"},"argument":{"name":"a","value":"v"}})");
  // Completion is answered with an empty list of values for both prompt and resource references.
  json empty_completion = result_of(json::parse(R"({"completion":{"values":[]}})"));

  // Params of the wrong shape give -32601 with the method name: an array for ping, no params for
  // completion, a numeric cursor, a call with no name, or arguments that are not an object. Method
  // names and tool names match case-sensitively. An unknown tool gives -32602, and arguments that
  // fail to parse give the missing field, with null arguments treated like absent ones.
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
  // These methods belong to capabilities the server does not offer. A single params object carries
  // every field any of them reads, so the -32601 comes from the method itself and not from missing
  // params.
  for (const char* unsupported :
       {"prompts/get", "resources/read", "resources/subscribe", "resources/unsubscribe",
        "logging/setLevel", "tasks/get", "tasks/list", "tasks/result", "tasks/cancel"}) {
    cases.push_back({unsupported, json::parse(R"({"name":"x","uri":"file:///x","level":"info"})"),
                     error_of(-32601, unsupported)});
  }

  // One session after a single handshake serves every case in turn, so each request also relies on
  // earlier ones leaving it usable.
  SessionDriver peer;
  peer.handshake();
  // Ids rise by one per case, starting past 100, so each answer can be matched to its own request.
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + (c.params ? c.params->dump() : "(no params)"));
    ++id;
    EXPECT_EQ(peer.ask(request(id, c.method, c.params)), answer(id, c.expected));
  }
}

// Numbers in tool arguments are named in refusals as the agent wrote them: integers of any
// width with their own digits, floats in their shortest plain form.
TEST(Dispatch, RefusedArgumentNumbersAreNamedAsWritten) {
  const std::string refused = "failed to deserialize parameters: ";
  // The first number is one more than the largest u64 and the second one less than the smallest
  // i64; both must come back with their exact digits. 1.5e5 is named as 150000.0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name":"request_slk","arguments":{"name":"n","wallet_names":[],"duration_secs":18446744073709551616}})",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"name":"wallet_transactions","arguments":{"wallet":"w","filter":{"after":-9223372036854775809}}})",
       "invalid value: integer `-9223372036854775809`, expected i64"},
      {R"({"name":"wallet_swap","arguments":{"wallet":"w","input_mint":"a","output_mint":"b","amount":"1","slippage_bps":1.5e5}})",
       "invalid type: floating point `150000.0`, expected u16"},
  };
  SessionDriver peer;
  peer.handshake();
  int id = 0;
  for (const auto& [params, reason] : cases) {
    SCOPED_TRACE(params);
    ++id;
    // The request is sent as raw text, because parsing it into a json value here would already
    // change how these large integers are written.
    EXPECT_EQ(peer.ask_text(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                            R"(,"method":"tools/call","params":)" + params + "}"),
              answer(id, error_of(-32602, refused + reason)));
  }
}

}  // namespace
}  // namespace zorl::testing
