/*
 * Turns each parsed subcommand into the request sent to the TUI, how it is sent, and how its reply
 * is read. subcommand_for visits the top-level command and gives nothing for Serve. For every
 * other group it visits the inner command with Table. Each Table overload pairs one request type
 * with one expected reply type and, where that reply has one, its success flag for the exit
 * status.
 */
#include "link/cli/run/subcommand_table.h"

#include <type_traits>
#include <variant>

namespace zorl::cli {

namespace {

using Request = proto::McpRequest;
using W = WalletCommands;
using S = SlkCommands;
using A = AddressBookCommands;
using C = WcCommands;

// The wallet and address-book subcommands carry an optional SLK; the slk and wc
// subcommands have none and send plain. The token never becomes part of the request.
Subcommand with_slk(Request::Value request, const std::optional<std::string>& slk,
                    ReplyReading reading) {
  // The token travels beside the request in Subcommand.slk and is used only on the WithSlk path.
  return {Request{std::move(request)}, Send::WithSlk, slk, reading};
}
Subcommand plain(Request::Value request, ReplyReading reading) {
  return {Request{std::move(request)}, Send::Plain, std::nullopt, reading};
}

// The filter is sent only when at least one of its options was given.
std::optional<proto::TxFilter> filter_of(const W::Transactions& c) {
  // This is positional aggregate initialisation, so the order must match TxFilter's field order.
  // If those fields are reordered, values of the same type land in the wrong fields without any
  // compile error.
  proto::TxFilter f{c.direction, c.min_amount,   c.max_amount, c.counterparty, c.token_mint,
                    c.after,     c.before,       c.limit,      c.offset};
  // If only a limit is given, a filter holding just that limit is sent. If no option is given, the
  // request carries no filter at all.
  bool any = f.direction || f.min_amount || f.max_amount || f.counterparty || f.token_mint ||
             f.after || f.before || f.limit || f.offset;
  if (!any) return std::nullopt;
  return f;
}

struct Table {
  // The request id is held by reference, so a Table must not outlive the string it was built from;
  // here it lives only inside subcommand_for.
  const std::string& id;

  // wallet
  Subcommand operator()(const W::List& c) const {
    return with_slk(Request::WalletList{id}, c.slk, expect<Reply::WalletList>());
  }
  Subcommand operator()(const W::Receive& c) const {
    return with_slk(Request::WalletReceive{id, c.wallet}, c.slk, expect<Reply::WalletAddress>());
  }
  Subcommand operator()(const W::Send& c) const {
    // Naming the success flag makes a failed send exit with status 1 in JSON mode too, not only in
    // text mode.
    return with_slk(Request::WalletSend{id, c.wallet, c.recipient, c.amount}, c.slk,
                    expect<Reply::TransactionResult, &Reply::TransactionResult::success>());
  }
  Subcommand operator()(const W::Details& c) const {
    return with_slk(Request::WalletDetails{id, c.wallet}, c.slk, expect<Reply::WalletDetails>());
  }
  Subcommand operator()(const W::Balance& c) const {
    return with_slk(Request::WalletBalance{id, c.wallet}, c.slk, expect<Reply::WalletBalance>());
  }
  Subcommand operator()(const W::Transactions& c) const {
    return with_slk(Request::WalletTransactions{id, c.wallet, filter_of(c)}, c.slk,
                    expect<Reply::WalletTransactions>());
  }
  Subcommand operator()(const W::TokenList& c) const {
    return with_slk(Request::WalletTokenList{id, c.wallet}, c.slk, expect<Reply::TokenList>());
  }
  Subcommand operator()(const W::TokenSend& c) const {
    return with_slk(
        Request::WalletTokenSend{id, c.wallet, c.mint, c.recipient, c.amount}, c.slk,
        expect<Reply::TokenTransactionResult, &Reply::TokenTransactionResult::success>());
  }
  Subcommand operator()(const W::Swap& c) const {
    return with_slk(Request::WalletSwap{id, c.wallet, c.input_mint, c.output_mint, c.amount,
                                        c.slippage_bps, c.platform},
                    c.slk, expect<Reply::SwapResult, &Reply::SwapResult::success>());
  }

  // slk
  Subcommand operator()(const S::Request& c) const {
    // The fields are set one by one because several names differ between command and request:
    // wallets becomes wallet_names, and duration becomes duration_secs.
    Request::RequestSlk r;
    r.request_id = id;
    r.name = c.name;
    r.wallet_names = c.wallets;
    r.can_balance = c.can_balance;
    r.can_receive = c.can_receive;
    r.can_send = c.can_send;
    r.can_sign = c.can_sign;
    r.max_amount_per_tx = c.max_amount_per_tx;
    r.total_amount = c.total_amount;
    r.whitelist = c.whitelist;
    r.duration_secs = c.duration;
    r.can_send_tokens = c.can_send_tokens;
    r.allowed_tokens = c.allowed_tokens;
    r.denied_tokens = c.denied_tokens;
    // token_constraints stays empty: the command line has no way to give per-token rules.
    r.can_swap = c.can_swap;
    r.max_slippage_bps = c.max_slippage_bps;
    return plain(std::move(r), expect<Reply::SlkCreated, &Reply::SlkCreated::approved>());
  }
  // Not found is a failure in text mode only: as JSON the reply is the answer.
  Subcommand operator()(const S::Info& c) const {
    // No flag is given, so in JSON mode every SlkInfo reply has status 0.
    return plain(Request::GetSlkInfo{id, c.token}, expect<Reply::SlkInfo>());
  }
  Subcommand operator()(const S::Revoke& c) const {
    return plain(Request::SlkRevoke{id, c.token},
                 expect<Reply::SlkRevoked, &Reply::SlkRevoked::revoked>());
  }

  // address-book
  Subcommand operator()(const A::List& c) const {
    return with_slk(Request::AddressBookList{id}, c.slk, expect<Reply::AddressBookEntries>());
  }
  Subcommand operator()(const A::Add& c) const {
    return with_slk(Request::AddressBookAdd{id, c.name, c.address, c.network, c.memo}, c.slk,
                    expect<Reply::AddressBookEntry>());
  }

  // wc
  Subcommand operator()(const C::Connect& c) const {
    return plain(Request::WcConnect{id, c.uri},
                 expect<Reply::WcConnectResult, &Reply::WcConnectResult::success>());
  }
  Subcommand operator()(const C::Sessions&) const {
    return plain(Request::WcSessions{id}, expect<Reply::WcSessionList>());
  }
  Subcommand operator()(const C::Disconnect& c) const {
    return plain(Request::WcDisconnect{id, c.session},
                 expect<Reply::WcDisconnectResult, &Reply::WcDisconnectResult::success>());
  }
};

}  // namespace

std::optional<Subcommand> subcommand_for(const Commands& command, const std::string& request_id) {
  Table table{request_id};
  // Each group holds its own variant in command.value. Table needs an overload for every
  // alternative of every group, or this visit fails to compile.
  auto group = [&](const auto& commands) { return std::visit(table, commands.command.value); };
  return std::visit(
      [&](const auto& top) -> std::optional<Subcommand> {
        // decay_t strips the const and the reference of the generic parameter so the type can be
        // compared with Serve.
        if constexpr (std::is_same_v<std::decay_t<decltype(top)>, Commands::Serve>) {
          return std::nullopt;
        } else {
          return group(top);
        }
      },
      command.value);
}

}  // namespace zorl::cli
