#pragma once
// Why the TUI refused an SLK-authorised request: 14 kinds told apart by "code"
// ("TOKEN_NOT_FOUND" ... "TOKEN_RECIPIENT_NOT_WHITELISTED"), each with its facts and a
// fixed English display text.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "proto/date_time.h"
#include "proto/json_value.h"
#include "proto/text_edit.h"

namespace zorl::proto {

class JsonWriter;

struct SlkValidationError {
  struct TokenNotFound {};
  struct TokenRevoked {
    DateTime revoked_at;
  };
  struct TokenExpired {
    DateTime expired_at;
  };
  struct TokenNotYetValid {
    DateTime valid_from;
  };
  struct WalletNotInScope {
    std::string wallet_id;
    std::vector<std::string> allowed;
  };
  struct PermissionDenied {
    std::string operation;
    std::string required;
  };
  struct AmountExceedsPerTx {
    std::string requested;
    std::string max;
  };
  struct AmountExceedsBudget {
    std::string requested;
    std::string remaining;
    std::string total;
  };
  struct RecipientNotWhitelisted {
    std::string recipient;
  };
  struct TokenMintNotAllowed {
    std::string mint;
  };
  struct TokenMintDenied {
    std::string mint;
  };
  struct TokenAmountExceedsPerTx {
    std::string mint;
    std::string requested;
    std::string max;
  };
  struct TokenBudgetExceeded {
    std::string mint;
    std::string requested;
    std::string remaining;
    std::string total;
  };
  struct TokenRecipientNotWhitelisted {
    std::string mint;
    std::string recipient;
  };

  using Value =
      std::variant<TokenNotFound, TokenRevoked, TokenExpired, TokenNotYetValid, WalletNotInScope,
                   PermissionDenied, AmountExceedsPerTx, AmountExceedsBudget,
                   RecipientNotWhitelisted, TokenMintNotAllowed, TokenMintDenied,
                   TokenAmountExceedsPerTx, TokenBudgetExceeded, TokenRecipientNotWhitelisted>;
  Value value;
};

// The display text, e.g. "SLK expired at 2025-01-01 08:00:00 UTC".
std::string to_string(const SlkValidationError& error);

// The "code" of the error's variant, e.g. "TOKEN_EXPIRED".
std::string_view code(const SlkValidationError& error);

// Member codec hooks used by the record tables.
// Decodes from an object or an array tagged by the code (a string, or the variant's
// position as an integer). Failures carry no position.
bool decode(const json::Value& v, SlkValidationError& out, std::string& error);
// The object form, "code" first.
void write_json(JsonWriter& writer, const SlkValidationError& value);
// "TokenNotFound", or "TokenExpired { expired_at: 2025-01-01T08:00:00Z }".
void debug_fmt(std::string& out, const SlkValidationError& value);
// Hands the texts of the error's facts to `edit` (a date-time is not a text).
void edit_texts(SlkValidationError& value, TextEdit edit);

}  // namespace zorl::proto
