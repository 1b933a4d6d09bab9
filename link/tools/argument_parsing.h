#pragma once
// Reading the values of a tools/call's "arguments", as the message reader left them, into
// the members they fill; a value that does not fit gives the reason the call is refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/wire/wire_types.h"

namespace zorl::tools {

wire::RpcError argument_error(const std::string& reason);

// Each takes the value over when it fits (texts are moved out of `value`), else sets
// `error` to the reason, worded as for any value of the TUI protocol. An integer beyond
// 64 bits comes as the message reader keeps it (wire::wide_integer_digits).
bool decode_argument(nlohmann::json& value, std::string& out, std::string& error);
bool decode_argument(nlohmann::json& value, bool& out, std::string& error);
bool decode_argument(nlohmann::json& value, std::uint16_t& out, std::string& error);
bool decode_argument(nlohmann::json& value, std::uint32_t& out, std::string& error);
bool decode_argument(nlohmann::json& value, std::uint64_t& out, std::string& error);
bool decode_argument(nlohmann::json& value, std::int64_t& out, std::string& error);

// "invalid type: <what was found>, expected <expected>".
std::string invalid_argument_type(const nlohmann::json& found, std::string_view expected);

}  // namespace zorl::tools
