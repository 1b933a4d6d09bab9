#pragma once
// The command tree as data: every command, subcommand and argument with its value kind,
// default, environment fallback and help text. The parser, the help printer and the
// usage-error printer all read this one declaration.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorl::cli {

// What the tree takes from the environment, captured once when it is built.
struct Environment {
  std::optional<std::string> zorl_socket_path;  // ZORL_SOCKET_PATH; absent when unset

  static Environment from_process();
};

enum class ValueKind {
  Text,           // one word, taken unchanged
  TextList,       // one word per occurrence, split at every comma; repeatable
  Flag,           // no word
  TransportMode,  // "stdio" or "http"
  Unsigned64,
  Signed64,
  Unsigned32,     // read as a signed 64-bit number, then range-checked
  Unsigned16,     // read as a signed 64-bit number, then range-checked
};

// What an argument does when it is met; the parser adds the last two by itself.
enum class ArgumentAction { Store, PrintHelp, PrintVersion };

struct EnvFallback {
  std::string name;
  std::optional<std::string> value;  // as read when the tree was built; absent when unset
};

struct ArgumentSpec {
  std::string id;  // the field it fills, snake_case
  bool positional = false;
  ValueKind kind = ValueKind::Text;
  bool required = false;
  bool repeated = false;  // a positional that takes every remaining word
  std::optional<std::string> default_value;
  std::optional<EnvFallback> env;
  std::string help;
  ArgumentAction action = ArgumentAction::Store;
  std::optional<char> short_name;

  // "--" and the identifier in kebab-case.
  std::string long_name() const;
  // The identifier in upper case.
  std::string value_name() const;
  bool takes_value() const;
  // As help and messages show it: "--bind <BIND>", "--json", "<NAME>".
  std::string display() const;
};

// The words a transport-mode value accepts, in the order messages list them.
const std::vector<std::string>& possible_values(ValueKind kind);

struct CommandSpec {
  std::string name;
  std::string about;
  std::optional<std::string> version;  // the top level only
  std::vector<ArgumentSpec> arguments;  // declaration order; -h and -V last
  std::vector<CommandSpec> subcommands;  // declaration order; help last
  bool requires_subcommand = false;  // alone, the command shows its help instead
  bool is_help_command = false;       // the parser's own `help` subcommand

  const ArgumentSpec* find_long(std::string_view long_name) const;  // without the "--"
  const ArgumentSpec* find_short(char short_name) const;
  const CommandSpec* find_subcommand(std::string_view name) const;
  std::vector<const ArgumentSpec*> positionals() const;
  std::vector<std::string> subcommand_names() const;
  std::vector<std::string> long_names() const;  // without the "--"
};

// A command and the commands above it, the top level first.
using CommandPath = std::vector<const CommandSpec*>;

// The whole tree, with the parser's own entries (-h/--help everywhere, -V/--version at the
// top, `help` under every command that has subcommands) already in place.
CommandSpec build_command_tree(const Environment& environment);

}  // namespace zorl::cli
