#pragma once
// The one entry from start-up into the MCP server: serve in the chosen transport mode
// until serving is over.

#include <optional>
#include <string>

#include "link/cli/commands.h"

namespace zorl {

inline constexpr const char* kDefaultBind = "0.0.0.0:8000";

// Returns nothing on success, or the failure's debug rendering (its kind and message),
// which start-up prints after "Error: ".
std::optional<std::string> serve(cli::TransportMode mode, const std::string& bind);

}  // namespace zorl
