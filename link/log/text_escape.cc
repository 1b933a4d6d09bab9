#include "link/log/text_escape.h"

#include <cstdio>

#include "proto/utf8.h"

namespace zorl::log {

namespace {

// ASCII other than the terminal's control characters stands for itself, line feed,
// carriage return and tab included: most texts are made of nothing else, and are copied
// in runs.
bool is_plain_ascii(char c) {
  return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

void append_terminal_safe(std::string& out, std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    index = proto::append_plain_run(out, text, index, is_plain_ascii);
    if (index == text.size()) break;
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
