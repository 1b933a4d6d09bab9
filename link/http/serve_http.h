#pragma once
// Serving MCP over streamable HTTP: GET "/health" and the MCP endpoint "/mcp", each MCP
// session with a tool server of its own, until an interrupt signal ends it gracefully.

#include <optional>
#include <string>
#include <string_view>

namespace zorl::http {

// Why serving over HTTP ended in failure; the start-up prints it and ends the process
// with status 1.
struct ServeError {
  enum class Kind {
    Resolve,       // the bind text could not be resolved (no port, unknown host...)
    InvalidInput,  // it resolved to no address at all
    Io,            // no address could be bound, or the bound address could not be read
  };
  Kind kind;
  std::string message;
};

// The failure's kind and message, e.g. Io("Address already in use (os error 98)").
std::string debug_text(const ServeError& error);

// Logs "Starting ZORL Link server (HTTP) on <bind>", resolves `bind` ("host:port", an
// IPv4 address and port, or a bracketed IPv6 address and port), listens on the first
// resolved address that can be bound, logs "Listening on <bound address>", and serves
// until SIGINT: then it logs "Shutting down HTTP server", ends every session and stream,
// lets open connections finish and returns nothing. Returns the failure when the bind
// text cannot be resolved or bound; nothing is logged for it.
std::optional<ServeError> serve_http(std::string_view bind);

}  // namespace zorl::http
