// The two renderings of a decoded reply, against one golden document: for each reply
// line, its debug text and its pretty JSON.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "proto/response.h"

namespace zorl::proto {
namespace {

// One section of the rendered document: `name` becomes the text after "## " and `reply` is the raw
// line given to decode_response, so each name heads its own section of the golden file.
struct RenderCase {
  const char* name;
  const char* reply;
};

// Entries are rendered in this order, so adding, removing or reordering one changes the expected
// file. RenderingTwiceGivesTheSameText picks entry 10 (slk_info_present) by index, so an insertion
// before it changes what that test renders. The lines mix member orders, an unknown "extra"
// member, a wallet record in array form, string escapes, a null token and absent optional members.
const std::vector<RenderCase> kReplies = {
    {"auth_result", R"({"type":"auth_result","id":"i","approved":true,"request_id":"x"})"},
    {"wallet_address", R"({"network":"solana","type":"wallet_address","request_id":"r","address":"Addr"})"},
    {"transaction_result", R"({"type":"transaction_result","request_id":"r","success":false,"error":"insufficient funds"})"},
    {"wallet_list", R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"ab12","name":"main","address":"A1","network":"mainnet","balance":"1.5"},["cd34","spare","A2","devnet","0"]],"extra":1})"},
    {"wallet_list_empty", R"({"type":"wallet_list","request_id":"r","wallets":[]})"},
    {"error_without_id", R"({"type":"error","message":"say \"hi\"\nbye\u001f"})"},
    {"slk_created", R"({"type":"slk_created","request_id":"r","token":"slk_SECRET_abc","approved":true,"message":"ok"})"},
    {"slk_created_without_token", R"({"type":"slk_created","request_id":"r","token":null,"approved":false,"message":"denied"})"},
    {"slk_validation_error", R"({"type":"slk_validation_error","request_id":"r","error":{"allowed":["w1","w2"],"wallet_id":"w9","code":"WALLET_NOT_IN_SCOPE"}})"},
    {"slk_info_absent", R"({"type":"slk_info","request_id":"r","found":false})"},
    {"slk_info_present", R"({"type":"slk_info","request_id":"r","found":true,"info":{"name":"bot","status":"active","remaining_budget":"4","total_budget":"5","amount_used":"1","valid_until":"2025-01-02","valid_from":"not a date","wallets":[{"id":"ab12","name":"main","address":"A1"}],"can_balance":true,"can_receive":true,"can_send":true,"can_sign":false,"can_send_tokens":true,"denied_tokens":["D"],"token_constraints":{"Mint1":{"total_budget":"100","recipient_whitelist":["R1"]}},"max_slippage_bps":50,"whitelist":[]}})"},
    {"slk_info_defaults", R"({"type":"slk_info","request_id":"r","found":true,"info":{"name":"bot","status":"s","amount_used":"0","valid_until":"u","valid_from":"f","wallets":[],"can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,"whitelist":["W"]}})"},
    {"token_list", R"({"type":"token_list","request_id":"r","tokens":[{"mint":"M","symbol":"USDC","name":null,"balance":"100.5","decimals":6}]})"},
    {"token_transaction_result", R"({"type":"token_transaction_result","request_id":"r","success":true,"signature":"sig","mint":"M"})"},
    {"wallet_details", R"({"type":"wallet_details","request_id":"r","name":"main","short_id":"ab12","address":"A1","network":"mainnet"})"},
    {"wallet_balance", R"({"type":"wallet_balance","request_id":"r","sol_balance":"0.000000001","tokens":[]})"},
    {"wallet_transactions", R"({"type":"wallet_transactions","request_id":"r","transactions":[{"signature":"s1","timestamp":1700000000,"direction":"received","amount":"2","counterparty":"C","token_mint":null,"token_symbol":null,"success":true}],"total_count":0})"},
    {"address_book_entries", R"({"type":"address_book_entries","request_id":"r","contacts":[{"id":-3,"name":"Bob","address":"B","network":"solana","memo":"é/ok"}]})"},
    {"address_book_entry", R"({"type":"address_book_entry","request_id":"r","id":7,"name":"Bob","address":"B","network":"solana"})"},
    {"slk_revoked", R"({"type":"slk_revoked","request_id":"r","revoked":true,"message":"gone"})"},
    {"swap_result", R"({"type":"swap_result","request_id":"r","success":true,"signature":"s","input_mint":"SOL","output_mint":"USDC","input_amount":"max","output_amount":"12.3","price_impact":"0.01"})"},
    {"wc_connect_result", R"({"type":"wc_connect_result","request_id":"r","success":true,"message":"m"})"},
    {"wc_session_list", R"({"type":"wc_session_list","request_id":"r","sessions":[{"topic":"t0p","peer_name":"Dapp","peer_url":"https://d.example","wallet_address":"A1","expiry":1700003600,"created_at":1700000000}]})"},
    {"wc_disconnect_result", R"({"type":"wc_disconnect_result","request_id":"r","success":false,"message":"no such session"})"},
};

// Each case adds "## name" and a line feed, then either "decoding failed: <text>" or the debug
// text and the pretty JSON on their own lines, and ends with a blank line, e.g. "##
// slk_revoked\n<debug>\n<json>\n\n". A reply that fails to decode becomes a line in the document
// instead of stopping the loop, so the mismatch shows which case broke.
std::string rendered_document() {
  std::string document;
  for (const RenderCase& c : kReplies) {
    // Declared inside the loop so a value or an error left by the previous reply can never show up
    // in this reply's section.
    McpResponse response;
    DecodeError error;
    document += "## ";
    document += c.name;
    document += '\n';
    if (!decode_response(c.reply, response, error)) {
      document += "decoding failed: " + error.text() + "\n\n";
      continue;
    }
    // The debug text comes before the JSON; swapping them would change every section of the golden
    // file.
    document += debug_text(response) + "\n" + to_pretty_json(response) + "\n\n";
  }
  return document;
}

TEST(RenderingTest, MatchesTheGoldenDocument) {
  // The expected document is read from the test data directory named by ZORL_TEST_DATA; if the
  // file can't be opened the test stops at once and reports the path it tried.
  const std::string path = std::string(ZORL_TEST_DATA) + "/proto/golden/renderings.txt";
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::stringstream golden;
  // Streaming rdbuf() copies the whole file into `golden` in one step, so it is compared as a
  // single string rather than line by line.
  golden << file.rdbuf();
  const std::string actual = rendered_document();
  // On any difference the actual text is written to gtest's temporary directory so it can be
  // diffed against, or copied over, the golden file; the failure message gives both paths but no
  // diff.
  if (actual != golden.str()) {
    const std::string written = ::testing::TempDir() + "renderings.actual.txt";
    std::ofstream(written) << actual;
    FAIL() << "renderings differ from " << path << "; actual output written to " << written;
  }
}

// The three tokens include an empty string and the text "None". The debug text must be identical
// for all of them, so it reveals neither the token, nor its length, nor whether it is empty, and
// cannot be mistaken for an absent token. The pretty JSON, by contrast, must still carry the exact
// token right after `"token": "`.
TEST(RenderingTest, TokenOfSlkCreatedStaysOutOfTheDebugText) {
  for (const char* token : {"slk_SECRET_abc", "", "None"}) {
    // Members are given by position: request id "r", the token, approved set to true, message "m".
    const McpResponse response{McpResponse::SlkCreated{"r", token, true, "m"}};
    const std::string debug = debug_text(response);
    EXPECT_EQ(debug, R"(SlkCreated { request_id: "r", token: Some(<redacted>), approved: true, message: "m" })");
    EXPECT_NE(to_pretty_json(response).find(std::string("\"token\": \"") + token + "\""),
              std::string::npos);
  }
}

// Entry 10 is slk_info_present, the reply with the most nesting (a token-constraint map, lists and
// an optional record). Rendering it twice must give byte-identical text, so neither rendering may
// depend on anything left over from an earlier call.
TEST(RenderingTest, RenderingTwiceGivesTheSameText) {
  McpResponse response;
  DecodeError error;
  ASSERT_TRUE(decode_response(kReplies[10].reply, response, error)) << error.text();
  EXPECT_EQ(to_pretty_json(response), to_pretty_json(response));
  EXPECT_EQ(debug_text(response), debug_text(response));
}

}  // namespace
}  // namespace zorl::proto
