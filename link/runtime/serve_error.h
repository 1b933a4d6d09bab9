#pragma once
// Why serving ended in failure, over either transport; the start-up prints its debug text
// after "Error: " and ends the process with status 1.

#include <exception>
#include <string>

namespace zorl::runtime {

struct ServeError {
  enum class Kind {
    // The MCP handshake did not complete (stdio).
    Initialize,
    // A system call failed: a standard stream (stdio), binding or reading back the address
    // (HTTP), or a step of start-up (the event loops, the signal watch, the listener), the
    // open-file limit named when it left too few descriptors (either transport).
    Io,
    // The session's task ended abnormally (stdio), or a step of start-up failed with
    // something other than a system error (either transport).
    Task,
    // The bind text could not be resolved: no port, unknown host... (HTTP)
    Resolve,
    // The bind text resolved to no address at all, or ZORL_HTTP_TOKEN is unfit (HTTP).
    InvalidInput,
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
