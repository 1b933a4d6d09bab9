// Command lines that parse: the `Cli` and `Commands` values they yield.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/cli/parse_support.h"

namespace zorl::cli {
namespace {

using testing::joined;
using testing::parse;

// Socket path the parser yields when neither --socket-path nor the environment value is given; a
// set but empty environment value yields "" instead.
const std::string kDefaultSocket = "/tmp/zorl/zorl.sock";

using W = WalletCommands;
using S = SlkCommands;
using A = AddressBookCommands;
using C = WcCommands;

// Expected value for a line with no top-level options: default socket path, no mode or bind, json
// off, and only the command set.
Cli with_command(Commands command) {
  Cli cli;
  cli.socket_path = kDefaultSocket;
  cli.command = std::move(command);
  return cli;
}

// One overload per subcommand type, so a case names just the struct; the braces wrap v as the
// group's value and the group as the Commands passed on.
Cli wallet(W::List v) { return with_command({Commands::Wallet{{v}}}); }
Cli wallet(W::Receive v) { return with_command({Commands::Wallet{{v}}}); }
Cli wallet(W::Send v) { return with_command({Commands::Wallet{{v}}}); }
Cli wallet(W::Details v) { return with_command({Commands::Wallet{{v}}}); }
Cli wallet(W::Balance v) { return with_command({Commands::Wallet{{v}}}); }
Cli wallet(W::Transactions v) { return with_command({Commands::Wallet{{v}}}); }
Cli wallet(W::TokenList v) { return with_command({Commands::Wallet{{v}}}); }
Cli wallet(W::TokenSend v) { return with_command({Commands::Wallet{{v}}}); }
Cli wallet(W::Swap v) { return with_command({Commands::Wallet{{v}}}); }
Cli slk(S::Request v) { return with_command({Commands::Slk{{v}}}); }
Cli slk(S::Info v) { return with_command({Commands::Slk{{v}}}); }
Cli slk(S::Revoke v) { return with_command({Commands::Slk{{v}}}); }
Cli address_book(A::List v) { return with_command({Commands::AddressBook{{v}}}); }
Cli address_book(A::Add v) { return with_command({Commands::AddressBook{{v}}}); }
Cli wc(C::Connect v) { return with_command({Commands::Wc{{v}}}); }
Cli wc(C::Sessions v) { return with_command({Commands::Wc{{v}}}); }
Cli wc(C::Disconnect v) { return with_command({Commands::Wc{{v}}}); }

// Spells out every top-level field in the order Cli declares them; command defaults to none, as
// for a line that names no subcommand.
Cli top(std::optional<TransportMode> mode, std::optional<std::string> bind, std::string socket_path,
        bool json, std::optional<Commands> command = std::nullopt) {
  return Cli{mode, std::move(bind), std::move(socket_path), json, std::move(command)};
}

// One command line with the exact Cli it must parse to.
struct ValueCase {
  std::vector<std::string> args;
  Cli expected;
  // Handed to parse as the environment fallback: nullopt means unset, which differs from "" (that
  // case expects an empty socket path).
  std::optional<std::string> socket_path_env = std::nullopt;
};

// The value of `slk request <name> --duration <d>`: every other field keeps its default.
S::Request request(std::string name, std::uint64_t duration) {
  S::Request r;
  r.name = std::move(name);
  r.duration = duration;
  return r;
}

// Expected value of the long slk request case: the two --wallets values "main," and
// "trading,cold," are split at commas, empty items kept, and appended in order, giving main, "",
// trading, cold, ""; --total-amount "" gives an empty string rather than no value.
S::Request full_request() {
  S::Request r = request("bot", 3600);
  r.wallets = {"main", "", "trading", "cold", ""};
  r.can_balance = r.can_receive = r.can_send = r.can_sign = r.can_send_tokens = r.can_swap = true;
  r.max_amount_per_tx = "0.1";
  r.total_amount = "";
  r.whitelist = {"9xQe"};
  r.allowed_tokens = {"EPjF", "So11"};
  r.denied_tokens = {"Bonk"};
  // 65535 is also what the swap case passes as --slippage-bps; both are expected to parse
  // unchanged.
  r.max_slippage_bps = 65535;
  return r;
}

const std::vector<ValueCase> kCases = {
    // Top level: defaults, environment fallback, the serving options.
    {{}, top(std::nullopt, std::nullopt, kDefaultSocket, false)},
    {{}, top(std::nullopt, std::nullopt, "/run/a.sock", false), "/run/a.sock"},
    {{"--socket-path", "/run/b.sock"}, top(std::nullopt, std::nullopt, "/run/b.sock", false), "/run/a.sock"},
    {{}, top(std::nullopt, std::nullopt, "", false), ""},
    {{"--socket-path="}, top(std::nullopt, std::nullopt, "", false)},
    {{"--mode", "http"}, top(TransportMode::Http, std::nullopt, kDefaultSocket, false)},
    {{"--mode=stdio", "--bind", "127.0.0.1:9000"},
     top(TransportMode::Stdio, "127.0.0.1:9000", kDefaultSocket, false)},
    {{"--bind=not an address"}, top(std::nullopt, "not an address", kDefaultSocket, false)},
    {{"--bind", "-"}, top(std::nullopt, "-", kDefaultSocket, false)},
    {{"serve"}, with_command({Commands::Serve{TransportMode::Stdio, "0.0.0.0:8000"}})},
    {{"--mode", "http", "--bind", "1.2.3.4:5", "serve", "--mode", "http"},
     top(TransportMode::Http, "1.2.3.4:5", kDefaultSocket, false,
         Commands{Commands::Serve{TransportMode::Http, "0.0.0.0:8000"}})},
    {{"serve", "--bind=[::1]:9000"}, with_command({Commands::Serve{TransportMode::Stdio, "[::1]:9000"}})},
    {{"--json", "--socket-path", "/s", "wallet", "list"},
     top(std::nullopt, std::nullopt, "/s", true, Commands{Commands::Wallet{{W::List{}}}})},

    // Wallet subcommands.
    {{"wallet", "list"}, wallet(W::List{})},
    {{"wallet", "list", "--slk", ""}, wallet(W::List{.slk = ""})},
    {{"wallet", "receive", "main"}, wallet(W::Receive{.wallet = "main"})},
    {{"wallet", "send", "--slk", "tok", "main", "9xQe", "1.5"},
     wallet(W::Send{.wallet = "main", .recipient = "9xQe", .amount = "1.5", .slk = "tok"})},
    {{"wallet", "send", "main", "--", "-9xQe", "--1"},
     wallet(W::Send{.wallet = "main", .recipient = "-9xQe", .amount = "--1"})},
    {{"wallet", "details", "-"}, wallet(W::Details{.wallet = "-"})},
    {{"wallet", "balance", "", "--slk=t"}, wallet(W::Balance{.wallet = "", .slk = "t"})},
    {{"wallet", "transactions", "main"}, wallet(W::Transactions{.wallet = "main"})},
    {{"wallet", "transactions", "main", "--direction", "sideways", "--min-amount", "0.5", "--max-amount", "9",
      "--counterparty", "9xQe", "--token-mint", "EPjF", "--after", "+5", "--before=-9223372036854775808",
      "--limit", "500", "--offset", "4294967295", "--slk", "t"},
     wallet(W::Transactions{.wallet = "main",
                            .direction = "sideways",
                            .min_amount = "0.5",
                            .max_amount = "9",
                            .counterparty = "9xQe",
                            .token_mint = "EPjF",
                            .after = 5,
                            .before = INT64_MIN,
                            .limit = 500,
                            .offset = 4294967295u,
                            .slk = "t"})},
    {{"wallet", "transactions", "main", "--after", "9223372036854775807", "--limit", "0"},
     wallet(W::Transactions{.wallet = "main", .after = INT64_MAX, .limit = 0})},
    {{"wallet", "token-list", "main"}, wallet(W::TokenList{.wallet = "main"})},
    {{"wallet", "token-send", "main", "EPjF", "9xQe", "100.5"},
     wallet(W::TokenSend{.wallet = "main", .mint = "EPjF", .recipient = "9xQe", .amount = "100.5"})},
    {{"wallet", "swap", "main", "SOL", "USDC", "max"},
     wallet(W::Swap{.wallet = "main", .input_mint = "SOL", .output_mint = "USDC", .amount = "max"})},
    {{"wallet", "swap", "main", "SOL", "USDC", "1", "--slippage-bps", "65535", "--platform", "orca"},
     wallet(W::Swap{.wallet = "main",
                    .input_mint = "SOL",
                    .output_mint = "USDC",
                    .amount = "1",
                    .slippage_bps = 65535,
                    .platform = "orca"})},

    // SLK subcommands.
    {{"slk", "request", "bot", "--duration", "3600"}, slk(request("bot", 3600))},
    {{"slk", "request", "--duration=0", "x"}, slk(request("x", 0))},
    {{"slk", "request", "x", "--duration", "18446744073709551615"}, slk(request("x", UINT64_MAX))},
    {{"slk", "request", "--wallets", "main,", "bot", "--duration", "3600", "--can-balance", "--can-receive",
      "--can-send", "--can-sign", "--can-send-tokens", "--can-swap", "--max-amount-per-tx", "0.1",
      "--total-amount", "", "--whitelist", "9xQe", "--allowed-tokens", "EPjF,So11", "--denied-tokens=Bonk",
      "--wallets", "trading,cold,", "--max-slippage-bps", "65535"},
     slk(full_request())},
    {{"slk", "request", "x", "--duration", "1", "--wallets", ""},
     slk([] { S::Request r = request("x", 1); r.wallets = {""}; return r; }())},
    {{"slk", "info", ""}, slk(S::Info{.token = ""})},
    {{"slk", "revoke", "tok"}, slk(S::Revoke{.token = "tok"})},

    // Address book and WalletConnect subcommands.
    {{"address-book", "list"}, address_book(A::List{})},
    {{"address-book", "add", "Alice", "7xKX"}, address_book(A::Add{.name = "Alice", .address = "7xKX", .network = "solana"})},
    {{"address-book", "add", "Alice", "7xKX", "--network", "devnet", "--memo", "m", "--slk", "t"},
     address_book(A::Add{.name = "Alice", .address = "7xKX", .network = "devnet", .memo = "m", .slk = "t"})},
    {{"address-book", "add", "--network", "", "Alice", "7xKX"},
     address_book(A::Add{.name = "Alice", .address = "7xKX", .network = ""})},
    {{"wc", "connect", "https://not-wc"}, wc(C::Connect{.uri = "https://not-wc"})},
    {{"wc", "sessions"}, wc(C::Sessions{})},
    {{"wc", "disconnect", "a1b2c3d4"}, wc(C::Disconnect{.session = "a1b2c3d4"})},
};

// Execution code builds and copies these values freely.
static_assert(std::is_default_constructible_v<Commands>);
// Failing either assertion stops this test file from building rather than failing at run time.
static_assert(std::is_default_constructible_v<Cli>);

// gtest prints a parameter through this; showing only the arguments keeps a failure report to the
// command line typed.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << testing::printable(c.args); }

class ParsedValues : public ::testing::TestWithParam<ValueCase> {};

// Parses each case with its environment value and compares the whole Cli, so any field off from
// its expected value fails the case, not only the command.
TEST_P(ParsedValues, YieldTheExpectedCommandLine) {
  const ValueCase& c = GetParam();
  const ParseOutcome outcome = parse(c.args, c.socket_path_env);
  // An early exit is reported with its plain message; FAIL() returns from the test, so std::get
  // below only ever sees a Cli.
  if (const auto* exit = std::get_if<EarlyExit>(&outcome)) {
    FAIL() << joined(c.args) << ": did not parse:\n" << exit->message.plain();
  }
  EXPECT_EQ(std::get<Cli>(outcome), c.expected) << joined(c.args);
}

// One test instance per entry of kCases, each printed through PrintTo.
INSTANTIATE_TEST_SUITE_P(RepresentativeCommandLines, ParsedValues, ::testing::ValuesIn(kCases));

// program_name_from keeps the last path component, ignoring a trailing slash ("bin/zl/" gives
// "zl"), and falls back to "zorl-link" when that component is empty (as for "" and "/"), is "..",
// or is not valid UTF-8 (the 0xFF byte).
TEST(ProgramName, IsTheLastPathComponentWhenItIsAFileName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/local/bin/zorl-link", "zorl-link"}, {"./zl", "zl"},        {"zl", "zl"},
      {"bin/zl/", "zl"},                          {"", "zorl-link"},      {"/", "zorl-link"},
      {"bin/..", "zorl-link"},                    {"bin/z\xff", "zorl-link"},
  };
  for (const auto& [argv0, expected] : cases) EXPECT_EQ(program_name_from(argv0), expected) << argv0;
}

}  // namespace
}  // namespace zorl::cli
