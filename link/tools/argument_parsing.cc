#include "link/tools/argument_parsing.h"

#include "link/tools/peer_json.h"

namespace zorl::tools {

json::Value to_value(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::boolean:
      return json.get<bool>();
    case nlohmann::json::value_t::number_unsigned:
      return json.get<std::uint64_t>();
    case nlohmann::json::value_t::number_integer: {
      const auto number = json.get<std::int64_t>();
      if (number >= 0) return static_cast<std::uint64_t>(number);
      return number;
    }
    case nlohmann::json::value_t::number_float:
      return json.get<double>();
    case nlohmann::json::value_t::string:
      return json.get<std::string>();
    case nlohmann::json::value_t::array: {
      json::Array array;
      array.reserve(json.size());
      for (const auto& element : json) array.push_back(to_value(element));
      return array;
    }
    case nlohmann::json::value_t::object: {
      json::Object object;
      object.reserve(json.size());
      for (const auto& [name, member] : json.items()) object.emplace_back(name, to_value(member));
      return object;
    }
    case nlohmann::json::value_t::binary:
      if (auto digits = wide_integer_digits(json)) return json::WideInteger{std::string(*digits)};
      return nullptr;
    default:
      return nullptr;
  }
}

RpcError argument_error(const std::string& reason) {
  return {kInvalidParams, "failed to deserialize parameters: " + reason};
}

}  // namespace zorl::tools
