/*
 * Declares the plain value records carried inside TUI replies: wallets, tokens, transaction
 * history, address-book contacts, sessions and SLK details. Each record gets a RecordTable
 * specialisation, whose name is the type's own name and whose fields() table is defined in
 * records.cc. Because that table lists members position by position, any member added to a struct
 * here needs a matching entry, at the same position, in its table.
 */
#pragma once
// Records nested in the TUI's responses. Each is a plain value in declaration order,
// which is the order of its array form, its JSON and its debug text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/record_table.h"
#include "proto/request.h"

namespace zorl::proto {

struct WalletInfo {
  std::string id;
  std::string name;
  std::string address;
  std::string network;
  std::string balance;
};

struct TokenInfo {
  std::string mint;
  std::optional<std::string> symbol;
  std::optional<std::string> name;
  std::string balance;
  std::uint8_t decimals = 0;
};

struct TxRecord {
  std::string signature;
  std::int64_t timestamp = 0;
  std::string direction;
  std::string amount;
  std::optional<std::string> counterparty;
  std::optional<std::string> token_mint;
  std::optional<std::string> token_symbol;
  std::optional<std::string> memo;
  bool success = false;
};

struct AddressBookContact {
  // A number here, while WalletInfo and SlkWalletInfo carry their id as text.
  std::int64_t id = 0;
  std::string name;
  std::string address;
  std::string network;
  std::optional<std::string> memo;
};

struct WcSessionData {
  std::string topic;
  std::string peer_name;
  std::string peer_url;
  std::string wallet_address;
  std::uint64_t expiry = 0;
  std::uint64_t created_at = 0;
};

struct SlkWalletInfo {
  std::string id;
  std::string name;
  std::string address;
};

struct SlkInfoData {
  std::string name;
  std::string status;
  std::optional<std::string> remaining_budget;
  std::optional<std::string> total_budget;
  std::string amount_used;
  std::string valid_until;  // passed through as text
  std::string valid_from;   // passed through as text
  std::vector<SlkWalletInfo> wallets;
  bool can_balance = false;
  bool can_receive = false;
  bool can_send = false;
  bool can_sign = false;
  bool can_swap = false;                    // defaulted
  bool can_send_tokens = false;             // defaulted
  std::vector<std::string> allowed_tokens;  // defaulted
  std::vector<std::string> denied_tokens;   // defaulted
  // An unordered_map keyed by mint, so its entries have no fixed order even though the struct's
  // own members do.
  TokenConstraints token_constraints;       // defaulted
  std::optional<std::uint16_t> max_slippage_bps;
  std::optional<std::string> max_amount_per_tx;
  std::vector<std::string> whitelist;
};

// Declares a RecordTable specialisation whose name is the stringified type, so
// ZORL_PROTO_RECORD_TABLE(TxRecord) gives "TxRecord"; fields() is only declared here and its body
// lives in records.cc.
#define ZORL_PROTO_RECORD_TABLE(Type)               \
  template <>                                       \
  struct RecordTable<Type> {                        \
    static constexpr std::string_view name = #Type; \
    static std::span<const Field<Type>> fields();   \
  };

// These must stay inside zorl::proto, since each one specialises the RecordTable template from
// record_table.h.
ZORL_PROTO_RECORD_TABLE(WalletInfo)
ZORL_PROTO_RECORD_TABLE(TokenInfo)
ZORL_PROTO_RECORD_TABLE(TxRecord)
ZORL_PROTO_RECORD_TABLE(AddressBookContact)
ZORL_PROTO_RECORD_TABLE(WcSessionData)
ZORL_PROTO_RECORD_TABLE(SlkWalletInfo)
ZORL_PROTO_RECORD_TABLE(SlkInfoData)

#undef ZORL_PROTO_RECORD_TABLE

}  // namespace zorl::proto
