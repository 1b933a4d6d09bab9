#include "proto/debug_text.h"

#include <cstdio>

#include "proto/utf8.h"

namespace zorl::proto {
namespace {

// Characters that print nothing visible yet change what the reader sees: controls, soft
// hyphen, zero-width and direction marks, line and paragraph separators, byte order mark.
bool is_invisible(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

// Printable ASCII other than the quote and the backslash stands for itself: most texts
// are made of nothing else, and are copied in runs.
bool is_plain_ascii(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

}  // namespace

void append_debug_quote(std::string& out, std::string_view text) {
  out += '"';
  std::size_t index = 0;
  while (index < text.size()) {
    index = append_plain_run(out, text, index, is_plain_ascii);
    if (index == text.size()) break;
    const std::size_t start = index;
    const std::uint32_t cp = next_code_point(text, index);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (is_invisible(cp)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
      out += buffer;
    } else if (cp == 0xFFFD && index - start == 1) {
      append_utf8(out, cp);  // a malformed byte shows as the replacement character
    } else {
      out.append(text.substr(start, index - start));
    }
  }
  out += '"';
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_debug_quote(out, text);
  return out;
}

}  // namespace zorl::proto
