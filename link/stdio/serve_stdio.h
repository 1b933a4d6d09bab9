#pragma once
// Serving MCP over the process's standard input and output: one session with one agent,
// one JSON-RPC message per line.

#include <optional>

#include "link/runtime/serve_error.h"

namespace zorl::stdio {

// Logs "Starting ZORL Link server (stdio)", then serves one session with a new tool server
// until the agent closes standard input (or standard output fails); tool calls still
// pending then are abandoned. Returns nothing on success, or the failure: the handshake
// did not complete, or the session's task ended abnormally.
std::optional<runtime::ServeError> serve_stdio();

}  // namespace zorl::stdio
