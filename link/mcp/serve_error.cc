/*
 * Turns errors into text: os_error_text joins the system's message for an error code with the
 * number, and debug_text writes a ServeError as its kind followed by its message, quoted and
 * escaped.
 */
#include "link/mcp/serve_error.h"

#include <cstdio>
#include <cstring>

namespace zorl::mcp {

namespace {

const char* kind_name(ServeError::Kind kind) {
  switch (kind) {
    case ServeError::Kind::Initialize:
      return "Initialize";
    case ServeError::Kind::Io:
      return "Io";
    case ServeError::Kind::Task:
      return "Task";
  }
  // Reached only for a value outside the enumerators.
  return "Unknown";
}

// The message in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Bytes are read as unsigned char, so bytes of 0x80 and above pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string os_error_text(int code) {
  // Code 2, for example, ends in " (os error 2)".
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string debug_text(const ServeError& error) {
  return std::string(kind_name(error.kind)) + "(" + quoted(error.message) + ")";
}

}  // namespace zorl::mcp
