/*
 * Renders usage lines, full help and the version line from a command path as StyledText. help_text
 * writes the about text, the usage line, then Commands, Arguments and Options sections, each
 * aligned by append_section; names are styled Literal and headings Heading. The environment value
 * shown in option help goes through shown_text first.
 */
#include "link/cli/help_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "proto/text.h"

namespace zorl::cli {
namespace {

struct Entry {
  StyledText label;
  StyledText help;
};

StyledText usage_form(const CommandPath& path, std::string_view program_name) {
  StyledText form(program_name, Style::Literal);
  // path[0] is the top level and appears as program_name, not as its own name. For example, the
  // top level gives "PROG [OPTIONS] [COMMAND]", and `wallet` gives "PROG wallet <COMMAND>".
  for (std::size_t i = 1; i < path.size(); ++i) {
    form.append(" ").append(path[i]->name, Style::Literal);
  }
  const CommandSpec& command = *path.back();

  // Only Store options count, so a command whose sole options are -h and -V shows no "[OPTIONS]".
  const bool has_optional_option =
      std::any_of(command.arguments.begin(), command.arguments.end(), [](const ArgumentSpec& arg) {
        return !arg.positional && arg.action == ArgumentAction::Store && !arg.required;
      });
  if (has_optional_option) form.append(" [OPTIONS]");
  // Required options are written out one by one after "[OPTIONS]", before the positionals.
  for (const ArgumentSpec& arg : command.arguments) {
    if (arg.positional || !arg.required) continue;
    form.append(" ").append(arg.long_name(), Style::Literal);
    if (arg.takes_value()) form.append(" <" + arg.value_name() + ">");
  }
  for (const ArgumentSpec* arg : command.positionals()) form.append(" " + arg->display());
  if (!command.subcommands.empty()) {
    form.append(command.requires_subcommand ? " <COMMAND>" : " [COMMAND]");
  }
  return form;
}

StyledText option_label(const ArgumentSpec& arg, bool align_with_short_forms) {
  StyledText label;
  if (arg.short_name) {
    label.append(std::string("-") + *arg.short_name, Style::Literal).append(", ");
  } else if (align_with_short_forms) {
    // Four spaces are the width of "-h, ", so long names line up under those that have a short
    // form.
    label.append("    ");
  }
  label.append(arg.long_name(), Style::Literal);
  if (arg.takes_value()) label.append(" <" + arg.value_name() + ">");
  return label;
}

StyledText option_help(const ArgumentSpec& arg) {
  StyledText help(arg.help);
  if (arg.env) {
    // When the variable is unset this shows "NAME=" with nothing after it.
    help.append(" [env: " + arg.env->name + "=" + shown_text(arg.env->value.value_or("")) + "]");
  }
  // A flag's default is never shown.
  if (arg.default_value && arg.kind != ValueKind::Flag) {
    help.append(" [default: " + *arg.default_value + "]");
  }
  const std::vector<std::string>& values = possible_values(arg.kind);
  // Only the transport-mode kind has words, giving " [possible values: stdio, http]".
  if (!values.empty()) {
    std::string joined;
    for (const std::string& value : values) joined += (joined.empty() ? "" : ", ") + value;
    help.append(" [possible values: " + joined + "]");
  }
  return help;
}

// Help texts of one section start two spaces after its longest entry; nothing is wrapped.
void append_section(StyledText& out, std::string_view heading, const std::vector<Entry>& entries) {
  if (entries.empty()) return;
  std::size_t width = 0;
  // For example, with labels "list" (4) and "transactions" (12), list's help starts after 12 − 4 +
  // 2 = 10 spaces.
  for (const Entry& entry : entries) width = std::max(width, entry.label.width());
  out.append("\n").append(heading, Style::Heading).append("\n");
  for (const Entry& entry : entries) {
    out.append("  ").append(entry.label);
    // An entry with no help gets no padding, so no line ends in spaces.
    if (entry.help.width() > 0) {
      out.append(std::string(width - entry.label.width() + 2, ' ')).append(entry.help);
    }
    out.append("\n");
  }
}

}  // namespace

std::string shown_text(std::string_view bytes) {
  return proto::inline_safe(proto::to_lossy_utf8(bytes));
}

StyledText usage_line(const CommandPath& path, std::string_view program_name) {
  StyledText line("Usage:", Style::Heading);
  return line.append(" ").append(usage_form(path, program_name));
}

StyledText help_text(const CommandPath& path, std::string_view program_name) {
  const CommandSpec& command = *path.back();
  StyledText out;
  if (!command.about.empty()) out.append(command.about).append("\n\n");
  out.append(usage_line(path, program_name)).append("\n");

  std::vector<Entry> commands;
  for (const CommandSpec& sub : command.subcommands) {
    commands.push_back({StyledText(sub.name, Style::Literal), StyledText(sub.about)});
  }
  append_section(out, "Commands:", commands);

  std::vector<Entry> arguments;
  for (const ArgumentSpec* arg : command.positionals()) {
    arguments.push_back({StyledText(arg->display(), Style::Literal), StyledText(arg->help)});
  }
  append_section(out, "Arguments:", arguments);

  const bool any_short_form =
      std::any_of(command.arguments.begin(), command.arguments.end(),
                  [](const ArgumentSpec& arg) { return arg.short_name.has_value(); });
  std::vector<Entry> options;
  for (const ArgumentSpec& arg : command.arguments) {
    if (arg.positional) continue;
    options.push_back({option_label(arg, any_short_form), option_help(arg)});
  }
  append_section(out, "Options:", options);
  return out;
}

StyledText version_text(const CommandSpec& top) {
  // The top level's name and version, separated by one space, on one line.
  return StyledText(top.name + " " + top.version.value_or("") + "\n");
}

}  // namespace zorl::cli
