#pragma once
// Writing finished lines to a file descriptor so that lines never mix.

#include <string_view>

namespace zorl::log {

// Writes the whole text under a process-wide lock, repeating write(2) after a partial
// write or an interruption, so that no other text written through here lands inside it.
// A failing write is ignored: losing a log line must not disturb the program.
void write_whole(int fd, std::string_view text);

}  // namespace zorl::log
