#pragma once
// Messages for command lines that do not parse. Each maker returns the message part;
// `usage_error_text` frames it with "error: ", the tip, the usage line of the command in
// which the error arose and the pointer to --help.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/cli/command_tree.h"
#include "link/cli/styled_text.h"

namespace zorl::cli {

struct UsageError {
  StyledText message;
  std::vector<std::string> possible_values;  // shown on a line of their own when present
  std::optional<StyledText> tip;
};

// An option the command does not have, or a word beyond its positional arguments.
UsageError unexpected_argument(std::string_view word, std::optional<StyledText> tip);
// A word where a subcommand name is expected.
UsageError unrecognized_subcommand(std::string_view word, std::optional<StyledText> tip);
// A word outside the argument's fixed set of values.
UsageError invalid_value(std::string_view word, const ArgumentSpec& arg,
                         std::optional<StyledText> tip);
// An option without its value.
UsageError value_required(const ArgumentSpec& arg);
// A number that does not read, with the reader's reason.
UsageError invalid_number(std::string_view word, const ArgumentSpec& arg, std::string_view reason);
UsageError missing_required(const std::vector<const ArgumentSpec*>& missing);
UsageError used_multiple_times(const ArgumentSpec& arg);
// A value attached to a flag.
UsageError unexpected_value(std::string_view word, const ArgumentSpec& arg);
UsageError invalid_utf8();

// "a similar {kind} exists: 'x'" or, for several, "some similar {kind}s exist: 'x', 'y'".
StyledText similar_names_tip(std::string_view kind, const std::vector<std::string>& names);
// "to pass '{word}' as a value, use '-- {word}'".
StyledText pass_as_value_tip(std::string_view word);

StyledText usage_error_text(const UsageError& error, const CommandPath& path,
                            std::string_view program_name);

}  // namespace zorl::cli
