#pragma once
// The help of a command, its usage form and the version line, as the user reads them.

#include <string_view>

#include "link/cli/command_tree.h"
#include "link/cli/styled_text.h"

namespace zorl::cli {

// "Usage: " followed by the usage form of the last command of the path, without a line
// feed: program name, subcommand path, [OPTIONS], required options, positional arguments,
// and <COMMAND> or [COMMAND].
StyledText usage_line(const CommandPath& path, std::string_view program_name);

// The full help of the last command of the path: about text, usage line, then the
// Commands, Arguments and Options sections that are not empty. Ends with a line feed.
StyledText help_text(const CommandPath& path, std::string_view program_name);

// The command's name, a space, its version and a line feed.
StyledText version_text(const CommandSpec& top);

}  // namespace zorl::cli
