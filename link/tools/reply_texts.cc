/*
 * Turns each tool's typed reply from the TUI into the plain text handed back to the agent, with
 * one function per reply type and no state shared between calls. Optional fields the TUI left out
 * are shown through or_else with a fallback such as kUnknown or "N/A", or their line is dropped.
 * Replies that carry a success or found flag test it first and return a short failure text early.
 * Lists return a fixed sentence when empty, before a counted header is built. Besides inserting
 * the TUI's text as sent, this side formats list sizes, numeric ids, timestamps, token decimals
 * and the swap's platform fee.
 */
#include "link/tools/reply_texts.h"

#include <optional>

#include "proto/text.h"

namespace zorl::tools {

namespace {

// WalletConnect operations the TUI did not do read like an error reply.
std::string ok_or_error(bool success, const std::string& message) {
  // The flag only picks the prefix and the TUI's message is appended unchanged, so
  // wallet_connect_text and wallet_disconnect_text differ only in the reply type they accept.
  return std::string(success ? "OK: " : kErrorPrefix) + message;
}

// Topics are long hex strings; a prefix is enough to name a session.
constexpr std::size_t kTopicPrefixBytes = 16;

}  // namespace

// An empty list returns early, so the "Found N wallet(s)" header never reads zero; each wallet
// block starts with "\n" after the header's own newline, which leaves a blank line between
// entries.
std::string wallet_list_text(const Response::WalletList& reply) {
  if (reply.wallets.empty()) return "No wallets available.";
  std::string text = "Found " + std::to_string(reply.wallets.size()) + " wallet(s):\n";
  for (const proto::WalletInfo& w : reply.wallets) {
    text += "\n- [" + w.id + "] " + w.name + " (" + w.network + "):\n  Address: " + w.address +
            "\n  Balance: " + w.balance + "\n";
  }
  return text;
}

std::string wallet_balance_text(const Response::WalletBalance& reply) {
  // The SOL line is always written; with no SPL tokens the fallback sentence follows it directly,
  // otherwise a count line and one entry per token follow.
  std::string text = "SOL Balance: " + reply.sol_balance + "\n";
  if (reply.tokens.empty()) return text + "No SPL tokens.";
  text += "\n" + std::to_string(reply.tokens.size()) + " token(s):";
  for (const proto::TokenInfo& t : reply.tokens) {
    text += "\n- ";
    // or_else yields a std::string_view and std::string has no operator+ for it, so optional parts
    // are appended with += in their own statements instead of being chained into the
    // concatenation.
    text += or_else(t.symbol, kUnknown);
    text += " : " + t.balance + " (mint: " + t.mint + ")";
  }
  return text;
}

std::string wallet_details_text(const Response::WalletDetails& reply) {
  return "Wallet: " + reply.name + " [" + reply.short_id + "]\nNetwork: " + reply.network +
         "\nAddress: " + reply.address;
}

std::string wallet_receive_text(const Response::WalletAddress& reply) {
  return "Receive address (" + reply.network + "):\n" + reply.address;
}

std::string wallet_send_text(const Response::TransactionResult& reply) {
  // Only the success flag picks the branch: a successful reply without a signature still reads as
  // success with "N/A", and a failed one without an error shows kUnknownError. The
  // std::string(...) wrap lets the literal on the left join with operator+.
  if (reply.success) {
    return "Transaction successful!\nSignature: " + std::string(or_else(reply.signature, "N/A"));
  }
  return "Transaction failed: " + std::string(or_else(reply.error, kUnknownError));
}

std::string wallet_swap_text(const Response::SwapResult& reply) {
  // Failure is tested first and returns early; on success the signature, output amount, price
  // impact and platform each fall back or are dropped independently when the TUI omits them.
  if (!reply.success) return "Swap failed: " + std::string(or_else(reply.error, kUnknownError));
  std::string text = "Swap successful!\nSignature: ";
  text += or_else(reply.signature, "unknown");
  text += "\nSwapped: " + reply.input_amount + " " + reply.input_mint + " -> ";
  text += or_else(reply.output_amount, "?");
  text += " " + reply.output_mint;
  // The price impact is shown as sent with "%" appended; no arithmetic is done on it, unlike the
  // platform fee below.
  if (reply.price_impact) text += "\nPrice impact: " + *reply.price_impact + "%";
  if (reply.platform) text += "\nPlatform: " + *reply.platform;
  // A fee of zero basis points drops the line rather than printing "0%"; any other value, say 25,
  // goes through percent_from_basis_points as 0 whole and 25 hundredths, giving "0.25%".
  if (reply.platform_fee_bps != 0) {
    text += "\nPlatform fee: " + percent_from_basis_points(reply.platform_fee_bps) + "%";
  }
  return text;
}

std::string wallet_token_list_text(const Response::TokenList& reply) {
  if (reply.tokens.empty()) return "No SPL tokens found in this wallet.";
  std::string text = "Found " + std::to_string(reply.tokens.size()) + " token(s):\n";
  // Unlike wallet_balance_text, each token also shows its name, which falls back to kUnknown like
  // the symbol, and its decimals printed as a number.
  for (const proto::TokenInfo& t : reply.tokens) {
    text += "\n- ";
    text += or_else(t.symbol, kUnknown);
    text += " (";
    text += or_else(t.name, kUnknown);
    text += "):\n  Mint: " + t.mint + "\n  Balance: " + t.balance +
            "\n  Decimals: " + std::to_string(t.decimals) + "\n";
  }
  return text;
}

std::string wallet_token_send_text(const Response::TokenTransactionResult& reply) {
  // The mint is printed only on success; a failure shows just the error, or kUnknownError when
  // none came.
  if (reply.success) {
    return "Token transfer successful!\nMint: " + reply.mint +
           "\nSignature: " + std::string(or_else(reply.signature, "N/A"));
  }
  return "Token transfer failed: " + std::string(or_else(reply.error, kUnknownError));
}

std::string wallet_transactions_text(const Response::WalletTransactions& reply) {
  // Two counts appear: the size of the returned page and the TUI's total_count, so 20 entries out
  // of 135 reads "Showing 20 of 135 transaction(s)".
  if (reply.transactions.empty()) return "No transactions found.";
  std::string text = "Showing " + std::to_string(reply.transactions.size()) + " of " +
                     std::to_string(reply.total_count) + " transaction(s):\n";
  for (const proto::TxRecord& tx : reply.transactions) {
    text += "\n- " + tx.direction + " " + tx.amount + " ";
    text += or_else(tx.token_symbol, "SOL");
    // The timestamp is printed as a bare integer through std::to_string, not as a date; a missing
    // token symbol reads as SOL and a missing counterparty as "unknown".
    text += " " + std::to_string(tx.timestamp) + " -> ";
    text += or_else(tx.counterparty, "unknown");
    // Failed transactions stay in the list with their own marker rather than being filtered out.
    text += tx.success ? " [ok]" : " [FAILED]";
    text += "\n  sig: " + tx.signature;
    if (tx.memo) text += "\n  memo: " + *tx.memo;
  }
  return text;
}

std::string address_book_list_text(const Response::AddressBookEntries& reply) {
  if (reply.contacts.empty()) return "Address book is empty.";
  std::string text = "Address book (" + std::to_string(reply.contacts.size()) + " contact(s)):\n";
  for (const proto::AddressBookContact& c : reply.contacts) {
    // Contact ids are numeric and go through std::to_string, whereas wallet ids in
    // wallet_list_text are inserted as text.
    text += "\n- [" + std::to_string(c.id) + "] " + c.name + " (" + c.network +
            ")\n  Address: " + c.address;
    if (c.memo) text += "\n  Memo: " + *c.memo;
  }
  return text;
}

std::string address_book_add_text(const Response::AddressBookEntry& reply) {
  // Every field except the memo is printed unconditionally, with the numeric id converted to text.
  std::string text = "Contact added (id: " + std::to_string(reply.id) +
                     "):\n  Name: " + reply.name + "\n  Address: " + reply.address +
                     "\n  Network: " + reply.network;
  if (reply.memo) text += "\n  Memo: " + *reply.memo;
  return text;
}

std::string request_slk_text(const Response::SlkCreated& reply) {
  // Three outcomes are checked in order: denial, approval without a token, and approval with the
  // token plus a hint to pass it as the 'slk' argument; the TUI's message appears in all three.
  if (!reply.approved) return "SLK DENIED: " + reply.message;
  if (!reply.token) return "SLK APPROVED but no token returned: " + reply.message;
  return "SLK APPROVED: " + reply.message + "\nToken: " + *reply.token +
         "\n\nUse this token in the 'slk' field of wallet_receive or wallet_send for "
         "autonomous execution.";
}

std::string get_slk_info_text(const Response::SlkInfo& reply) {
  // found and info are checked separately, so a found SLK whose details were left out gets its own
  // sentence instead of a half-empty report.
  if (!reply.found) return "SLK not found. The token may be invalid or expired.";
  if (!reply.info) return "SLK found but no info returned.";
  const proto::SlkInfoData& info = *reply.info;
  std::string text = "SLK: " + info.name + "\nStatus: " + info.status +
                     "\nValid from: " + info.valid_from + "\nValid until: " + info.valid_until +
                     "\n\n";
  // The budget line is written only when a total budget exists; the remaining amount is shown only
  // inside it, so a remaining value without a total never appears.
  if (info.total_budget) {
    text += "Budget: " + info.amount_used + " used of " + *info.total_budget + " total";
    if (info.remaining_budget) text += " (" + *info.remaining_budget + " remaining)";
    text += "\n";
  }
  if (info.max_amount_per_tx) text += "Max per tx: " + *info.max_amount_per_tx + "\n";
  // This heading is always written, even when the SLK lists no wallets.
  text += "\nPermitted wallets:\n";
  for (const proto::SlkWalletInfo& w : info.wallets) {
    text += "  - " + w.name + " (id: " + w.id + ", addr: " + w.address + ")\n";
  }
  text += "\nPermissions:\n";
  // A fixed table keeps the six permission lines in one order and format; a new permission needs a
  // pair here.
  const std::pair<std::string_view, bool> permissions[] = {
      {"Balance", info.can_balance}, {"Receive", info.can_receive},         {"Send", info.can_send},
      {"Sign", info.can_sign},       {"Send tokens", info.can_send_tokens}, {"Swap", info.can_swap},
  };
  for (const auto& [label, flag] : permissions) {
    text += "  - ";
    text += label;
    text += ": ";
    text += yes_no(flag);
    text += "\n";
  }
  // Captures text by reference and writes a heading and its items only for a non-empty list, so
  // the allowed, denied and whitelist sections vanish when unset.
  auto list = [&text](std::string_view heading, const std::vector<std::string>& items) {
    if (items.empty()) return;
    text += "\n";
    text += heading;
    text += "\n";
    for (const std::string& item : items) text += "  - " + item + "\n";
  };
  list("Allowed tokens (only these):", info.allowed_tokens);
  list("Denied tokens (blocked):", info.denied_tokens);
  if (!info.token_constraints.empty()) {
    text += "\nToken constraints:\n";
    for (const auto& [mint, constraint] : info.token_constraints) {
      text += "  - " + mint + " max/tx: ";
      // A constraint lacking a per-transaction maximum or a total budget shows "unlimited" for
      // that part.
      text += or_else(constraint.max_amount_per_tx, "unlimited");
      text += " budget: ";
      text += or_else(constraint.total_budget, "unlimited");
      text += "\n";
    }
  }
  list("Whitelist:", info.whitelist);
  return text;
}

std::string slk_revoke_text(const Response::SlkRevoked& reply) {
  // The revoked flag only picks the prefix; the TUI's message follows in both cases.
  return (reply.revoked ? "SLK revoked: " : "SLK revocation failed: ") + reply.message;
}

std::string wallet_connect_text(const Response::WcConnectResult& reply) {
  return ok_or_error(reply.success, reply.message);
}

std::string wallet_sessions_text(const Response::WcSessionList& reply) {
  if (reply.sessions.empty()) return "No active WalletConnect sessions.";
  std::string text =
      "Active WalletConnect sessions (" + std::to_string(reply.sessions.size()) + "):\n";
  // Numbering starts at 1 because the counter is incremented before it is printed.
  std::size_t number = 0;
  for (const proto::WcSessionData& s : reply.sessions) {
    text += "\n" + std::to_string(++number) + ". " + s.peer_name + " (" + s.peer_url +
            ")\n   Wallet: " + s.wallet_address + "\n   Topic: ";
    // The "..." after this is appended unconditionally, whether or not short_topic shortened the
    // topic.
    text += short_topic(s.topic);
    text += "...\n";
  }
  return text;
}

std::string wallet_disconnect_text(const Response::WcDisconnectResult& reply) {
  return ok_or_error(reply.success, reply.message);
}

std::string_view short_topic(std::string_view topic) {
  // kTopicPrefixBytes is the byte limit here; the result is a std::string_view, so the storage it
  // refers to must outlive its use, and wallet_sessions_text appends it immediately.
  return proto::utf8_prefix(topic, kTopicPrefixBytes);
}

// Integer division gives the whole percent and the remainder the hundredths, written as at most
// two digits with a trailing zero dropped: 1030 gives "10" and 30 hundredths, so ".3" and "10.3";
// 65535, the largest input, gives "655.35".
std::string percent_from_basis_points(std::uint16_t basis_points) {
  // A whole number of hundredths: exact in decimal, so no floating point is needed.
  std::string text = std::to_string(basis_points / 100);
  const unsigned hundredths = basis_points % 100;
  if (hundredths != 0) {
    text += '.';
    text += static_cast<char>('0' + hundredths / 10);
    // The tens digit is always written once hundredths is non-zero, so 7 gives "0.07"; the units
    // digit only when non-zero, which drops a trailing zero.
    if (hundredths % 10 != 0) text += static_cast<char>('0' + hundredths % 10);
  }
  return text;
}

}  // namespace zorl::tools
