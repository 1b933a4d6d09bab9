#pragma once
// Fresh request ids. An id only keeps one request apart from another: it is logged and
// sent to the TUI in the clear, and is no secret.

#include <optional>
#include <string>

namespace zorl::proto {

// A random version-4 UUID, lowercase and hyphenated 8-4-4-4-12 (36 characters); nullopt
// when the random source fails, and then no request may go out.
// Safe to call from any thread.
std::optional<std::string> new_request_id();

}  // namespace zorl::proto
