#pragma once
// Turning the "arguments" of a tools/call into a tool's input value, or into the JSON-RPC
// error that answers the call instead.

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "link/tools/record_shape.h"
#include "link/tools/tool_server.h"
#include "proto/json_value.h"

namespace zorl::tools {

inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// The arguments as a generic value; object members come out in ascending byte order of
// their names, the order in which the decoding walks them.
json::Value to_value(const nlohmann::json& json);

RpcError argument_error(const std::string& reason);

// Absent or null arguments count as the empty object. Members are walked in ascending
// byte order of their names; the first failing member, else the first missing required
// member, is the one reported.
template <ShapedRecord Input>
std::variant<Input, RpcError> parse_tool_arguments(std::optional<nlohmann::json> arguments) {
  json::Value value = json::Object{};
  if (arguments && !arguments->is_null()) value = to_value(*arguments);
  arguments.reset();
  Input input{};
  std::string reason;
  if (!decode_shaped(value, input, proto::ArrayExcess::FewerElementsInArray, reason)) {
    return argument_error(reason);
  }
  return input;
}

}  // namespace zorl::tools
