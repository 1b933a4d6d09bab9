#include "link/tools/tool_catalog.h"

#include "link/tools/reply_texts.h"
#include "link/tools/tool_inputs.h"

namespace zorl::tools {

namespace {

using Request = proto::McpRequest;

// Used where the SLK travels with the request.
template <class Input>
constexpr LoggedMember<Input> kWalletField[] = {{"wallet", &Input::wallet}};

constexpr Tool<WalletReceiveInput, Response::WalletAddress> kWalletReceive{
    .name = "wallet_receive",
    .description =
        "Get wallet receive address for receiving funds. Use wallet ID from "
        "wallet_list (4-char short ID) or wallet name. Supports SLK for autonomous "
        "execution.",
    .slk = &WalletReceiveInput::slk,
    .request = [](const WalletReceiveInput& in, std::string id) -> Request {
      return {Request::WalletReceive{std::move(id), in.wallet}};
    },
    .logged = kWalletField<WalletReceiveInput>,
    .logged_on_error = 1,
    .text = &wallet_receive_text,
    .unexpected_reply = "Unexpected response from TUI for wallet_receive",
};

constexpr LoggedMember<WalletSendInput> kWalletSendLogged[] = {
    {"wallet", &WalletSendInput::wallet},
    {"recipient", &WalletSendInput::recipient},
    {"amount", &WalletSendInput::amount},
};
constexpr Tool<WalletSendInput, Response::TransactionResult> kWalletSend{
    .name = "wallet_send",
    .description =
        "Send funds from a wallet. Use wallet ID from wallet_list (4-char short ID) "
        "or wallet name. Requires password approval via TUI, or use SLK for "
        "autonomous execution.",
    .slk = &WalletSendInput::slk,
    .request = [](const WalletSendInput& in, std::string id) -> Request {
      return {Request::WalletSend{std::move(id), in.wallet, in.recipient, in.amount}};
    },
    .logged = kWalletSendLogged,
    .logged_on_error = 1,
    .text = &wallet_send_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_send request",
};

constexpr Tool<WalletListInput, Response::WalletList> kWalletList{
    .name = "wallet_list",
    .description =
        "List available wallets. Requires TUI approval (user selects which wallets "
        "to expose). With SLK, returns only permitted wallets immediately.",
    .slk = &WalletListInput::slk,
    .request = [](const WalletListInput&, std::string id) -> Request {
      return {Request::WalletList{std::move(id)}};
    },
    .text = &wallet_list_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_list request",
};

constexpr LoggedMember<RequestSlkInput> kRequestSlkLogged[] = {
    {"slk_name", &RequestSlkInput::name},
};
constexpr Tool<RequestSlkInput, Response::SlkCreated> kRequestSlk{
    .name = "request_slk",
    .description =
        "Request creation of a Short Lived Key (SLK) for autonomous wallet "
        "operations. The TUI will prompt the user for approval.",
    .request = [](const RequestSlkInput& in, std::string id) -> Request {
      RequestSlkInput request = in;
      request.request_id = std::move(id);
      return {std::move(request)};
    },
    .logged = kRequestSlkLogged,
    .logged_on_error = 1,
    .text = &request_slk_text,
    .unexpected_reply = "Unexpected response type from TUI for request_slk",
};

constexpr Tool<GetSlkInfoInput, Response::SlkInfo> kGetSlkInfo{
    .name = "get_slk_info",
    .description =
        "Get information about an SLK token: status, remaining budget, expiry, "
        "permitted wallets, permissions, and whitelist. Does not require TUI "
        "approval.",
    .request = [](const GetSlkInfoInput& in, std::string id) -> Request {
      return {Request::GetSlkInfo{std::move(id), in.token}};
    },
    .text = &get_slk_info_text,
    .unexpected_reply = "Unexpected response type from TUI for get_slk_info",
};

constexpr Tool<WalletTokenListInput, Response::TokenList> kWalletTokenList{
    .name = "wallet_token_list",
    .description =
        "List SPL tokens in a wallet. Returns mint address, symbol, name, balance, "
        "and decimals for each token. Use wallet ID from wallet_list (4-char short "
        "ID) or wallet name. Supports SLK for autonomous execution.",
    .slk = &WalletTokenListInput::slk,
    .request = [](const WalletTokenListInput& in, std::string id) -> Request {
      return {Request::WalletTokenList{std::move(id), in.wallet}};
    },
    .logged = kWalletField<WalletTokenListInput>,
    .logged_on_error = 1,
    .text = &wallet_token_list_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_token_list request",
};

constexpr LoggedMember<WalletTokenSendInput> kWalletTokenSendLogged[] = {
    {"wallet", &WalletTokenSendInput::wallet},
    {"mint", &WalletTokenSendInput::mint},
    {"recipient", &WalletTokenSendInput::recipient},
    {"amount", &WalletTokenSendInput::amount},
};
constexpr Tool<WalletTokenSendInput, Response::TokenTransactionResult> kWalletTokenSend{
    .name = "wallet_token_send",
    .description =
        "Send SPL tokens from a wallet. Use wallet ID from wallet_list (4-char short "
        "ID) or wallet name. Provide token mint address, recipient address, and "
        "amount. Requires password approval via TUI, or use SLK for autonomous "
        "execution.",
    .slk = &WalletTokenSendInput::slk,
    .request = [](const WalletTokenSendInput& in, std::string id) -> Request {
      return {Request::WalletTokenSend{std::move(id), in.wallet, in.mint, in.recipient, in.amount}};
    },
    .logged = kWalletTokenSendLogged,
    .logged_on_error = 1,
    .text = &wallet_token_send_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_token_send request",
};

constexpr Tool<WalletDetailsInput, Response::WalletDetails> kWalletDetails{
    .name = "wallet_details",
    .description =
        "Get wallet details (name, address, network). Use wallet ID from "
        "wallet_list (4-char short ID) or wallet name. Requires TUI approval or SLK "
        "with can_balance permission.",
    .slk = &WalletDetailsInput::slk,
    .request = [](const WalletDetailsInput& in, std::string id) -> Request {
      return {Request::WalletDetails{std::move(id), in.wallet}};
    },
    .logged = kWalletField<WalletDetailsInput>,
    .logged_on_error = 1,
    .text = &wallet_details_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_details request",
};

constexpr Tool<WalletBalanceInput, Response::WalletBalance> kWalletBalance{
    .name = "wallet_balance",
    .description =
        "Get wallet SOL and token balances. Triggers an RPC refresh. Use wallet ID "
        "from wallet_list (4-char short ID) or wallet name. Requires TUI approval or "
        "SLK with can_balance permission.",
    .slk = &WalletBalanceInput::slk,
    .request = [](const WalletBalanceInput& in, std::string id) -> Request {
      return {Request::WalletBalance{std::move(id), in.wallet}};
    },
    .logged = kWalletField<WalletBalanceInput>,
    .logged_on_error = 1,
    .text = &wallet_balance_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_balance request",
};

constexpr Tool<WalletTransactionsInput, Response::WalletTransactions> kWalletTransactions{
    .name = "wallet_transactions",
    .description =
        "Get transaction history for a wallet. Supports filtering by direction "
        "(sent/received), amount range, counterparty, token mint, time window, and "
        "pagination. Requires TUI approval or SLK with can_balance permission.",
    .slk = &WalletTransactionsInput::slk,
    .request = [](const WalletTransactionsInput& in, std::string id) -> Request {
      return {Request::WalletTransactions{std::move(id), in.wallet, in.filter}};
    },
    .logged = kWalletField<WalletTransactionsInput>,
    .logged_on_error = 1,
    .text = &wallet_transactions_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_transactions request",
};

constexpr Tool<AddressBookListInput, Response::AddressBookEntries> kAddressBookList{
    .name = "address_book_list",
    .description =
        "List saved address book contacts. Requires TUI approval or SLK with "
        "can_balance permission. With SLK, returns only contacts visible to the SLK "
        "address scope.",
    .slk = &AddressBookListInput::slk,
    .request = [](const AddressBookListInput&, std::string id) -> Request {
      return {Request::AddressBookList{std::move(id)}};
    },
    .text = &address_book_list_text,
    .unexpected_reply = "Unexpected response type from TUI for address_book_list request",
};

constexpr LoggedMember<AddressBookAddInput> kAddressBookAddLogged[] = {
    {"contact_name", &AddressBookAddInput::name},
    {"address", &AddressBookAddInput::address},
};
constexpr Tool<AddressBookAddInput, Response::AddressBookEntry> kAddressBookAdd{
    .name = "address_book_add",
    .description =
        "Add a contact to the address book. Requires TUI approval or SLK with "
        "can_send permission. The contact is added globally.",
    .slk = &AddressBookAddInput::slk,
    .request = [](const AddressBookAddInput& in, std::string id) -> Request {
      // Contacts without a network are Solana ones.
      return {Request::AddressBookAdd{std::move(id), in.name, in.address,
                                      in.network.value_or("solana"), in.memo}};
    },
    .logged = kAddressBookAddLogged,
    .logged_on_error = 1,
    .text = &address_book_add_text,
    .unexpected_reply = "Unexpected response type from TUI for address_book_add request",
};

constexpr Tool<SlkRevokeInput, Response::SlkRevoked> kSlkRevoke{
    .name = "slk_revoke",
    .description =
        "Revoke an active SLK by its token. Always allowed without TUI approval "
        "(permission-reducing operation).",
    .request = [](const SlkRevokeInput& in, std::string id) -> Request {
      return {Request::SlkRevoke{std::move(id), in.token}};
    },
    .text = &slk_revoke_text,
    .unexpected_reply = "Unexpected response type from TUI for slk_revoke request",
};

constexpr LoggedMember<WalletSwapInput> kWalletSwapLogged[] = {
    {"wallet", &WalletSwapInput::wallet},
    {"input_mint", &WalletSwapInput::input_mint},
    {"output_mint", &WalletSwapInput::output_mint},
    {"amount", &WalletSwapInput::amount},
};
constexpr Tool<WalletSwapInput, Response::SwapResult> kWalletSwap{
    .name = "wallet_swap",
    .description =
        "Swap tokens via DEX (Jupiter/Raydium). Provide input and output tokens as "
        "mint addresses or symbols (SOL, USDC, BONK, etc.). The TUI fetches a quote, "
        "shows a preview, and executes the swap. Requires TUI approval or SLK with "
        "can_swap permission. Swaps count against the SLK's SOL budget.",
    .slk = &WalletSwapInput::slk,
    .request = [](const WalletSwapInput& in, std::string id) -> Request {
      return {Request::WalletSwap{std::move(id), in.wallet, in.input_mint, in.output_mint,
                                  in.amount, in.slippage_bps, in.platform}};
    },
    .logged = kWalletSwapLogged,
    .logged_on_error = 1,
    .text = &wallet_swap_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_swap",
    .wording = {"Failed to communicate with TUI for swap: ", "TUI error for swap: ",
                "SLK validation error for swap: "},
};

constexpr Tool<WcConnectInput, Response::WcConnectResult> kWalletConnect{
    .name = "wallet_connect",
    .description =
        "Initiate WalletConnect pairing with a DApp. Provide the WC pairing URI "
        "(starts with 'wc:'). After pairing, a session proposal will appear in the "
        "TUI DApps tab for human approval. Use wallet_sessions to check if the "
        "session was approved.",
    .request = [](const WcConnectInput& in, std::string id) -> Request {
      return {Request::WcConnect{std::move(id), in.uri}};
    },
    .text = &wallet_connect_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_connect request",
};

constexpr Tool<WcSessionsInput, Response::WcSessionList> kWalletSessions{
    .name = "wallet_sessions",
    .description =
        "List active WalletConnect sessions. Shows connected DApps with their name, "
        "wallet address, and session details. No approval needed.",
    .request = [](const WcSessionsInput&, std::string id) -> Request {
      return {Request::WcSessions{std::move(id)}};
    },
    .text = &wallet_sessions_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_sessions request",
};

constexpr LoggedMember<WcDisconnectInput> kWalletDisconnectLogged[] = {
    {"session", &WcDisconnectInput::session},
};
constexpr Tool<WcDisconnectInput, Response::WcDisconnectResult> kWalletDisconnect{
    .name = "wallet_disconnect",
    .description =
        "Disconnect an active WalletConnect session. Provide the peer DApp name or "
        "session topic prefix to identify the session. No approval needed.",
    .request = [](const WcDisconnectInput& in, std::string id) -> Request {
      return {Request::WcDisconnect{std::move(id), in.session}};
    },
    .logged = kWalletDisconnectLogged,
    .logged_on_error = 0,
    .text = &wallet_disconnect_text,
    .unexpected_reply = "Unexpected response type from TUI for wallet_disconnect request",
};

}  // namespace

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
