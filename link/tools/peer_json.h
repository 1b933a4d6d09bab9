#pragma once
// Integers beyond 64 bits in JSON read from the MCP peer. The reader of peer messages
// keeps such an integer (written without fraction or exponent) as the digits it was
// written with, so an argument out of range can be refused naming the number the agent
// sent rather than its nearest float.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorl::tools {

// The value that stands for a number the library could only read as a float, when its
// text `lexeme` is an integer; nullopt when it has a fraction or an exponent.
std::optional<nlohmann::json::binary_t> wide_integer(const std::string& lexeme);

// The digits of an integer beyond 64 bits as written (minus sign included), when `value`
// is one.
std::optional<std::string_view> wide_integer_digits(const nlohmann::json& value);

}  // namespace zorl::tools
