#pragma once
// UTF-8 validation for texts that come from outside: the environment, the TUI socket.

#include <string_view>

namespace zorl {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace zorl
