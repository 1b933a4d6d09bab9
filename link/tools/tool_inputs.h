#pragma once
// The decoded arguments of each tool. Members keep their JSON names; each type's shape
// (member order, presence and the description an agent reads) is declared beside it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/tools/record_shape.h"
#include "proto/request.h"

namespace zorl::tools {

using OptionalText = std::optional<std::string>;
using proto::TokenConstraints;

struct WalletReceiveInput {
  std::string wallet;
  OptionalText slk;
  static RecordShape<WalletReceiveInput> shape();
};

struct WalletSendInput {
  std::string wallet;
  std::string recipient;
  std::string amount;
  OptionalText slk;
  static RecordShape<WalletSendInput> shape();
};

struct WalletListInput {
  OptionalText slk;
  static RecordShape<WalletListInput> shape();
};

struct RequestSlkInput {
  std::string name;
  std::vector<std::string> wallet_names;
  bool can_balance = false;
  bool can_receive = false;
  bool can_send = false;
  bool can_sign = false;
  OptionalText max_amount_per_tx;
  OptionalText total_amount;
  std::vector<std::string> whitelist;
  std::uint64_t duration_secs = 0;
  bool can_send_tokens = false;
  std::vector<std::string> allowed_tokens;
  std::vector<std::string> denied_tokens;
  TokenConstraints token_constraints;
  bool can_swap = false;
  std::optional<std::uint16_t> max_slippage_bps;
  static RecordShape<RequestSlkInput> shape();
};

struct GetSlkInfoInput {
  std::string token;
  static RecordShape<GetSlkInfoInput> shape();
};

struct WalletTokenListInput {
  std::string wallet;
  OptionalText slk;
  static RecordShape<WalletTokenListInput> shape();
};

struct WalletTokenSendInput {
  std::string wallet;
  std::string mint;
  std::string recipient;
  std::string amount;
  OptionalText slk;
  static RecordShape<WalletTokenSendInput> shape();
};

struct WalletDetailsInput {
  std::string wallet;
  OptionalText slk;
  static RecordShape<WalletDetailsInput> shape();
};

struct WalletBalanceInput {
  std::string wallet;
  OptionalText slk;
  static RecordShape<WalletBalanceInput> shape();
};

struct TxFilterInput {
  OptionalText direction;
  OptionalText min_amount;
  OptionalText max_amount;
  OptionalText counterparty;
  OptionalText token_mint;
  std::optional<std::int64_t> after;
  std::optional<std::int64_t> before;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
  static RecordShape<TxFilterInput> shape();
};

struct WalletTransactionsInput {
  std::string wallet;
  std::optional<TxFilterInput> filter;
  OptionalText slk;
  static RecordShape<WalletTransactionsInput> shape();
};

struct AddressBookListInput {
  OptionalText slk;
  static RecordShape<AddressBookListInput> shape();
};

struct AddressBookAddInput {
  std::string name;
  std::string address;
  OptionalText network;
  OptionalText memo;
  OptionalText slk;
  static RecordShape<AddressBookAddInput> shape();
};

struct SlkRevokeInput {
  std::string token;
  static RecordShape<SlkRevokeInput> shape();
};

struct WalletSwapInput {
  std::string wallet;
  std::string input_mint;
  std::string output_mint;
  std::string amount;
  std::optional<std::uint16_t> slippage_bps;
  OptionalText platform;
  OptionalText slk;
  static RecordShape<WalletSwapInput> shape();
};

struct WcConnectInput {
  std::string uri;
  static RecordShape<WcConnectInput> shape();
};

struct WcSessionsInput {
  static RecordShape<WcSessionsInput> shape();
};

struct WcDisconnectInput {
  std::string session;
  static RecordShape<WcDisconnectInput> shape();
};

// The per-mint constraint of an SLK request belongs to the TUI protocol; its shape as a
// tool argument is declared here.
template <>
struct ShapeOf<proto::TokenConstraintInput> {
  static RecordShape<proto::TokenConstraintInput> get();
};

}  // namespace zorl::tools
