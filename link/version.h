#pragma once
// The program's name and version: what the command line prints and how the MCP server
// introduces itself.

#include <string_view>

namespace zorl {

inline constexpr std::string_view kProgramName = "zorl-link";
inline constexpr std::string_view kVersion = "0.1.1";

}  // namespace zorl
