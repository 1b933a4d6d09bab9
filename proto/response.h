#pragma once
// The TUI's one reply per request: 20 variants tagged by "type", decoded from one line,
// rendered back as pretty JSON (the command line's --json output) or as a one-line debug
// text (the client's log).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "proto/records.h"
#include "proto/slk_validation_error.h"
#include "proto/text_edit.h"

namespace zorl::proto {

struct McpResponse {
  struct AuthResult {
    std::string id;
    bool approved = false;
  };
  struct WalletAddress {
    std::string request_id;
    std::string address;
    std::string network;
  };
  struct TransactionResult {
    std::string request_id;
    bool success = false;
    std::optional<std::string> signature;
    std::optional<std::string> error;
  };
  struct WalletList {
    std::string request_id;
    std::vector<WalletInfo> wallets;
  };
  struct Error {
    std::optional<std::string> request_id;
    std::string message;
  };
  struct SlkCreated {
    std::string request_id;
    std::optional<std::string> token;  // never shown by the debug text
    bool approved = false;
    std::string message;
  };
  struct SlkValidationError {
    std::optional<std::string> request_id;
    ::zorl::proto::SlkValidationError error;
  };
  struct SlkInfo {
    std::string request_id;
    bool found = false;
    std::optional<SlkInfoData> info;
  };
  struct TokenList {
    std::string request_id;
    std::vector<TokenInfo> tokens;
  };
  struct TokenTransactionResult {
    std::string request_id;
    bool success = false;
    std::optional<std::string> signature;
    std::optional<std::string> error;
    std::string mint;
  };
  struct WalletDetails {
    std::string request_id;
    std::string name;
    std::string short_id;
    std::string address;
    std::string network;
  };
  struct WalletBalance {
    std::string request_id;
    std::string sol_balance;
    std::vector<TokenInfo> tokens;
  };
  struct WalletTransactions {
    std::string request_id;
    std::vector<TxRecord> transactions;
    std::uint32_t total_count = 0;
  };
  struct AddressBookEntries {
    std::string request_id;
    std::vector<AddressBookContact> contacts;
  };
  struct AddressBookEntry {
    std::string request_id;
    std::int64_t id = 0;
    std::string name;
    std::string address;
    std::string network;
    std::optional<std::string> memo;
  };
  struct SlkRevoked {
    std::string request_id;
    bool revoked = false;
    std::string message;
  };
  struct SwapResult {
    std::string request_id;
    bool success = false;
    std::optional<std::string> signature;
    std::optional<std::string> error;
    std::string input_mint;
    std::string output_mint;
    std::string input_amount;
    std::optional<std::string> output_amount;
    std::optional<std::string> price_impact;
    std::optional<std::string> platform;
    std::uint16_t platform_fee_bps = 0;  // 0 when the reply leaves it out
  };
  struct WcConnectResult {
    std::string request_id;
    bool success = false;
    std::string message;
  };
  struct WcSessionList {
    std::string request_id;
    std::vector<WcSessionData> sessions;
  };
  struct WcDisconnectResult {
    std::string request_id;
    bool success = false;
    std::string message;
  };

  using Value =
      std::variant<AuthResult, WalletAddress, TransactionResult, WalletList, Error, SlkCreated,
                   SlkValidationError, SlkInfo, TokenList, TokenTransactionResult, WalletDetails,
                   WalletBalance, WalletTransactions, AddressBookEntries, AddressBookEntry,
                   SlkRevoked, SwapResult, WcConnectResult, WcSessionList, WcDisconnectResult>;
  // Spelled out: the variant cannot see the member defaults of the first alternative
  // while this class is still being defined.
  Value value = AuthResult{};
};

// The wire tag of the response's variant, e.g. "wallet_address".
std::string_view tag(const McpResponse& response);
// The variant's name, e.g. "WalletAddress".
std::string_view variant_name(const McpResponse& response);

// A failure to decode a reply. Errors found while the text was still being read carry
// the reader's position; errors in the members of an already read reply do not (0, 0).
struct DecodeError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  bool positioned() const { return line != 0; }
  // The message, followed by " at line L column C" when positioned.
  std::string text() const;
};

// Decodes one reply line: one JSON value with optional whitespace around it.
bool decode_response(std::string_view text, McpResponse& out, DecodeError& error);

// Every member in declaration order after "type", absent optional members as null;
// two-blank indentation, no final newline.
std::string to_pretty_json(const McpResponse& response);

// One line, e.g. WcConnectResult { request_id: "r", success: true, message: "m" }.
// The token of SlkCreated is replaced by a fixed marker.
std::string debug_text(const McpResponse& response);
// The same, appended to `out`.
void append_debug_text(std::string& out, const McpResponse& response);

// Hands every text the reply carries to `edit`, however deep it lies: members, list items,
// map keys and values, the facts of an SLK refusal. The tag, numbers and flags are left
// as they are. The command line escapes a reply's texts this way before it shows them.
void edit_texts(McpResponse& response, TextEdit edit);

// What stands for a present SLK token in the debug text: Some(<redacted>).
inline constexpr std::string_view kRedactedToken = "<redacted>";

}  // namespace zorl::proto
