#pragma once
// Names of MCP sessions. A name is all a client shows to act in a session, so it must not
// be guessable: it comes from the kernel's random source (proto/random_bytes.h), never from a
// counter.

#include <optional>
#include <string>

namespace zorl::http {

// 128 random bits as 32 lowercase hexadecimal digits; nullopt when the random source fails.
std::optional<std::string> new_session_id();

}  // namespace zorl::http
