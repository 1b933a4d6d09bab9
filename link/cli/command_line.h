#pragma once
// The command line from words to a `Cli`, without touching the process: the outcome is
// either the parsed command line or what to print, where, and the exit status.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/cli/argument_parser.h"
#include "link/cli/command_tree.h"
#include "link/cli/commands.h"
#include "link/version.h"

namespace zorl::cli {

inline constexpr std::string_view kDefaultProgramName = kProgramName;

using ParseOutcome = std::variant<Cli, EarlyExit>;

// `args` are the words after the program name. `program_name` is what usage lines show.
ParseOutcome parse_command_line(const std::vector<std::string>& args,
                                const Environment& environment,
                                std::string_view program_name = kDefaultProgramName);

// What usage lines call the program: the last component of argv[0] when it is a file
// name in valid UTF-8, else "zorl-link". Whoever starts the program chooses the name, so
// it is shown escaped, as every other word of the command line.
std::string program_name_from(std::string_view argv0);

}  // namespace zorl::cli
