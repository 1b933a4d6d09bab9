// The rows of the command tree: every leaf yields a command of its own, the way its request
// travels matches the options it offers, and every value read has a place to go.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "link/cli/command_table.h"
#include "tests/cli/parse_support.h"

namespace zorl::cli {
namespace {

using testing::joined;
using testing::parse;

// A word that reads as a value of `kind`.
std::string word_for(ValueKind kind) {
  switch (kind) {
    case ValueKind::TransportMode:
      return "http";
    case ValueKind::Unsigned64:
    case ValueKind::Signed64:
    case ValueKind::Unsigned32:
    case ValueKind::Unsigned16:
      return "7";
    default:
      return "w";
  }
}

// Calls `visit` with the words that name each leaf below `command` (the parser's `help`
// left out) and give every argument it requires.
using LeafVisit =
    std::function<void(const std::vector<std::string>& words, const CommandSpec& leaf)>;

void for_each_leaf(const CommandSpec& command, std::vector<std::string> words,
                   const LeafVisit& visit) {
  if (command.subcommands.empty()) {
    for (const ArgumentSpec& arg : command.arguments) {
      if (!arg.required) continue;
      if (!arg.positional) words.push_back(arg.long_name());
      words.push_back(word_for(arg.kind));
    }
    visit(words, command);
    return;
  }
  for (const CommandSpec& sub : command.subcommands) {
    if (sub.is_help_command) continue;
    std::vector<std::string> deeper = words;
    deeper.push_back(sub.name);
    for_each_leaf(sub, deeper, visit);
  }
}

TEST(CommandTable, EachOperationHasExactlyOneSubcommand) {
  const CommandSpec tree = build_command_tree(Environment{});
  std::multiset<std::size_t> operations;
  std::size_t serving = 0;
  for_each_leaf(tree, {}, [&](const std::vector<std::string>& words, const CommandSpec& leaf) {
    SCOPED_TRACE(joined(words));
    const ParseOutcome outcome = parse(words);
    const Cli* cli = std::get_if<Cli>(&outcome);
    ASSERT_NE(cli, nullptr) << std::get<EarlyExit>(outcome).message.plain();
    ASSERT_TRUE(cli->command.has_value());
    if (std::holds_alternative<Serve>(*cli->command)) {
      ++serving;
      return;
    }
    const auto& subcommand = std::get<Subcommand>(*cli->command);
    operations.insert(subcommand.request.value.index());
    // The token travels beside the request exactly where the subcommand offers --slk.
    EXPECT_EQ(subcommand.send == Send::WithSlk, leaf.find_long("slk") != nullptr);
    EXPECT_FALSE(subcommand.slk.has_value());
  });
  EXPECT_EQ(serving, 1u);
  EXPECT_EQ(operations.size(), std::variant_size_v<proto::McpRequest::Value>);
  EXPECT_EQ(std::set<std::size_t>(operations.begin(), operations.end()).size(), operations.size());
}

TEST(CommandTable, EveryArgumentOfTheTableHasAPlaceToGo) {
  const CommandSpec tree = build_command_tree(Environment{});
  std::function<void(const CommandSpec&)> check = [&](const CommandSpec& command) {
    for (const ArgumentSpec& arg : command.arguments) {
      const bool parser_own = arg.action != ArgumentAction::Store || command.is_help_command;
      EXPECT_EQ(arg.fill != nullptr, !parser_own) << command.name << " " << arg.id;
    }
    for (const CommandSpec& sub : command.subcommands) check(sub);
  };
  check(tree);
}

}  // namespace
}  // namespace zorl::cli
