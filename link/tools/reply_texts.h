#pragma once
// The text each tool makes of the reply it expects. Values are inserted exactly as the TUI
// sent them; only counts and the swap's platform fee are printed by this side.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/tools/failure_texts.h"
#include "proto/response.h"

namespace zorl::tools {

using Response = proto::McpResponse;

std::string wallet_list_text(const Response::WalletList& reply);
std::string wallet_balance_text(const Response::WalletBalance& reply);
std::string wallet_details_text(const Response::WalletDetails& reply);
std::string wallet_receive_text(const Response::WalletAddress& reply);
std::string wallet_send_text(const Response::TransactionResult& reply);
std::string wallet_swap_text(const Response::SwapResult& reply);
std::string wallet_token_list_text(const Response::TokenList& reply);
std::string wallet_token_send_text(const Response::TokenTransactionResult& reply);
std::string wallet_transactions_text(const Response::WalletTransactions& reply);
std::string address_book_list_text(const Response::AddressBookEntries& reply);
std::string address_book_add_text(const Response::AddressBookEntry& reply);
std::string request_slk_text(const Response::SlkCreated& reply);
std::string get_slk_info_text(const Response::SlkInfo& reply);
std::string slk_revoke_text(const Response::SlkRevoked& reply);
std::string wallet_connect_text(const Response::WcConnectResult& reply);
std::string wallet_sessions_text(const Response::WcSessionList& reply);
std::string wallet_disconnect_text(const Response::WcDisconnectResult& reply);

// The pieces the tools' texts and the command line's own layouts share.

inline constexpr std::string_view kUnknown = "Unknown";
inline constexpr std::string_view kUnknownError = "Unknown error";

// The value, or `fallback` when the TUI left it out (a present empty text stays empty).
inline std::string_view or_else(const std::optional<std::string>& value,
                                std::string_view fallback) {
  return value ? std::string_view(*value) : fallback;
}

inline std::string_view yes_no(bool flag) { return flag ? "yes" : "no"; }

// The start of a WalletConnect topic that names its session: topics are long hex strings,
// but are not required to be ASCII, so the cut falls on a character boundary.
std::string_view short_topic(std::string_view topic);

// Basis points as a percentage in its shortest decimal form: 50 gives "0.5", 100 "1",
// 125 "1.25", 5 "0.05".
std::string percent_from_basis_points(std::uint16_t basis_points);

}  // namespace zorl::tools
