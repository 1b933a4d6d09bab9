#pragma once
// The escaping that keeps messages and plain field values from driving the terminal.
// (Quoted field values use the debug quoting of proto/debug_text.h.)

#include <string>
#include <string_view>

namespace zorl::log {

// Appends the text with ESC, BEL, BS, FF and DEL as "\x1b", "\x07", "\x08", "\x0c",
// "\x7f" and U+0080..U+009F as "\u{80}".."\u{9f}"; everything else, line feed included,
// unchanged. A byte that is not UTF-8 is written as U+FFFD.
void append_terminal_safe(std::string& out, std::string_view text);

}  // namespace zorl::log
