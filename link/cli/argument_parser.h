#pragma once
// Reads command-line words against the command tree into the command line they describe:
// each level chosen yields its part, and each value goes where its argument puts it.
// Help, version and usage errors come back as the text to print, where, and the status.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/cli/command_tree.h"
#include "link/cli/commands.h"
#include "link/cli/styled_text.h"

namespace zorl::cli {

enum class OutputStream { Stdout, Stderr };

// Parsing stops here instead of yielding a command: print `message` on `stream`, then
// end the process with `status`.
struct EarlyExit {
  StyledText message;
  OutputStream stream = OutputStream::Stderr;
  int status = 2;
};

std::variant<Cli, EarlyExit> parse_words(const CommandSpec& top,
                                         const std::vector<std::string>& words,
                                         std::string_view program_name);

}  // namespace zorl::cli
