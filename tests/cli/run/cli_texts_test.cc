// What each subcommand writes in text mode for a reply of the variant it expects, and the
// exit status that goes with it.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tests/cli/run/cli_run_fixture.h"
#include "tests/support/golden.h"

namespace zorl::cli::testing {
namespace {

// Standard output too long to read well in a row: a file under tests/cli/run/golden/.
struct GoldenFile {
  // Explicit, so a string literal in a case's out field can only become the std::string
  // alternative, meaning exact expected text; a golden file must be named as GoldenFile(...).
  explicit GoldenFile(std::string file) : name(std::move(file)) {}
  // Relative to tests/cli/run/golden/, which check() puts in front.
  std::string name;
};

// One subcommand run in text mode against one reply: out is either the exact standard output or a
// golden file holding it, err the exact standard error, status what run_cli returns.
struct TextCase {
  const char* name;
  Command command;
  std::string reply;
  std::variant<std::string, GoldenFile> out;
  std::string err;
  int status;
};

// Parsed during static initialisation: command() throws when its words do not name a subcommand,
// and an exception escaping here ends the program before any test runs.
const Command kList = command({"wallet", "list"});
const Command kReceive = command({"wallet", "receive", "main"});
const Command kSend = command({"wallet", "send", "main", "R", "1"});
const Command kDetails = command({"wallet", "details", "main"});
const Command kBalance = command({"wallet", "balance", "main"});
const Command kTransactions = command({"wallet", "transactions", "main"});
const Command kTokenList = command({"wallet", "token-list", "main"});
const Command kTokenSend = command({"wallet", "token-send", "main", "M", "R", "1"});
const Command kSwap = command({"wallet", "swap", "main", "SOL", "USDC", "1"});
const Command kSlkRequest = command({"slk", "request", "bot", "--duration", "60"});
const Command kSlkInfo = command({"slk", "info", "t"});
const Command kSlkRevoke = command({"slk", "revoke", "t"});
const Command kBookList = command({"address-book", "list"});
const Command kBookAdd = command({"address-book", "add", "Alice", "AddrA"});
const Command kConnect = command({"wc", "connect", "wc:x"});
const Command kSessions = command({"wc", "sessions"});
const Command kDisconnect = command({"wc", "disconnect", "abcd1234"});

// A token with every member set; kTokenBare has a null symbol, no name and zero decimals, and the
// balance text shows its symbol as "Unknown".
const std::string kTokenUsdc =
    R"({"mint":"MintU","symbol":"USDC","name":"USD Coin","balance":"100.5","decimals":6})";
const std::string kTokenBare = R"({"mint":"MintX","symbol":null,"balance":"7","decimals":0})";

// In every wallet case a success goes to standard output with status 0, a failure to standard
// error with status 1 and nothing on standard output. Absent optional members read as fixed texts:
// a missing signature is "N/A" for send and token-send but "unknown" for swap, a missing error
// "Unknown error", a missing swap output amount "?".
std::vector<TextCase> wallet_cases() {
  // Swap fee lines traced: platform_fee_bps 50 shows "0.5%", 100 shows "1%" with no decimals, and
  // 0 gives no fee line at all; the price impact and platform lines appear only when present, the
  // impact with "%" after it. Lists of two or more entries are compared against golden files.
  return {
      {"wallet list, empty", kList, R"({"type":"wallet_list","request_id":"r","wallets":[]})",
       "No wallets available.\n", "", 0},
      {"wallet list, one wallet", kList,
       R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"ab12","name":"Main",)"
       R"("address":"Addr1","network":"mainnet","balance":"1.5"}]})",
       "Found 1 wallet(s):\n\n  [ab12] Main (mainnet)\n  Address: Addr1\n  Balance: 1.5\n", "", 0},
      {"wallet list, two wallets", kList,
       R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"ab12","name":"Main",)"
       R"("address":"Addr1","network":"mainnet","balance":"1.5"},{"id":"cd34","name":"Cold",)"
       R"("address":"Addr2","network":"devnet","balance":"0"}]})",
       GoldenFile("wallet_list.txt"), "", 0},
      {"wallet receive", kReceive,
       R"({"type":"wallet_address","request_id":"r","address":"Addr1","network":"devnet"})",
       "Receive address (devnet):\nAddr1\n", "", 0},
      {"wallet send, success", kSend,
       R"({"type":"transaction_result","request_id":"r","success":true,"signature":"Sig1"})",
       "Transaction successful!\nSignature: Sig1\n", "", 0},
      {"wallet send, success without signature", kSend,
       R"({"type":"transaction_result","request_id":"r","success":true})",
       "Transaction successful!\nSignature: N/A\n", "", 0},
      {"wallet send, failure", kSend,
       R"({"type":"transaction_result","request_id":"r","success":false,"error":"insufficient funds"})",
       "", "Transaction failed: insufficient funds\n", 1},
      {"wallet send, failure without error", kSend,
       R"({"type":"transaction_result","request_id":"r","success":false,"signature":null,"error":null})",
       "", "Transaction failed: Unknown error\n", 1},
      {"wallet details", kDetails,
       R"({"type":"wallet_details","request_id":"r","name":"Main","short_id":"ab12",)"
       R"("address":"Addr1","network":"mainnet"})",
       "Wallet: Main [ab12]\nNetwork: mainnet\nAddress: Addr1\n", "", 0},
      {"wallet balance, no tokens", kBalance,
       R"({"type":"wallet_balance","request_id":"r","sol_balance":"2.5","tokens":[]})",
       "SOL Balance: 2.5\nNo SPL tokens.\n", "", 0},
      {"wallet balance, two tokens", kBalance,
       R"({"type":"wallet_balance","request_id":"r","sol_balance":"2.5","tokens":[)" + kTokenUsdc +
           "," + kTokenBare + "]}",
       "SOL Balance: 2.5\n\n2 token(s):\n  USDC : 100.5 (mint: MintU)\n  Unknown : 7 (mint: "
       "MintX)\n",
       "", 0},
      {"wallet transactions, none", kTransactions,
       R"({"type":"wallet_transactions","request_id":"r","transactions":[],"total_count":0})",
       "No transactions found.\n", "", 0},
      {"wallet transactions, full and bare records", kTransactions,
       R"({"type":"wallet_transactions","request_id":"r","total_count":57,"transactions":[)"
       R"({"signature":"Sig1","timestamp":1700000000,"direction":"sent","amount":"1.5",)"
       R"("counterparty":"Cp1","token_mint":"MintU","token_symbol":"USDC","memo":"rent","success":true},)"
       R"({"signature":"Sig2","timestamp":-1,"direction":"received","amount":"0.25","success":false}]})",
       GoldenFile("wallet_transactions.txt"), "", 0},
      {"wallet token-list, empty", kTokenList,
       R"({"type":"token_list","request_id":"r","tokens":[]})",
       "No SPL tokens found in this wallet.\n", "", 0},
      {"wallet token-list, full and bare tokens", kTokenList,
       R"({"type":"token_list","request_id":"r","tokens":[)" + kTokenUsdc + "," + kTokenBare + "]}",
       GoldenFile("token_list.txt"), "", 0},
      {"wallet token-send, success", kTokenSend,
       R"({"type":"token_transaction_result","request_id":"r","success":true,"signature":"Sig1","mint":"MintU"})",
       "Token transfer successful!\nMint: MintU\nSignature: Sig1\n", "", 0},
      {"wallet token-send, success without signature", kTokenSend,
       R"({"type":"token_transaction_result","request_id":"r","success":true,"mint":"MintU"})",
       "Token transfer successful!\nMint: MintU\nSignature: N/A\n", "", 0},
      {"wallet token-send, failure", kTokenSend,
       R"({"type":"token_transaction_result","request_id":"r","success":false,"error":"no ATA","mint":"MintU"})",
       "", "Token transfer failed: no ATA\n", 1},
      {"wallet token-send, failure without error", kTokenSend,
       R"({"type":"token_transaction_result","request_id":"r","success":false,"mint":"MintU"})", "",
       "Token transfer failed: Unknown error\n", 1},
      {"wallet swap, success with only the first block", kSwap,
       R"({"type":"swap_result","request_id":"r","success":true,"signature":"Sig1",)"
       R"("input_mint":"SOL","output_mint":"USDC","input_amount":"1","output_amount":"150.2","platform_fee_bps":0})",
       "Swap successful!\nSignature: Sig1\nSwapped: 1 SOL -> 150.2 USDC\n", "", 0},
      {"wallet swap, success without signature and output amount", kSwap,
       R"({"type":"swap_result","request_id":"r","success":true,)"
       R"("input_mint":"SOL","output_mint":"USDC","input_amount":"1"})",
       "Swap successful!\nSignature: unknown\nSwapped: 1 SOL -> ? USDC\n", "", 0},
      {"wallet swap, success with every line", kSwap,
       R"({"type":"swap_result","request_id":"r","success":true,"signature":"Sig1",)"
       R"("input_mint":"SOL","output_mint":"USDC","input_amount":"1","output_amount":"150.2",)"
       R"("price_impact":"0.12","platform":"jupiter","platform_fee_bps":50})",
       "Swap successful!\nSignature: Sig1\nSwapped: 1 SOL -> 150.2 USDC\nPrice impact: 0.12%\n"
       "Platform: jupiter\nPlatform fee: 0.5%\n",
       "", 0},
      {"wallet swap, a fee alone, whole", kSwap,
       R"({"type":"swap_result","request_id":"r","success":true,"signature":"Sig1",)"
       R"("input_mint":"SOL","output_mint":"USDC","input_amount":"1","output_amount":"150.2","platform_fee_bps":100})",
       "Swap successful!\nSignature: Sig1\nSwapped: 1 SOL -> 150.2 USDC\nPlatform fee: 1%\n", "",
       0},
      {"wallet swap, failure", kSwap,
       R"({"type":"swap_result","request_id":"r","success":false,"error":"slippage exceeded",)"
       R"("input_mint":"SOL","output_mint":"USDC","input_amount":"1"})",
       "", "Swap failed: slippage exceeded\n", 1},
      {"wallet swap, failure without error", kSwap,
       R"({"type":"swap_result","request_id":"r","success":false,)"
       R"("input_mint":"SOL","output_mint":"USDC","input_amount":"1"})",
       "", "Swap failed: Unknown error\n", 1},
  };
}

// Every optional member of an SLK description set, with two wallets and two whitelist entries; the
// whole report is compared to slk_report.txt.
const std::string kSlkInfoFull =
    R"({"type":"slk_info","request_id":"r","found":true,"info":{"name":"trading-bot",)"
    R"("status":"active","remaining_budget":"0.7","total_budget":"1.0","amount_used":"0.3",)"
    R"("valid_until":"2025-01-02T00:00:00Z","valid_from":"2025-01-01T00:00:00Z",)"
    R"("wallets":[{"id":"ab12","name":"Main","address":"Addr1"},{"id":"cd34","name":"Cold","address":"Addr2"}],)"
    R"("can_balance":true,"can_receive":false,"can_send":true,"can_sign":false,"can_swap":true,)"
    R"("can_send_tokens":true,"allowed_tokens":["MintA"],"max_slippage_bps":50,)"
    R"("max_amount_per_tx":"0.1","whitelist":["Rcpt1","Rcpt2"]}})";

// An SLK description with the least the TUI must send; `extra` adds members.
std::string slk_info_reply(const std::string& extra, bool found = true) {
  // Builds a reply with only the members the TUI must send; extra is pasted after "whitelist":[]
  // inside the info object, so it must begin with a comma, and found is written whatever info
  // holds.
  return R"({"type":"slk_info","request_id":"r","found":)" + std::string(found ? "true" : "false") +
         R"(,"info":{"name":"bot","status":"expired",)"
         R"("amount_used":"0","valid_until":"b","valid_from":"a","wallets":[],"can_balance":false,)"
         R"("can_receive":false,"can_send":false,"can_sign":false,"whitelist":[])" +
         extra + "}}";
}

// How the minimal description ends: the wallets heading with no entries and four permission lines
// all "no"; an empty whitelist gives no whitelist section, unlike the hostile case below with one
// entry.
const std::string kSlkReportEnd =
    "\nPermitted wallets:\n\nPermissions:\n  Balance: no\n  Receive: no\n  Send: no\n  Sign: no\n";

// A denied SLK request is a failure even when a token came back, while an approval without a token
// is still status 0 on standard output. "found": false wins over an info object that is present
// and fails with status 1 here, whereas --json gives 0 for the same answer; found without info is
// status 0.
std::vector<TextCase> other_cases() {
  // The budget line needs total_budget: remaining alone gives no line, total alone gives "Budget:
  // 0 used of 1 total" without the remaining part, and both add the remaining amount in
  // parentheses. Address book ids are signed, so -2 and the largest 64-bit value are shown whole;
  // wc results go to standard output as "OK:" or to standard error as "ERROR:".
  return {
      {"slk request, approved", kSlkRequest,
       R"({"type":"slk_created","request_id":"r","token":"slk_tok","approved":true,"message":"granted"})",
       "SLK APPROVED: granted\nToken: slk_tok\n", "", 0},
      {"slk request, approved without token", kSlkRequest,
       R"({"type":"slk_created","request_id":"r","approved":true,"message":"granted"})",
       "SLK APPROVED but no token returned: granted\n", "", 0},
      {"slk request, denied", kSlkRequest,
       R"({"type":"slk_created","request_id":"r","token":"slk_tok","approved":false,"message":"user said no"})",
       "", "SLK DENIED: user said no\n", 1},
      {"slk info, not found even with info", kSlkInfo, slk_info_reply("", false), "",
       "SLK not found. The token may be invalid or expired.\n", 1},
      {"slk info, found without info", kSlkInfo,
       R"({"type":"slk_info","request_id":"r","found":true})", "SLK found but no info returned.\n",
       "", 0},
      {"slk info, full report", kSlkInfo, kSlkInfoFull, GoldenFile("slk_report.txt"), "", 0},
      {"slk info, remaining without total has no budget line", kSlkInfo,
       slk_info_reply(R"(,"remaining_budget":"5")"),
       "SLK: bot\nStatus: expired\nValid from: a\nValid until: b\n" + kSlkReportEnd, "", 0},
      {"slk info, total without remaining", kSlkInfo, slk_info_reply(R"(,"total_budget":"1")"),
       "SLK: bot\nStatus: expired\nValid from: a\nValid until: b\nBudget: 0 used of 1 total\n" +
           kSlkReportEnd,
       "", 0},
      {"slk revoke, revoked", kSlkRevoke,
       R"({"type":"slk_revoked","request_id":"r","revoked":true,"message":"gone"})",
       "SLK revoked: gone\n", "", 0},
      {"slk revoke, failed", kSlkRevoke,
       R"({"type":"slk_revoked","request_id":"r","revoked":false,"message":"unknown token"})", "",
       "SLK revocation failed: unknown token\n", 1},
      {"address-book list, empty", kBookList,
       R"({"type":"address_book_entries","request_id":"r","contacts":[]})",
       "Address book is empty.\n", "", 0},
      {"address-book list, with and without memo", kBookList,
       R"({"type":"address_book_entries","request_id":"r","contacts":[)"
       R"({"id":1,"name":"Alice","address":"AddrA","network":"solana","memo":"friend"},)"
       R"({"id":-2,"name":"Bob","address":"AddrB","network":"devnet"}]})",
       GoldenFile("address_book_list.txt"), "", 0},
      {"address-book add, with memo", kBookAdd,
       R"({"type":"address_book_entry","request_id":"r","id":7,"name":"Alice","address":"AddrA",)"
       R"("network":"solana","memo":"friend"})",
       "Contact added (id: 7):\n  Name: Alice\n  Address: AddrA\n  Network: solana\n  Memo: "
       "friend\n",
       "", 0},
      {"address-book add, without memo", kBookAdd,
       R"({"type":"address_book_entry","request_id":"r","id":9223372036854775807,"name":"Alice",)"
       R"("address":"AddrA","network":"solana"})",
       "Contact added (id: 9223372036854775807):\n  Name: Alice\n  Address: AddrA\n  Network: "
       "solana\n",
       "", 0},
      {"wc connect, success", kConnect,
       R"({"type":"wc_connect_result","request_id":"r","success":true,"message":"paired"})",
       "OK: paired\n", "", 0},
      {"wc connect, failure", kConnect,
       R"({"type":"wc_connect_result","request_id":"r","success":false,"message":"bad uri"})", "",
       "ERROR: bad uri\n", 1},
      {"wc disconnect, success", kDisconnect,
       R"({"type":"wc_disconnect_result","request_id":"r","success":true,"message":"bye"})",
       "OK: bye\n", "", 0},
      {"wc disconnect, failure", kDisconnect,
       R"({"type":"wc_disconnect_result","request_id":"r","success":false,"message":"no such session"})",
       "", "ERROR: no such session\n", 1},
      {"wc sessions, none", kSessions,
       R"({"type":"wc_session_list","request_id":"r","sessions":[]})",
       "No active WalletConnect sessions.\n", "", 0},
      // Topics: 64 ASCII characters (cut at 16), 10 characters (whole), and one whose 16th
      // byte is the first half of "é" (cut before it).
      {"wc sessions, topics long, short and multi-byte", kSessions,
       R"({"type":"wc_session_list","request_id":"r","sessions":[)"
       R"({"topic":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","peer_name":"Jupiter",)"
       R"("peer_url":"https://jup.ag","wallet_address":"Addr1","expiry":1700003600,"created_at":1700000000},)"
       R"({"topic":"short12345","peer_name":"Tensor","peer_url":"https://tensor.trade",)"
       R"("wallet_address":"Addr2","expiry":0,"created_at":0},)"
       R"({"topic":"abcdefghijklmno\u00e9xyz","peer_name":"Caf\u00e9","peer_url":"https://cafe.example",)"
       R"("wallet_address":"Addr3","expiry":0,"created_at":0}]})",
       GoldenFile("wc_sessions.txt"), "", 0},
  };
}

// One fake TUI serves every case; run_against sets its answer afresh each time, so no case sees
// another's reply.
void check(const std::vector<TextCase>& cases) {
  zorl::testing::FakeTui tui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_against(c.command, c.reply, false, tui);
    // A golden output is compared through expect_golden with the run golden directory in front; an
    // inline one must match exactly.
    if (const auto* file = std::get_if<GoldenFile>(&c.out)) {
      zorl::testing::expect_golden(r.out, "cli/run/golden/" + file->name);
    } else {
      EXPECT_EQ(r.out, std::get<std::string>(c.out));
    }
    // err and status are compared exactly whichever form out takes.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(TextOutput, WalletSubcommands) { check(wallet_cases()); }
TEST(TextOutput, SlkAddressBookAndWcSubcommands) { check(other_cases()); }

// A subcommand whose reply has a hostile text in every text field ("@" in `reply`), and
// where that text shows in the output ("@" in `out` or `err`).
struct HostileCase {
  const char* name;
  Command command;
  // Numbers and flags stay literal, since only JSON strings can carry the hostile text.
  std::string reply;
  // In the order the fields appear in the text, which need not be their order in the reply.
  std::string out;
  std::string err;
  int status;
};

// One case for each output shape that shows a text from the reply, with the same layout as the
// plain cases above.
std::vector<HostileCase> hostile_cases() {
  // Every text member is "@"; decimals stays a number, which is why "Decimals: 6" appears as it is
  // in the token-list output.
  const std::string token = R"({"mint":"@","symbol":"@","name":"@","balance":"@","decimals":6})";
  // Members that text output does not show, such as a failed swap's mints and amount, still carry
  // "@", so the --json test below covers them too; swap success keeps platform_fee_bps at 0 to
  // leave out the fee line, and slk info sets all three budget members so the full budget line and
  // the per-transaction line appear.
  return {
      {"wallet list", kList,
       R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"@","name":"@",)"
       R"("address":"@","network":"@","balance":"@"}]})",
       "Found 1 wallet(s):\n\n  [@] @ (@)\n  Address: @\n  Balance: @\n", "", 0},
      {"wallet receive", kReceive,
       R"({"type":"wallet_address","request_id":"r","address":"@","network":"@"})",
       "Receive address (@):\n@\n", "", 0},
      {"wallet send, success", kSend,
       R"({"type":"transaction_result","request_id":"r","success":true,"signature":"@"})",
       "Transaction successful!\nSignature: @\n", "", 0},
      {"wallet send, failure", kSend,
       R"({"type":"transaction_result","request_id":"r","success":false,"error":"@"})", "",
       "Transaction failed: @\n", 1},
      {"wallet details", kDetails,
       R"({"type":"wallet_details","request_id":"r","name":"@","short_id":"@","address":"@",)"
       R"("network":"@"})",
       "Wallet: @ [@]\nNetwork: @\nAddress: @\n", "", 0},
      {"wallet balance, no tokens", kBalance,
       R"({"type":"wallet_balance","request_id":"r","sol_balance":"@","tokens":[]})",
       "SOL Balance: @\nNo SPL tokens.\n", "", 0},
      {"wallet balance, a token", kBalance,
       R"({"type":"wallet_balance","request_id":"r","sol_balance":"@","tokens":[)" + token + "]}",
       "SOL Balance: @\n\n1 token(s):\n  @ : @ (mint: @)\n", "", 0},
      {"wallet transactions", kTransactions,
       R"({"type":"wallet_transactions","request_id":"r","total_count":1,"transactions":[)"
       R"({"signature":"@","timestamp":5,"direction":"@","amount":"@","counterparty":"@",)"
       R"("token_mint":"@","token_symbol":"@","memo":"@","success":true}]})",
       "Showing 1 of 1 transaction(s):\n\n  @ @ @ 5 -> @ [ok]\n  sig: @\n  memo: @\n", "", 0},
      {"wallet token-list", kTokenList,
       R"({"type":"token_list","request_id":"r","tokens":[)" + token + "]}",
       "Found 1 token(s):\n\n  @ (@)\n  Mint: @\n  Balance: @\n  Decimals: 6\n", "", 0},
      {"wallet token-send, success", kTokenSend,
       R"({"type":"token_transaction_result","request_id":"r","success":true,"signature":"@",)"
       R"("mint":"@"})",
       "Token transfer successful!\nMint: @\nSignature: @\n", "", 0},
      {"wallet token-send, failure", kTokenSend,
       R"({"type":"token_transaction_result","request_id":"r","success":false,"error":"@",)"
       R"("mint":"@"})",
       "", "Token transfer failed: @\n", 1},
      {"wallet swap, success", kSwap,
       R"({"type":"swap_result","request_id":"r","success":true,"signature":"@","input_mint":"@",)"
       R"("output_mint":"@","input_amount":"@","output_amount":"@","price_impact":"@",)"
       R"("platform":"@","platform_fee_bps":0})",
       "Swap successful!\nSignature: @\nSwapped: @ @ -> @ @\nPrice impact: @%\nPlatform: @\n", "",
       0},
      {"wallet swap, failure", kSwap,
       R"({"type":"swap_result","request_id":"r","success":false,"error":"@","input_mint":"@",)"
       R"("output_mint":"@","input_amount":"@"})",
       "", "Swap failed: @\n", 1},
      {"slk request, approved", kSlkRequest,
       R"({"type":"slk_created","request_id":"r","token":"@","approved":true,"message":"@"})",
       "SLK APPROVED: @\nToken: @\n", "", 0},
      {"slk request, approved without token", kSlkRequest,
       R"({"type":"slk_created","request_id":"r","approved":true,"message":"@"})",
       "SLK APPROVED but no token returned: @\n", "", 0},
      {"slk request, denied", kSlkRequest,
       R"({"type":"slk_created","request_id":"r","approved":false,"message":"@"})", "",
       "SLK DENIED: @\n", 1},
      {"slk info", kSlkInfo,
       R"({"type":"slk_info","request_id":"r","found":true,"info":{"name":"@","status":"@",)"
       R"("valid_from":"@","valid_until":"@","amount_used":"@","total_budget":"@",)"
       R"("remaining_budget":"@","max_amount_per_tx":"@",)"
       R"("wallets":[{"id":"@","name":"@","address":"@"}],"can_balance":true,)"
       R"("can_receive":false,"can_send":false,"can_sign":false,"whitelist":["@"]}})",
       "SLK: @\nStatus: @\nValid from: @\nValid until: @\nBudget: @ used of @ total (@ "
       "remaining)\nMax per tx: @\n\nPermitted wallets:\n  @ (id: @, addr: @)\n\nPermissions:\n"
       "  Balance: yes\n  Receive: no\n  Send: no\n  Sign: no\n\nWhitelist:\n  @\n",
       "", 0},
      {"slk revoke, revoked", kSlkRevoke,
       R"({"type":"slk_revoked","request_id":"r","revoked":true,"message":"@"})",
       "SLK revoked: @\n", "", 0},
      {"slk revoke, failed", kSlkRevoke,
       R"({"type":"slk_revoked","request_id":"r","revoked":false,"message":"@"})", "",
       "SLK revocation failed: @\n", 1},
      {"address-book list", kBookList,
       R"({"type":"address_book_entries","request_id":"r","contacts":[)"
       R"({"id":3,"name":"@","address":"@","network":"@","memo":"@"}]})",
       "Address book (1 contact(s)):\n\n  [3] @ (@)\n  Address: @\n  Memo: @\n", "", 0},
      {"address-book add", kBookAdd,
       R"({"type":"address_book_entry","request_id":"r","id":3,"name":"@","address":"@",)"
       R"("network":"@","memo":"@"})",
       "Contact added (id: 3):\n  Name: @\n  Address: @\n  Network: @\n  Memo: @\n", "", 0},
      {"wc connect, success", kConnect,
       R"({"type":"wc_connect_result","request_id":"r","success":true,"message":"@"})", "OK: @\n",
       "", 0},
      {"wc connect, failure", kConnect,
       R"({"type":"wc_connect_result","request_id":"r","success":false,"message":"@"})", "",
       "ERROR: @\n", 1},
      {"wc disconnect, success", kDisconnect,
       R"({"type":"wc_disconnect_result","request_id":"r","success":true,"message":"@"})",
       "OK: @\n", "", 0},
      {"wc disconnect, failure", kDisconnect,
       R"({"type":"wc_disconnect_result","request_id":"r","success":false,"message":"@"})", "",
       "ERROR: @\n", 1},
      // The topic is cut to 16 bytes before it is shown: a short one keeps it whole.
      {"wc sessions", kSessions,
       R"({"type":"wc_session_list","request_id":"r","sessions":[{"topic":"\u001b[2J",)"
       R"("peer_name":"@","peer_url":"@","wallet_address":"@","expiry":0,"created_at":0}]})",
       "Active WalletConnect sessions (1):\n\n  1. @ (@)\n  Wallet: @\n  Topic: \\x1b[2J...\n", "",
       0},
  };
}

// Names, URLs, token symbols and messages are chosen by whoever runs a dApp, mints a
// token or answers as the TUI; in text mode none of them may drive the user's terminal.
TEST(TextOutput, TextsFromTheTuiAreShownEscaped) {
  // Substitution turns each template into a plain TextCase, so the same check() compares exact
  // output, error and status.
  std::vector<TextCase> cases;
  for (const auto& c : hostile_cases()) {
    // The reply gets the form a JSON string carries and both out and err the form text output must
    // show; an "@" in a field that is not shown changes only the reply.
    cases.push_back({c.name, c.command, with_each_at(c.reply, kHostileInReply),
                     with_each_at(c.out, kHostileShown), with_each_at(c.err, kHostileShown),
                     c.status});
  }
  check(cases);
}

// --json prints the reply as the JSON writer makes it: its own escapes, no others.
TEST(TextOutput, JsonModeKeepsTextsFromTheTuiAsJsonWritesThem) {
  // The same replies with --json on: standard error must stay empty and the reply's texts must
  // come out exactly as the JSON writer writes them.
  zorl::testing::FakeTui tui;
  for (const auto& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    auto r = run_against(c.command, with_each_at(c.reply, kHostileInReply), true, tui);
    EXPECT_EQ(r.err, "");
    // Searching with the surrounding quotes shows the text fills a whole JSON string, with nothing
    // added before or after it.
    EXPECT_NE(r.out.find('"' + kHostileInJson + '"'), std::string::npos) << r.out;
    // No "\x1b" anywhere shows the escaping of text mode is not applied on top of the JSON
    // writer's own.
    EXPECT_EQ(r.out.find("\\x1b"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace zorl::cli::testing
