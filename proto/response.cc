/*
 * Decodes the TUI's JSON replies into McpResponse and renders them back as pretty JSON or debug
 * text. Decoding runs in stages. First, read_reply walks the outer object or array once, resolving
 * the "type" tag to a variant index and keeping every other member or element as a parsed
 * json::Value. Next, decode_alternative builds the selected variant from those kept values using
 * the member tables declared here. Last, the reader checks that nothing follows. The same tables
 * drive writing, text editing and debug output, where the SLK token is redacted.
 */
#include "proto/response.h"

#include "proto/json_reader.h"
#include "proto/json_writer.h"
#include "proto/record_table.h"

namespace zorl::proto {
namespace {

// The token of an SLK never reaches a log line.
void debug_redacted_token(std::string& out, const McpResponse::SlkCreated& created) {
  // A present token prints as Some(, then kRedactedToken, then ); an absent one prints as None, so
  // a log still shows whether a token came back.
  if (created.token) {
    out += "Some(";
    out += kRedactedToken;
    out += ')';
  } else {
    out += "None";
  }
}

// Copies the field entry and replaces only its debug hook, leaving the rest of the entry as it
// was. It is constexpr so that it can wrap ZORL_FIELD(token) inside the constant table below.
constexpr Field<McpResponse::SlkCreated> redacted(Field<McpResponse::SlkCreated> f) {
  f.debug = &debug_redacted_token;
  return f;
}

}  // namespace

// The member tables of the response variants: declaration order is the order of the
// array form, of the pretty JSON and of the debug text.
ZORL_VARIANT_TABLE(McpResponse, AuthResult, "auth_result", ZORL_FIELD(id), ZORL_FIELD(approved))
ZORL_VARIANT_TABLE(McpResponse, WalletAddress, "wallet_address", ZORL_FIELD(request_id),
                   ZORL_FIELD(address), ZORL_FIELD(network))
ZORL_VARIANT_TABLE(McpResponse, TransactionResult, "transaction_result", ZORL_FIELD(request_id),
                   ZORL_FIELD(success), ZORL_FIELD(signature), ZORL_FIELD(error))
ZORL_VARIANT_TABLE(McpResponse, WalletList, "wallet_list", ZORL_FIELD(request_id),
                   ZORL_FIELD(wallets))
ZORL_VARIANT_TABLE(McpResponse, Error, "error", ZORL_FIELD(request_id), ZORL_FIELD(message))
ZORL_VARIANT_TABLE(McpResponse, SlkCreated, "slk_created", ZORL_FIELD(request_id),
                   redacted(ZORL_FIELD(token)), ZORL_FIELD(approved), ZORL_FIELD(message))
ZORL_VARIANT_TABLE(McpResponse, SlkValidationError, "slk_validation_error", ZORL_FIELD(request_id),
                   ZORL_FIELD(error))
ZORL_VARIANT_TABLE(McpResponse, SlkInfo, "slk_info", ZORL_FIELD(request_id), ZORL_FIELD(found),
                   ZORL_FIELD(info))
ZORL_VARIANT_TABLE(McpResponse, TokenList, "token_list", ZORL_FIELD(request_id), ZORL_FIELD(tokens))
ZORL_VARIANT_TABLE(McpResponse, TokenTransactionResult, "token_transaction_result",
                   ZORL_FIELD(request_id), ZORL_FIELD(success), ZORL_FIELD(signature),
                   ZORL_FIELD(error), ZORL_FIELD(mint))
ZORL_VARIANT_TABLE(McpResponse, WalletDetails, "wallet_details", ZORL_FIELD(request_id),
                   ZORL_FIELD(name), ZORL_FIELD(short_id), ZORL_FIELD(address), ZORL_FIELD(network))
ZORL_VARIANT_TABLE(McpResponse, WalletBalance, "wallet_balance", ZORL_FIELD(request_id),
                   ZORL_FIELD(sol_balance), ZORL_FIELD(tokens))
ZORL_VARIANT_TABLE(McpResponse, WalletTransactions, "wallet_transactions", ZORL_FIELD(request_id),
                   ZORL_FIELD(transactions), ZORL_FIELD(total_count))
ZORL_VARIANT_TABLE(McpResponse, AddressBookEntries, "address_book_entries", ZORL_FIELD(request_id),
                   ZORL_FIELD(contacts))
ZORL_VARIANT_TABLE(McpResponse, AddressBookEntry, "address_book_entry", ZORL_FIELD(request_id),
                   ZORL_FIELD(id), ZORL_FIELD(name), ZORL_FIELD(address), ZORL_FIELD(network),
                   ZORL_FIELD(memo))
ZORL_VARIANT_TABLE(McpResponse, SlkRevoked, "slk_revoked", ZORL_FIELD(request_id),
                   ZORL_FIELD(revoked), ZORL_FIELD(message))
ZORL_VARIANT_TABLE(McpResponse, SwapResult, "swap_result", ZORL_FIELD(request_id),
                   ZORL_FIELD(success), ZORL_FIELD(signature), ZORL_FIELD(error),
                   ZORL_FIELD(input_mint), ZORL_FIELD(output_mint), ZORL_FIELD(input_amount),
                   ZORL_FIELD(output_amount), ZORL_FIELD(price_impact), ZORL_FIELD(platform),
                   field<&R::platform_fee_bps>("platform_fee_bps", Presence::Defaulted))
ZORL_VARIANT_TABLE(McpResponse, WcConnectResult, "wc_connect_result", ZORL_FIELD(request_id),
                   ZORL_FIELD(success), ZORL_FIELD(message))
ZORL_VARIANT_TABLE(McpResponse, WcSessionList, "wc_session_list", ZORL_FIELD(request_id),
                   ZORL_FIELD(sessions))
ZORL_VARIANT_TABLE(McpResponse, WcDisconnectResult, "wc_disconnect_result", ZORL_FIELD(request_id),
                   ZORL_FIELD(success), ZORL_FIELD(message))

namespace {

// The most members a reply carries besides its tag (a swap result's eleven): room for
// them is made at once. Members the TUI adds beyond these still grow it.
constexpr std::size_t kReplyMembers = 12;

// The members kept while the reply was read, for the variant its tag selected.
struct Kept {
  // Index into the alternatives of McpResponse::Value, set by read_tag.
  std::size_t variant = 0;
  bool is_object = true;
  // Key/value pairs in the order they appeared, with "type" left out.
  json::Object members;
  // Elements after the leading tag: ["error","7","boom"] keeps "7" and "boom".
  json::Array elements;
};

// Reads the tag value (the reader stands before it). A string is matched; an unknown tag
// fails at the last byte of its string, before anything after it is read. Any other
// value is refused where it stands.
bool read_tag(json::Reader& reader, std::size_t& index, json::SyntaxError& error) {
  const std::optional<unsigned char> c = reader.skip_whitespace();
  if (!c) {
    error = reader.error_at_peek("EOF while parsing a value");
    return false;
  }
  if (*c == '"') {
    reader.eat();
    std::string text;
    if (!reader.read_string(text, error)) return false;
    if (!find_tag<McpResponse::Value>(text, index, error.message)) {
      error.position = reader.position();
      return false;
    }
    return true;
  }
  // A container is reported from its opening character alone, as an empty array or object, without
  // its contents being read.
  if (*c == '[' || *c == '{') {
    const json::Value found = *c == '[' ? json::Value(json::Array{}) : json::Value(json::Object{});
    error = reader.error_here(invalid_type(found, "variant identifier"));
    return false;
  }
  // Literals and numbers are read whole so that invalid_type can describe the value actually
  // found.
  if (*c == 'n' || *c == 't' || *c == 'f' || *c == '-' || (*c >= '0' && *c <= '9')) {
    json::Value found;
    if (!reader.read_value(found, error)) return false;
    error = reader.error_here(invalid_type(found, "variant identifier"));
    return false;
  }
  error = reader.error_at_peek("expected value");
  return false;
}

bool read_colon(json::Reader& reader, json::SyntaxError& error) {
  const std::optional<unsigned char> c = reader.skip_whitespace();
  if (!c) {
    error = reader.error_at_peek("EOF while parsing an object");
    return false;
  }
  if (*c != ':') {
    error = reader.error_at_peek("expected `:`");
    return false;
  }
  reader.eat();
  return true;
}

// The object form, after its '{': the tag wherever it stands, every other
// member kept whole. `closed` tells whether the closing '}' was consumed.
bool read_object_form(json::Reader& reader, Kept& kept, bool& closed, json::SyntaxError& error) {
  bool first = true;
  bool have_tag = false;
  for (;;) {
    const json::Reader::Step step =
        reader.next_item('}', first, "EOF while parsing an object", "expected `,` or `}`", error);
    if (step == json::Reader::Step::Failed) return false;
    if (step == json::Reader::Step::Closed) break;
    if (reader.skip_whitespace() != '"') {
      error = reader.error_at_peek("key must be a string");
      return false;
    }
    reader.eat();
    std::string key;
    if (!reader.read_string(key, error)) return false;
    // The tag may stand anywhere among the members:
    // {"request_id":"1","type":"error","message":"x"} still selects Error, and the tag is never
    // kept as a member.
    if (key == "type") {
      if (have_tag) {
        // A second "type" fails even if it names the same variant; read_reply fills in the empty
        // position afterwards.
        error = {duplicate_field("type"), {}};
        return false;
      }
      if (!read_colon(reader, error) || !read_tag(reader, kept.variant, error)) return false;
      have_tag = true;
      continue;
    }
    if (!read_colon(reader, error)) return false;
    if (!reader.skip_whitespace()) {
      error = reader.error_at_peek("EOF while parsing a value");
      return false;
    }
    json::Value value;
    if (!reader.read_value(value, error)) return false;
    // Kept without any check: whether the member belongs to the variant is decided later, by
    // decode_alternative.
    kept.members.emplace_back(std::move(key), std::move(value));
  }
  closed = true;
  // An object without a tag, including {}, fails only after it has been read to its closing brace.
  if (!have_tag) {
    error = {missing_field("type"), {}};
    return false;
  }
  return true;
}

// The array form, after its '[': the tag first, the other elements kept whole.
// `closed` tells whether the closing ']' was consumed.
bool read_array_form(json::Reader& reader, Kept& kept, bool& closed, json::SyntaxError& error) {
  kept.is_object = false;
  bool first = true;
  bool tagged = false;  // the first element, the tag, was read
  for (;;) {
    const json::Reader::Step step =
        reader.next_item(']', first, "EOF while parsing a list", "expected `,` or `]`", error);
    if (step == json::Reader::Step::Failed) return false;
    if (step == json::Reader::Step::Closed) break;
    // Anything but a string in first position, such as [1,"x"], fails through read_tag.
    if (!tagged) {
      if (!read_tag(reader, kept.variant, error)) return false;
      tagged = true;
      continue;
    }
    json::Value value;
    if (!reader.read_value(value, error)) return false;
    kept.elements.push_back(std::move(value));
  }
  closed = true;
  // Only an empty list reaches this point, since any first element would have been taken as the
  // tag.
  if (!tagged) {
    error = {missing_field("type"), {}};
    return false;
  }
  return true;
}

// Steps 1 to 3 of decoding: the reply's form, its tag and its members kept whole.
bool read_reply(json::Reader& reader, Kept& kept, json::SyntaxError& error) {
  const std::optional<unsigned char> c = reader.skip_whitespace();
  if (!c) {
    error = reader.error_at_peek("EOF while parsing a value");
    return false;
  }
  if (*c == '{' || *c == '[') {
    const bool object = *c == '{';
    // If open_level fails, nothing has been opened; once it succeeds, close_level below runs
    // whether the form succeeds or fails.
    if (!reader.open_level(error)) return false;
    reader.eat();
    bool closed = false;
    const bool ok = object ? read_object_form(reader, kept, closed, error)
                           : read_array_form(reader, kept, closed, error);
    reader.close_level();
    // The container is closed (or its closing attempted) before a failure without
    // position takes the reader's position.
    if (!closed) {
      if (object) {
        reader.try_close_object();
      } else {
        reader.try_close_array();
      }
    }
    // Errors built with an empty position, the duplicate and missing "type" ones, take the
    // reader's current position: {"a":1} reports its missing tag just past the closing brace.
    if (!ok && error.position.line == 0) error.position = reader.position();
    return ok;
  }
  // Any other top-level value, such as 42 or "x", is read whole and refused as not being an
  // McpResponse.
  json::Value found;
  if (!reader.read_value(found, error)) return false;
  error = reader.error_here(invalid_type(found, "internally tagged enum McpResponse"));
  return false;
}

}  // namespace

std::string_view tag(const McpResponse& response) { return tag_of(response.value); }

// Returns the name in the active alternative's RecordTable, as opposed to the wire tag that tag()
// returns.
std::string_view variant_name(const McpResponse& response) {
  return std::visit(
      [](const auto& variant) -> std::string_view {
        return RecordTable<std::decay_t<decltype(variant)>>::name;
      },
      response.value);
}

std::string DecodeError::text() const {
  if (!positioned()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool decode_response(std::string_view text, McpResponse& out, DecodeError& error) {
  json::Reader reader(text);
  Kept kept;
  // Reserved once so that a reply's members, up to the largest variant's, are kept without
  // regrowing the vector.
  kept.members.reserve(kReplyMembers);
  json::SyntaxError syntax;
  if (!read_reply(reader, kept, syntax)) {
    error = {std::move(syntax.message), syntax.position.line, syntax.position.column};
    return false;
  }
  McpResponse response;
  std::string message;
  // A null members pointer is how the array form is signalled; the elements are passed in either
  // case.
  if (!decode_alternative(kept.variant, "McpResponse", kept.is_object ? &kept.members : nullptr,
                          kept.elements, response.value, message)) {
    // Member errors carry no position, because they concern values already read rather than a
    // place in the text.
    error = {std::move(message), 0, 0};
    return false;
  }
  // Trailing text is checked only after the members decode, so a reply with both a bad member and
  // trailing bytes reports the member.
  if (!reader.finish(syntax)) {
    error = {std::move(syntax.message), syntax.position.line, syntax.position.column};
    return false;
  }
  // out is assigned only on full success; every failure above leaves it untouched.
  out = std::move(response);
  return true;
}

std::string to_pretty_json(const McpResponse& response) {
  std::string out;
  // The second argument, 2, is what sets this writer apart from the compact writers in request.cc.
  JsonWriter writer(out, 2);
  write_tagged(writer, "type", response.value);
  return out;
}

void edit_texts(McpResponse& response, TextEdit edit) { edit_tagged(response.value, edit); }

std::string debug_text(const McpResponse& response) {
  // A fresh string filled through append_debug_text, so both functions produce the same text.
  std::string out;
  append_debug_text(out, response);
  return out;
}

void append_debug_text(std::string& out, const McpResponse& response) {
  // Appends rather than returns, so a caller can add the reply to a line it is already building;
  // the SLK token goes through debug_redacted_token.
  debug_tagged(out, response.value);
}

}  // namespace zorl::proto
