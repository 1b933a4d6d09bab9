#pragma once
// Why serving ended in failure, over either transport; the start-up prints its debug text
// after "Error: " and ends the process with status 1.

#include <string>

namespace zorl::runtime {

struct ServeError {
  enum class Kind {
    Initialize,    // the MCP handshake did not complete (stdio)
    Io,            // a standard stream failed, or no address could be bound or read back
    Task,          // the session's task ended abnormally (stdio)
    Resolve,       // the bind text could not be resolved: no port, unknown host... (HTTP)
    InvalidInput,  // the bind text resolved to no address at all (HTTP)
  };
  Kind kind;
  std::string message;
};

// The failure's kind and message, e.g. Initialize("expected an initialize request") or
// Io("Address already in use (os error 98)").
std::string debug_text(const ServeError& error);

}  // namespace zorl::runtime
