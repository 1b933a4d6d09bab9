#pragma once
// Why serving ended in failure, over either transport; the start-up prints its debug text
// after "Error: " and ends the process with status 1.

#include <exception>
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

// A system call's error number as a failure of start-up (Io): running out of descriptors
// names the open-file limit.
ServeError os_failure(int code);

// The failure of a start-up that an exception ended: a system call's error as Io, with the
// open-file limit named when the process ran out of descriptors; anything else as Task.
ServeError start_failure(std::exception_ptr error);

}  // namespace zorl::runtime
