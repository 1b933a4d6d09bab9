#pragma once
// Reads command-line words against the command tree. The result is generic: for each
// level, the values stored under each argument identifier and the chosen subcommand.
// Help, version and usage errors come back as the text to print, where, and the status.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/cli/command_tree.h"
#include "link/cli/commands.h"
#include "link/cli/styled_text.h"

namespace zorl::cli {

// One value, at the width of its argument's kind (flags as bool, lists as one text each).
using ParsedValue = std::variant<std::string, bool, TransportMode, std::uint64_t, std::int64_t,
                                 std::uint32_t, std::uint16_t>;

struct ParsedCommand {
  std::string name;
  // Given, taken from the environment or defaulted; flags are always present.
  std::map<std::string, std::vector<ParsedValue>, std::less<>> values;
  std::unique_ptr<ParsedCommand> subcommand;  // null when none was chosen
};

enum class OutputStream { Stdout, Stderr };

// Parsing stops here instead of yielding a command: print `message` on `stream`, then
// end the process with `status`.
struct EarlyExit {
  StyledText message;
  OutputStream stream = OutputStream::Stderr;
  int status = 2;
};

std::variant<ParsedCommand, EarlyExit> parse_words(const CommandSpec& top,
                                                   const std::vector<std::string>& words,
                                                   std::string_view program_name);

}  // namespace zorl::cli
