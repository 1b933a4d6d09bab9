// The decoder from the generic parse result guards its agreement with the tree: what it
// reports when a value it needs is not there.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/cli/command_decoding.h"
#include "tests/cli/parse_support.h"

namespace zorl::cli {
namespace {

// A parse result for a path of command names, the last one holding `values`.
ParsedCommand parsed(const std::vector<std::string>& names,
                     std::map<std::string, std::vector<ParsedValue>, std::less<>> values) {
  // Builds a chain of ParsedCommand levels linked through subcommand; the top always carries
  // socket_path and json so decoding gets past the top level, and values go only to the last
  // level, being dropped when names is empty.
  ParsedCommand top;
  top.name = "zorl-link";
  top.values = {{"socket_path", {std::string("/s")}}, {"json", {false}}};
  ParsedCommand* level = &top;
  for (const std::string& name : names) {
    level->subcommand = std::make_unique<ParsedCommand>();
    level = level->subcommand.get();
    level->name = name;
  }
  if (!names.empty()) level->values = std::move(values);
  return top;
}

// One expected failure: both the kind and the exact message must match.
struct DecodeCase {
  std::string name;
  std::vector<std::string> path;
  std::map<std::string, std::vector<ParsedValue>, std::less<>> values;
  DecodeError::Kind kind;
  std::string message;
};

TEST(CommandDecoding, ReportsTheFirstDisagreement) {
  using K = DecodeError::Kind;
  // Names match case-sensitively ("Wallet" fails); fields are checked in declaration order, so
  // send with only wallet reports recipient; a value of another kind counts as missing (serve's
  // mode given as a string); and a flag has no implicit false, so an absent can_balance is
  // reported.
  const std::vector<DecodeCase> cases = {
      {"group without subcommand", {"wallet"}, {}, K::MissingSubcommand,
       "a subcommand is required but one was not provided"},
      {"unknown top-level name", {"Wallet"}, {}, K::InvalidSubcommand, "the subcommand 'Wallet' wasn't recognized"},
      {"unknown group name", {"wc", "pair"}, {}, K::InvalidSubcommand, "the subcommand 'pair' wasn't recognized"},
      {"first missing field in declaration order", {"wallet", "send"}, {{"wallet", {std::string("w")}}},
       K::MissingRequiredArgument, "the following required argument was not provided: recipient"},
      {"value of another kind", {"serve"}, {{"mode", {std::string("stdio")}}, {"bind", {std::string("b")}}},
       K::MissingRequiredArgument, "the following required argument was not provided: mode"},
      {"flag without value", {"slk", "request"},
       {{"name", {std::string("n")}}, {"duration", {std::uint64_t{1}}}}, K::MissingRequiredArgument,
       "the following required argument was not provided: can_balance"},
  };
  for (const DecodeCase& c : cases) {
    const std::variant<Cli, DecodeError> result = cli_from_parsed_args(parsed(c.path, c.values));
    const auto* error = std::get_if<DecodeError>(&result);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->kind, c.kind) << c.name;
    EXPECT_EQ(error->message, c.message) << c.name;
  }
}

// With a valid wc sessions below, the missing socket_path is still the error, which shows the top
// level is decoded before the command.
TEST(CommandDecoding, TopLevelFieldsAreCheckedBeforeTheCommand) {
  ParsedCommand top = parsed({"wc", "sessions"}, {});
  top.values.erase("socket_path");
  const auto result = cli_from_parsed_args(top);
  ASSERT_TRUE(std::holds_alternative<DecodeError>(result));
  EXPECT_EQ(std::get<DecodeError>(result).message,
            "the following required argument was not provided: socket_path");
}

// A parse result without a subcommand decodes to a Cli whose command is empty rather than to an
// error.
TEST(CommandDecoding, NoSubcommandMeansNoCommand) {
  const auto result = cli_from_parsed_args(parsed({}, {}));
  ASSERT_TRUE(std::holds_alternative<Cli>(result));
  EXPECT_FALSE(std::get<Cli>(result).command.has_value());
}

}  // namespace
}  // namespace zorl::cli
