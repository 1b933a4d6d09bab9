/*
 * Gives the command-tree records their behaviour: deriving an argument's long name, value name and
 * display form, finding arguments and subcommands by linear scan, reading the one environment
 * variable, and adding the parser's own help and version entries. The finders return pointers into
 * the spec's vectors, so they hold only while the tree is left unchanged.
 */
#include "link/cli/command_tree.h"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace zorl::cli {
namespace {

// ---- The parser's own entries ----

ArgumentSpec builtin_flag(std::string id, char short_name, std::string help,
                          ArgumentAction action) {
  // No fill is set, and the action is not Store, so takes_value is false and the flag never writes
  // into Cli.
  ArgumentSpec arg;
  arg.id = std::move(id);
  arg.kind = ValueKind::Flag;
  arg.help = std::move(help);
  arg.short_name = short_name;
  arg.action = action;
  return arg;
}

// The repeated positional keeps the default Text kind and is not required, so display shows
// "[COMMAND]...". is_help_command marks it for the parser.
CommandSpec help_subcommand() {
  CommandSpec help;
  help.name = "help";
  help.about = "Print this message or the help of the given subcommand(s)";
  ArgumentSpec names;
  names.id = "command";
  names.positional = true;
  names.repeated = true;
  names.help = "Print help for the subcommand(s)";
  help.arguments.push_back(std::move(names));
  help.is_help_command = true;
  return help;
}

std::string upper_case(std::string_view id) {
  std::string out(id);
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Environment Environment::from_process() {
  Environment environment;
  // getenv gives null when the variable is unset, leaving the field absent; a variable set to an
  // empty word is kept as an empty string.
  if (const char* value = std::getenv(std::string(kSocketPathVariable).c_str())) {
    environment.zorl_socket_path = std::string(value);
  }
  return environment;
}

// For example, id "min_amount" gives "--min-amount".
std::string ArgumentSpec::long_name() const {
  std::string name = "--" + id;
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

std::string ArgumentSpec::value_name() const { return upper_case(id); }

bool ArgumentSpec::takes_value() const {
  // Flags and the parser's own entries take no word.
  return action == ArgumentAction::Store && kind != ValueKind::Flag;
}

// For example, a required positional "wallet" shows "<WALLET>", help's "command" shows
// "[COMMAND]...", an option "bind" shows "--bind <BIND>".
std::string ArgumentSpec::display() const {
  if (positional) {
    std::string shown = required ? "<" + value_name() + ">" : "[" + value_name() + "]";
    return repeated ? shown + "..." : shown;
  }
  if (!takes_value()) return long_name();
  return long_name() + " <" + value_name() + ">";
}

const std::vector<std::string>& possible_values(ValueKind kind) {
  // Function-local statics, so the returned reference stays valid for every caller.
  static const std::vector<std::string> kTransportModes = {"stdio", "http"};
  static const std::vector<std::string> kNone;
  return kind == ValueKind::TransportMode ? kTransportModes : kNone;
}

const ArgumentSpec* CommandSpec::find_long(std::string_view long_name) const {
  for (const ArgumentSpec& arg : arguments) {
    // substr(2) drops the "--", so the match is against the kebab-case form, "min-amount", not the
    // id.
    if (!arg.positional && arg.long_name().substr(2) == long_name) return &arg;
  }
  return nullptr;
}

const ArgumentSpec* CommandSpec::find_short(char short_name) const {
  for (const ArgumentSpec& arg : arguments) {
    // An absent short name never equals a char, so arguments without one are skipped.
    if (arg.short_name == short_name) return &arg;
  }
  return nullptr;
}

const CommandSpec* CommandSpec::find_subcommand(std::string_view sub_name) const {
  for (const CommandSpec& sub : subcommands) {
    if (sub.name == sub_name) return &sub;
  }
  return nullptr;
}

std::vector<const ArgumentSpec*> CommandSpec::positionals() const {
  std::vector<const ArgumentSpec*> out;
  for (const ArgumentSpec& arg : arguments) {
    if (arg.positional) out.push_back(&arg);
  }
  return out;
}

std::vector<std::string> CommandSpec::subcommand_names() const {
  std::vector<std::string> out;
  for (const CommandSpec& sub : subcommands) out.push_back(sub.name);
  return out;
}

std::vector<std::string> CommandSpec::long_names() const {
  std::vector<std::string> out;
  for (const ArgumentSpec& arg : arguments) {
    if (!arg.positional) out.push_back(arg.long_name().substr(2));
  }
  return out;
}

void add_parser_entries(CommandSpec& command) {
  command.arguments.push_back(builtin_flag("help", 'h', "Print help", ArgumentAction::PrintHelp));
  if (command.version) {
    command.arguments.push_back(
        builtin_flag("version", 'V', "Print version", ArgumentAction::PrintVersion));
  }
  // Leaves get only -h/--help. The `help` subcommand is appended after the recursion, so it gets
  // no -h entry of its own.
  if (command.subcommands.empty()) return;
  for (CommandSpec& sub : command.subcommands) add_parser_entries(sub);
  command.subcommands.push_back(help_subcommand());
}

}  // namespace zorl::cli
