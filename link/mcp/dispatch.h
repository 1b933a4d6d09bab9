#pragma once
// What the server answers to each MCP method: a ready answer, or a tool call to run.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "link/tools/tool_server.h"
#include "link/wire/wire_types.h"

namespace zorl::mcp {

// A well-formed "tools/call": the tool server decides everything past its shape.
struct ToolCall {
  std::string name;
  std::optional<nlohmann::json> arguments;  // an object when present
  bool task_requested = false;
};

// A "result" object, a JSON-RPC error, or a tool call still to run.
using Decision = std::variant<wire::AnswerJson, wire::RpcError, ToolCall>;

// Answers one request by its method. `params` is empty when the member was absent or
// null. A request whose parameters do not have its method's shape is answered like a
// method the server does not offer. "initialize" gets the server's own protocol version
// here; the handshake lowers it with `negotiated_version`.
Decision dispatch(const tools::ToolServer& server, const std::string& method,
                  std::optional<nlohmann::json> params);

// Answers a request that comes before the handshake has completed, "initialize" aside:
// "ping" as ever, a method the server does not offer as ever (-32601), and any other
// with an "Invalid Request" error (-32600): the session is not initialized yet.
Decision dispatch_before_serving(const tools::ToolServer& server, const std::string& method,
                                 std::optional<nlohmann::json> params);

// True when `params` have the shape of "initialize" parameters.
bool is_initialize_params(const std::optional<nlohmann::json>& params);

// The version to answer a client that asked for `requested`: the lower of the two texts
// in byte order.
std::string negotiated_version(std::string_view requested, std::string_view supported);

}  // namespace zorl::mcp
