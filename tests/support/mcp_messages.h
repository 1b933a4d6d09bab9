#pragma once
// The MCP messages an agent sends, built as JSON: the handshake, requests and tool calls.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zorl::testing {

inline std::string current_protocol_version() { return "2025-03-26"; }

inline nlohmann::json initialize_request(const nlohmann::json& id,
                                         const std::string& version = current_protocol_version()) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "initialize"},
          {"params",
           {{"protocolVersion", version},
            {"capabilities", nlohmann::json::object()},
            {"clientInfo", {{"name", "test-agent"}, {"version", "1.0"}}}}}};
}

inline nlohmann::json initialized_notification() {
  return {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
}

inline nlohmann::json request(const nlohmann::json& id, const std::string& method,
                              std::optional<nlohmann::json> params = std::nullopt) {
  nlohmann::json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (params) message["params"] = *params;
  return message;
}

inline nlohmann::json tool_call(const nlohmann::json& id, const std::string& name,
                                std::optional<nlohmann::json> arguments = std::nullopt) {
  nlohmann::json params{{"name", name}};
  if (arguments) params["arguments"] = *arguments;
  return request(id, "tools/call", params);
}

// The answer with an empty result: what a ping gets, and what a client may answer a server.
inline nlohmann::json empty_result(const nlohmann::json& id) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", nlohmann::json::object()}};
}

// A batch of `count` requests of `method`, with the ids 1 to `count`.
inline nlohmann::json batch_of(std::size_t count, const std::string& method) {
  nlohmann::json batch = nlohmann::json::array();
  for (std::size_t i = 1; i <= count; ++i) batch.push_back(request(i, method));
  return batch;
}

}  // namespace zorl::testing
