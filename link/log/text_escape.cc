#include "link/log/text_escape.h"

#include <cstdio>

#include "proto/utf8.h"

namespace zorl::log {

void append_terminal_safe(std::string& out, std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    const std::size_t start = index;
    const std::uint32_t c = proto::next_code_point(text, index);
    switch (c) {
      case 0x1B: out += "\\x1b"; continue;
      case 0x07: out += "\\x07"; continue;
      case 0x08: out += "\\x08"; continue;
      case 0x0C: out += "\\x0c"; continue;
      case 0x7F: out += "\\x7f"; continue;
      default: break;
    }
    if (c >= 0x80 && c <= 0x9F) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
      out += buffer;
    } else if (c == 0xFFFD && index - start == 1) {
      proto::append_utf8(out, c);  // no stray byte reaches the terminal
    } else {
      out.append(text.substr(start, index - start));
    }
  }
}

}  // namespace zorl::log
