#pragma once
// Why serving ended in failure; the start-up prints it and ends the process with status 1.

#include <string>

namespace zorl::mcp {

struct ServeError {
  enum class Kind {
    Initialize,  // the MCP handshake did not complete
    Io,          // a standard stream failed
    Task,        // the session's task ended abnormally
  };
  Kind kind;
  std::string message;
};

// The failure's kind and message, e.g. Initialize("expected an initialize request").
std::string debug_text(const ServeError& error);

}  // namespace zorl::mcp
