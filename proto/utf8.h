#pragma once
// UTF-8 validation for texts that come from outside: the environment, the TUI socket.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorl {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

namespace proto {

// Appends the UTF-8 form of a code point (U+0000..U+10FFFF, surrogates excluded).
void append_utf8(std::string& out, std::uint32_t code_point);

// Decodes the code point starting at `index` and advances past it; a malformed sequence
// yields U+FFFD and advances by one byte.
std::uint32_t next_code_point(std::string_view text, std::size_t& index);

// Appends the bytes from `index` on for which `plain` holds, up to the first that does
// not; returns the index after them. Escapers copy the common characters in runs this
// way and look at the others one code point at a time.
template <class Plain>
std::size_t append_plain_run(std::string& out, std::string_view text, std::size_t index,
                             Plain plain) {
  std::size_t end = index;
  while (end < text.size() && plain(text[end])) ++end;
  out.append(text.data() + index, end - index);
  return end;
}

}  // namespace proto
}  // namespace zorl
