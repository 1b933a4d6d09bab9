/*
 * Declares every agent-facing tool as a constexpr Tool record pairing a request type with the
 * reply type it expects: name and description, an argument schema built from member shapes, the
 * request fields logged under labels, the text function from reply_texts, and the message for an
 * unexpected reply. Argument arrays draw on shared description constants so repeated wording stays
 * identical across tools. The ShapeOf specializations describe protocol records nested inside
 * arguments. tool_routes is the single list turning each Tool into a Route; a Tool left out of it
 * gets no Route from this file.
 */
#include "link/tools/tool_catalog.h"

#include <array>

#include "link/tools/reply_texts.h"

namespace zorl::tools {

namespace {

using Request = proto::McpRequest;

// Descriptions shared by several arguments.
constexpr std::string_view kWalletFromList =
    "Wallet identifier - use short ID (4 chars from wallet_list) or wallet name";
// Same meaning as kWalletFromList in another word order; wallet_details, wallet_balance and
// wallet_transactions use this one, while wallet_receive, wallet_send, wallet_token_list,
// wallet_token_send and wallet_swap use the first, so editing either changes only its own group's
// schema text.
constexpr std::string_view kWalletFromListAfter =
    "Wallet identifier - use short ID (4 chars) or wallet name from wallet_list";
// Used by wallet_receive, wallet_send, wallet_token_list and wallet_token_send, whose descriptions
// also say an SLK skips TUI approval; wallet_list and wallet_swap write their own SLK wording
// instead.
constexpr std::string_view kSlkBypassing =
    "Optional SLK token for autonomous execution (bypasses TUI approval)";
// Used by wallet_details, wallet_balance, wallet_transactions, address_book_list and
// address_book_add, whose descriptions tie SLK use to a named permission.
constexpr std::string_view kSlk = "Optional SLK token for autonomous execution";
// Shared by wallet_send and wallet_token_send.
constexpr std::string_view kRecipient = "Recipient address";

// The arguments of a tool as the agent sees them: the shape's name is the schema's title.
template <class Sent, std::size_t N>
constexpr RecordShape<Outgoing<Sent>> arguments(
    std::string_view name, const std::array<MemberShape<Outgoing<Sent>>, N>& members) {
  // The schema gets the given title, an empty description and the members; Sent must be named
  // explicitly while N is deduced, so the array's element type has to be exactly
  // MemberShape<Outgoing<Sent>> for the call to compile.
  return {name, {}, members};
}

// The tools that name one wallet and may take an SLK.
template <class Sent, const std::string_view& wallet, const std::string_view& slk>
constexpr std::array kWalletArguments{
    // The descriptions arrive as references to string_view constants, which is why they are named
    // namespace-scope constexpr variables: a string literal cannot bind to a reference template
    // parameter. Each instantiation is its own two-member array of wallet name and SLK.
    required_member<&Sent::wallet_name>("wallet", wallet),
    slk_member<Sent>(slk),
};

// Used where the SLK travels with the request.
template <class Sent>
constexpr LoggedMember<Sent> kWalletField[] = {{"wallet", &Sent::wallet_name}};

// The SLK is in the schema through kWalletArguments but not in the logged fields, which list only
// the wallet.
constexpr Tool<Request::WalletReceive, Response::WalletAddress> kWalletReceive{
    .name = "wallet_receive",
    .description =
        "Get wallet receive address for receiving funds. Use wallet ID from "
        "wallet_list (4-char short ID) or wallet name. Supports SLK for autonomous "
        "execution.",
    .arguments = arguments<Request::WalletReceive>(
        "WalletReceiveInput",
        kWalletArguments<Request::WalletReceive, kWalletFromList, kSlkBypassing>),
    .logged = kWalletField<Request::WalletReceive>,
    .logged_on_error = 1,
    .text = &wallet_receive_text,
    .unexpected_reply = "Unexpected response from TUI for wallet_receive",
};

// Three required members and the optional SLK; the wallet and recipient wordings are the same ones
// wallet_token_send uses.
constexpr std::array kWalletSendArguments{
    required_member<&Request::WalletSend::wallet_name>("wallet", kWalletFromList),
    required_member<&Request::WalletSend::recipient>("recipient", kRecipient),
    required_member<&Request::WalletSend::amount>("amount", "Amount to send (e.g., \"1.5\")"),
    slk_member<Request::WalletSend>(kSlkBypassing),
};
// Every required argument is logged; the SLK is not.
constexpr LoggedMember<Request::WalletSend> kWalletSendLogged[] = {
    {"wallet", &Request::WalletSend::wallet_name},
    {"recipient", &Request::WalletSend::recipient},
    {"amount", &Request::WalletSend::amount},
};
// As with most tools that have a logged list, logged_on_error is 1.
constexpr Tool<Request::WalletSend, Response::TransactionResult> kWalletSend{
    .name = "wallet_send",
    .description =
        "Send funds from a wallet. Use wallet ID from wallet_list (4-char short ID) "
        "or wallet name. Requires password approval via TUI, or use SLK for "
        "autonomous execution.",
    .arguments = arguments<Request::WalletSend>("WalletSendInput", kWalletSendArguments),
    .logged = kWalletSendLogged,
    .logged_on_error = 1,
    .text = &wallet_send_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_send request",
};

// wallet_list takes no wallet argument, only an SLK, whose wording here says it narrows the result
// to permitted wallets.
constexpr std::array kWalletListArguments{
    slk_member<Request::WalletList>(
        "Optional SLK token for autonomous execution (filters to SLK-permitted wallets)"),
};
// With no logged list and no logged_on_error, this tool records no request fields.
constexpr Tool<Request::WalletList, Response::WalletList> kWalletList{
    .name = "wallet_list",
    .description =
        "List available wallets. Requires TUI approval (user selects which wallets "
        "to expose). With SLK, returns only permitted wallets immediately.",
    .arguments = arguments<Request::WalletList>("WalletListInput", kWalletListArguments),
    .text = &wallet_list_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_list request",
};

// The SLK request itself, less its request id: its members are the tool's arguments.
using RequestSlk = Request::RequestSlk;
// Only name, wallet_names and duration_secs are required; the permission flags, lists and
// per-token constraints are defaulted members, and the two SOL limits and the slippage cap are
// optional.
constexpr std::array kRequestSlkArguments{
    required_member<&RequestSlk::name>("name", "Human-readable name for this SLK"),
    required_member<&RequestSlk::wallet_names>(
        "wallet_names", "Wallet names to include (must match TUI wallet names)"),
    defaulted_member<&RequestSlk::can_balance>("can_balance", "Permission: Can check balance"),
    defaulted_member<&RequestSlk::can_receive>("can_receive",
                                               "Permission: Can receive (get addresses)"),
    defaulted_member<&RequestSlk::can_send>("can_send", "Permission: Can send SOL"),
    defaulted_member<&RequestSlk::can_sign>("can_sign", "Permission: Can sign messages"),
    optional_member<&RequestSlk::max_amount_per_tx>(
        "max_amount_per_tx", "Max SOL amount per transaction (e.g., \"0.1\")"),
    optional_member<&RequestSlk::total_amount>(
        "total_amount", "Total SOL budget for all transactions (e.g., \"1.0\")"),
    defaulted_member<&RequestSlk::whitelist>("whitelist",
                                             "Whitelist of allowed recipient addresses for SOL"),
    required_member<&RequestSlk::duration_secs>("duration_secs",
                                                "Duration in seconds (e.g., 3600 for 1 hour)"),
    defaulted_member<&RequestSlk::can_send_tokens>("can_send_tokens",
                                                   "Permission: Can send any SPL token"),
    defaulted_member<&RequestSlk::allowed_tokens>(
        "allowed_tokens", "Specific token mints allowed (if can_send_tokens is false)"),
    defaulted_member<&RequestSlk::denied_tokens>(
        "denied_tokens", "Token mints explicitly denied (even if can_send_tokens is true)"),
    defaulted_member<&RequestSlk::token_constraints>(
        "token_constraints", "Per-token constraints (keyed by mint address)"),
    defaulted_member<&RequestSlk::can_swap>("can_swap", "Permission: Can swap tokens via DEX"),
    optional_member<&RequestSlk::max_slippage_bps>(
        "max_slippage_bps", "Max slippage tolerance for swaps in basis points (e.g., 50 = 0.5%)"),
};
// Logged under the label slk_name rather than the argument's own name "name".
constexpr LoggedMember<RequestSlk> kRequestSlkLogged[] = {
    {"slk_name", &RequestSlk::name},
};
// request_slk_text returns the token itself in its text when the SLK is approved.
constexpr Tool<RequestSlk, Response::SlkCreated> kRequestSlk{
    .name = "request_slk",
    .description =
        "Request creation of a Short Lived Key (SLK) for autonomous wallet "
        "operations. The TUI will prompt the user for approval.",
    .arguments = arguments<RequestSlk>("RequestSlkInput", kRequestSlkArguments),
    .logged = kRequestSlkLogged,
    .logged_on_error = 1,
    .text = &request_slk_text,
    .unexpected_reply = "Unexpected response type from TUI for request_slk",
};

constexpr std::array kGetSlkInfoArguments{
    required_member<&Request::GetSlkInfo::token>("token", "The SLK token to query"),
};
// The token is the only argument and is not logged, since this tool has no logged list.
constexpr Tool<Request::GetSlkInfo, Response::SlkInfo> kGetSlkInfo{
    .name = "get_slk_info",
    .description =
        "Get information about an SLK token: status, remaining budget, expiry, "
        "permitted wallets, permissions, and whitelist. Does not require TUI "
        "approval.",
    .arguments = arguments<Request::GetSlkInfo>("GetSlkInfoInput", kGetSlkInfoArguments),
    .text = &get_slk_info_text,
    .unexpected_reply = "Unexpected response type from TUI for get_slk_info",
};

// Built like wallet_receive: one wallet and an approval-bypassing SLK, with only the wallet
// logged.
constexpr Tool<Request::WalletTokenList, Response::TokenList> kWalletTokenList{
    .name = "wallet_token_list",
    .description =
        "List SPL tokens in a wallet. Returns mint address, symbol, name, balance, "
        "and decimals for each token. Use wallet ID from wallet_list (4-char short "
        "ID) or wallet name. Supports SLK for autonomous execution.",
    .arguments = arguments<Request::WalletTokenList>(
        "WalletTokenListInput",
        kWalletArguments<Request::WalletTokenList, kWalletFromList, kSlkBypassing>),
    .logged = kWalletField<Request::WalletTokenList>,
    .logged_on_error = 1,
    .text = &wallet_token_list_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_token_list request",
};

using WalletTokenSend = Request::WalletTokenSend;
// The mint sits between wallet and recipient; all four members besides the SLK are required.
constexpr std::array kWalletTokenSendArguments{
    required_member<&WalletTokenSend::wallet_name>("wallet", kWalletFromList),
    required_member<&WalletTokenSend::mint>("mint", "Token mint address"),
    required_member<&WalletTokenSend::recipient>("recipient", kRecipient),
    required_member<&WalletTokenSend::amount>("amount",
                                              "Amount to send in UI format (e.g., \"100.5\")"),
    slk_member<WalletTokenSend>(kSlkBypassing),
};
// Logs every required argument, the mint included; the SLK is left out as in wallet_send.
constexpr LoggedMember<WalletTokenSend> kWalletTokenSendLogged[] = {
    {"wallet", &WalletTokenSend::wallet_name},
    {"mint", &WalletTokenSend::mint},
    {"recipient", &WalletTokenSend::recipient},
    {"amount", &WalletTokenSend::amount},
};
constexpr Tool<WalletTokenSend, Response::TokenTransactionResult> kWalletTokenSend{
    .name = "wallet_token_send",
    .description =
        "Send SPL tokens from a wallet. Use wallet ID from wallet_list (4-char short "
        "ID) or wallet name. Provide token mint address, recipient address, and "
        "amount. Requires password approval via TUI, or use SLK for autonomous "
        "execution.",
    .arguments = arguments<WalletTokenSend>("WalletTokenSendInput", kWalletTokenSendArguments),
    .logged = kWalletTokenSendLogged,
    .logged_on_error = 1,
    .text = &wallet_token_send_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_token_send request",
};

// Takes the kWalletFromListAfter wording with the plain kSlk description, as wallet_balance and
// wallet_transactions do.
constexpr Tool<Request::WalletDetails, Response::WalletDetails> kWalletDetails{
    .name = "wallet_details",
    .description =
        "Get wallet details (name, address, network). Use wallet ID from "
        "wallet_list (4-char short ID) or wallet name. Requires TUI approval or SLK "
        "with can_balance permission.",
    .arguments = arguments<Request::WalletDetails>(
        "WalletDetailsInput", kWalletArguments<Request::WalletDetails, kWalletFromListAfter, kSlk>),
    .logged = kWalletField<Request::WalletDetails>,
    .logged_on_error = 1,
    .text = &wallet_details_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_details request",
};

// Same argument shape as wallet_details; only the request, reply, text function and descriptions
// differ.
constexpr Tool<Request::WalletBalance, Response::WalletBalance> kWalletBalance{
    .name = "wallet_balance",
    .description =
        "Get wallet SOL and token balances. Triggers an RPC refresh. Use wallet ID "
        "from wallet_list (4-char short ID) or wallet name. Requires TUI approval or "
        "SLK with can_balance permission.",
    .arguments = arguments<Request::WalletBalance>(
        "WalletBalanceInput", kWalletArguments<Request::WalletBalance, kWalletFromListAfter, kSlk>),
    .logged = kWalletField<Request::WalletBalance>,
    .logged_on_error = 1,
    .text = &wallet_balance_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_balance request",
};

// The filter is optional, and the members of the filter record are laid out in
// ShapeOf<proto::TxFilter> below; the logged list still names only the wallet.
constexpr std::array kWalletTransactionsArguments{
    required_member<&Request::WalletTransactions::wallet_name>("wallet", kWalletFromListAfter),
    optional_member<&Request::WalletTransactions::filter>("filter", "Optional transaction filter"),
    slk_member<Request::WalletTransactions>(kSlk),
};
constexpr Tool<Request::WalletTransactions, Response::WalletTransactions> kWalletTransactions{
    .name = "wallet_transactions",
    .description =
        "Get transaction history for a wallet. Supports filtering by direction "
        "(sent/received), amount range, counterparty, token mint, time window, and "
        "pagination. Requires TUI approval or SLK with can_balance permission.",
    .arguments = arguments<Request::WalletTransactions>("WalletTransactionsInput",
                                                        kWalletTransactionsArguments),
    .logged = kWalletField<Request::WalletTransactions>,
    .logged_on_error = 1,
    .text = &wallet_transactions_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_transactions request",
};

// The SLK is the sole argument, and the tool logs nothing.
constexpr std::array kAddressBookListArguments{
    slk_member<Request::AddressBookList>(kSlk),
};
constexpr Tool<Request::AddressBookList, Response::AddressBookEntries> kAddressBookList{
    .name = "address_book_list",
    .description =
        "List saved address book contacts. Requires TUI approval or SLK with "
        "can_balance permission. With SLK, returns only contacts visible to the SLK "
        "address scope.",
    .arguments =
        arguments<Request::AddressBookList>("AddressBookListInput", kAddressBookListArguments),
    .text = &address_book_list_text,
    .unexpected_reply = "Unexpected response type from TUI for address_book_list request",
};

// Contacts without a network are Solana ones.
constexpr std::string_view kDefaultNetwork = "solana";
using AddressBookAdd = Request::AddressBookAdd;
// optional_member_or takes kDefaultNetwork by reference as a template argument, so the default
// lives in one named constant; the description repeats "solana" literally and must be kept in step
// if that constant changes.
constexpr std::array kAddressBookAddArguments{
    required_member<&AddressBookAdd::name>("name", "Contact name (required)"),
    required_member<&AddressBookAdd::address>("address", "Wallet address (required)"),
    optional_member_or<&AddressBookAdd::network, kDefaultNetwork>("network",
                                                                  "Network (default: \"solana\")"),
    optional_member<&AddressBookAdd::memo>("memo", "Optional memo/note"),
    slk_member<AddressBookAdd>(kSlk),
};
// Logs the contact's name under contact_name and the address, but not the network, memo or SLK.
constexpr LoggedMember<AddressBookAdd> kAddressBookAddLogged[] = {
    {"contact_name", &AddressBookAdd::name},
    {"address", &AddressBookAdd::address},
};
// address_book_add_text echoes the stored contact back, its assigned id included.
constexpr Tool<AddressBookAdd, Response::AddressBookEntry> kAddressBookAdd{
    .name = "address_book_add",
    .description =
        "Add a contact to the address book. Requires TUI approval or SLK with "
        "can_send permission. The contact is added globally.",
    .arguments = arguments<AddressBookAdd>("AddressBookAddInput", kAddressBookAddArguments),
    .logged = kAddressBookAddLogged,
    .logged_on_error = 1,
    .text = &address_book_add_text,
    .unexpected_reply = "Unexpected response type from TUI for address_book_add request",
};

constexpr std::array kSlkRevokeArguments{
    required_member<&Request::SlkRevoke::token>("token", "The SLK token to revoke"),
};
// Like get_slk_info, the token is required but not logged, and no logged_on_error is set.
constexpr Tool<Request::SlkRevoke, Response::SlkRevoked> kSlkRevoke{
    .name = "slk_revoke",
    .description =
        "Revoke an active SLK by its token. Always allowed without TUI approval "
        "(permission-reducing operation).",
    .arguments = arguments<Request::SlkRevoke>("SlkRevokeInput", kSlkRevokeArguments),
    .text = &slk_revoke_text,
    .unexpected_reply = "Unexpected response type from TUI for slk_revoke request",
};

using WalletSwap = Request::WalletSwap;
// Mints may be addresses or symbols and the amount may be "max"; nothing in this file checks any
// of them.
constexpr std::array kWalletSwapArguments{
    required_member<&WalletSwap::wallet_name>("wallet", kWalletFromList),
    required_member<&WalletSwap::input_mint>(
        "input_mint",
        "Input token to sell: mint address (base58) or symbol (SOL, USDC, BONK, etc.)"),
    required_member<&WalletSwap::output_mint>(
        "output_mint",
        "Output token to buy: mint address (base58) or symbol (SOL, USDC, BONK, etc.)"),
    required_member<&WalletSwap::amount>(
        "amount",
        "Amount of input token to swap (human-readable, e.g., \"1.5\" for 1.5 SOL). Use "
        "\"max\" to swap entire balance (closes token sub-account for SPL tokens)"),
    optional_member<&WalletSwap::slippage_bps>(
        "slippage_bps", "Slippage tolerance in basis points (optional, default: 50 = 0.5%)"),
    optional_member<&WalletSwap::platform>(
        "platform",
        "DEX platform: \"jupiter\", \"raydium\", or omit for auto (priority-based fallback)"),
    slk_member<WalletSwap>("Optional SLK token for autonomous execution (bypasses TUI "
                           "approval). SLK must have can_swap permission."),
};
// Logs wallet, both mints and amount; slippage, platform and SLK are not logged.
constexpr LoggedMember<WalletSwap> kWalletSwapLogged[] = {
    {"wallet", &WalletSwap::wallet_name},
    {"input_mint", &WalletSwap::input_mint},
    {"output_mint", &WalletSwap::output_mint},
    {"amount", &WalletSwap::amount},
};
// The only tool that sets wording; its three prefixes name a failed exchange with the TUI, a TUI
// error and an SLK validation error for the swap.
constexpr Tool<WalletSwap, Response::SwapResult> kWalletSwap{
    .name = "wallet_swap",
    .description =
        "Swap tokens via DEX (Jupiter/Raydium). Provide input and output tokens as "
        "mint addresses or symbols (SOL, USDC, BONK, etc.). The TUI fetches a quote, "
        "shows a preview, and executes the swap. Requires TUI approval or SLK with "
        "can_swap permission. Swaps count against the SLK's SOL budget.",
    .arguments = arguments<WalletSwap>("WalletSwapInput", kWalletSwapArguments),
    .logged = kWalletSwapLogged,
    .logged_on_error = 1,
    .text = &wallet_swap_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_swap",
    .wording = {"Failed to communicate with TUI for swap: ", "TUI error for swap: ",
                "SLK validation error for swap: "},
};

constexpr std::array kWalletConnectArguments{
    required_member<&Request::WcConnect::uri>("uri",
                                              "WalletConnect pairing URI (starts with 'wc:')"),
};
// The uri is described as starting with 'wc:', but nothing here checks that prefix; no fields are
// logged, the uri included.
constexpr Tool<Request::WcConnect, Response::WcConnectResult> kWalletConnect{
    .name = "wallet_connect",
    .description =
        "Initiate WalletConnect pairing with a DApp. Provide the WC pairing URI "
        "(starts with 'wc:'). After pairing, a session proposal will appear in the "
        "TUI DApps tab for human approval. Use wallet_sessions to check if the "
        "session was approved.",
    .arguments = arguments<Request::WcConnect>("WcConnectInput", kWalletConnectArguments),
    .text = &wallet_connect_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_connect request",
};

// With no members there is no array to pass to arguments(), so the title, an empty description and
// an empty member list are given directly.
constexpr Tool<Request::WcSessions, Response::WcSessionList> kWalletSessions{
    .name = "wallet_sessions",
    .description =
        "List active WalletConnect sessions. Shows connected DApps with their name, "
        "wallet address, and session details. No approval needed.",
    .arguments = {"WcSessionsInput", {}, {}},
    .text = &wallet_sessions_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_sessions request",
};

// The topic prefixes printed by wallet_sessions_text are the ones an agent can pass back here.
constexpr std::array kWalletDisconnectArguments{
    required_member<&Request::WcDisconnect::session>(
        "session", "Session identifier: topic prefix (first 8+ chars) or peer DApp name"),
};
// The session is logged, but logged_on_error below is 0, the only tool with a logged list that
// sets it so.
constexpr LoggedMember<Request::WcDisconnect> kWalletDisconnectLogged[] = {
    {"session", &Request::WcDisconnect::session},
};
// Its text goes through ok_or_error, the same layout as wallet_connect.
constexpr Tool<Request::WcDisconnect, Response::WcDisconnectResult> kWalletDisconnect{
    .name = "wallet_disconnect",
    .description =
        "Disconnect an active WalletConnect session. Provide the peer DApp name or "
        "session topic prefix to identify the session. No approval needed.",
    .arguments = arguments<Request::WcDisconnect>("WcDisconnectInput", kWalletDisconnectArguments),
    .logged = kWalletDisconnectLogged,
    .logged_on_error = 0,
    .text = &wallet_disconnect_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_disconnect request",
};

// Unlike arguments(), this is not constexpr, takes a description, and caps the member count at
// compile time: a nested record with more than kMostMembers members fails to build, and TxFilter's
// nine members pass.
template <class R, std::size_t N>
RecordShape<R> nested(std::string_view name, const std::array<MemberShape<R>, N>& members,
                      std::string_view description = {}) {
  static_assert(N <= kMostMembers);
  return {name, description, members};
}

}  // namespace

// The records of the protocol nested in arguments, under the names the agent reads.
RecordShape<proto::TxFilter> ShapeOf<proto::TxFilter>::get() {
  using T = proto::TxFilter;
  // The array has static storage, so it is built once and outlives each call to get(). The limits
  // and defaults named in these descriptions are text for the agent; nothing in this file applies
  // them.
  static constexpr std::array members{
      optional_member<&T::direction>("direction", "Filter by direction: \"sent\" or \"received\""),
      optional_member<&T::min_amount>("min_amount", "Minimum amount (e.g. \"0.5\")"),
      optional_member<&T::max_amount>("max_amount", "Maximum amount"),
      optional_member<&T::counterparty>("counterparty", "Filter by counterparty address"),
      optional_member<&T::token_mint>("token_mint", "Filter by token mint address"),
      optional_member<&T::after>("after", "Unix timestamp lower bound (seconds)"),
      optional_member<&T::before>("before", "Unix timestamp upper bound (seconds)"),
      optional_member<&T::limit>("limit", "Max results (default 20, max 100)"),
      optional_member<&T::offset>("offset", "Pagination offset"),
  };
  // Titled TxFilterInput with no description, unlike TokenConstraintInput below.
  return nested("TxFilterInput", members);
}

RecordShape<proto::TokenConstraintInput> ShapeOf<proto::TokenConstraintInput>::get() {
  using T = proto::TokenConstraintInput;
  // These members carry names only, no descriptions; the recipient whitelist is defaulted while
  // both limits are optional.
  static constexpr std::array members{
      optional_member<&T::max_amount_per_tx>("max_amount_per_tx"),
      optional_member<&T::total_budget>("total_budget"),
      defaulted_member<&T::recipient_whitelist>("recipient_whitelist"),
  };
  return nested("TokenConstraintInput", members, "Token constraint input for MCP SLK requests.");
}

// Returns a new vector on each call, holding one Route per Tool above, seventeen in all; a Tool
// must be added here to get a Route.
std::vector<Route> tool_routes() {
  return {
      route<kWalletReceive>(),      route<kWalletSend>(),       route<kWalletList>(),
      route<kRequestSlk>(),         route<kGetSlkInfo>(),       route<kWalletTokenList>(),
      route<kWalletTokenSend>(),    route<kWalletDetails>(),    route<kWalletBalance>(),
      route<kWalletTransactions>(), route<kAddressBookList>(),  route<kAddressBookAdd>(),
      route<kSlkRevoke>(),          route<kWalletSwap>(),       route<kWalletConnect>(),
      route<kWalletSessions>(),     route<kWalletDisconnect>(),
  };
}

}  // namespace zorl::tools
