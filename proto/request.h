#pragma once
// The requests sent to the TUI: one variant per operation, written as one compact JSON
// object tagged by "type" (written first), members in declaration order, "request_id"
// first. With an SLK token the request travels inside an SlkEnvelope.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "proto/decode.h"
#include "proto/json_value.h"
#include "proto/record_table.h"

namespace zorl::proto {

// The filter of a transaction-history request. Absent members are left out of the JSON;
// a filter with nothing set is written {}.
struct TxFilter {
  std::optional<std::string> direction;  // "sent" or "received"
  std::optional<std::string> min_amount;
  std::optional<std::string> max_amount;
  std::optional<std::string> counterparty;
  std::optional<std::string> token_mint;
  std::optional<std::int64_t> after;   // Unix seconds
  std::optional<std::int64_t> before;  // Unix seconds
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// The SLK constraint of one token mint. Absent limits are left out of the JSON;
// `recipient_whitelist` is always written.
struct TokenConstraintInput {
  std::optional<std::string> max_amount_per_tx;
  std::optional<std::string> total_budget;
  std::vector<std::string> recipient_whitelist;  // defaulted: empty
};

// Keyed by mint address; no order.
using TokenConstraints = std::unordered_map<std::string, TokenConstraintInput>;

struct McpRequest {
  struct WalletReceive {
    std::string request_id;
    std::string wallet_name;
  };
  struct WalletSend {
    std::string request_id;
    std::string wallet_name;
    std::string recipient;
    std::string amount;
  };
  struct WalletList {
    std::string request_id;
  };
  struct RequestSlk {
    std::string request_id;
    std::string name;
    std::vector<std::string> wallet_names;
    bool can_balance = false;
    bool can_receive = false;
    bool can_send = false;
    bool can_sign = false;
    std::optional<std::string> max_amount_per_tx;  // null when absent
    std::optional<std::string> total_amount;       // null when absent
    std::vector<std::string> whitelist;
    std::uint64_t duration_secs = 0;
    bool can_send_tokens = false;
    std::vector<std::string> allowed_tokens;
    std::vector<std::string> denied_tokens;
    TokenConstraints token_constraints;
    bool can_swap = false;
    std::optional<std::uint16_t> max_slippage_bps;  // null when absent
  };
  struct GetSlkInfo {
    std::string request_id;
    std::string token;
  };
  struct WalletTokenList {
    std::string request_id;
    std::string wallet_name;
  };
  struct WalletTokenSend {
    std::string request_id;
    std::string wallet_name;
    std::string mint;
    std::string recipient;
    std::string amount;
  };
  struct WalletDetails {
    std::string request_id;
    std::string wallet_name;
  };
  struct WalletBalance {
    std::string request_id;
    std::string wallet_name;
  };
  struct WalletTransactions {
    std::string request_id;
    std::string wallet_name;
    std::optional<TxFilter> filter;  // null when absent
  };
  struct AddressBookList {
    std::string request_id;
  };
  struct AddressBookAdd {
    std::string request_id;
    std::string name;
    std::string address;
    std::string network;
    std::optional<std::string> memo;  // left out when absent
  };
  struct SlkRevoke {
    std::string request_id;
    std::string token;
  };
  struct WalletSwap {
    std::string request_id;
    std::string wallet_name;
    std::string input_mint;
    std::string output_mint;
    std::string amount;                         // display units, or "max"
    std::optional<std::uint16_t> slippage_bps;  // null when absent
    std::optional<std::string> platform;        // null when absent
  };
  struct WcConnect {
    std::string request_id;
    std::string uri;
  };
  struct WcSessions {
    std::string request_id;
  };
  struct WcDisconnect {
    std::string request_id;
    std::string session;
  };

  using Value = std::variant<WalletReceive, WalletSend, WalletList, RequestSlk, GetSlkInfo,
                             WalletTokenList, WalletTokenSend, WalletDetails, WalletBalance,
                             WalletTransactions, AddressBookList, AddressBookAdd, SlkRevoke,
                             WalletSwap, WcConnect, WcSessions, WcDisconnect>;
  Value value;
};

// What the client sends when an SLK token comes with the request: "slk" first (left out
// when absent), then "request".
struct SlkEnvelope {
  std::optional<std::string> slk;
  McpRequest request;
};

// The wire tag of the request's variant, e.g. "wallet_send", "wc_connect".
std::string_view tag(const McpRequest& request);

// Compact JSON, no line feed.
std::string encode(const McpRequest& request);
std::string encode(const SlkEnvelope& envelope);
// The envelope when `slk` is present (an empty token counts), the bare request otherwise.
std::string encode_with_slk(const McpRequest& request, const std::optional<std::string>& slk);

// Decodes a constraint from an object (unknown members ignored, null limits absent,
// missing whitelist empty) or from an array of 2 or 3 elements; else
// "invalid type: ..., expected struct TokenConstraintInput".
bool decode(const json::Value& v, TokenConstraintInput& out, ArrayExcess excess,
            std::string& error);

template <>
struct RecordTable<TxFilter> {
  static constexpr std::string_view name = "TxFilter";
  static std::span<const Field<TxFilter>> fields();
};

template <>
struct RecordTable<TokenConstraintInput> {
  static constexpr std::string_view name = "TokenConstraintInput";
  static std::span<const Field<TokenConstraintInput>> fields();
};

}  // namespace zorl::proto
