/*
 * Defines the member table of every reply record declared in records.h. Each fields() builds a
 * function-local static constexpr array of Field<R> entries, one per struct member in declaration
 * order, and returns it as a span. The table is therefore built at compile time and the span stays
 * valid for the whole program. Members are listed with ZORL_FIELD, or with ZORL_DEFAULTED for the
 * SlkInfoData members that take the Defaulted presence.
 */
#include "proto/records.h"

namespace zorl::proto {

// Spells each member name once, giving both the member pointer and its quoted name:
// ZORL_DEFAULTED(can_swap) becomes field<&R::can_swap>("can_swap", Presence::Defaulted).
#define ZORL_DEFAULTED(member) field<&R::member>(#member, Presence::Defaulted)

std::span<const Field<WalletInfo>> RecordTable<WalletInfo>::fields() {
  using R = WalletInfo;
  static constexpr Field<R> table[] = {ZORL_FIELD(id), ZORL_FIELD(name), ZORL_FIELD(address),
                                       ZORL_FIELD(network), ZORL_FIELD(balance)};
  // A static array converts to a span over its full length, and because it is static the returned
  // span never dangles.
  return table;
}

std::span<const Field<TokenInfo>> RecordTable<TokenInfo>::fields() {
  using R = TokenInfo;
  static constexpr Field<R> table[] = {ZORL_FIELD(mint), ZORL_FIELD(symbol), ZORL_FIELD(name),
                                       ZORL_FIELD(balance), ZORL_FIELD(decimals)};
  return table;
}

std::span<const Field<TxRecord>> RecordTable<TxRecord>::fields() {
  using R = TxRecord;
  static constexpr Field<R> table[] = {
      ZORL_FIELD(signature),    ZORL_FIELD(timestamp),    ZORL_FIELD(direction),
      ZORL_FIELD(amount),       ZORL_FIELD(counterparty), ZORL_FIELD(token_mint),
      ZORL_FIELD(token_symbol), ZORL_FIELD(memo),         ZORL_FIELD(success)};
  return table;
}

std::span<const Field<AddressBookContact>> RecordTable<AddressBookContact>::fields() {
  using R = AddressBookContact;
  static constexpr Field<R> table[] = {ZORL_FIELD(id), ZORL_FIELD(name), ZORL_FIELD(address),
                                       ZORL_FIELD(network), ZORL_FIELD(memo)};
  return table;
}

std::span<const Field<WcSessionData>> RecordTable<WcSessionData>::fields() {
  using R = WcSessionData;
  static constexpr Field<R> table[] = {ZORL_FIELD(topic),    ZORL_FIELD(peer_name),
                                       ZORL_FIELD(peer_url), ZORL_FIELD(wallet_address),
                                       ZORL_FIELD(expiry),   ZORL_FIELD(created_at)};
  return table;
}

std::span<const Field<SlkWalletInfo>> RecordTable<SlkWalletInfo>::fields() {
  using R = SlkWalletInfo;
  static constexpr Field<R> table[] = {ZORL_FIELD(id), ZORL_FIELD(name), ZORL_FIELD(address)};
  return table;
}

std::span<const Field<SlkInfoData>> RecordTable<SlkInfoData>::fields() {
  using R = SlkInfoData;
  // Five members, can_swap through token_constraints, are Defaulted, the presence request.h
  // describes for a missing whitelist: a reply without one of them still decodes, leaving it false
  // or empty. The other members keep the presence ZORL_FIELD gives them.
  static constexpr Field<R> table[] = {
      ZORL_FIELD(name),
      ZORL_FIELD(status),
      ZORL_FIELD(remaining_budget),
      ZORL_FIELD(total_budget),
      ZORL_FIELD(amount_used),
      ZORL_FIELD(valid_until),
      ZORL_FIELD(valid_from),
      ZORL_FIELD(wallets),
      ZORL_FIELD(can_balance),
      ZORL_FIELD(can_receive),
      ZORL_FIELD(can_send),
      ZORL_FIELD(can_sign),
      ZORL_DEFAULTED(can_swap),
      ZORL_DEFAULTED(can_send_tokens),
      ZORL_DEFAULTED(allowed_tokens),
      ZORL_DEFAULTED(denied_tokens),
      ZORL_DEFAULTED(token_constraints),
      ZORL_FIELD(max_slippage_bps),
      ZORL_FIELD(max_amount_per_tx),
      ZORL_FIELD(whitelist),
  };
  return table;
}

#undef ZORL_DEFAULTED

}  // namespace zorl::proto
