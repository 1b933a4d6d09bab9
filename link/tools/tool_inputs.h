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

// The SLK request itself, less its request id: its members are the tool's arguments.
using RequestSlkInput = proto::McpRequest::RequestSlk;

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

struct WalletTransactionsInput {
  std::string wallet;
  std::optional<proto::TxFilter> filter;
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

// The SLK request, the transaction filter and the per-mint constraint of an SLK request
// belong to the TUI protocol; their shapes as tool arguments are declared here.
template <>
struct ShapeOf<proto::McpRequest::RequestSlk> {
  static RecordShape<proto::McpRequest::RequestSlk> get();
};
template <>
struct ShapeOf<proto::TxFilter> {
  static RecordShape<proto::TxFilter> get();
};
template <>
struct ShapeOf<proto::TokenConstraintInput> {
  static RecordShape<proto::TokenConstraintInput> get();
};

}  // namespace zorl::tools
