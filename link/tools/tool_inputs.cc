/*
 * Describes, for each tool's input record and for two records nested inside them, the JSON
 * arguments it accepts. Each shape is a static array of member descriptors, one per JSON key, each
 * naming the record member it fills and its description and marked required, optional or
 * defaulted, wrapped with a record name into a RecordShape. The frame decodes a call's arguments
 * against such a shape and builds the tool's input schema from it, so the keys and descriptions
 * here are what clients see and must send. Nested records, such as a transaction filter or
 * per-token constraints, get their own shapes through ShapeOf specializations.
 */
#include "link/tools/tool_inputs.h"

#include <array>

namespace zorl::tools {

namespace {

// Descriptions shared by several inputs.
constexpr std::string_view kWalletFromList =
    "Wallet identifier - use short ID (4 chars from wallet_list) or wallet name";
// Same sense as kWalletFromList but worded differently; the details, balance and transactions
// inputs use this one.
constexpr std::string_view kWalletFromListAfter =
    "Wallet identifier - use short ID (4 chars) or wallet name from wallet_list";
// The "bypasses TUI approval" wording goes with the inputs that receive, send, list tokens and
// send tokens; the inputs that only read data use the shorter kSlk.
constexpr std::string_view kSlkBypassing =
    "Optional SLK token for autonomous execution (bypasses TUI approval)";
constexpr std::string_view kSlk = "Optional SLK token for autonomous execution";
constexpr std::string_view kRecipient = "Recipient address";

// N is deduced from the array, so each shape can list any number of members; the description
// defaults to empty and only the token constraint shape passes one.
template <class R, std::size_t N>
RecordShape<R> shape_of(std::string_view name, const std::array<MemberShape<R>, N>& members,
                        std::string_view description = {}) {
  return {name, description, members};
}

}  // namespace

// The members arrays are function-local statics, so any reference the returned shape keeps to them
// stays valid after each call.
RecordShape<WalletReceiveInput> WalletReceiveInput::shape() {
  using T = WalletReceiveInput;
  static constexpr std::array members{
      required_member<&T::wallet>("wallet", kWalletFromList),
      optional_member<&T::slk>("slk", kSlkBypassing),
  };
  return shape_of("WalletReceiveInput", members);
}

RecordShape<WalletSendInput> WalletSendInput::shape() {
  using T = WalletSendInput;
  // The amount is a string, not a number: clients send "1.5", as the description shows.
  static constexpr std::array members{
      required_member<&T::wallet>("wallet", kWalletFromList),
      required_member<&T::recipient>("recipient", kRecipient),
      required_member<&T::amount>("amount", "Amount to send (e.g., \"1.5\")"),
      optional_member<&T::slk>("slk", kSlkBypassing),
  };
  return shape_of("WalletSendInput", members);
}

RecordShape<WalletListInput> WalletListInput::shape() {
  using T = WalletListInput;
  // Its only member is optional, so a call with no arguments at all decodes.
  static constexpr std::array members{
      optional_member<&T::slk>(
          "slk", "Optional SLK token for autonomous execution (filters to SLK-permitted wallets)"),
  };
  return shape_of("WalletListInput", members);
}

// Given through a ShapeOf specialization rather than a member shape(), as are the two nested
// records below.
RecordShape<RequestSlkInput> ShapeOf<RequestSlkInput>::get() {
  using T = RequestSlkInput;
  // Of these 16 members only name, wallet_names and duration_secs are required; the three amount
  // and slippage limits are optional, and the ten permission flags and lists are defaulted. There
  // is no slk member, so this input never carries one.
  static constexpr std::array members{
      required_member<&T::name>("name", "Human-readable name for this SLK"),
      required_member<&T::wallet_names>("wallet_names",
                                        "Wallet names to include (must match TUI wallet names)"),
      defaulted_member<&T::can_balance>("can_balance", "Permission: Can check balance"),
      defaulted_member<&T::can_receive>("can_receive", "Permission: Can receive (get addresses)"),
      defaulted_member<&T::can_send>("can_send", "Permission: Can send SOL"),
      defaulted_member<&T::can_sign>("can_sign", "Permission: Can sign messages"),
      optional_member<&T::max_amount_per_tx>("max_amount_per_tx",
                                             "Max SOL amount per transaction (e.g., \"0.1\")"),
      optional_member<&T::total_amount>("total_amount",
                                        "Total SOL budget for all transactions (e.g., \"1.0\")"),
      defaulted_member<&T::whitelist>("whitelist",
                                      "Whitelist of allowed recipient addresses for SOL"),
      required_member<&T::duration_secs>("duration_secs",
                                         "Duration in seconds (e.g., 3600 for 1 hour)"),
      defaulted_member<&T::can_send_tokens>("can_send_tokens",
                                            "Permission: Can send any SPL token"),
      defaulted_member<&T::allowed_tokens>(
          "allowed_tokens", "Specific token mints allowed (if can_send_tokens is false)"),
      defaulted_member<&T::denied_tokens>(
          "denied_tokens", "Token mints explicitly denied (even if can_send_tokens is true)"),
      defaulted_member<&T::token_constraints>("token_constraints",
                                              "Per-token constraints (keyed by mint address)"),
      defaulted_member<&T::can_swap>("can_swap", "Permission: Can swap tokens via DEX"),
      optional_member<&T::max_slippage_bps>(
          "max_slippage_bps", "Max slippage tolerance for swaps in basis points (e.g., 50 = 0.5%)"),
  };
  return shape_of("RequestSlkInput", members);
}

// A single required token and no slk member.
RecordShape<GetSlkInfoInput> GetSlkInfoInput::shape() {
  using T = GetSlkInfoInput;
  static constexpr std::array members{
      required_member<&T::token>("token", "The SLK token to query"),
  };
  return shape_of("GetSlkInfoInput", members);
}

RecordShape<WalletTokenListInput> WalletTokenListInput::shape() {
  using T = WalletTokenListInput;
  static constexpr std::array members{
      required_member<&T::wallet>("wallet", kWalletFromList),
      optional_member<&T::slk>("slk", kSlkBypassing),
  };
  return shape_of("WalletTokenListInput", members);
}

RecordShape<WalletTokenSendInput> WalletTokenSendInput::shape() {
  using T = WalletTokenSendInput;
  static constexpr std::array members{
      required_member<&T::wallet>("wallet", kWalletFromList),
      required_member<&T::mint>("mint", "Token mint address"),
      required_member<&T::recipient>("recipient", kRecipient),
      required_member<&T::amount>("amount", "Amount to send in UI format (e.g., \"100.5\")"),
      optional_member<&T::slk>("slk", kSlkBypassing),
  };
  return shape_of("WalletTokenSendInput", members);
}

// Details, balance and transactions take the same two members as receive, differing only in the
// wording of their descriptions.
RecordShape<WalletDetailsInput> WalletDetailsInput::shape() {
  using T = WalletDetailsInput;
  static constexpr std::array members{
      required_member<&T::wallet>("wallet", kWalletFromListAfter),
      optional_member<&T::slk>("slk", kSlk),
  };
  return shape_of("WalletDetailsInput", members);
}

RecordShape<WalletBalanceInput> WalletBalanceInput::shape() {
  using T = WalletBalanceInput;
  static constexpr std::array members{
      required_member<&T::wallet>("wallet", kWalletFromListAfter),
      optional_member<&T::slk>("slk", kSlk),
  };
  return shape_of("WalletBalanceInput", members);
}

// The filter member is the nested proto::TxFilter, whose own members come from
// ShapeOf<proto::TxFilter>::get below.
RecordShape<WalletTransactionsInput> WalletTransactionsInput::shape() {
  using T = WalletTransactionsInput;
  static constexpr std::array members{
      required_member<&T::wallet>("wallet", kWalletFromListAfter),
      optional_member<&T::filter>("filter", "Optional transaction filter"),
      optional_member<&T::slk>("slk", kSlk),
  };
  return shape_of("WalletTransactionsInput", members);
}

RecordShape<AddressBookListInput> AddressBookListInput::shape() {
  using T = AddressBookListInput;
  static constexpr std::array members{
      optional_member<&T::slk>("slk", kSlk),
  };
  return shape_of("AddressBookListInput", members);
}

// The "solana" default for network is only stated in the description; this shape leaves the member
// unset when the key is absent.
RecordShape<AddressBookAddInput> AddressBookAddInput::shape() {
  using T = AddressBookAddInput;
  static constexpr std::array members{
      required_member<&T::name>("name", "Contact name (required)"),
      required_member<&T::address>("address", "Wallet address (required)"),
      optional_member<&T::network>("network", "Network (default: \"solana\")"),
      optional_member<&T::memo>("memo", "Optional memo/note"),
      optional_member<&T::slk>("slk", kSlk),
  };
  return shape_of("AddressBookAddInput", members);
}

RecordShape<SlkRevokeInput> SlkRevokeInput::shape() {
  using T = SlkRevokeInput;
  static constexpr std::array members{
      required_member<&T::token>("token", "The SLK token to revoke"),
  };
  return shape_of("SlkRevokeInput", members);
}

// The amount string also takes "max"; slippage_bps and platform may be omitted, and the defaults
// named in their descriptions are not applied in this file.
RecordShape<WalletSwapInput> WalletSwapInput::shape() {
  using T = WalletSwapInput;
  static constexpr std::array members{
      required_member<&T::wallet>("wallet", kWalletFromList),
      required_member<&T::input_mint>(
          "input_mint",
          "Input token to sell: mint address (base58) or symbol (SOL, USDC, BONK, etc.)"),
      required_member<&T::output_mint>(
          "output_mint",
          "Output token to buy: mint address (base58) or symbol (SOL, USDC, BONK, etc.)"),
      required_member<&T::amount>(
          "amount",
          "Amount of input token to swap (human-readable, e.g., \"1.5\" for 1.5 SOL). Use "
          "\"max\" to swap entire balance (closes token sub-account for SPL tokens)"),
      optional_member<&T::slippage_bps>(
          "slippage_bps", "Slippage tolerance in basis points (optional, default: 50 = 0.5%)"),
      optional_member<&T::platform>(
          "platform",
          "DEX platform: \"jupiter\", \"raydium\", or omit for auto (priority-based fallback)"),
      optional_member<&T::slk>("slk",
                               "Optional SLK token for autonomous execution (bypasses TUI "
                               "approval). SLK must have can_swap permission."),
  };
  return shape_of("WalletSwapInput", members);
}

// The "wc:" prefix is only described here; this shape does not check it.
RecordShape<WcConnectInput> WcConnectInput::shape() {
  using T = WcConnectInput;
  static constexpr std::array members{
      required_member<&T::uri>("uri", "WalletConnect pairing URI (starts with 'wc:')"),
  };
  return shape_of("WcConnectInput", members);
}

// Built without shape_of: no description and no members, so the tool takes no arguments.
RecordShape<WcSessionsInput> WcSessionsInput::shape() { return {"WcSessionsInput", {}, {}}; }

RecordShape<WcDisconnectInput> WcDisconnectInput::shape() {
  using T = WcDisconnectInput;
  static constexpr std::array members{
      required_member<&T::session>(
          "session", "Session identifier: topic prefix (first 8+ chars) or peer DApp name"),
  };
  return shape_of("WcDisconnectInput", members);
}

// The record name "TxFilterInput" differs from the C++ type name. All nine members are optional,
// and the limit's default of 20 and cap of 100 exist only in its description.
RecordShape<proto::TxFilter> ShapeOf<proto::TxFilter>::get() {
  using T = proto::TxFilter;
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
  return shape_of("TxFilterInput", members);
}

// The one shape that carries a record description; its members carry none. Each value of
// RequestSlkInput's token_constraints, keyed by mint address, is decoded against it.
RecordShape<proto::TokenConstraintInput> ShapeOf<proto::TokenConstraintInput>::get() {
  using T = proto::TokenConstraintInput;
  static constexpr std::array members{
      optional_member<&T::max_amount_per_tx>("max_amount_per_tx"),
      optional_member<&T::total_budget>("total_budget"),
      defaulted_member<&T::recipient_whitelist>("recipient_whitelist"),
  };
  return shape_of("TokenConstraintInput", members, "Token constraint input for MCP SLK requests.");
}

}  // namespace zorl::tools
