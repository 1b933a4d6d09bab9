/*
 * Builds the text-mode output for each expected reply. Replies that say everything in one block
 * reuse the tool's text as a line. Lists and reports with entries are laid out here with the Text
 * joiner, and an empty list falls back to the tool's text. The failed flag follows the reply's own
 * outcome field where it has one, so the frame sends that text to standard error with status 1.
 */
#include "link/cli/run/cli_texts.h"

#include <optional>
#include <string_view>
#include <type_traits>

#include "link/tools/reply_texts.h"

namespace zorl::cli {

namespace {

using tools::kUnknown;
using tools::or_else;
using tools::yes_no;

// The text is taken as it is, with no line feed added, so each layout below must end its own text
// with '\n' to keep the rule that every text ends with one.
SubcommandText result(std::string text) { return {std::move(text), false}; }

// A tool's text as a line of its own: a result, or a failure when `failed`.
SubcommandText line(std::string text, bool failed = false) {
  // This is where a tool's one-block text gets the line feed that every SubcommandText must end
  // with.
  text += '\n';
  return {std::move(text), failed};
}

// Joins the pieces of a template; numbers are written in decimal.
struct Text {
  std::string s;
  Text& operator<<(std::string_view piece) {
    s += piece;
    return *this;
  }
  // bool is excluded so that a flag is never written as "0" or "1". Flags go through yes_no or an
  // explicit word instead.
  template <class Int>
  requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>) Text& operator<<(Int number) {
    s += std::to_string(number);
    return *this;
  }
};

}  // namespace

SubcommandText cli_text(const Reply::WalletList& reply) {
  // The count header appears only when there are wallets. An empty list prints the tool's text as
  // a successful line.
  if (reply.wallets.empty()) return line(tools::wallet_list_text(reply));
  Text t;
  // With two wallets this starts with "Found 2 wallet(s):". Each entry then follows after a blank
  // line, made by its leading "\n".
  t << "Found " << reply.wallets.size() << " wallet(s):\n";
  for (const auto& w : reply.wallets) {
    t << "\n  [" << w.id << "] " << w.name << " (" << w.network << ")\n  Address: " << w.address
      << "\n  Balance: " << w.balance << "\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::WalletAddress& reply) {
  return line(tools::wallet_receive_text(reply));
}

SubcommandText cli_text(const Reply::TransactionResult& reply) {
  // A send the TUI reports as unsuccessful becomes a failure, on standard error with status 1.
  return line(tools::wallet_send_text(reply), !reply.success);
}

SubcommandText cli_text(const Reply::WalletDetails& reply) {
  return line(tools::wallet_details_text(reply));
}

SubcommandText cli_text(const Reply::WalletBalance& reply) {
  if (reply.tokens.empty()) return line(tools::wallet_balance_text(reply));
  Text t;
  // The two line feeds leave a blank line between the SOL balance and the token count.
  t << "SOL Balance: " << reply.sol_balance << "\n\n" << reply.tokens.size() << " token(s):\n";
  for (const auto& token : reply.tokens) {
    t << "  " << or_else(token.symbol, kUnknown) << " : " << token.balance
      << " (mint: " << token.mint << ")\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::WalletTransactions& reply) {
  if (reply.transactions.empty()) return line(tools::wallet_transactions_text(reply));
  Text t;
  t << "Showing " << reply.transactions.size() << " of " << reply.total_count
    << " transaction(s):\n";
  for (const auto& tx : reply.transactions) {
    t << "\n  " << tx.direction << " " << tx.amount << " " << or_else(tx.token_symbol, "SOL") << " "
      << tx.timestamp << " -> " << or_else(tx.counterparty, "unknown") << " ["
      << (tx.success ? "ok" : "FAILED") << "]\n  sig: " << tx.signature << "\n";
    // The memo line is written only when the reply carries a memo.
    if (tx.memo) t << "  memo: " << *tx.memo << "\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::TokenList& reply) {
  if (reply.tokens.empty()) return line(tools::wallet_token_list_text(reply));
  Text t;
  t << "Found " << reply.tokens.size() << " token(s):\n";
  for (const auto& token : reply.tokens) {
    t << "\n  " << or_else(token.symbol, kUnknown) << " (" << or_else(token.name, kUnknown)
      << ")\n  Mint: " << token.mint << "\n  Balance: " << token.balance
      << "\n  Decimals: " << unsigned{token.decimals} << "\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::TokenTransactionResult& reply) {
  return line(tools::wallet_token_send_text(reply), !reply.success);
}

SubcommandText cli_text(const Reply::SwapResult& reply) {
  return line(tools::wallet_swap_text(reply), !reply.success);
}

SubcommandText cli_text(const Reply::SlkCreated& reply) {
  // Three cases. Not approved is a failure whether or not a token came. Approved without a token
  // uses the tool's text as a result. Approved with a token uses the two-line layout below.
  if (!reply.approved) return line(tools::request_slk_text(reply), true);
  if (!reply.token) return line(tools::request_slk_text(reply));
  // Unlike the tool, no hint on where to use the token.
  return result("SLK APPROVED: " + reply.message + "\nToken: " + *reply.token + "\n");
}

SubcommandText cli_text(const Reply::SlkInfo& reply) {
  // Only a missing SLK is a failure. A found SLK without info still prints the tool's text, but
  // with status 0.
  if (!reply.found || !reply.info) return line(tools::get_slk_info_text(reply), !reply.found);
  const auto& info = *reply.info;
  Text t;
  t << "SLK: " << info.name << "\nStatus: " << info.status << "\nValid from: " << info.valid_from
    << "\nValid until: " << info.valid_until << "\n";
  // The budget line appears only with a total budget, and the remaining part only when that is
  // also present, e.g. "Budget: 10 used of 100 total (90 remaining)".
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
  // The whitelist section is left out when it is empty. The wallets and permissions headers, by
  // contrast, are always written.
  if (!info.whitelist.empty()) {
    t << "\nWhitelist:\n";
    for (const auto& entry : info.whitelist) t << "  " << entry << "\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::SlkRevoked& reply) {
  // A token that was not revoked is a failure.
  return line(tools::slk_revoke_text(reply), !reply.revoked);
}

SubcommandText cli_text(const Reply::AddressBookEntries& reply) {
  if (reply.contacts.empty()) return line(tools::address_book_list_text(reply));
  Text t;
  t << "Address book (" << reply.contacts.size() << " contact(s)):\n";
  for (const auto& c : reply.contacts) {
    t << "\n  [" << c.id << "] " << c.name << " (" << c.network << ")\n  Address: " << c.address;
    // The memo goes before the closing line feed, so each contact ends with exactly one '\n'
    // whether or not it has a memo.
    if (c.memo) t << "\n  Memo: " << *c.memo;
    t << "\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::AddressBookEntry& reply) {
  return line(tools::address_book_add_text(reply));
}

SubcommandText cli_text(const Reply::WcConnectResult& reply) {
  return line(tools::wallet_connect_text(reply), !reply.success);
}

SubcommandText cli_text(const Reply::WcSessionList& reply) {
  if (reply.sessions.empty()) return line(tools::wallet_sessions_text(reply));
  Text t;
  t << "Active WalletConnect sessions (" << reply.sessions.size() << "):\n";
  std::size_t number = 0;
  for (const auto& s : reply.sessions) {
    // Pre-increment numbers the sessions from 1.
    t << "\n  " << ++number << ". " << s.peer_name << " (" << s.peer_url
      << ")\n  Wallet: " << s.wallet_address << "\n  Topic: " << tools::short_topic(s.topic)
      << "...\n";
  }
  return result(std::move(t.s));
}

SubcommandText cli_text(const Reply::WcDisconnectResult& reply) {
  return line(tools::wallet_disconnect_text(reply), !reply.success);
}

}  // namespace zorl::cli
