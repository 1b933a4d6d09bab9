#pragma once
// Quoting of texts for debug renderings and log fields: the text between double quotes,
// with \" \\ \n \r \t \0 escaped, other control characters (below 0x20, 0x7f and
// U+0080..U+009F) and invisible formatting characters (zero-width and direction marks,
// line separators, byte order mark) as \u{hex}, everything else as it is; a byte that is
// not UTF-8 shows as U+FFFD. The result stays on one line.

#include <string>
#include <string_view>

namespace zorl::proto {

std::string debug_quote(std::string_view text);

// Appends the quoted form to `out`.
void append_debug_quote(std::string& out, std::string_view text);

}  // namespace zorl::proto
