// The one request line each subcommand sends to the TUI.

#include <regex>
#include <set>

#include "tests/cli/run/cli_run_fixture.h"

namespace zorl::cli::testing {
namespace {

// One table row: the label shown when a case fails, the parsed command line to run, and the exact
// JSON request line expected. The comparison is plain string equality, so member order, spacing
// and number formatting all count.
struct RequestCase {
  const char* name;
  Command command;
  std::string line;  // request_id replaced by "ID"
};

// With --slk, the request moves under "request" and "slk" sits beside it at the top level; an
// empty --slk value still wraps. Rows also pin edge values: no filter options give "filter":null,
// and a lone "--limit 0" gives a filter holding only limit, so zero is not treated as absent.
// Other rows cover a negative "--after" passed with "=", slippage 65535, and a duration of
// 18446744073709551615, the largest unsigned 64-bit value. A memo-less address-book add leaves
// "memo" out entirely rather than sending null, and "network" falls back to "solana".
std::vector<RequestCase> request_cases() {
  return {
      {"wallet list, plain", command({"wallet", "list"}),
       R"({"type":"wallet_list","request_id":"ID"})"},
      {"wallet list, with SLK", command({"wallet", "list", "--slk", "slk_tok"}),
       R"({"slk":"slk_tok","request":{"type":"wallet_list","request_id":"ID"}})"},
      {"wallet list, empty SLK is still sent", command({"wallet", "list", "--slk", ""}),
       R"({"slk":"","request":{"type":"wallet_list","request_id":"ID"}})"},
      {"wallet receive", command({"wallet", "receive", "main"}),
       R"({"type":"wallet_receive","request_id":"ID","wallet_name":"main"})"},
      {"wallet send with SLK", command({"wallet", "send", "main", "Rcpt", "1.5", "--slk", "t"}),
       R"({"slk":"t","request":{"type":"wallet_send","request_id":"ID","wallet_name":"main",)"
       R"("recipient":"Rcpt","amount":"1.5"}})"},
      {"wallet details", command({"wallet", "details", "ab12"}),
       R"({"type":"wallet_details","request_id":"ID","wallet_name":"ab12"})"},
      {"wallet balance", command({"wallet", "balance", "main"}),
       R"({"type":"wallet_balance","request_id":"ID","wallet_name":"main"})"},
      {"wallet transactions without filter options sends a null filter",
       command({"wallet", "transactions", "main"}),
       R"({"type":"wallet_transactions","request_id":"ID","wallet_name":"main","filter":null})"},
      {"wallet transactions with only a zero limit",
       command({"wallet", "transactions", "main", "--limit", "0"}),
       R"({"type":"wallet_transactions","request_id":"ID","wallet_name":"main","filter":{"limit":0}})"},
      {"wallet transactions with every filter option", command({"wallet",   "transactions",
                                                                "main",     "--direction",
                                                                "sent",     "--min-amount",
                                                                "0.5",      "--max-amount",
                                                                "2",        "--counterparty",
                                                                "Cp",       "--token-mint",
                                                                "MintU",    "--after=-5",
                                                                "--before", "1700000000",
                                                                "--limit",  "500",
                                                                "--offset", "40",
                                                                "--slk",    "t"}),
       R"({"slk":"t","request":{"type":"wallet_transactions","request_id":"ID","wallet_name":"main",)"
       R"("filter":{"direction":"sent","min_amount":"0.5","max_amount":"2","counterparty":"Cp",)"
       R"("token_mint":"MintU","after":-5,"before":1700000000,"limit":500,"offset":40}}})"},
      {"wallet token-list", command({"wallet", "token-list", "main"}),
       R"({"type":"wallet_token_list","request_id":"ID","wallet_name":"main"})"},
      {"wallet token-send", command({"wallet", "token-send", "main", "MintU", "Rcpt", "100.5"}),
       R"({"type":"wallet_token_send","request_id":"ID","wallet_name":"main","mint":"MintU",)"
       R"("recipient":"Rcpt","amount":"100.5"})"},
      {"wallet swap without slippage or platform",
       command({"wallet", "swap", "main", "SOL", "USDC", "max"}),
       R"({"type":"wallet_swap","request_id":"ID","wallet_name":"main","input_mint":"SOL",)"
       R"("output_mint":"USDC","amount":"max","slippage_bps":null,"platform":null})"},
      {"wallet swap with slippage and platform",
       command({"wallet", "swap", "main", "SOL", "USDC", "1", "--slippage-bps", "65535",
                "--platform", "raydium"}),
       R"({"type":"wallet_swap","request_id":"ID","wallet_name":"main","input_mint":"SOL",)"
       R"("output_mint":"USDC","amount":"1","slippage_bps":65535,"platform":"raydium"})"},
      {"slk request with only name and duration",
       command({"slk", "request", "bot", "--duration", "3600"}),
       R"({"type":"request_slk","request_id":"ID","name":"bot","wallet_names":[],"can_balance":false,)"
       R"("can_receive":false,"can_send":false,"can_sign":false,"max_amount_per_tx":null,)"
       R"("total_amount":null,"whitelist":[],"duration_secs":3600,"can_send_tokens":false,)"
       R"("allowed_tokens":[],"denied_tokens":[],"token_constraints":{},"can_swap":false,)"
       R"("max_slippage_bps":null})"},
      {"slk request with everything",
       command({"slk",
                "request",
                "bot",
                "--wallets",
                "main,cold",
                "--duration",
                "18446744073709551615",
                "--can-balance",
                "--can-receive",
                "--can-send",
                "--can-sign",
                "--can-send-tokens",
                "--can-swap",
                "--max-amount-per-tx",
                "0.1",
                "--total-amount",
                "1.0",
                "--whitelist",
                "R1,R2",
                "--allowed-tokens",
                "MintA",
                "--denied-tokens",
                "MintD",
                "--max-slippage-bps",
                "50"}),
       R"({"type":"request_slk","request_id":"ID","name":"bot","wallet_names":["main","cold"],)"
       R"("can_balance":true,"can_receive":true,"can_send":true,"can_sign":true,)"
       R"("max_amount_per_tx":"0.1","total_amount":"1.0","whitelist":["R1","R2"],)"
       R"("duration_secs":18446744073709551615,"can_send_tokens":true,"allowed_tokens":["MintA"],)"
       R"("denied_tokens":["MintD"],"token_constraints":{},"can_swap":true,"max_slippage_bps":50})"},
      {"slk info", command({"slk", "info", "slk_abc"}),
       R"({"type":"get_slk_info","request_id":"ID","token":"slk_abc"})"},
      {"slk revoke", command({"slk", "revoke", "slk_abc"}),
       R"({"type":"slk_revoke","request_id":"ID","token":"slk_abc"})"},
      {"address-book list with SLK", command({"address-book", "list", "--slk", "t"}),
       R"({"slk":"t","request":{"type":"address_book_list","request_id":"ID"}})"},
      {"address-book add without memo leaves the member out",
       command({"address-book", "add", "Alice", "AddrA"}),
       R"({"type":"address_book_add","request_id":"ID","name":"Alice","address":"AddrA","network":"solana"})"},
      {"address-book add with memo",
       command(
           {"address-book", "add", "Alice", "AddrA", "--network", "devnet", "--memo", "friend"}),
       R"({"type":"address_book_add","request_id":"ID","name":"Alice","address":"AddrA",)"
       R"("network":"devnet","memo":"friend"})"},
      {"wc connect", command({"wc", "connect", "wc:abc@2?relay-protocol=irn"}),
       R"({"type":"wc_connect","request_id":"ID","uri":"wc:abc@2?relay-protocol=irn"})"},
      {"wc sessions", command({"wc", "sessions"}), R"({"type":"wc_sessions","request_id":"ID"})"},
      {"wc disconnect", command({"wc", "disconnect", "abcd1234"}),
       R"({"type":"wc_disconnect","request_id":"ID","session":"abcd1234"})"},
  };
}

// One FakeTui is shared by every case, and its recorded requests pile up across runs. So after the
// n-th case exactly n requests must exist, which shows each subcommand wrote one line and no more.
// The reply is always an error, so each run finishes without needing a command-specific success
// reply.
TEST(RequestLine, EachSubcommandSendsItsRequestOnce) {
  zorl::testing::FakeTui tui;
  std::size_t sent = 0;
  for (const auto& c : request_cases()) {
    // Labels every failure inside this iteration with the case name, since the loop body is the
    // same for all rows.
    SCOPED_TRACE(c.name);
    run_against(c.command, R"({"type":"error","message":"x"})", false, tui);
    auto requests = tui.requests();
    // ASSERT rather than EXPECT: once one case sends zero or two lines, every later count is off
    // too, so the loop stops at the first mismatch.
    ASSERT_EQ(requests.size(), ++sent);
    // Only the newest request belongs to this case. Its random request_id is swapped for "ID" so
    // it can equal the fixed expected text.
    EXPECT_EQ(with_id_normalised(requests.back()), c.line);
  }
}

// Runs the same command three times against one FakeTui and pulls the request_id out of each
// newest line. Three distinct values in the set show that no id is reused between runs.
TEST(RequestLine, EveryRunHasAFreshVersion4Id) {
  zorl::testing::FakeTui tui;
  // The pattern asks for lowercase hex in 8-4-4-4-12 groups, with version digit 4 opening the
  // third group and 8, 9, a or b opening the fourth. Capture group 1 is the bare id without the
  // JSON key. It is static, so it is compiled once.
  static const std::regex uuid_v4(
      R"re("request_id":"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})")re");
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    run_against(command({"wc", "sessions"}),
                R"({"type":"wc_session_list","request_id":"r","sessions":[]})", false, tui);
    std::smatch m;
    auto line = tui.requests().back();
    // Prints the whole offending line when no version-4 id is found, so a wrong format is visible
    // in the failure.
    ASSERT_TRUE(std::regex_search(line, m, uuid_v4)) << line;
    ids.insert(m[1]);
  }
  // Three runs each add one id, and a set drops duplicates, so anything below 3 means a repeat.
  EXPECT_EQ(ids.size(), 3u);
}

}  // namespace
}  // namespace zorl::cli::testing
