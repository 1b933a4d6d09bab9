#include "link/tools/argument_parsing.h"

#include <limits>

#include "link/wire/json_tree.h"
#include "proto/decode.h"

namespace zorl::tools {

namespace {

using nlohmann::json;

// What a refusal says was found: the value itself where the words name it (scalars, the
// digits of a wide integer), only the kind for arrays and objects.
zorl::json::Value found(const json& value) {
  if (auto digits = wire::wide_integer_digits(value)) {
    return zorl::json::WideInteger{std::string(*digits)};
  }
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number >= 0) return static_cast<std::uint64_t>(number);
      return number;
    }
    case json::value_t::number_float:
      return value.get<double>();
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::array:
      return zorl::json::Array{};
    case json::value_t::object:
      return zorl::json::Object{};
    default:
      return nullptr;
  }
}

// Integers that fit are taken here; everything else goes to the protocol's decoder, which
// words the refusal (or takes a non-negative signed integer, which only a value built in
// memory holds).
template <class Integer>
bool decode_integer(json& value, Integer& out, std::string& error) {
  if constexpr (std::is_unsigned_v<Integer>) {
    if (const auto* u = value.get_ptr<const json::number_unsigned_t*>();
        u != nullptr && *u <= std::numeric_limits<Integer>::max()) {
      out = static_cast<Integer>(*u);
      return true;
    }
  } else {
    // The library hands out a signed pointer for unsigned values too: asked by kind.
    if (value.type() == json::value_t::number_integer) {
      out = value.get<std::int64_t>();
      return true;
    }
  }
  return proto::decode(found(value), out, error);
}

}  // namespace

wire::RpcError argument_error(const std::string& reason) {
  return {wire::kInvalidParams, "failed to deserialize parameters: " + reason};
}

std::string invalid_argument_type(const json& found_value, std::string_view expected) {
  return proto::invalid_type(found(found_value), expected);
}

bool decode_argument(json& value, std::string& out, std::string& error) {
  if (auto* text = value.get_ptr<json::string_t*>()) {
    out = std::move(*text);
    return true;
  }
  error = invalid_argument_type(value, "a string");
  return false;
}

bool decode_argument(json& value, bool& out, std::string& error) {
  if (const auto* b = value.get_ptr<const json::boolean_t*>()) {
    out = *b;
    return true;
  }
  error = invalid_argument_type(value, "a boolean");
  return false;
}

bool decode_argument(json& value, std::uint16_t& out, std::string& error) {
  return decode_integer(value, out, error);
}

bool decode_argument(json& value, std::uint32_t& out, std::string& error) {
  return decode_integer(value, out, error);
}

bool decode_argument(json& value, std::uint64_t& out, std::string& error) {
  return decode_integer(value, out, error);
}

bool decode_argument(json& value, std::int64_t& out, std::string& error) {
  return decode_integer(value, out, error);
}

}  // namespace zorl::tools
