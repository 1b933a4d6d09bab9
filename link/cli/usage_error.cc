/*
 * Builds the styled messages for command lines that fail to parse. The makers write the message
 * and, for fixed-value arguments, the possible values. Tips come from similar_names_tip or
 * pass_as_value_tip and are passed in by the caller. usage_error_text then lays out the whole
 * report: the error line, the values, the tip, the command's usage line and a pointer to --help.
 */
#include "link/cli/usage_error.h"

#include <utility>

#include "link/cli/help_text.h"

namespace zorl::cli {
namespace {

// Leaves possible_values empty; only invalid_value and value_required fill it afterwards.
UsageError make(StyledText message, std::optional<StyledText> tip = std::nullopt) {
  return UsageError{std::move(message), {}, std::move(tip)};
}

StyledText quoted(std::string_view text, Style style) {
  // The quotes stay plain; only the text between them takes the style.
  StyledText out("'");
  return out.append(text, style).append("'");
}

// The offending word goes through shown_text before quoting, as the same word does in
// pass_as_value_tip.
StyledText quoted_word(std::string_view word) { return quoted(shown_text(word), Style::Invalid); }

StyledText quoted_argument(const ArgumentSpec& arg) {
  return quoted(arg.display(), Style::Literal);
}

}  // namespace

UsageError unexpected_argument(std::string_view word, std::optional<StyledText> tip) {
  StyledText message("unexpected argument ");
  message.append(quoted_word(word)).append(" found");
  return make(std::move(message), std::move(tip));
}

UsageError unrecognized_subcommand(std::string_view word, std::optional<StyledText> tip) {
  StyledText message("unrecognized subcommand ");
  message.append(quoted_word(word));
  return make(std::move(message), std::move(tip));
}

UsageError invalid_value(std::string_view word, const ArgumentSpec& arg,
                         std::optional<StyledText> tip) {
  StyledText message("invalid value ");
  message.append(quoted_word(word)).append(" for ").append(quoted_argument(arg));
  UsageError error = make(std::move(message), std::move(tip));
  // Listing the argument's possible values lets usage_error_text show them on their own line
  // beneath the message.
  error.possible_values = possible_values(arg.kind);
  return error;
}

UsageError value_required(const ArgumentSpec& arg) {
  StyledText message("a value is required for ");
  message.append(quoted_argument(arg)).append(" but none was supplied");
  UsageError error = make(std::move(message));
  error.possible_values = possible_values(arg.kind);
  return error;
}

UsageError invalid_number(std::string_view word, const ArgumentSpec& arg, std::string_view reason) {
  StyledText message("invalid value ");
  message.append(quoted_word(word)).append(" for ").append(quoted_argument(arg)).append(": ");
  message.append(reason);
  return make(std::move(message));
}

UsageError missing_required(const std::vector<const ArgumentSpec*>& missing) {
  StyledText message("the following required arguments were not provided:");
  for (const ArgumentSpec* arg : missing) {
    // Each missing argument goes on its own indented line after the heading.
    message.append("\n  ").append(arg->display(), Style::Valid);
  }
  return make(std::move(message));
}

UsageError used_multiple_times(const ArgumentSpec& arg) {
  StyledText message("the argument ");
  message.append(quoted_argument(arg)).append(" cannot be used multiple times");
  return make(std::move(message));
}

UsageError unexpected_value(std::string_view word, const ArgumentSpec& arg) {
  StyledText message("unexpected value ");
  message.append(quoted_word(word)).append(" for ").append(quoted_argument(arg));
  message.append(" found; no more were expected");
  return make(std::move(message));
}

UsageError invalid_utf8() {
  return make(StyledText("invalid UTF-8 was detected in one or more arguments"));
}

StyledText similar_names_tip(std::string_view kind, const std::vector<std::string>& names) {
  StyledText tip;
  // Exactly one name takes the singular wording and any other count the plural; for example, kind
  // "value" with a and b gives: some similar values exist: 'a', 'b'.
  if (names.size() == 1) {
    tip.append("a similar ").append(kind).append(" exists: ");
  } else {
    tip.append("some similar ").append(kind).append("s exist: ");
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) tip.append(", ");
    tip.append(quoted(names[i], Style::Valid));
  }
  return tip;
}

StyledText pass_as_value_tip(std::string_view word) {
  // Computed once and used twice, so the quoted word and its "-- " form always agree.
  const std::string shown = shown_text(word);
  StyledText tip("to pass ");
  return tip.append(quoted(shown, Style::Invalid))
      .append(" as a value, use ")
      .append(quoted("-- " + shown, Style::Valid));
}

StyledText usage_error_text(const UsageError& error, const CommandPath& path,
                            std::string_view program_name) {
  StyledText out("error:", Style::Error);
  out.append(" ").append(error.message);
  if (!error.possible_values.empty()) {
    out.append("\n  [possible values: ");
    for (std::size_t i = 0; i < error.possible_values.size(); ++i) {
      if (i > 0) out.append(", ");
      out.append(error.possible_values[i], Style::Valid);
    }
    out.append("]");
  }
  // A tip follows a blank line, indented, with its prefix styled Valid.
  if (error.tip) out.append("\n\n  ").append("tip:", Style::Valid).append(" ").append(*error.tip);
  // The report always ends the same way: a blank line, the usage line of `path`, a blank line and
  // the --help pointer, closed by a newline.
  out.append("\n\n").append(usage_line(path, program_name));
  out.append("\n\nFor more information, try ").append(quoted("--help", Style::Literal));
  out.append(".\n");
  return out;
}

}  // namespace zorl::cli
