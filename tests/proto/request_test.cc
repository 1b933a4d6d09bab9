/*
 * Checks that each request variant encodes to compact JSON with "type" first, then "request_id",
 * then the remaining members in declaration order, by comparing exact strings from one
 * parameterized table. Builder functions supply an SLK request in a minimal form and a fully set
 * form, plus transaction filters whose members are set out of order or all at once. Separate tests
 * cover tag lookup for default-constructed variants, the optional SLK envelope around a request,
 * and the shape of each token-constraint map entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/request.h"

namespace zorl::proto {
namespace {

// Sets only request id, name and duration. The bare case then expects every other member as false,
// [], {} or null, so at the top level of this request an unset optional is written as null rather
// than left out.
McpRequest::RequestSlk bare_slk_request() {
  McpRequest::RequestSlk slk;
  slk.request_id = "r";
  slk.name = "n";
  slk.duration_secs = 3600;
  return slk;
}

// Sets every member, using edge values. total_amount "" must stay "" and not become null.
// 18446744073709551615 (2^64 - 1) must be written digit for digit. 65535 is the largest unsigned
// 16-bit value.
McpRequest::RequestSlk full_slk_request() {
  McpRequest::RequestSlk slk = bare_slk_request();
  slk.wallet_names = {"main", "spare"};
  slk.can_balance = true;
  slk.can_receive = true;
  slk.can_send = true;
  slk.can_sign = true;
  slk.max_amount_per_tx = "1.5";
  slk.total_amount = "";
  slk.whitelist = {"W1"};
  slk.duration_secs = 18446744073709551615u;
  slk.can_send_tokens = true;
  slk.allowed_tokens = {"A"};
  slk.denied_tokens = {"D"};
  // By position the constraint is max_amount_per_tx "5", no total_budget, and recipient whitelist
  // ["R"]. The expected JSON leaves total_budget out entirely, unlike the null that the outer
  // request writes for its own unset optionals.
  slk.token_constraints = {{"Mint", TokenConstraintInput{"5", std::nullopt, {"R"}}}};
  slk.can_swap = true;
  slk.max_slippage_bps = 65535;
  return slk;
}

// Set in the opposite order of declaration: the writer still follows declaration order.
TxFilter limit_and_after() {
  // The expected output is {"after":-5,"limit":10}: only the members that are set appear, and the
  // negative value is written as it is.
  TxFilter filter;
  filter.limit = 10;
  filter.after = -5;
  return filter;
}

// Positional in declaration order: direction, min_amount, max_amount, counterparty, token_mint,
// after, before, limit, offset. offset 0 is still written, so whether a filter member appears
// depends on it being set, not on its value.
TxFilter full_filter() { return TxFilter{"sent", "0.1", "2", "C", "M", -5, 7, 10, 0}; }

// Pairs a request with the exact text encode must produce; `name` labels the case.
struct EncodeCase {
  const char* name;
  McpRequest request;
  const char* json;
};

// gtest uses this overload when it reports a failing parameter, so the case name is printed
// instead of the struct's raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class RequestEncodingTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(RequestEncodingTest, WritesCompactJsonTaggedFirst) {
  // The check is exact string equality: an added space, a different member order or another escape
  // form fails the case.
  EXPECT_EQ(encode(GetParam().request), GetParam().json);
}

// Among the cases, an absent filter encodes as null while an empty one encodes as {}, and an
// absent memo is left out while an empty memo is written as "". The lambda at the end names each
// generated test after its case, so every name must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    AllVariants, RequestEncodingTest,
    ::testing::Values(
        EncodeCase{"wallet_receive",
                   {McpRequest::WalletReceive{"r", "main"}},
                   R"({"type":"wallet_receive","request_id":"r","wallet_name":"main"})"},
        EncodeCase{
            "wallet_send",
            {McpRequest::WalletSend{"r", "main", "Rcpt", "1.5"}},
            R"({"type":"wallet_send","request_id":"r","wallet_name":"main","recipient":"Rcpt","amount":"1.5"})"},
        EncodeCase{"wallet_list",
                   {McpRequest::WalletList{"r"}},
                   R"({"type":"wallet_list","request_id":"r"})"},
        EncodeCase{
            "request_slk_bare",
            {bare_slk_request()},
            R"({"type":"request_slk","request_id":"r","name":"n","wallet_names":[],"can_balance":false,"can_receive":false,"can_send":false,"can_sign":false,"max_amount_per_tx":null,"total_amount":null,"whitelist":[],"duration_secs":3600,"can_send_tokens":false,"allowed_tokens":[],"denied_tokens":[],"token_constraints":{},"can_swap":false,"max_slippage_bps":null})"},
        EncodeCase{
            "request_slk_full",
            {full_slk_request()},
            R"({"type":"request_slk","request_id":"r","name":"n","wallet_names":["main","spare"],"can_balance":true,"can_receive":true,"can_send":true,"can_sign":true,"max_amount_per_tx":"1.5","total_amount":"","whitelist":["W1"],"duration_secs":18446744073709551615,"can_send_tokens":true,"allowed_tokens":["A"],"denied_tokens":["D"],"token_constraints":{"Mint":{"max_amount_per_tx":"5","recipient_whitelist":["R"]}},"can_swap":true,"max_slippage_bps":65535})"},
        EncodeCase{"get_slk_info",
                   {McpRequest::GetSlkInfo{"r", "tok"}},
                   R"({"type":"get_slk_info","request_id":"r","token":"tok"})"},
        EncodeCase{"wallet_token_list",
                   {McpRequest::WalletTokenList{"r", "w"}},
                   R"({"type":"wallet_token_list","request_id":"r","wallet_name":"w"})"},
        EncodeCase{
            "wallet_token_send",
            {McpRequest::WalletTokenSend{"r", "w", "M", "R", "100.5"}},
            R"({"type":"wallet_token_send","request_id":"r","wallet_name":"w","mint":"M","recipient":"R","amount":"100.5"})"},
        EncodeCase{"wallet_details",
                   {McpRequest::WalletDetails{"r", "w"}},
                   R"({"type":"wallet_details","request_id":"r","wallet_name":"w"})"},
        EncodeCase{"wallet_balance",
                   {McpRequest::WalletBalance{"r", "w"}},
                   R"({"type":"wallet_balance","request_id":"r","wallet_name":"w"})"},
        EncodeCase{
            "wallet_transactions_no_filter",
            {McpRequest::WalletTransactions{"r", "w", std::nullopt}},
            R"({"type":"wallet_transactions","request_id":"r","wallet_name":"w","filter":null})"},
        EncodeCase{
            "wallet_transactions_empty_filter",
            {McpRequest::WalletTransactions{"r", "w", TxFilter{}}},
            R"({"type":"wallet_transactions","request_id":"r","wallet_name":"w","filter":{}})"},
        EncodeCase{
            "wallet_transactions_limit_and_after",
            {McpRequest::WalletTransactions{"r", "w", limit_and_after()}},
            R"({"type":"wallet_transactions","request_id":"r","wallet_name":"w","filter":{"after":-5,"limit":10}})"},
        EncodeCase{
            "wallet_transactions_full_filter",
            {McpRequest::WalletTransactions{"r", "w", full_filter()}},
            R"({"type":"wallet_transactions","request_id":"r","wallet_name":"w","filter":{"direction":"sent","min_amount":"0.1","max_amount":"2","counterparty":"C","token_mint":"M","after":-5,"before":7,"limit":10,"offset":0}})"},
        EncodeCase{"address_book_list",
                   {McpRequest::AddressBookList{"r"}},
                   R"({"type":"address_book_list","request_id":"r"})"},
        EncodeCase{
            "address_book_add_no_memo",
            {McpRequest::AddressBookAdd{"r", "Bob", "Addr", "solana", std::nullopt}},
            R"({"type":"address_book_add","request_id":"r","name":"Bob","address":"Addr","network":"solana"})"},
        EncodeCase{
            "address_book_add_empty_memo",
            {McpRequest::AddressBookAdd{"r", "Bob", "Addr", "solana", ""}},
            R"({"type":"address_book_add","request_id":"r","name":"Bob","address":"Addr","network":"solana","memo":""})"},
        EncodeCase{"slk_revoke",
                   {McpRequest::SlkRevoke{"r", "tok"}},
                   R"({"type":"slk_revoke","request_id":"r","token":"tok"})"},
        EncodeCase{
            "wallet_swap_defaults",
            {McpRequest::WalletSwap{"r", "w", "SOL", "USDC", "max", std::nullopt, std::nullopt}},
            R"({"type":"wallet_swap","request_id":"r","wallet_name":"w","input_mint":"SOL","output_mint":"USDC","amount":"max","slippage_bps":null,"platform":null})"},
        EncodeCase{
            "wallet_swap_set",
            {McpRequest::WalletSwap{"r", "w", "SOL", "USDC", "1", 50, "jupiter"}},
            R"({"type":"wallet_swap","request_id":"r","wallet_name":"w","input_mint":"SOL","output_mint":"USDC","amount":"1","slippage_bps":50,"platform":"jupiter"})"},
        EncodeCase{"wc_connect",
                   {McpRequest::WcConnect{"r", "wc:abc@2"}},
                   R"({"type":"wc_connect","request_id":"r","uri":"wc:abc@2"})"},
        EncodeCase{"wc_sessions",
                   {McpRequest::WcSessions{"r"}},
                   R"({"type":"wc_sessions","request_id":"r"})"},
        EncodeCase{"wc_disconnect",
                   {McpRequest::WcDisconnect{"r", "topic"}},
                   R"({"type":"wc_disconnect","request_id":"r","session":"topic"})"},
        // Only the quotation mark, the reverse solidus and control characters are escaped.
        EncodeCase{
            "escaping",
            {McpRequest::WalletSend{"r", "a\"b\\c", "x\ny\x01z\x1f", "\xC3\xA9/\x7f\b\f\r\t"}},
            "{\"type\":\"wallet_send\",\"request_id\":\"r\",\"wallet_name\":\"a\\\"b\\\\c\","
            "\"recipient\":\"x\\ny\\u0001z\\u001f\",\"amount\":\"\xC3\xA9/\x7f\\b\\f\\r\\t\"}"}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// The tag depends only on which alternative the request holds: members left at their defaults,
// with empty strings, still give the wire tag.
TEST(RequestTagTest, WalletConnectOperationsHaveTheirOwnTags) {
  EXPECT_EQ(tag(McpRequest{McpRequest::WcConnect{}}), "wc_connect");
  EXPECT_EQ(tag(McpRequest{McpRequest::WalletSwap{}}), "wallet_swap");
}

// encode_with_slk returns the bare request when no token is given and otherwise wraps it as
// {"slk":...,"request":...}, with "slk" written first.
TEST(SlkEnvelopeTest, WrapsTheRequestOnlyWhenATokenIsPresent) {
  const McpRequest request{McpRequest::WalletList{"r"}};
  const std::string bare = R"({"type":"wallet_list","request_id":"r"})";
  struct Case {
    std::optional<std::string> slk;
    std::string expected;
  };
  // The empty token still produces an envelope, so encode_with_slk wraps whenever the optional
  // holds a value, even "".
  const std::vector<Case> cases = {
      {std::nullopt, bare},
      {"tok", R"({"slk":"tok","request":)" + bare + "}"},
      {"", R"({"slk":"","request":)" + bare + "}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_with_slk(request, c.slk), c.expected);
  }
  // Encoding an envelope directly gives the same text as encode_with_slk when a token is present.
  EXPECT_EQ(encode(SlkEnvelope{"tok", request}), cases[1].expected);
  // Without a token the envelope still wraps the request and only drops "slk", whereas
  // encode_with_slk with no token returns the bare request.
  EXPECT_EQ(encode(SlkEnvelope{std::nullopt, request}), R"({"request":)" + bare + "}");
}

// M1 has every member at its default and encodes as {"recipient_whitelist":[]}; M2 sets only
// total_budget, which is written before the whitelist. find is used because the order of the two
// map entries inside the object is not checked here.
TEST(RequestEncodingMapTest, EveryConstraintIsWrittenOnce) {
  McpRequest::RequestSlk slk = bare_slk_request();
  slk.token_constraints = {{"M1", TokenConstraintInput{}},
                           {"M2", TokenConstraintInput{std::nullopt, "9", {}}}};
  const std::string json = encode(McpRequest{slk});
  EXPECT_NE(json.find(R"("M1":{"recipient_whitelist":[]})"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("M2":{"total_budget":"9","recipient_whitelist":[]})"), std::string::npos)
      << json;
}

}  // namespace
}  // namespace zorl::proto
