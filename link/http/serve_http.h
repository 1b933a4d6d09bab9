#pragma once
// Serving MCP over streamable HTTP: GET "/health" and the MCP endpoint "/mcp", each MCP
// session with a tool server of its own, until SIGINT or SIGTERM ends it gracefully.

#include <optional>
#include <string_view>

#include "link/runtime/serve_error.h"

namespace zorl::http {

// Logs "Starting ZORL Link server (HTTP) on <bind>", reads the access token from
// ZORL_HTTP_TOKEN, resolves `bind` ("host:port", an IPv4 address and port, or a bracketed
// IPv6 address and port), listens on the first resolved address that can be bound, logs
// "Listening on <bound address>" and then who is served (a line when a token is set, a
// warning when none is and the address is not a loopback one: only clients on this
// machine are served), and serves until SIGINT or SIGTERM: then it logs "Shutting down
// HTTP server", ends every session and stream, lets open connections finish and returns
// nothing. Returns the failure when the token is set but unfit, or when the bind text
// cannot be resolved or bound; nothing is logged for it.
std::optional<runtime::ServeError> serve_http(std::string_view bind);

}  // namespace zorl::http
