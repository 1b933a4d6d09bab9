/*
 * Builds the whole command tree as data: the top level with its own options, `serve`, and the four
 * groups whose leaves each send one request to the TUI and read one reply. Every row is written
 * with the helpers of command_rows.h, so the member an argument names decides its kind and whether
 * it is required when this file compiles. build_command_tree lays out every row first and only
 * then adds the parser's own entries, so those land after what is declared here. The environment
 * is passed in, and only its stored socket path is copied into the tree.
 */
#include "link/cli/command_table.h"

#include "link/cli/command_rows.h"
#include "link/version.h"

namespace zorl::cli {
// The table is written in the words of command_rows.h; its helpers sit among them, where
// those words are in scope without a using-directive that would reach the files compiled
// after this one.
namespace rows {
namespace {

// The same subcommand with the optional SLK token as its last option; the token travels
// beside the request, never inside it.
CommandSpec with_slk(CommandSpec leaf) {
  // Only rows made by leaf fit here: they always yield a Subcommand, which std::get needs.
  // Switching the send to WithSlk is what makes the token travel beside the request.
  std::get<Subcommand>(*leaf.yields).send = Send::WithSlk;
  // The option fills Subcommand::slk, not the request. Pushed last, it comes after the leaf's own
  // arguments in help and usage.
  leaf.arguments.push_back(
      option<&Subcommand::slk>("slk", "SLK token for autonomous execution").spec);
  return leaf;
}

// The wallet is the first positional of every wallet leaf that takes one. The template lets one
// helper name the wallet_name member of each request type, and positional's static_assert holds
// that member to a plain std::string.
template <class Sent>
Arg<Sent> wallet() {
  return positional<&Sent::wallet_name>("wallet", "Wallet identifier (short ID or name)");
}

// The filter is sent only when at least one of its options is given.
template <auto member>
Arg<Request::WalletTransactions> filter_option(std::string id, std::string help) {
  // The two-step path goes through present() in put, which creates the filter record on the first
  // value that reaches it; each later filter option writes into that same record.
  return option<&Request::WalletTransactions::filter, member>(std::move(id), std::move(help));
}

// Every wallet leaf is wrapped in with_slk, so each one accepts --slk after its own arguments.
// Positionals are listed in the order help and usage show them. expect names the reply type, and
// for send, token-send and swap also the member it reads as success.
std::vector<CommandSpec> wallet_subcommands() {
  using R = Request;
  using F = proto::TxFilter;
  return {
      with_slk(leaf<R::WalletList>("list", "List available wallets", expect<Reply::WalletList>())),
      with_slk(leaf<R::WalletReceive>("receive", "Get wallet receive address",
                                      expect<Reply::WalletAddress>(),
                                      {wallet<R::WalletReceive>()})),
      with_slk(leaf<R::WalletSend>(
          "send", "Send SOL from a wallet",
          expect<Reply::TransactionResult, &Reply::TransactionResult::success>(),
          {wallet<R::WalletSend>(),
           positional<&R::WalletSend::recipient>("recipient", "Recipient address"),
           positional<&R::WalletSend::amount>("amount", "Amount to send (e.g., \"1.5\")")})),
      with_slk(leaf<R::WalletDetails>("details", "Get wallet details (name, address, network)",
                                      expect<Reply::WalletDetails>(),
                                      {wallet<R::WalletDetails>()})),
      with_slk(leaf<R::WalletBalance>("balance", "Get wallet balance (triggers RPC refresh)",
                                      expect<Reply::WalletBalance>(),
                                      {wallet<R::WalletBalance>()})),
      with_slk(leaf<R::WalletTransactions>(
          "transactions", "Get transaction history", expect<Reply::WalletTransactions>(),
          {wallet<R::WalletTransactions>(),
           filter_option<&F::direction>("direction",
                                        "Filter by direction: \"sent\" or \"received\""),
           filter_option<&F::min_amount>("min_amount", "Minimum amount"),
           filter_option<&F::max_amount>("max_amount", "Maximum amount"),
           filter_option<&F::counterparty>("counterparty", "Filter by counterparty address"),
           filter_option<&F::token_mint>("token_mint", "Filter by token mint address"),
           filter_option<&F::after>("after", "Unix timestamp lower bound"),
           filter_option<&F::before>("before", "Unix timestamp upper bound"),
           filter_option<&F::limit>("limit", "Max results (default 20, max 100)"),
           filter_option<&F::offset>("offset", "Pagination offset")})),
      with_slk(leaf<R::WalletTokenList>("token-list", "List SPL tokens in a wallet",
                                        expect<Reply::TokenList>(),
                                        {wallet<R::WalletTokenList>()})),
      with_slk(leaf<R::WalletTokenSend>(
          "token-send", "Send SPL tokens",
          expect<Reply::TokenTransactionResult, &Reply::TokenTransactionResult::success>(),
          {wallet<R::WalletTokenSend>(),
           positional<&R::WalletTokenSend::mint>("mint", "Token mint address"),
           positional<&R::WalletTokenSend::recipient>("recipient", "Recipient address"),
           positional<&R::WalletTokenSend::amount>("amount", "Amount to send (e.g., \"100.5\")")})),
      with_slk(leaf<R::WalletSwap>(
          "swap", "Swap tokens via DEX (Jupiter/Raydium)",
          expect<Reply::SwapResult, &Reply::SwapResult::success>(),
          {wallet<R::WalletSwap>(),
           positional<&R::WalletSwap::input_mint>(
               "input_mint", "Input token: mint address or symbol (SOL, USDC, BONK, etc.)"),
           positional<&R::WalletSwap::output_mint>("output_mint",
                                                   "Output token: mint address or symbol"),
           positional<&R::WalletSwap::amount>(
               "amount",
               "Amount of input token to swap (e.g., \"1.5\", or \"max\" for entire balance)"),
           option<&R::WalletSwap::slippage_bps>(
               "slippage_bps", "Slippage tolerance in basis points (default: 50 = 0.5%)"),
           option<&R::WalletSwap::platform>(
               "platform", "DEX platform: \"jupiter\", \"raydium\", or omit for auto")})),
  };
}

// None of these leaves goes through with_slk, so each keeps the Send::Plain that leaf sets and
// sends the bare request. `name` is the only positional of `request`; everything else is an
// option.
std::vector<CommandSpec> slk_subcommands() {
  using S = Request::RequestSlk;
  return {
      // token_constraints stays empty: the command line has no way to give per-token rules.
      leaf<S>(
          "request", "Request a new SLK", expect<Reply::SlkCreated, &Reply::SlkCreated::approved>(),
          {positional<&S::name>("name", "Human-readable name for this SLK"),
           option<&S::wallet_names>("wallets", "Wallet names to include (comma-separated)"),
           option<&S::duration_secs>("duration", "Duration in seconds"),
           option<&S::can_balance>("can_balance", "Permission: can check balance"),
           option<&S::can_receive>("can_receive", "Permission: can receive (get addresses)"),
           option<&S::can_send>("can_send", "Permission: can send SOL"),
           option<&S::can_sign>("can_sign", "Permission: can sign messages"),
           option<&S::can_send_tokens>("can_send_tokens", "Permission: can send SPL tokens"),
           option<&S::can_swap>("can_swap", "Permission: can swap tokens via DEX"),
           option<&S::max_amount_per_tx>("max_amount_per_tx",
                                         "Max SOL per transaction (e.g., \"0.1\")"),
           option<&S::total_amount>("total_amount", "Total SOL budget (e.g., \"1.0\")"),
           option<&S::whitelist>("whitelist",
                                 "Whitelist of allowed recipient addresses (comma-separated)"),
           option<&S::allowed_tokens>("allowed_tokens", "Allowed token mints (comma-separated)"),
           option<&S::denied_tokens>("denied_tokens", "Denied token mints (comma-separated)"),
           option<&S::max_slippage_bps>("max_slippage_bps",
                                        "Max slippage for swaps in basis points")}),
      // Not found is a failure in text mode only: as JSON the reply is the answer.
      leaf<Request::GetSlkInfo>(
          "info", "Get SLK info by token", expect<Reply::SlkInfo>(),
          {positional<&Request::GetSlkInfo::token>("token", "The SLK token to query")}),
      leaf<Request::SlkRevoke>(
          "revoke", "Revoke an active SLK",
          expect<Reply::SlkRevoked, &Reply::SlkRevoked::revoked>(),
          {positional<&Request::SlkRevoke::token>("token", "The SLK token to revoke")}),
  };
}

// `network` gets a default, which also clears its required mark, so `add` needs only its name and
// address. Help shows " [default: solana]" after its text.
std::vector<CommandSpec> address_book_subcommands() {
  using A = Request::AddressBookAdd;
  return {
      with_slk(leaf<Request::AddressBookList>("list", "List saved contacts",
                                              expect<Reply::AddressBookEntries>())),
      with_slk(leaf<A>(
          "add", "Add a contact", expect<Reply::AddressBookEntry>(),
          {positional<&A::name>("name", "Contact name"),
           positional<&A::address>("address", "Wallet address"),
           with_default(option<&A::network>("network", "Network (default: \"solana\")"), "solana"),
           option<&A::memo>("memo", "Optional memo/note")})),
  };
}

// No leaf here takes --slk; all three send their request as leaf builds it.
std::vector<CommandSpec> wc_subcommands() {
  using R = Request;
  return {
      leaf<R::WcConnect>(
          "connect", "Initiate WalletConnect pairing with a DApp URI",
          expect<Reply::WcConnectResult, &Reply::WcConnectResult::success>(),
          {positional<&R::WcConnect::uri>("uri", "WalletConnect pairing URI (starts with 'wc:')")}),
      leaf<R::WcSessions>("sessions", "List active WalletConnect sessions",
                          expect<Reply::WcSessionList>()),
      leaf<R::WcDisconnect>(
          "disconnect", "Disconnect a WalletConnect session",
          expect<Reply::WcDisconnectResult, &Reply::WcDisconnectResult::success>(),
          {positional<&R::WcDisconnect::session>(
              "session", "Session identifier: topic prefix or peer DApp name")}),
  };
}

// The top level yields nothing, so its options fill Cli itself. The socket path carries both a
// default and a fallback holding the variable's value as it stood when the tree was built; help
// shows both.
CommandSpec top_level(const Environment& environment) {
  CommandSpec top = command<Cli>(
      std::string(kProgramName),
      "ZORL Link \u2014 agent interface for wallet operations.\n\nRun as MCP server (default) "
      "or use CLI subcommands.",
      std::nullopt,
      {
          option<&Cli::mode>(
              "mode", "Transport mode for MCP server (backward compat: zorl-link --mode stdio)"),
          option<&Cli::bind>("bind", "Bind address for HTTP mode (used with --mode http)"),
          with_env(
              with_default(option<&Cli::socket_path>(
                               "socket_path", "Unix socket path for communicating with ZORL TUI"),
                           "/tmp/zorl/zorl.sock"),
              Environment::kSocketPathVariable, environment.zorl_socket_path),
          option<&Cli::json>("json",
                             "Output JSON instead of human-readable text (CLI subcommands only)"),
      });
  // Setting the version only here is what makes add_parser_entries give -V/--version to the top
  // level and to no subcommand.
  top.version = std::string(kVersion);
  // serve's defaults are words the parser reads at the member's kind, "stdio" as a transport mode.
  // group() marks each group as needing a subcommand, so a group named alone shows its help.
  top.subcommands = {
      command<Serve>(
          "serve", "Start MCP server (stdio or HTTP mode)", Serve{},
          {with_default(option<&Serve::mode>("mode", "Transport mode: stdio (default) or http"),
                        "stdio"),
           with_default(
               option<&Serve::bind>("bind", "Bind address for HTTP mode (ignored in stdio mode)"),
               "0.0.0.0:8000")}),
      group("wallet", "Wallet operations", wallet_subcommands()),
      group("slk", "SLK (Short Lived Key) operations", slk_subcommands()),
      group("address-book", "Address book operations", address_book_subcommands()),
      group("wc", "WalletConnect operations", wc_subcommands()),
  };
  return top;
}

}  // namespace
}  // namespace rows

CommandSpec build_command_tree(const Environment& environment) {
  // The rows come first: add_parser_entries recurses only into subcommands already present and
  // appends `help` after them.
  CommandSpec top = rows::top_level(environment);
  add_parser_entries(top);
  return top;
}

}  // namespace zorl::cli
