#pragma once
// What the server says about itself in answer to "initialize".

#include <string_view>

#include <nlohmann/json.hpp>

#include "link/version.h"

namespace zorl::tools {

inline constexpr std::string_view kServerName = kProgramName;
inline constexpr std::string_view kServerVersion = kVersion;
inline constexpr std::string_view kProtocolVersion = "2025-03-26";

// The usage guide for agents, one line naming every tool.
extern const std::string_view kAgentInstructions;

// A new "initialize" result: protocol version, the tools capability alone, the server's
// name and version, and the agent instructions.
nlohmann::ordered_json server_info();

}  // namespace zorl::tools
