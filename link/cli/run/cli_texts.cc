#include "link/cli/run/cli_texts.h"

#include <optional>
#include <string_view>
#include <type_traits>

#include "link/tools/reply_texts.h"
#include "link/tools/utf8_prefix.h"

namespace zorl::cli {

namespace {

// Topics are long hex strings; a prefix is enough to tell sessions apart.
constexpr std::size_t kShortTopicBytes = 16;

std::string_view or_else(const std::optional<std::string>& value, std::string_view fallback) {
  return value ? std::string_view(*value) : fallback;
}

std::string_view yes_no(bool flag) { return flag ? "yes" : "no"; }

SubcommandText result(std::string text) { return {std::move(text), false}; }
SubcommandText failure(std::string text) { return {std::move(text), true}; }

// Joins the pieces of a template; numbers are written in decimal.
struct Text {
  std::string s;
  Text& operator<<(std::string_view piece) {
    s += piece;
    return *this;
  }
  template <class Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>)
  Text& operator<<(Int number) {
    s += std::to_string(number);
    return *this;
  }
};

// The wording of wc connect and wc disconnect.
template <class WcResult>
SubcommandText wc_outcome_text(const WcResult& reply) {
  if (reply.success) return result("OK: " + reply.message + "\n");
  return failure(std::string(tools::kErrorPrefix) + reply.message + "\n");
}

}  // namespace

SubcommandText cli_text(const Reply::WalletList& reply) {
  if (reply.wallets.empty()) return result("No wallets available.\n");
  Text t;
  t << "Found " << reply.wallets.size() << " wallet(s):\n";
  for (const auto& w : reply.wallets) {
    t << "\n  [" << w.id << "] " << w.name << " (" << w.network << ")\n  Address: " << w.address
      << "\n  Balance: " << w.balance << "\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::WalletAddress& reply) {
  return result("Receive address (" + reply.network + "):\n" + reply.address + "\n");
}

SubcommandText cli_text(const Reply::TransactionResult& reply) {
  Text t;
  if (!reply.success) {
    t << "Transaction failed: " << or_else(reply.error, "Unknown error") << "\n";
    return failure(std::move(t.s));
  }
  t << "Transaction successful!\nSignature: " << or_else(reply.signature, "N/A") << "\n";
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::WalletDetails& reply) {
  return result("Wallet: " + reply.name + " [" + reply.short_id + "]\nNetwork: " + reply.network +
                "\nAddress: " + reply.address + "\n");
}

SubcommandText cli_text(const Reply::WalletBalance& reply) {
  Text t;
  t << "SOL Balance: " << reply.sol_balance << "\n";
  if (reply.tokens.empty()) {
    t << "No SPL tokens.\n";
  } else {
    t << "\n" << reply.tokens.size() << " token(s):\n";
    for (const auto& token : reply.tokens) {
      t << "  " << or_else(token.symbol, "Unknown") << " : " << token.balance
        << " (mint: " << token.mint << ")\n";
    }
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::WalletTransactions& reply) {
  if (reply.transactions.empty()) return result("No transactions found.\n");
  Text t;
  t << "Showing " << reply.transactions.size() << " of " << reply.total_count
    << " transaction(s):\n";
  for (const auto& tx : reply.transactions) {
    t << "\n  " << tx.direction << " " << tx.amount << " " << or_else(tx.token_symbol, "SOL")
      << " " << tx.timestamp << " -> " << or_else(tx.counterparty, "unknown") << " ["
      << (tx.success ? "ok" : "FAILED") << "]\n  sig: " << tx.signature << "\n";
    if (tx.memo) t << "  memo: " << *tx.memo << "\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::TokenList& reply) {
  if (reply.tokens.empty()) return result("No SPL tokens found in this wallet.\n");
  Text t;
  t << "Found " << reply.tokens.size() << " token(s):\n";
  for (const auto& token : reply.tokens) {
    t << "\n  " << or_else(token.symbol, "Unknown") << " (" << or_else(token.name, "Unknown")
      << ")\n  Mint: " << token.mint << "\n  Balance: " << token.balance
      << "\n  Decimals: " << unsigned{token.decimals} << "\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::TokenTransactionResult& reply) {
  Text t;
  if (!reply.success) {
    t << "Token transfer failed: " << or_else(reply.error, "Unknown error") << "\n";
    return failure(std::move(t.s));
  }
  t << "Token transfer successful!\nMint: " << reply.mint
    << "\nSignature: " << or_else(reply.signature, "N/A") << "\n";
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::SwapResult& reply) {
  Text t;
  if (!reply.success) {
    t << "Swap failed: " << or_else(reply.error, "Unknown error") << "\n";
    return failure(std::move(t.s));
  }
  t << "Swap successful!\nSignature: " << or_else(reply.signature, "unknown")
    << "\nSwapped: " << reply.input_amount << " " << reply.input_mint << " -> "
    << or_else(reply.output_amount, "?") << " " << reply.output_mint << "\n";
  if (reply.price_impact) t << "Price impact: " << *reply.price_impact << "%\n";
  if (reply.platform) t << "Platform: " << *reply.platform << "\n";
  if (reply.platform_fee_bps != 0) {
    t << "Platform fee: " << tools::percent_from_basis_points(reply.platform_fee_bps) << "%\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::SlkCreated& reply) {
  if (!reply.approved) return failure("SLK DENIED: " + reply.message + "\n");
  if (!reply.token) return result("SLK APPROVED but no token returned: " + reply.message + "\n");
  return result("SLK APPROVED: " + reply.message + "\nToken: " + *reply.token + "\n");
}

SubcommandText cli_text(const Reply::SlkInfo& reply) {
  if (!reply.found) return failure("SLK not found. The token may be invalid or expired.\n");
  if (!reply.info) return result("SLK found but no info returned.\n");
  const auto& info = *reply.info;
  Text t;
  t << "SLK: " << info.name << "\nStatus: " << info.status << "\nValid from: " << info.valid_from
    << "\nValid until: " << info.valid_until << "\n";
  if (info.total_budget) {
    t << "Budget: " << info.amount_used << " used of " << *info.total_budget << " total";
    if (info.remaining_budget) t << " (" << *info.remaining_budget << " remaining)";
    t << "\n";
  }
  if (info.max_amount_per_tx) t << "Max per tx: " << *info.max_amount_per_tx << "\n";
  t << "\nPermitted wallets:\n";
  for (const auto& w : info.wallets) {
    t << "  " << w.name << " (id: " << w.id << ", addr: " << w.address << ")\n";
  }
  t << "\nPermissions:\n"
    << "  Balance: " << yes_no(info.can_balance) << "\n"
    << "  Receive: " << yes_no(info.can_receive) << "\n"
    << "  Send: " << yes_no(info.can_send) << "\n"
    << "  Sign: " << yes_no(info.can_sign) << "\n";
  if (!info.whitelist.empty()) {
    t << "\nWhitelist:\n";
    for (const auto& entry : info.whitelist) t << "  " << entry << "\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::SlkRevoked& reply) {
  if (reply.revoked) return result("SLK revoked: " + reply.message + "\n");
  return failure("SLK revocation failed: " + reply.message + "\n");
}

SubcommandText cli_text(const Reply::AddressBookEntries& reply) {
  if (reply.contacts.empty()) return result("Address book is empty.\n");
  Text t;
  t << "Address book (" << reply.contacts.size() << " contact(s)):\n";
  for (const auto& c : reply.contacts) {
    t << "\n  [" << c.id << "] " << c.name << " (" << c.network << ")\n  Address: " << c.address;
    if (c.memo) t << "\n  Memo: " << *c.memo;
    t << "\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::AddressBookEntry& reply) {
  Text t;
  t << "Contact added (id: " << reply.id << "):\n  Name: " << reply.name
    << "\n  Address: " << reply.address << "\n  Network: " << reply.network << "\n";
  if (reply.memo) t << "  Memo: " << *reply.memo << "\n";
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::WcConnectResult& reply) { return wc_outcome_text(reply); }

SubcommandText cli_text(const Reply::WcSessionList& reply) {
  if (reply.sessions.empty()) return result("No active WalletConnect sessions.\n");
  Text t;
  t << "Active WalletConnect sessions (" << reply.sessions.size() << "):\n";
  std::size_t number = 0;
  for (const auto& s : reply.sessions) {
    // Cut on a character boundary: a topic is not required to be ASCII.
    t << "\n  " << ++number << ". " << s.peer_name << " (" << s.peer_url
      << ")\n  Wallet: " << s.wallet_address
      << "\n  Topic: " << tools::utf8_prefix(s.topic, kShortTopicBytes) << "...\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::WcDisconnectResult& reply) { return wc_outcome_text(reply); }

}  // namespace zorl::cli
