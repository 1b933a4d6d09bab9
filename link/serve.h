#pragma once
// The one entry from start-up into the MCP server: serve in the chosen transport mode
// until serving is over.

#include <optional>
#include <string>

#include "link/cli/commands.h"
#include "link/runtime/serve_error.h"

namespace zorl {

inline constexpr const char* kDefaultBind = "0.0.0.0:8000";

// Returns nothing on success, or why serving failed.
std::optional<runtime::ServeError> serve(cli::TransportMode mode, const std::string& bind);

}  // namespace zorl
