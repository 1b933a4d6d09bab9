#pragma once
// From the generic parse result to the typed command values. The tree guarantees every
// value asked for here; the errors guard the agreement between tree and decoder.

#include <string>
#include <variant>

#include "link/cli/argument_parser.h"
#include "link/cli/commands.h"

namespace zorl::cli {

struct DecodeError {
  enum class Kind { MissingSubcommand, InvalidSubcommand, MissingRequiredArgument };
  Kind kind;
  std::string message;
};

// The chosen top-level subcommand of `top` and everything below it.
std::variant<Commands, DecodeError> commands_from_parsed_args(const ParsedCommand& top);

// The top-level options, then the command when a subcommand was chosen.
std::variant<Cli, DecodeError> cli_from_parsed_args(const ParsedCommand& top);

}  // namespace zorl::cli
