#pragma once
// Shared by the command-line tests: running the parser without a process, and naming cases.

#include <optional>
#include <string>
#include <vector>

#include "link/cli/command_line.h"

namespace zorl::cli::testing {

inline ParseOutcome parse(const std::vector<std::string>& args,
                          std::optional<std::string> socket_path_env = std::nullopt) {
  return parse_command_line(args, Environment{std::move(socket_path_env)});
}

inline std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) out += (out.empty() ? "" : " ") + arg;
  return out;
}

// The arguments as one line of printable ASCII, bytes beyond written as \xNN: how a
// parameterised case names itself in test listings.
inline std::string printable(const std::vector<std::string>& args) {
  if (args.empty()) return "(no arguments)";
  std::string out;
  for (const unsigned char c : joined(args)) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      const char* digits = "0123456789abcdef";
      out += {'\\', 'x', digits[c >> 4], digits[c & 15]};
    }
  }
  return out;
}

}  // namespace zorl::cli::testing
