// Help and version: every command's help against its golden text, reached by each way of
// asking, and what happens when a group is given alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/parse_support.h"
#include "tests/support/golden.h"

namespace zorl::cli {
namespace {

using testing::joined;
using testing::parse;

// One row per command whose help is checked: path is the words between the program name and the
// request for help, and golden names the file under tests/cli/golden/ that holds the exact text
// expected.
struct HelpCase {
  std::vector<std::string> path;  // subcommand names below the top level
  std::string golden;
};

// Each row is asked in every way the parameterised test builds, so a command added to the tree
// needs its own row and golden file here before its help is compared at all; the top-level row has
// an empty path.
const std::vector<HelpCase> kEveryCommand = {
    {{}, "help_top.txt"},
    {{"serve"}, "help_serve.txt"},
    {{"wallet"}, "help_wallet.txt"},
    {{"wallet", "list"}, "help_wallet_list.txt"},
    {{"wallet", "receive"}, "help_wallet_receive.txt"},
    {{"wallet", "send"}, "help_wallet_send.txt"},
    {{"wallet", "details"}, "help_wallet_details.txt"},
    {{"wallet", "balance"}, "help_wallet_balance.txt"},
    {{"wallet", "transactions"}, "help_wallet_transactions.txt"},
    {{"wallet", "token-list"}, "help_wallet_token-list.txt"},
    {{"wallet", "token-send"}, "help_wallet_token-send.txt"},
    {{"wallet", "swap"}, "help_wallet_swap.txt"},
    {{"slk"}, "help_slk.txt"},
    {{"slk", "request"}, "help_slk_request.txt"},
    {{"slk", "info"}, "help_slk_info.txt"},
    {{"slk", "revoke"}, "help_slk_revoke.txt"},
    {{"address-book"}, "help_address-book.txt"},
    {{"address-book", "list"}, "help_address-book_list.txt"},
    {{"address-book", "add"}, "help_address-book_add.txt"},
    {{"wc"}, "help_wc.txt"},
    {{"wc", "connect"}, "help_wc_connect.txt"},
    {{"wc", "sessions"}, "help_wc_sessions.txt"},
    {{"wc", "disconnect"}, "help_wc_disconnect.txt"},
    {{"help"}, "help_help.txt"},
};

// The plain text of an outcome that prints instead of parsing, once its stream and status
// are checked; empty (and a failure) when it parsed.
std::string printed(const ParseOutcome& outcome, OutputStream stream, int status,
                    const std::string& context) {
  // When the words parsed instead of printing, the failure is recorded and an empty text returned,
  // so the caller's comparison fails as well and both messages carry the context.
  const auto* exit = std::get_if<EarlyExit>(&outcome);
  EXPECT_NE(exit, nullptr) << context << ": parsed instead of printing";
  if (exit == nullptr) return {};
  // Stream and status are checked apart from the text, so the right help printed on the wrong
  // stream or with the wrong status still fails.
  EXPECT_EQ(exit->stream, stream) << context;
  EXPECT_EQ(exit->status, status) << context;
  return exit->message.plain();
}

void expect_printed(const ParseOutcome& outcome, const std::string& expected, OutputStream stream,
                    int status, const std::string& context) {
  EXPECT_EQ(printed(outcome, stream, status, context), expected) << context;
}

// The same against a file under tests/cli/golden/.
void expect_printed_golden(const ParseOutcome& outcome, const std::string& golden,
                           OutputStream stream, int status, const std::string& context) {
  SCOPED_TRACE(context);
  // The trace makes a golden mismatch name the words that produced it; the cli/golden/ prefix is
  // added here, so rows name only the file.
  zorl::testing::expect_golden(printed(outcome, stream, status, context), "cli/golden/" + golden);
}

// gtest calls this to name a parameter in failure output, so a failing case shows its golden file
// name rather than a byte dump of the struct.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.golden; }

class CommandHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(CommandHelp, EveryWayOfAskingPrintsTheGoldenTextOnStandardOutput) {
  const HelpCase& c = GetParam();

  // For {"wallet", "list"} this collects four asks: "wallet list --help", "wallet list -h", "help
  // wallet list" and "wallet help list"; the empty top-level path gives "--help", "-h" and "help".
  std::vector<std::vector<std::string>> asks;
  // The help command itself is asked only as "help help", never with --help or -h after it.
  if (c.path != std::vector<std::string>{"help"}) {
    for (const char* flag : {"--help", "-h"}) {
      std::vector<std::string> args = c.path;
      args.push_back(flag);
      asks.push_back(args);
    }
  }
  std::vector<std::string> via_help_command = {"help"};
  via_help_command.insert(via_help_command.end(), c.path.begin(), c.path.end());
  asks.push_back(via_help_command);
  // Only commands two levels deep are also reached through their group's own help subcommand.
  if (c.path.size() == 2) asks.push_back({c.path[0], "help", c.path[1]});

  for (const auto& args : asks) {
    expect_printed_golden(parse(args), c.golden, OutputStream::Stdout, 0, joined(args));
  }
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandHelp, ::testing::ValuesIn(kEveryCommand));

// A group named without a subcommand prints the same text its --help prints, but as an error: on
// standard error with status 2, not on standard output with 0.
TEST(GroupAlone, PrintsItsHelpOnStandardErrorWithStatusTwo) {
  for (const char* group : {"wallet", "slk", "address-book", "wc"}) {
    expect_printed_golden(parse({group}), "help_" + std::string(group) + ".txt",
                          OutputStream::Stderr, 2, group);
  }
  // Top-level options before the group do not change that.
  expect_printed_golden(parse({"--json", "wallet"}), "help_wallet.txt", OutputStream::Stderr, 2,
                        "--json wallet");
}

// Help is answered as soon as it is seen: required arguments still missing, an unknown word after
// it, or a top-level option before "help" do not turn it into an error.
TEST(Help, ActsAtOnceBeforeLaterWordsAndMissingArguments) {
  expect_printed_golden(parse({"slk", "request", "--help"}), "help_slk_request.txt",
                        OutputStream::Stdout, 0, "required arguments missing");
  expect_printed_golden(parse({"slk", "request", "-h", "--bogus"}), "help_slk_request.txt",
                        OutputStream::Stdout, 0, "later bad word");
  expect_printed_golden(parse({"--json", "help", "wc"}), "help_wc.txt", OutputStream::Stdout, 0,
                        "after a top-level option");
}

// The tree is built from the Environment given to parse, so the variable's value is fixed into the
// help text; putting the unset form back in place of the shown value must leave exactly the golden
// text.
TEST(Help, ShowsTheSocketPathVariableAsItWasWhenTheTreeWasBuilt) {
  // Set, the help differs from the golden text (taken with the variable unset) only there.
  std::string shown = printed(parse({"--help"}, "/run/a.sock"), OutputStream::Stdout, 0, "set");
  const std::string set = "[env: ZORL_SOCKET_PATH=/run/a.sock]";
  ASSERT_NE(shown.find(set), std::string::npos) << shown;
  shown.replace(shown.find(set), set.size(), "[env: ZORL_SOCKET_PATH=]");
  zorl::testing::expect_golden(shown, "cli/golden/help_top.txt");
  expect_printed_golden(parse({"--help"}, ""), "help_top.txt", OutputStream::Stdout, 0,
                        "set to the empty text");
}

// The variable's value is text from outside: help shows it escaped, one to one.
TEST(Help, ShowsTheSocketPathVariableEscaped) {
  // The value mixes control bytes, a line feed and a backslash; the expected text has each written
  // as a visible escape and the backslash doubled, so an escape spelled in the value cannot be
  // mistaken for one the escaping added.
  const std::string shown =
      printed(parse({"--help"}, "/run/\x1b[2J\n\\n.sock"), OutputStream::Stdout, 0, "hostile");
  EXPECT_NE(shown.find("[env: ZORL_SOCKET_PATH=/run/\\x1b[2J\\n\\\\n.sock]"), std::string::npos)
      << shown;
}

TEST(Help, UsageLinesNameTheProgramAsCalled) {
  // parse_command_line takes the program name as its own argument, and the usage line names the
  // command through it.
  const ParseOutcome outcome = parse_command_line({"wc", "--help"}, Environment{}, "zl");
  const auto& exit = std::get<EarlyExit>(outcome);
  EXPECT_NE(exit.message.plain().find("\nUsage: zl wc <COMMAND>\n"), std::string::npos);
}

// The version line ignores the program name given, and -V wins even when a top-level option
// precedes it or a group follows it.
TEST(Version, PrintsNameAndVersionWhateverTheProgramIsCalled) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"-V"}, {"--json", "-V"}, {"-V", "wallet"}}) {
    expect_printed(parse_command_line(args, Environment{}, "renamed"), "zorl-link 0.1.1\n",
                   OutputStream::Stdout, 0, joined(args));
  }
}

}  // namespace
}  // namespace zorl::cli
