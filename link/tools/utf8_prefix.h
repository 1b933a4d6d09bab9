#pragma once
// Shortening a text for display without splitting a UTF-8 character. Header-only so that
// the command line can share it without linking the tools layer.

#include <cstddef>
#include <string_view>

namespace zorl::tools {

// The longest prefix of `text` that is at most `max_bytes` bytes long and ends on a
// character boundary; the whole text when it is short enough.
inline std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // A byte of the form 10xxxxxx continues the character before it: cutting there would
  // leave that character incomplete.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace zorl::tools
