/*
 * Decodes, writes, debug-prints and edits the SLK refusal reasons, using one record table per
 * alternative that gives its name, its code and its members. `decode` takes either an object or an
 * array. In an object, the "code" member picks the alternative and the other members go on to
 * `decode_alternative`. In an array, the first element picks it and the remaining elements go on.
 * `match_code` turns a string code or a numeric position into the alternative's index. JSON
 * writing, debug text and text editing go through the generic tagged helpers, with "code" as the
 * tag key, and `to_string` fills a fixed English template per alternative through `Display`.
 */
#include "proto/slk_validation_error.h"

#include "proto/decode.h"
#include "proto/json_writer.h"
#include "proto/record_table.h"

namespace zorl::proto {

// TokenNotFound has no members, so its table is written out by hand with an empty field list.
template <>
struct RecordTable<SlkValidationError::TokenNotFound> {
  static constexpr std::string_view name = "TokenNotFound";
  static constexpr std::string_view tag = "TOKEN_NOT_FOUND";
  static std::span<const Field<SlkValidationError::TokenNotFound>> fields() { return {}; }
};
// The string after each alternative's name is its code, the tag that names it on the wire.
ZORL_VARIANT_TABLE(SlkValidationError, TokenRevoked, "TOKEN_REVOKED", ZORL_FIELD(revoked_at))
ZORL_VARIANT_TABLE(SlkValidationError, TokenExpired, "TOKEN_EXPIRED", ZORL_FIELD(expired_at))
ZORL_VARIANT_TABLE(SlkValidationError, TokenNotYetValid, "TOKEN_NOT_YET_VALID",
                   ZORL_FIELD(valid_from))
ZORL_VARIANT_TABLE(SlkValidationError, WalletNotInScope, "WALLET_NOT_IN_SCOPE",
                   ZORL_FIELD(wallet_id), ZORL_FIELD(allowed))
ZORL_VARIANT_TABLE(SlkValidationError, PermissionDenied, "PERMISSION_DENIED", ZORL_FIELD(operation),
                   ZORL_FIELD(required))
ZORL_VARIANT_TABLE(SlkValidationError, AmountExceedsPerTx, "AMOUNT_EXCEEDS_PER_TX",
                   ZORL_FIELD(requested), ZORL_FIELD(max))
ZORL_VARIANT_TABLE(SlkValidationError, AmountExceedsBudget, "AMOUNT_EXCEEDS_BUDGET",
                   ZORL_FIELD(requested), ZORL_FIELD(remaining), ZORL_FIELD(total))
ZORL_VARIANT_TABLE(SlkValidationError, RecipientNotWhitelisted, "RECIPIENT_NOT_WHITELISTED",
                   ZORL_FIELD(recipient))
ZORL_VARIANT_TABLE(SlkValidationError, TokenMintNotAllowed, "TOKEN_MINT_NOT_ALLOWED",
                   ZORL_FIELD(mint))
ZORL_VARIANT_TABLE(SlkValidationError, TokenMintDenied, "TOKEN_MINT_DENIED", ZORL_FIELD(mint))
ZORL_VARIANT_TABLE(SlkValidationError, TokenAmountExceedsPerTx, "TOKEN_AMOUNT_EXCEEDS_PER_TX",
                   ZORL_FIELD(mint), ZORL_FIELD(requested), ZORL_FIELD(max))
ZORL_VARIANT_TABLE(SlkValidationError, TokenBudgetExceeded, "TOKEN_BUDGET_EXCEEDED",
                   ZORL_FIELD(mint), ZORL_FIELD(requested), ZORL_FIELD(remaining),
                   ZORL_FIELD(total))
ZORL_VARIANT_TABLE(SlkValidationError, TokenRecipientNotWhitelisted,
                   "TOKEN_RECIPIENT_NOT_WHITELISTED", ZORL_FIELD(mint), ZORL_FIELD(recipient))

namespace {

// Fourteen alternatives, so a numeric code must lie in 0..13.
constexpr std::size_t kSlkErrorVariants = std::variant_size_v<SlkValidationError::Value>;

// The code selects a variant: a string equal to one of the codes, or the variant's
// position as a non-negative integer.
bool match_code(const json::Value& v, std::size_t& index, std::string& error) {
  // A string is matched against the tables' codes; for example "TOKEN_EXPIRED" gives index 2.
  if (const std::string* text = v.as_string())
    return find_tag<SlkValidationError::Value>(*text, index, error);
  if (const std::uint64_t* position = v.as_u64()) {
    // Position 13 selects TokenRecipientNotWhitelisted; 14 or more is refused, and the message
    // states the allowed range.
    if (*position >= kSlkErrorVariants) {
      error =
          invalid_value(describe(v), "variant index 0 <= i < " + std::to_string(kSlkErrorVariants));
      return false;
    }
    index = static_cast<std::size_t>(*position);
    return true;
  }
  // Any other JSON value, such as null, an object or a non-integer number, cannot name an
  // alternative.
  error = invalid_type(v, "variant identifier");
  return false;
}

// Fills the variant's template; texts are inserted as they are.
struct Display {
  // Each overload joins its facts verbatim, with no number or quote formatting, so the amounts
  // appear exactly as received.
  std::string operator()(const SlkValidationError::TokenNotFound&) const {
    return "SLK token not found";
  }
  std::string operator()(const SlkValidationError::TokenRevoked& e) const {
    return "SLK was revoked at " + to_display(e.revoked_at);
  }
  std::string operator()(const SlkValidationError::TokenExpired& e) const {
    return "SLK expired at " + to_display(e.expired_at);
  }
  std::string operator()(const SlkValidationError::TokenNotYetValid& e) const {
    return "SLK not valid until " + to_display(e.valid_from);
  }
  std::string operator()(const SlkValidationError::WalletNotInScope& e) const {
    return "Wallet " + e.wallet_id + " is not in SLK scope";
  }
  std::string operator()(const SlkValidationError::PermissionDenied& e) const {
    // For example, operation "transfer" and required "write" give "SLK lacks 'transfer' permission
    // (requires 'write')".
    return "SLK lacks '" + e.operation + "' permission (requires '" + e.required + "')";
  }
  std::string operator()(const SlkValidationError::AmountExceedsPerTx& e) const {
    return "Requested " + e.requested + " exceeds per-tx limit of " + e.max;
  }
  std::string operator()(const SlkValidationError::AmountExceedsBudget& e) const {
    return "Requested " + e.requested + " exceeds remaining budget of " + e.remaining +
           " (total: " + e.total + ")";
  }
  std::string operator()(const SlkValidationError::RecipientNotWhitelisted& e) const {
    return "Recipient " + e.recipient + " not in whitelist";
  }
  std::string operator()(const SlkValidationError::TokenMintNotAllowed& e) const {
    return "Token " + e.mint + " is not allowed by SLK";
  }
  std::string operator()(const SlkValidationError::TokenMintDenied& e) const {
    return "Token " + e.mint + " is explicitly denied by SLK";
  }
  std::string operator()(const SlkValidationError::TokenAmountExceedsPerTx& e) const {
    return "Token " + e.mint + ": requested " + e.requested + " exceeds per-tx limit of " + e.max;
  }
  std::string operator()(const SlkValidationError::TokenBudgetExceeded& e) const {
    return "Token " + e.mint + ": requested " + e.requested + " exceeds remaining budget of " +
           e.remaining + " (total: " + e.total + ")";
  }
  std::string operator()(const SlkValidationError::TokenRecipientNotWhitelisted& e) const {
    return "Token " + e.mint + ": recipient " + e.recipient + " not in whitelist";
  }
};

}  // namespace

std::string to_string(const SlkValidationError& error) {
  // `std::visit` needs an overload for every alternative, so adding an alternative without a
  // template breaks the build here.
  return std::visit(Display{}, error.value);
}

std::string_view code(const SlkValidationError& error) { return tag_of(error.value); }

bool decode(const json::Value& v, SlkValidationError& out, std::string& error) {
  std::size_t index = 0;
  // Holds a copy of every object member except "code", in its original order; `members` points at
  // it, so it must stay alive until `decode_alternative` returns.
  json::Object rest;
  const json::Object* members = nullptr;
  // Only one of `members` and `elements` is filled: the object form leaves `elements` empty, and
  // the array form leaves `members` null.
  std::span<const json::Value> elements;
  if (const json::Object* object = v.as_object()) {
    bool have_code = false;
    for (const auto& member : *object) {
      // Unknown members are passed along too; checking them is left to `decode_alternative`.
      if (member.first != "code") {
        rest.push_back(member);
        continue;
      }
      // A second "code" is refused even when it equals the first.
      if (have_code) {
        error = duplicate_field("code");
        return false;
      }
      have_code = true;
      // The code may appear anywhere in the object, e.g. {"mint":"M","code":"TOKEN_MINT_DENIED"}.
      if (!match_code(member.second, index, error)) return false;
    }
    if (!have_code) {
      error = missing_field("code");
      return false;
    }
    members = &rest;
  } else if (const json::Array* array = v.as_array()) {
    // An empty array has no first element to serve as the code.
    if (array->empty()) {
      error = missing_field("code");
      return false;
    }
    if (!match_code(array->front(), index, error)) return false;
    // For ["TOKEN_EXPIRED", x], the index becomes 2 and `elements` holds only x.
    elements = std::span<const json::Value>(*array).subspan(1);
  } else {
    error = invalid_type(v, "internally tagged enum SlkValidationError");
    return false;
  }
  return decode_alternative(index, "SlkValidationError", members, elements, out.value, error);
}

void write_json(JsonWriter& writer, const SlkValidationError& value) {
  // The object form, keyed by "code", is written from the active alternative's table.
  write_tagged(writer, "code", value.value);
}

void debug_fmt(std::string& out, const SlkValidationError& value) {
  debug_tagged(out, value.value);
}

void edit_texts(SlkValidationError& value, TextEdit edit) { edit_tagged(value.value, edit); }

}  // namespace zorl::proto
