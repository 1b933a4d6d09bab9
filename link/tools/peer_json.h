#pragma once
// JSON text from the MCP peer, read into a value. An integer beyond 64 bits (written
// without fraction or exponent) keeps the digits it was written with, so an argument out
// of range can be refused naming the number the agent sent rather than its nearest float.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorl::tools {

// The value of the whole text, or a discarded value when the text is not one JSON value.
nlohmann::json read_peer_json(std::string_view text);

// The digits of an integer beyond 64 bits as written (minus sign included), when `value`
// is one.
std::optional<std::string_view> wide_integer_digits(const nlohmann::json& value);

}  // namespace zorl::tools
