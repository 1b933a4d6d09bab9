// The tools' reply texts: the text each tool makes of its expected reply, called against
// the fake TUI, and their small helpers.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "link/tools/reply_texts.h"
#include "tests/tools/tool_call_fixture.h"

namespace zorl::tools {
namespace {

using testing::tool_call;
using testing::ToolCallTest;

// ---- The text of each tool's expected reply ---------------------------------------------

struct ReplyCase {
  // The tool's name, looked up with tool_call() to get its ordinary arguments and the request line
  // it must send.
  std::string tool;
  // The exact reply line the fake TUI gives, without its line feed. Its request_id is the fixed
  // "r", not the id the tool sent, and the expected texts show the reply is still accepted.
  std::string reply;
  // The whole text result_text must return, compared byte for byte, inner line feeds and trailing
  // ones included.
  std::string text;
};

// Holds every field the full get_slk_info text shows, e.g. amounts 0.3, 1 and 0.7 become "Budget:
// 0.3 used of 1 total (0.7 remaining)". The raw string breaks across source lines, so each use
// passes it through one_line first.
constexpr const char* kFullSlkInfo = R"({"name":"bot","status":"active","remaining_budget":"0.7",
  "total_budget":"1","amount_used":"0.3","valid_until":"2025-01-02","valid_from":"2025-01-01",
  "wallets":[{"id":"ab12","name":"main","address":"Addr1"}],"can_balance":true,
  "can_receive":false,"can_send":true,"can_sign":false,"can_swap":true,"can_send_tokens":false,
  "allowed_tokens":["M1"],"denied_tokens":["M2"],"token_constraints":{"M1":{}},
  "max_slippage_bps":50,"max_amount_per_tx":"0.1","whitelist":["R1","R2"]})";

// The info is spliced in as text, so it must already be one JSON value on one line. The SLK cases
// pin these edges: found false ignores even a full info, an absent total_budget drops the Budget
// line but keeps its blank lines, and an empty token constraint prints "unlimited" for both
// limits.
std::string slk_info_reply(const std::string& info) {
  return R"({"type":"slk_info","request_id":"r","found":true,"info":)" + info + "}";
}

// Removes every line feed, including any inside string values. expect_call hands each reply to the
// fake TUI followed by a single line feed, so the reply must be one line.
std::string one_line(std::string text) {
  std::erase(text, '\n');
  return text;
}

// Several replies per tool, each reaching another branch of its text: empty lists, absent against
// empty fields, and success against failure. Built once on first use and shared by every run of
// the test.
const std::vector<ReplyCase>& reply_cases() {
  // Examples from wallet_swap: platform_fee_bps 125 prints "Platform fee: 1.25%", 20 prints "0.2%"
  // and 0 drops the line. An absent output_amount shows "?" and an absent signature shows
  // "unknown", while send replies show "N/A". An empty price_impact still prints "Price impact:
  // %", but an absent one prints no line.
  static const std::vector<ReplyCase> cases = {
      {"wallet_list", R"({"type":"wallet_list","request_id":"r","wallets":[]})",
       "No wallets available."},
      {"wallet_list",
       R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"ab12","name":"main","address":"Addr1","network":"devnet","balance":"1.5"},{"id":"","name":"","address":"","network":"","balance":""}]})",
       "Found 2 wallet(s):\n\n- [ab12] main (devnet):\n  Address: Addr1\n  Balance: 1.5\n\n"
       "- []  ():\n  Address: \n  Balance: \n"},
      {"wallet_balance",
       R"({"type":"wallet_balance","request_id":"r","sol_balance":"2.5","tokens":[]})",
       "SOL Balance: 2.5\nNo SPL tokens."},
      {"wallet_balance",
       R"({"type":"wallet_balance","request_id":"r","sol_balance":"2.5","tokens":[{"mint":"M1","symbol":"USDC","balance":"10","decimals":6},{"mint":"M2","balance":"3","decimals":0},{"mint":"M3","symbol":"","balance":"4","decimals":9}]})",
       "SOL Balance: 2.5\n\n3 token(s):\n- USDC : 10 (mint: M1)\n- Unknown : 3 (mint: M2)\n"
       "-  : 4 (mint: M3)"},
      {"wallet_details",
       R"({"type":"wallet_details","request_id":"r","name":"main","short_id":"ab12","address":"Addr1","network":"devnet"})",
       "Wallet: main [ab12]\nNetwork: devnet\nAddress: Addr1"},
      {"wallet_receive",
       R"({"type":"wallet_address","request_id":"r","address":"Addr1","network":"devnet"})",
       "Receive address (devnet):\nAddr1"},
      {"wallet_send",
       R"({"type":"transaction_result","request_id":"r","success":true,"signature":"Sig1","error":"ignored"})",
       "Transaction successful!\nSignature: Sig1"},
      {"wallet_send", R"({"type":"transaction_result","request_id":"r","success":true})",
       "Transaction successful!\nSignature: N/A"},
      {"wallet_send",
       R"({"type":"transaction_result","request_id":"r","success":false,"signature":"Sig1","error":"insufficient funds"})",
       "Transaction failed: insufficient funds"},
      {"wallet_send", R"({"type":"transaction_result","request_id":"r","success":false})",
       "Transaction failed: Unknown error"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":true,"signature":"Sig2","input_mint":"SOL","output_mint":"USDC","input_amount":"1","output_amount":"150.2","price_impact":"0.01","platform":"jupiter","platform_fee_bps":125})",
       "Swap successful!\nSignature: Sig2\nSwapped: 1 SOL -> 150.2 USDC\nPrice impact: 0.01%\n"
       "Platform: jupiter\nPlatform fee: 1.25%"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":true,"input_mint":"SOL","output_mint":"USDC","input_amount":"1"})",
       "Swap successful!\nSignature: unknown\nSwapped: 1 SOL -> ? USDC"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":true,"signature":"S","input_mint":"A","output_mint":"B","input_amount":"max","output_amount":"2","price_impact":"","platform":"raydium","platform_fee_bps":0})",
       "Swap successful!\nSignature: S\nSwapped: max A -> 2 B\nPrice impact: %\nPlatform: raydium"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":true,"signature":"S","input_mint":"A","output_mint":"B","input_amount":"1","output_amount":"2","platform_fee_bps":20})",
       "Swap successful!\nSignature: S\nSwapped: 1 A -> 2 B\nPlatform fee: 0.2%"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":false,"signature":"S","error":"slippage exceeded","input_mint":"A","output_mint":"B","input_amount":"1","output_amount":"2"})",
       "Swap failed: slippage exceeded"},
      {"wallet_swap",
       R"({"type":"swap_result","request_id":"r","success":false,"input_mint":"A","output_mint":"B","input_amount":"1"})",
       "Swap failed: Unknown error"},
      {"wallet_token_list", R"({"type":"token_list","request_id":"r","tokens":[]})",
       "No SPL tokens found in this wallet."},
      {"wallet_token_list",
       R"({"type":"token_list","request_id":"r","tokens":[{"mint":"M1","balance":"10","decimals":255},{"mint":"M2","symbol":"","name":"","balance":"1","decimals":0}]})",
       "Found 2 token(s):\n\n- Unknown (Unknown):\n  Mint: M1\n  Balance: 10\n  Decimals: 255\n\n"
       "-  ():\n  Mint: M2\n  Balance: 1\n  Decimals: 0\n"},
      {"wallet_token_send",
       R"({"type":"token_transaction_result","request_id":"r","success":true,"mint":"M9"})",
       "Token transfer successful!\nMint: M9\nSignature: N/A"},
      {"wallet_token_send",
       R"({"type":"token_transaction_result","request_id":"r","success":true,"signature":"","mint":"M9"})",
       "Token transfer successful!\nMint: M9\nSignature: "},
      {"wallet_token_send",
       R"({"type":"token_transaction_result","request_id":"r","success":false,"signature":"S","error":"no funds","mint":"M9"})",
       "Token transfer failed: no funds"},
      {"wallet_token_send",
       R"({"type":"token_transaction_result","request_id":"r","success":false,"mint":"M9"})",
       "Token transfer failed: Unknown error"},
      {"wallet_transactions",
       R"({"type":"wallet_transactions","request_id":"r","transactions":[],"total_count":40})",
       "No transactions found."},
      {"wallet_transactions",
       R"({"type":"wallet_transactions","request_id":"r","total_count":40,"transactions":[{"signature":"S1","timestamp":-5,"direction":"sent","amount":"1.5","counterparty":"C1","token_mint":"M1","token_symbol":"USDC","memo":"rent","success":true},{"signature":"S2","timestamp":0,"direction":"received","amount":"2","memo":"","success":false}]})",
       "Showing 2 of 40 transaction(s):\n\n- sent 1.5 USDC -5 -> C1 [ok]\n  sig: S1\n  memo: rent\n"
       "- received 2 SOL 0 -> unknown [FAILED]\n  sig: S2\n  memo: "},
      {"address_book_list", R"({"type":"address_book_entries","request_id":"r","contacts":[]})",
       "Address book is empty."},
      {"address_book_list",
       R"({"type":"address_book_entries","request_id":"r","contacts":[{"id":-3,"name":"Bob","address":"A1","network":"solana","memo":""},{"id":7,"name":"Eve","address":"A2","network":"devnet"}]})",
       "Address book (2 contact(s)):\n\n- [-3] Bob (solana)\n  Address: A1\n  Memo: \n"
       "- [7] Eve (devnet)\n  Address: A2"},
      {"address_book_add",
       R"({"type":"address_book_entry","request_id":"r","id":12,"name":"Bob","address":"A1","network":"SOLANA","memo":"friend"})",
       "Contact added (id: 12):\n  Name: Bob\n  Address: A1\n  Network: SOLANA\n  Memo: friend"},
      {"address_book_add",
       R"({"type":"address_book_entry","request_id":"r","id":12,"name":"Bob","address":"A1","network":"solana"})",
       "Contact added (id: 12):\n  Name: Bob\n  Address: A1\n  Network: solana"},
      {"request_slk",
       R"({"type":"slk_created","request_id":"r","token":"SLK-SECRET","approved":false,"message":"no"})",
       "SLK DENIED: no"},
      {"request_slk", R"({"type":"slk_created","request_id":"r","approved":true,"message":"ok"})",
       "SLK APPROVED but no token returned: ok"},
      {"request_slk",
       R"({"type":"slk_created","request_id":"r","token":"SLK-SECRET","approved":true,"message":"granted"})",
       "SLK APPROVED: granted\nToken: SLK-SECRET\n\nUse this token in the 'slk' field of "
       "wallet_receive or wallet_send for autonomous execution."},
      {"get_slk_info",
       R"({"type":"slk_info","request_id":"r","found":false,"info":)" + one_line(kFullSlkInfo) +
           "}",
       "SLK not found. The token may be invalid or expired."},
      {"get_slk_info", R"({"type":"slk_info","request_id":"r","found":true})",
       "SLK found but no info returned."},
      {"get_slk_info", slk_info_reply(one_line(kFullSlkInfo)),
       "SLK: bot\nStatus: active\nValid from: 2025-01-01\nValid until: 2025-01-02\n\n"
       "Budget: 0.3 used of 1 total (0.7 remaining)\nMax per tx: 0.1\n\n"
       "Permitted wallets:\n  - main (id: ab12, addr: Addr1)\n\n"
       "Permissions:\n  - Balance: yes\n  - Receive: no\n  - Send: yes\n  - Sign: no\n"
       "  - Send tokens: no\n  - Swap: yes\n\n"
       "Allowed tokens (only these):\n  - M1\n\nDenied tokens (blocked):\n  - M2\n\n"
       "Token constraints:\n  - M1 max/tx: unlimited budget: unlimited\n\n"
       "Whitelist:\n  - R1\n  - R2\n"},
      {"get_slk_info",
       slk_info_reply(
           R"({"name":"bot","status":"active","remaining_budget":"0.5","amount_used":"0","valid_until":"u","valid_from":"f","wallets":[],"can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,"whitelist":[]})"),
       "SLK: bot\nStatus: active\nValid from: f\nValid until: u\n\n\nPermitted wallets:\n\n"
       "Permissions:\n  - Balance: no\n  - Receive: no\n  - Send: no\n  - Sign: no\n"
       "  - Send tokens: no\n  - Swap: no\n"},
      {"get_slk_info",
       slk_info_reply(
           R"({"name":"b","status":"s","total_budget":"2","amount_used":"0","valid_until":"u","valid_from":"f","wallets":[],"can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,"token_constraints":{"M1":{"max_amount_per_tx":"0.5","total_budget":"10"}},"whitelist":[]})"),
       "SLK: b\nStatus: s\nValid from: f\nValid until: u\n\nBudget: 0 used of 2 total\n\n"
       "Permitted wallets:\n\nPermissions:\n  - Balance: no\n  - Receive: no\n  - Send: no\n"
       "  - Sign: no\n  - Send tokens: no\n  - Swap: no\n\n"
       "Token constraints:\n  - M1 max/tx: 0.5 budget: 10\n"},
      {"slk_revoke", R"({"type":"slk_revoked","request_id":"r","revoked":true,"message":"done"})",
       "SLK revoked: done"},
      {"slk_revoke", R"({"type":"slk_revoked","request_id":"r","revoked":false,"message":"nope"})",
       "SLK revocation failed: nope"},
      {"wallet_connect",
       R"({"type":"wc_connect_result","request_id":"r","success":true,"message":"paired"})",
       "OK: paired"},
      {"wallet_connect",
       R"({"type":"wc_connect_result","request_id":"r","success":false,"message":"bad uri"})",
       "ERROR: bad uri"},
      {"wallet_sessions", R"({"type":"wc_session_list","request_id":"r","sessions":[]})",
       "No active WalletConnect sessions."},
      {"wallet_sessions", R"({"type":"wc_session_list","request_id":"r","sessions":[{"topic":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","peer_name":"Jup","peer_url":"https://jup.ag","wallet_address":"Addr1","expiry":1,"created_at":2},{"topic":"0123456789abcdef","peer_name":"X","peer_url":"u","wallet_address":"A2","expiry":18446744073709551615,"created_at":0},{"topic":"abcdefghijklmno\u00e9-rest","peer_name":"Y","peer_url":"v","wallet_address":"A3","expiry":0,"created_at":0}]})",
       "Active WalletConnect sessions (3):\n\n1. Jup (https://jup.ag)\n   Wallet: Addr1\n"
       "   Topic: 0123456789abcdef...\n\n2. X (u)\n   Wallet: A2\n   Topic: 0123456789abcdef...\n"
       "\n3. Y (v)\n   Wallet: A3\n   Topic: abcdefghijklmno...\n"},
      {"wallet_disconnect",
       R"({"type":"wc_disconnect_result","request_id":"r","success":true,"message":"bye"})",
       "OK: bye"},
      {"wallet_disconnect",
       R"({"type":"wc_disconnect_result","request_id":"r","success":false,"message":"not found"})",
       "ERROR: not found"},
  };
  // More edges the cases pin. A failed reply shows its error or "Unknown error", never its
  // signature. A transaction without token_symbol is counted in SOL, and one without counterparty
  // goes to "unknown". A 64-byte session topic keeps its first 16 bytes plus "...". A topic whose
  // é would straddle byte 16 keeps 15 bytes, and a topic of exactly 16 bytes still gains "...".
  return cases;
}

// A declined or failed operation is an answer, not a failure: its text and no ERROR event.
TEST_F(ToolCallTest, ExpectedRepliesBecomeTheToolsTexts) {
  // All cases run in one test on one fixture. expect_call makes a fresh ToolLog per call, so one
  // case's events never reach another case's check.
  for (const ReplyCase& c : reply_cases()) {
    // std::nullopt as the error event means exactly one INFO event of the tools target is
    // expected, even for failed transfers, denied SLKs and refused connections.
    expect_call(tool_call(c.tool), c.reply, c.text, std::nullopt);
  }
}

// Trailing zeros are dropped: 20 bps gives "0.2", not "0.20", and 100 bps gives "1" with no point.
// 65535, the largest std::uint16_t, gives "655.35".
TEST(PlatformFeeTest, BasisPointsAsShortestPercentage) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {1, "0.01"}, {5, "0.05"},   {20, "0.2"},  {50, "0.5"},
      {100, "1"},  {125, "1.25"}, {1000, "10"}, {65535, "655.35"},
  };
  for (const auto& [bps, percent] : cases) {
    // Streaming bps labels a failing case, since the pair array names none.
    EXPECT_EQ(percent_from_basis_points(bps), percent) << bps;
  }
}

}  // namespace
}  // namespace zorl::tools
