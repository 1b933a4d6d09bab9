#pragma once
// The help of a command, its usage form and the version line, as the user reads them.

#include <string>
#include <string_view>

#include "link/cli/command_tree.h"
#include "link/cli/styled_text.h"

namespace zorl::cli {

// A text from outside (a word of the command line, a value of the environment) as help
// and usage errors show it: bytes that are not UTF-8 replaced, then every control, every
// bidirectional control and every backslash written out, as for every other text from
// outside, so that a word cannot drive the terminal nor read as another.
std::string shown_text(std::string_view bytes);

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
