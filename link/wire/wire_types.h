#pragma once
// What passes between the MCP layer and the tools, as it goes on the wire: the JSON-RPC
// error codes and their standard texts, the JSON of an answer, and a tool call's outcome.
// Both layers take them from here, so each is written once.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace zorl::wire {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// The refusals that concern the transport rather than a message (over HTTP: a wrong
// header, an unknown session, a server shutting down).
inline constexpr int kTransportError = -32000;

inline constexpr std::string_view kParseErrorText = "Parse error";
inline constexpr std::string_view kInvalidRequestText = "Invalid Request";
inline constexpr std::string_view kInternalErrorText = "Internal error";

// JSON written to the peer keeps its members in the order they were set (a tool record
// reads "name", "description", "inputSchema"); generic values read from the peer keep
// theirs sorted by name.
using AnswerJson = nlohmann::ordered_json;

// A JSON-RPC error answer ("code" and "message", never "data").
struct RpcError {
  int code;
  std::string message;
};

// Either the "result" object of a tools/call answer or the error that replaces it.
using CallOutcome = std::variant<AnswerJson, RpcError>;

}  // namespace zorl::wire
