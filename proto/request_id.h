#pragma once
// Fresh request ids.

#include <string>

namespace zorl::proto {

// A random version-4 UUID, lowercase and hyphenated 8-4-4-4-12 (36 characters).
// Safe to call from any thread.
std::string new_request_id();

}  // namespace zorl::proto
