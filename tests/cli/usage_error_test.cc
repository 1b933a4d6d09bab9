// Command lines that do not parse: the exact message on standard error and status 2.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/cli/parse_support.h"

namespace zorl::cli {
namespace {

using testing::joined;
using testing::parse;

// One command line that must fail to parse, with the pieces from which framed() builds the whole
// expected standard-error text.
struct ErrorCase {
  std::vector<std::string> args;
  std::string message;  // after "error: ", with its possible-values line and tip
  std::string usage;    // the usage form of the command in which the error arose
  // The value the socket-path environment variable is given for this run; when unset, the parse
  // sees none.
  std::optional<std::string> socket_path_env = std::nullopt;
};

// Wraps a case's message in the fixed frame of every usage error. For {"-x"} with kTop this gives
// "error: unexpected argument '-x' found\n\nUsage: zorl-link [OPTIONS] [COMMAND]\n\nFor more
// information, try '--help'.\n".
std::string framed(const ErrorCase& c) {
  return "error: " + c.message + "\n\nUsage: " + c.usage +
         "\n\nFor more information, try '--help'.\n";
}

const std::string kTop = "zorl-link [OPTIONS] [COMMAND]";
// Begins with a line feed and two spaces, so it is appended straight after a '--mode' message and
// puts the possible values on their own indented line, as the layout test below spells out.
const std::string kModes = "\n  [possible values: stdio, http]";
// Usage forms shared by several cases, so that every error in one command names the same form.
const std::string kRequest = "zorl-link slk request [OPTIONS] --duration <DURATION> <NAME>";
const std::string kTransactions = "zorl-link wallet transactions [OPTIONS] <WALLET>";
const std::string kSwap =
    "zorl-link wallet swap [OPTIONS] <WALLET> <INPUT_MINT> <OUTPUT_MINT> <AMOUNT>";
const std::string kReceive = "zorl-link wallet receive [OPTIONS] <WALLET>";

// Each group pins one kind of refusal. A word after "--" still counts as an unexpected argument at
// the top level, and "-5" after "--after" is read as an argument, not a value. An empty "--mode"
// value counts as missing, while an empty "--duration" value reaches the integer reader. Invalid
// UTF-8 in a '--mode' value is shown with U+FFFD and still gets a tip. Invalid UTF-8 anywhere
// else, the environment variable included, gives the one generic message.
const std::vector<ErrorCase> kCases = {
    // Options and words a command does not have, with and without tips.
    {{"wallet", "list", "--json"},
     "unexpected argument '--json' found",
     "zorl-link wallet list [OPTIONS]"},
    {{"wallet", "receive", "main", "--json"},
     "unexpected argument '--json' found\n\n  tip: to pass '--json' as a value, use '-- --json'",
     kReceive},
    {{"wallet", "receive", "main", "--sl", "x"},
     "unexpected argument '--sl' found\n\n  tip: a similar argument exists: '--slk'",
     kReceive},
    {{"--hepl"},
     "unexpected argument '--hepl' found\n\n  tip: a similar argument exists: '--help'",
     kTop},
    {{"serve", "--version"}, "unexpected argument '--version' found", "zorl-link serve [OPTIONS]"},
    {{"-x"}, "unexpected argument '-x' found", kTop},
    {{"wallet", "transactions", "main", "--after", "-5"},
     "unexpected argument '-5' found\n\n  tip: to pass '-5' as a value, use '-- -5'",
     kTransactions},
    {{"wc", "sessions", "now"}, "unexpected argument 'now' found", "zorl-link wc sessions"},
    {{"wallet", "send", "a", "b", "c", "d"},
     "unexpected argument 'd' found",
     "zorl-link wallet send [OPTIONS] <WALLET> <RECIPIENT> <AMOUNT>"},
    {{"--", "wallet"}, "unexpected argument 'wallet' found", kTop},

    // Subcommand names.
    {{"walet"},
     "unrecognized subcommand 'walet'\n\n  tip: a similar subcommand exists: 'wallet'",
     kTop},
    {{"frobnicate"}, "unrecognized subcommand 'frobnicate'", kTop},
    {{"wallet", "token"},
     "unrecognized subcommand 'token'\n\n  tip: some similar subcommands exist: 'token-list', "
     "'token-send'",
     "zorl-link wallet <COMMAND>"},
    {{"help", "nosuch"}, "unrecognized subcommand 'nosuch'", kTop},
    {{"help", "wallet", "sen"},
     "unrecognized subcommand 'sen'\n\n  tip: a similar subcommand exists: 'send'",
     "zorl-link wallet <COMMAND>"},

    // Transport modes.
    {{"--mode", "HTTP"}, "invalid value 'HTTP' for '--mode <MODE>'" + kModes, kTop},
    {{"--mode", "stdoi"},
     "invalid value 'stdoi' for '--mode <MODE>'" + kModes +
         "\n\n  tip: a similar value exists: 'stdio'",
     kTop},
    {{"serve", "--mode=htp"},
     "invalid value 'htp' for '--mode <MODE>'" + kModes +
         "\n\n  tip: a similar value exists: 'http'",
     "zorl-link serve [OPTIONS]"},
    {{"--mode"}, "a value is required for '--mode <MODE>' but none was supplied" + kModes, kTop},
    {{"--mode="}, "a value is required for '--mode <MODE>' but none was supplied" + kModes, kTop},
    {{"--mode", ""},
     "a value is required for '--mode <MODE>' but none was supplied" + kModes,
     kTop},

    // Missing values.
    {{"--bind"}, "a value is required for '--bind <BIND>' but none was supplied", kTop},
    {{"--bind", "--json"}, "a value is required for '--bind <BIND>' but none was supplied", kTop},
    {{"--bind", "-h"}, "a value is required for '--bind <BIND>' but none was supplied", kTop},
    {{"wallet", "list", "--slk", "--"},
     "a value is required for '--slk <SLK>' but none was supplied",
     "zorl-link wallet list [OPTIONS]"},

    // Missing required arguments, in declaration order.
    {{"slk", "request", "bot"},
     "the following required arguments were not provided:\n  --duration <DURATION>",
     kRequest},
    {{"slk", "request"},
     "the following required arguments were not provided:\n  <NAME>\n  --duration <DURATION>",
     kRequest},
    {{"address-book", "add", "Alice"},
     "the following required arguments were not provided:\n  <ADDRESS>",
     "zorl-link address-book add [OPTIONS] <NAME> <ADDRESS>"},
    {{"wallet", "send", "main", "9xQe"},
     "the following required arguments were not provided:\n  <AMOUNT>",
     "zorl-link wallet send [OPTIONS] <WALLET> <RECIPIENT> <AMOUNT>"},
    {{"wc", "disconnect"},
     "the following required arguments were not provided:\n  <SESSION>",
     "zorl-link wc disconnect <SESSION>"},

    // Repeated single-value options and flags; values attached to flags.
    {{"--json", "--json"}, "the argument '--json' cannot be used multiple times", kTop},
    {{"--bind", "a", "--bind", "b"},
     "the argument '--bind <BIND>' cannot be used multiple times",
     kTop},
    {{"wallet", "list", "--slk", "a", "--slk=b"},
     "the argument '--slk <SLK>' cannot be used multiple times",
     "zorl-link wallet list [OPTIONS]"},
    {{"slk", "request", "b", "--duration", "1", "--can-send", "--can-send"},
     "the argument '--can-send' cannot be used multiple times",
     kRequest},
    {{"--json=true"}, "unexpected value 'true' for '--json' found; no more were expected", kTop},
    {{"slk", "request", "b", "--can-send=", "--duration", "1"},
     "unexpected value '' for '--can-send' found; no more were expected",
     kRequest},

    // Integers, with the reader's reasons.
    {{"slk", "request", "b", "--duration", ""},
     "invalid value '' for '--duration <DURATION>': cannot parse integer from empty string",
     kRequest},
    {{"slk", "request", "b", "--duration=-5"},
     "invalid value '-5' for '--duration <DURATION>': invalid digit found in string",
     kRequest},
    {{"slk", "request", "b", "--duration", "1.5"},
     "invalid value '1.5' for '--duration <DURATION>': invalid digit found in string",
     kRequest},
    {{"slk", "request", "b", "--duration", "+"},
     "invalid value '+' for '--duration <DURATION>': invalid digit found in string",
     kRequest},
    {{"slk", "request", "b", "--duration", "18446744073709551616"},
     "invalid value '18446744073709551616' for '--duration <DURATION>': number too large to fit in "
     "target type",
     kRequest},
    {{"slk", "request", "b", "--duration", "1", "--max-slippage-bps", "65536"},
     "invalid value '65536' for '--max-slippage-bps <MAX_SLIPPAGE_BPS>': 65536 is not in 0..=65535",
     kRequest},
    {{"slk", "request", "b", "--duration", "1", "--max-slippage-bps=-1"},
     "invalid value '-1' for '--max-slippage-bps <MAX_SLIPPAGE_BPS>': -1 is not in 0..=65535",
     kRequest},
    {{"wallet", "swap", "w", "SOL", "USDC", "1", "--slippage-bps", "50.5"},
     "invalid value '50.5' for '--slippage-bps <SLIPPAGE_BPS>': invalid digit found in string",
     kSwap},
    {{"wallet", "transactions", "w", "--limit", "4294967296"},
     "invalid value '4294967296' for '--limit <LIMIT>': 4294967296 is not in 0..=4294967295",
     kTransactions},
    {{"wallet", "transactions", "w", "--offset=-1"},
     "invalid value '-1' for '--offset <OFFSET>': -1 is not in 0..=4294967295",
     kTransactions},
    {{"wallet", "transactions", "w", "--after", "9223372036854775808"},
     "invalid value '9223372036854775808' for '--after <AFTER>': number too large to fit in target "
     "type",
     kTransactions},
    {{"wallet", "transactions", "w", "--before=-9223372036854775809"},
     "invalid value '-9223372036854775809' for '--before <BEFORE>': number too small to fit in "
     "target type",
     kTransactions},
    {{"wallet", "transactions", "w", "--limit", "99999999999999999999x"},
     "invalid value '99999999999999999999x' for '--limit <LIMIT>': number too large to fit in "
     "target type",
     kTransactions},

    // Words that are not valid UTF-8.
    {{"wallet", "receive", "ma\xffin"},
     "invalid UTF-8 was detected in one or more arguments",
     kReceive},
    {{"slk", "request", "b", "--duration", "1", "--wallets", "a,\xc3"},
     "invalid UTF-8 was detected in one or more arguments",
     kRequest},
    {{"--mode", "st\xffio"},
     "invalid value 'st\xef\xbf\xbdio' for '--mode <MODE>'" + kModes +
         "\n\n  tip: a similar value exists: 'stdio'",
     kTop},
    {{"wallet"}, "invalid UTF-8 was detected in one or more arguments", kTop, "/run/\xff.sock"},
};

// Lets gtest name a failing case by its arguments instead of dumping the whole struct, which holds
// raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << testing::printable(c.args); }

class UsageErrors : public ::testing::TestWithParam<ErrorCase> {};

// A single body checks every row of kCases: the exact text, the stream and the status.
TEST_P(UsageErrors, PrintTheExactMessageOnStandardErrorWithStatusTwo) {
  const ErrorCase& c = GetParam();
  // The environment value goes to the parser alongside the words, so the last case can show a bad
  // variable failing the parse.
  const ParseOutcome outcome = parse(c.args, c.socket_path_env);
  // std::get_if turns an unexpected successful parse into a reported failure rather than an
  // exception.
  const auto* exit = std::get_if<EarlyExit>(&outcome);
  ASSERT_NE(exit, nullptr) << joined(c.args) << ": parsed";
  // Only the plain rendering is compared, so styling plays no part here; the styled-output test
  // checks that the terminal rendering carries the same text.
  EXPECT_EQ(exit->message.plain(), framed(c)) << joined(c.args);
  EXPECT_EQ(exit->stream, OutputStream::Stderr);
  EXPECT_EQ(exit->status, 2);
}

// ValuesIn makes one test instance per entry of kCases.
INSTANTIATE_TEST_SUITE_P(AllKinds, UsageErrors, ::testing::ValuesIn(kCases));

// Spells out one message in full, so the spacing that framed() and kModes build up is visible in
// one place: the values line right under the message, then a blank line before the tip and before
// the usage line.
TEST(UsageErrorLayout, MessageTipUsageAndPointerStandOnTheirOwnLines) {
  const ParseOutcome outcome = parse({"--mode", "stdoi"});
  const auto& exit = std::get<EarlyExit>(outcome);
  EXPECT_EQ(exit.message.plain(),
            "error: invalid value 'stdoi' for '--mode <MODE>'\n"
            "  [possible values: stdio, http]\n"
            "\n"
            "  tip: a similar value exists: 'stdio'\n"
            "\n"
            "Usage: zorl-link [OPTIONS] [COMMAND]\n"
            "\n"
            "For more information, try '--help'.\n");
}

// The same bad variable that fails the last row of kCases is harmless once "--socket-path" is
// given: the parse succeeds and the command-line path wins.
TEST(UsageErrorLayout, SocketPathFromTheCommandLineLeavesABadVariableUnread) {
  const ParseOutcome outcome = parse({"--socket-path", "/run/b.sock"}, "/run/\xff.sock");
  ASSERT_TRUE(std::holds_alternative<Cli>(outcome));
  EXPECT_EQ(std::get<Cli>(outcome).socket_path, "/run/b.sock");
}

}  // namespace
}  // namespace zorl::cli
