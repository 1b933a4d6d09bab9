// Command lines that parse: the options and the command they yield.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include "proto/request.h"
#include "tests/cli/parse_support.h"

namespace zorl::cli {
namespace {

using testing::joined;
using testing::parse;

// Socket path expected when neither --socket-path nor the environment value is given.
const std::string kDefaultSocket = "/tmp/zorl/zorl.sock";

// What a command line yields, in a form a test can compare: the top-level options, and the
// chosen subcommand as the line it will send (its request id not given yet) or as the
// serving it asks for.
struct Shown {
  // Set only by the top-level --mode; serve's own --mode shows in the command text instead.
  std::optional<TransportMode> mode;
  std::optional<std::string> bind;
  // Comes from --socket-path, else the environment value, else kDefaultSocket.
  std::string socket_path;
  bool json = false;
  std::string command;  // empty when no subcommand is named

  // Member-wise comparison lets EXPECT_EQ compare two Shown values; operator<< below prints them
  // on failure.
  bool operator==(const Shown&) const = default;
};

// Unset mode and bind print as "(none)"; json prints as 1 or 0, since the stream's bool format is
// left unchanged.
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  return out << "mode " << (shown.mode ? transport_mode_word(*shown.mode) : "(none)") << ", bind "
             << shown.bind.value_or("(none)") << ", socket path " << shown.socket_path << ", json "
             << shown.json << ", command " << shown.command;
}

// Serve becomes "serve <mode word> <bind>"; any other command must hold a Subcommand, encoded as
// it will be sent, wrapped with its slk when one is set, as the expected lines show.
std::string shown_command(const Command& command) {
  if (const auto* serve = std::get_if<Serve>(&command)) {
    return "serve " + std::string(transport_mode_word(serve->mode)) + " " + serve->bind;
  }
  // std::get throws if the command holds neither Serve nor Subcommand.
  const auto& subcommand = std::get<Subcommand>(command);
  // Static, so the pattern is compiled once for all cases; it needs the leading comma, so it
  // removes the member only where it follows another.
  static const std::regex no_id(R"(,"request_id":"")");
  return std::regex_replace(proto::encode_with_slk(subcommand.request, subcommand.slk), no_id, "");
}

// A Cli without a command maps to an empty command text.
Shown shown(const Cli& cli) {
  return {cli.mode, cli.bind, cli.socket_path, cli.json,
          cli.command ? shown_command(*cli.command) : std::string()};
}

// Expected value for a line with no top-level options: default socket path, no mode or bind, json
// off.
Shown with_command(std::string command) {
  return {std::nullopt, std::nullopt, kDefaultSocket, false, std::move(command)};
}

// Spells out each top-level field; the command text defaults to empty, as for a line without a
// subcommand.
Shown top(std::optional<TransportMode> mode, std::optional<std::string> bind,
          std::string socket_path, bool json, std::string command = "") {
  return {mode, std::move(bind), std::move(socket_path), json, std::move(command)};
}

// socket_path_env is the environment fallback handed to parse; nullopt means unset, unlike "",
// which yields an empty socket path.
struct ValueCase {
  std::vector<std::string> args;
  Shown expected;
  std::optional<std::string> socket_path_env = std::nullopt;
};

// Encoding of a request with only name and duration: options not given show as false, null, [] or
// {}; bare_request rewrites the DURATION text and the name "x".
const std::string kBareRequest =
    R"({"type":"request_slk","name":"x","wallet_names":[],"can_balance":false,"can_receive":false,)"
    R"("can_send":false,"can_sign":false,"max_amount_per_tx":null,"total_amount":null,)"
    R"("whitelist":[],"duration_secs":DURATION,"can_send_tokens":false,"allowed_tokens":[],)"
    R"("denied_tokens":[],"token_constraints":{},"can_swap":false,"max_slippage_bps":null})";

// The request of `slk request x --duration <duration>` and nothing else.
std::string bare_request(const std::string& name, const std::string& duration) {
  // The duration goes in unquoted, as a JSON number: bare_request("bot", "3600") gives
  // "name":"bot" and "duration_secs":3600.
  std::string line = std::regex_replace(kBareRequest, std::regex("DURATION"), duration);
  // The name is spliced in without JSON escaping, so callers pass names with no quote or
  // backslash.
  return std::regex_replace(line, std::regex(R"("name":"x")"), R"("name":")" + name + R"(")");
}

// Compared in encoded form, the cases show what is sent: transactions with no filter option sends
// "filter":null and with some sends only those given; swap sends null for absent slippage_bps and
// platform, while address_book_add leaves out an absent memo; --slk wraps the request as
// {"slk":...,"request":...}; after "--" the words "-9xQe" and "--1" are positionals; --wallets ""
// sends one empty name.
const std::vector<ValueCase> kCases = {
    // Top level: defaults, environment fallback, the serving options.
    {{}, top(std::nullopt, std::nullopt, kDefaultSocket, false)},
    {{}, top(std::nullopt, std::nullopt, "/run/a.sock", false), "/run/a.sock"},
    {{"--socket-path", "/run/b.sock"},
     top(std::nullopt, std::nullopt, "/run/b.sock", false),
     "/run/a.sock"},
    {{}, top(std::nullopt, std::nullopt, "", false), ""},
    {{"--socket-path="}, top(std::nullopt, std::nullopt, "", false)},
    {{"--mode", "http"}, top(TransportMode::Http, std::nullopt, kDefaultSocket, false)},
    {{"--mode=stdio", "--bind", "127.0.0.1:9000"},
     top(TransportMode::Stdio, "127.0.0.1:9000", kDefaultSocket, false)},
    {{"--bind=not an address"}, top(std::nullopt, "not an address", kDefaultSocket, false)},
    {{"--bind", "-"}, top(std::nullopt, "-", kDefaultSocket, false)},
    {{"serve"}, with_command("serve stdio 0.0.0.0:8000")},
    {{"--mode", "http", "--bind", "1.2.3.4:5", "serve", "--mode", "http"},
     top(TransportMode::Http, "1.2.3.4:5", kDefaultSocket, false, "serve http 0.0.0.0:8000")},
    {{"serve", "--bind=[::1]:9000"}, with_command("serve stdio [::1]:9000")},
    {{"--json", "--socket-path", "/s", "wallet", "list"},
     top(std::nullopt, std::nullopt, "/s", true, R"({"type":"wallet_list"})")},

    // Wallet subcommands.
    {{"wallet", "list"}, with_command(R"({"type":"wallet_list"})")},
    {{"wallet", "list", "--slk", ""},
     with_command(R"({"slk":"","request":{"type":"wallet_list"}})")},
    {{"wallet", "receive", "main"},
     with_command(R"({"type":"wallet_receive","wallet_name":"main"})")},
    {{"wallet", "send", "--slk", "tok", "main", "9xQe", "1.5"},
     with_command(
         R"({"slk":"tok","request":{"type":"wallet_send","wallet_name":"main","recipient":"9xQe",)"
         R"("amount":"1.5"}})")},
    {{"wallet", "send", "main", "--", "-9xQe", "--1"},
     with_command(
         R"({"type":"wallet_send","wallet_name":"main","recipient":"-9xQe","amount":"--1"})")},
    {{"wallet", "details", "-"}, with_command(R"({"type":"wallet_details","wallet_name":"-"})")},
    {{"wallet", "balance", "", "--slk=t"},
     with_command(R"({"slk":"t","request":{"type":"wallet_balance","wallet_name":""}})")},
    {{"wallet", "transactions", "main"},
     with_command(R"({"type":"wallet_transactions","wallet_name":"main","filter":null})")},
    {{"wallet",   "transactions",
      "main",     "--direction",
      "sideways", "--min-amount",
      "0.5",      "--max-amount",
      "9",        "--counterparty",
      "9xQe",     "--token-mint",
      "EPjF",     "--after",
      "+5",       "--before=-9223372036854775808",
      "--limit",  "500",
      "--offset", "4294967295",
      "--slk",    "t"},
     with_command(
         R"({"slk":"t","request":{"type":"wallet_transactions","wallet_name":"main","filter":{)"
         R"("direction":"sideways","min_amount":"0.5","max_amount":"9","counterparty":"9xQe",)"
         R"("token_mint":"EPjF","after":5,"before":-9223372036854775808,"limit":500,)"
         R"("offset":4294967295}}})")},
    {{"wallet", "transactions", "main", "--after", "9223372036854775807", "--limit", "0"},
     with_command(R"({"type":"wallet_transactions","wallet_name":"main","filter":{)"
                  R"("after":9223372036854775807,"limit":0}})")},
    {{"wallet", "token-list", "main"},
     with_command(R"({"type":"wallet_token_list","wallet_name":"main"})")},
    {{"wallet", "token-send", "main", "EPjF", "9xQe", "100.5"},
     with_command(
         R"({"type":"wallet_token_send","wallet_name":"main","mint":"EPjF","recipient":"9xQe",)"
         R"("amount":"100.5"})")},
    {{"wallet", "swap", "main", "SOL", "USDC", "max"},
     with_command(
         R"({"type":"wallet_swap","wallet_name":"main","input_mint":"SOL","output_mint":"USDC",)"
         R"("amount":"max","slippage_bps":null,"platform":null})")},
    {{"wallet", "swap", "main", "SOL", "USDC", "1", "--slippage-bps", "65535", "--platform",
      "orca"},
     with_command(
         R"({"type":"wallet_swap","wallet_name":"main","input_mint":"SOL","output_mint":"USDC",)"
         R"("amount":"1","slippage_bps":65535,"platform":"orca"})")},

    // SLK subcommands.
    {{"slk", "request", "bot", "--duration", "3600"}, with_command(bare_request("bot", "3600"))},
    {{"slk", "request", "--duration=0", "x"}, with_command(bare_request("x", "0"))},
    {{"slk", "request", "x", "--duration", "18446744073709551615"},
     with_command(bare_request("x", "18446744073709551615"))},
    {{"slk",
      "request",
      "--wallets",
      "main,",
      "bot",
      "--duration",
      "3600",
      "--can-balance",
      "--can-receive",
      "--can-send",
      "--can-sign",
      "--can-send-tokens",
      "--can-swap",
      "--max-amount-per-tx",
      "0.1",
      "--total-amount",
      "",
      "--whitelist",
      "9xQe",
      "--allowed-tokens",
      "EPjF,So11",
      "--denied-tokens=Bonk",
      "--wallets",
      "trading,cold,",
      "--max-slippage-bps",
      "65535"},
     with_command(
         R"({"type":"request_slk","name":"bot","wallet_names":["main","","trading","cold",""],)"
         R"("can_balance":true,"can_receive":true,"can_send":true,"can_sign":true,)"
         R"("max_amount_per_tx":"0.1","total_amount":"","whitelist":["9xQe"],"duration_secs":3600,)"
         R"("can_send_tokens":true,"allowed_tokens":["EPjF","So11"],"denied_tokens":["Bonk"],)"
         R"("token_constraints":{},"can_swap":true,"max_slippage_bps":65535})")},
    {{"slk", "request", "x", "--duration", "1", "--wallets", ""},
     with_command(std::regex_replace(bare_request("x", "1"), std::regex(R"("wallet_names":\[\])"),
                                     R"("wallet_names":[""])"))},
    {{"slk", "info", ""}, with_command(R"({"type":"get_slk_info","token":""})")},
    {{"slk", "revoke", "tok"}, with_command(R"({"type":"slk_revoke","token":"tok"})")},

    // Address book and WalletConnect subcommands.
    {{"address-book", "list"}, with_command(R"({"type":"address_book_list"})")},
    {{"address-book", "add", "Alice", "7xKX"},
     with_command(
         R"({"type":"address_book_add","name":"Alice","address":"7xKX","network":"solana"})")},
    {{"address-book", "add", "Alice", "7xKX", "--network", "devnet", "--memo", "m", "--slk", "t"},
     with_command(
         R"({"slk":"t","request":{"type":"address_book_add","name":"Alice","address":"7xKX",)"
         R"("network":"devnet","memo":"m"}})")},
    {{"address-book", "add", "--network", "", "Alice", "7xKX"},
     with_command(R"({"type":"address_book_add","name":"Alice","address":"7xKX","network":""})")},
    {{"wc", "connect", "https://not-wc"},
     with_command(R"({"type":"wc_connect","uri":"https://not-wc"})")},
    {{"wc", "sessions"}, with_command(R"({"type":"wc_sessions"})")},
    {{"wc", "disconnect", "a1b2c3d4"},
     with_command(R"({"type":"wc_disconnect","session":"a1b2c3d4"})")},
};

// Execution code builds and copies these values freely.
static_assert(std::is_default_constructible_v<Command>);
static_assert(std::is_default_constructible_v<Cli>);

// Failure reports name a case by its arguments alone.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << testing::printable(c.args); }

class ParsedValues : public ::testing::TestWithParam<ValueCase> {};

// Compares what the line yields after encoding, so a case fails on a wrong option value and on a
// wrong request body alike.
TEST_P(ParsedValues, YieldTheExpectedCommandLine) {
  const ValueCase& c = GetParam();
  const ParseOutcome outcome = parse(c.args, c.socket_path_env);
  // An early exit is reported with its plain message; FAIL() returns from the test, so std::get
  // below only ever sees a Cli.
  if (const auto* exit = std::get_if<EarlyExit>(&outcome)) {
    FAIL() << joined(c.args) << ": did not parse:\n" << exit->message.plain();
  }
  EXPECT_EQ(shown(std::get<Cli>(outcome)), c.expected) << joined(c.args);
}

// One test instance per entry of kCases.
INSTANTIATE_TEST_SUITE_P(RepresentativeCommandLines, ParsedValues, ::testing::ValuesIn(kCases));

// Besides the fallback to "zorl-link" for an empty, ".." or non-UTF-8 last component, the name is
// escaped: byte 0x1B becomes \x1b, a carriage return \r, and a backslash is doubled, so a typed \n
// stays apart from an escaped newline.
TEST(ProgramName, IsTheLastPathComponentWhenItIsAFileName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/local/bin/zorl-link", "zorl-link"},
      {"./zl", "zl"},
      {"zl", "zl"},
      {"bin/zl/", "zl"},
      {"", "zorl-link"},
      {"/", "zorl-link"},
      {"bin/..", "zorl-link"},
      {"bin/z\xff", "zorl-link"},
      // A name is shown as any word of the command line is: escaped, one to one.
      {"bin/z\x1b[2J\r\\n", "z\\x1b[2J\\r\\\\n"},
  };
  for (const auto& [argv0, expected] : cases)
    EXPECT_EQ(program_name_from(argv0), expected) << argv0;
}

}  // namespace
}  // namespace zorl::cli
