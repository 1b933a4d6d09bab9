#pragma once
// The command tree as data: every command, subcommand and argument with its value kind,
// default, environment fallback and help text, and what each one makes of the command
// line. The parser, the help printer and the usage-error printer all read these records;
// the table fills them in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "link/cli/commands.h"

namespace zorl::cli {

// What the tree takes from the environment, captured once when it is built.
struct Environment {
  static constexpr std::string_view kSocketPathVariable = "ZORL_SOCKET_PATH";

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
  Unsigned32,  // read as a signed 64-bit number, then range-checked
  Unsigned16,  // read as a signed 64-bit number, then range-checked
};

// The type one value of each kind is kept as: the parser stores by it, and each row checks
// the member it fills against it, so parser and rows agree when compiling.
template <ValueKind K>
constexpr auto kind_type() {
  if constexpr (K == ValueKind::Text || K == ValueKind::TextList) {
    return std::type_identity<std::string>{};
  } else if constexpr (K == ValueKind::Flag) {
    return std::type_identity<bool>{};
  } else if constexpr (K == ValueKind::TransportMode) {
    return std::type_identity<TransportMode>{};
  } else if constexpr (K == ValueKind::Unsigned64) {
    return std::type_identity<std::uint64_t>{};
  } else if constexpr (K == ValueKind::Signed64) {
    return std::type_identity<std::int64_t>{};
  } else if constexpr (K == ValueKind::Unsigned32) {
    return std::type_identity<std::uint32_t>{};
  } else {
    static_assert(K == ValueKind::Unsigned16);
    return std::type_identity<std::uint16_t>{};
  }
}
template <ValueKind K>
using ValueOfKind = typename decltype(kind_type<K>())::type;

// One value as read from a word, at the width of its argument's kind (the words of a list
// one by one, a flag as true).
using ParsedValue = std::variant<std::string, bool, TransportMode, std::uint64_t, std::int64_t,
                                 std::uint32_t, std::uint16_t>;

// Writes one value of an argument where it belongs in the command line being parsed.
using Fill = void (*)(Cli& cli, const ParsedValue& value);

// What an argument does when it is met; the parser adds the last two by itself.
enum class ArgumentAction { Store, PrintHelp, PrintVersion };

struct EnvFallback {
  std::string name;
  std::optional<std::string> value;  // as read when the tree was built; absent when unset
};

struct ArgumentSpec {
  std::string id;  // snake_case; gives the long name and the value name
  bool positional = false;
  ValueKind kind = ValueKind::Text;
  bool required = false;
  bool repeated = false;  // a positional that takes every remaining word
  std::optional<std::string> default_value;
  std::optional<EnvFallback> env;
  std::string help;
  ArgumentAction action = ArgumentAction::Store;
  std::optional<char> short_name;
  Fill fill = nullptr;  // null for the parser's own entries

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
  std::optional<std::string> version;    // the top level only
  std::vector<ArgumentSpec> arguments;   // declaration order; -h and -V last
  std::vector<CommandSpec> subcommands;  // declaration order; help last
  bool requires_subcommand = false;      // alone, the command shows its help instead
  bool is_help_command = false;          // the parser's own `help` subcommand
  // What choosing this command puts in the command line, for its arguments to fill in;
  // absent for the top level, the groups and `help`.
  std::optional<Command> yields;

  const ArgumentSpec* find_long(std::string_view long_name) const;  // without the "--"
  const ArgumentSpec* find_short(char short_name) const;
  const CommandSpec* find_subcommand(std::string_view name) const;
  std::vector<const ArgumentSpec*> positionals() const;
  std::vector<std::string> subcommand_names() const;
  std::vector<std::string> long_names() const;  // without the "--"
};

// A command and the commands above it, the top level first.
using CommandPath = std::vector<const CommandSpec*>;

// Adds the parser's own entries to a tree: -h/--help everywhere, -V/--version where the
// command has a version, `help` under every command that has subcommands.
void add_parser_entries(CommandSpec& command);

}  // namespace zorl::cli
