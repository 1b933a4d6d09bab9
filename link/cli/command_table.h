#pragma once
// The command table: the top level, `serve`, and one row per subcommand that talks to the
// TUI, each with the request it sends and the reply it reads.

#include "link/cli/command_tree.h"

namespace zorl::cli {

// The whole tree, with the parser's own entries (-h/--help everywhere, -V/--version at the
// top, `help` under every command that has subcommands) already in place.
CommandSpec build_command_tree(const Environment& environment);

}  // namespace zorl::cli
