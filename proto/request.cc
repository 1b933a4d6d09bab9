/*
 * Encodes the requests sent to the TUI and defines the member tables that drive that encoding.
 * Each ZORL_VARIANT_TABLE gives one request variant its wire tag and its member list, and the
 * TxFilter and TokenConstraintInput tables serve the nested records. encode writes a bare request
 * through write_tagged. The envelope paths wrap that same request in an object whose optional
 * "slk" member comes first. Every path appends into a single string through a JsonWriter.
 */
#include "proto/request.h"

#include "proto/json_writer.h"

namespace zorl::proto {

// The member tables of the request variants: declaration order is wire order.
ZORL_VARIANT_TABLE(McpRequest, WalletReceive, "wallet_receive", ZORL_FIELD(request_id),
                   ZORL_FIELD(wallet_name))
ZORL_VARIANT_TABLE(McpRequest, WalletSend, "wallet_send", ZORL_FIELD(request_id),
                   ZORL_FIELD(wallet_name), ZORL_FIELD(recipient), ZORL_FIELD(amount))
ZORL_VARIANT_TABLE(McpRequest, WalletList, "wallet_list", ZORL_FIELD(request_id))
ZORL_VARIANT_TABLE(McpRequest, RequestSlk, "request_slk", ZORL_FIELD(request_id), ZORL_FIELD(name),
                   ZORL_FIELD(wallet_names), ZORL_FIELD(can_balance), ZORL_FIELD(can_receive),
                   ZORL_FIELD(can_send), ZORL_FIELD(can_sign), ZORL_FIELD(max_amount_per_tx),
                   ZORL_FIELD(total_amount), ZORL_FIELD(whitelist), ZORL_FIELD(duration_secs),
                   ZORL_FIELD(can_send_tokens), ZORL_FIELD(allowed_tokens),
                   ZORL_FIELD(denied_tokens), ZORL_FIELD(token_constraints), ZORL_FIELD(can_swap),
                   ZORL_FIELD(max_slippage_bps))
ZORL_VARIANT_TABLE(McpRequest, GetSlkInfo, "get_slk_info", ZORL_FIELD(request_id),
                   ZORL_FIELD(token))
ZORL_VARIANT_TABLE(McpRequest, WalletTokenList, "wallet_token_list", ZORL_FIELD(request_id),
                   ZORL_FIELD(wallet_name))
ZORL_VARIANT_TABLE(McpRequest, WalletTokenSend, "wallet_token_send", ZORL_FIELD(request_id),
                   ZORL_FIELD(wallet_name), ZORL_FIELD(mint), ZORL_FIELD(recipient),
                   ZORL_FIELD(amount))
ZORL_VARIANT_TABLE(McpRequest, WalletDetails, "wallet_details", ZORL_FIELD(request_id),
                   ZORL_FIELD(wallet_name))
ZORL_VARIANT_TABLE(McpRequest, WalletBalance, "wallet_balance", ZORL_FIELD(request_id),
                   ZORL_FIELD(wallet_name))
ZORL_VARIANT_TABLE(McpRequest, WalletTransactions, "wallet_transactions", ZORL_FIELD(request_id),
                   ZORL_FIELD(wallet_name), ZORL_FIELD(filter))
ZORL_VARIANT_TABLE(McpRequest, AddressBookList, "address_book_list", ZORL_FIELD(request_id))
ZORL_VARIANT_TABLE(McpRequest, AddressBookAdd, "address_book_add", ZORL_FIELD(request_id),
                   ZORL_FIELD(name), ZORL_FIELD(address), ZORL_FIELD(network),
                   omitted_when_absent(ZORL_FIELD(memo)))
ZORL_VARIANT_TABLE(McpRequest, SlkRevoke, "slk_revoke", ZORL_FIELD(request_id), ZORL_FIELD(token))
ZORL_VARIANT_TABLE(McpRequest, WalletSwap, "wallet_swap", ZORL_FIELD(request_id),
                   ZORL_FIELD(wallet_name), ZORL_FIELD(input_mint), ZORL_FIELD(output_mint),
                   ZORL_FIELD(amount), ZORL_FIELD(slippage_bps), ZORL_FIELD(platform))
ZORL_VARIANT_TABLE(McpRequest, WcConnect, "wc_connect", ZORL_FIELD(request_id), ZORL_FIELD(uri))
ZORL_VARIANT_TABLE(McpRequest, WcSessions, "wc_sessions", ZORL_FIELD(request_id))
ZORL_VARIANT_TABLE(McpRequest, WcDisconnect, "wc_disconnect", ZORL_FIELD(request_id),
                   ZORL_FIELD(session))

std::span<const Field<TxFilter>> RecordTable<TxFilter>::fields() {
  using R = TxFilter;
  // Every member here is omitted_when_absent, unlike the optionals of the request variants (e.g.
  // WalletSwap's slippage_bps), which are written as null.
  static constexpr Field<R> table[] = {
      omitted_when_absent(ZORL_FIELD(direction)),  omitted_when_absent(ZORL_FIELD(min_amount)),
      omitted_when_absent(ZORL_FIELD(max_amount)), omitted_when_absent(ZORL_FIELD(counterparty)),
      omitted_when_absent(ZORL_FIELD(token_mint)), omitted_when_absent(ZORL_FIELD(after)),
      omitted_when_absent(ZORL_FIELD(before)),     omitted_when_absent(ZORL_FIELD(limit)),
      omitted_when_absent(ZORL_FIELD(offset)),
  };
  return table;
}

std::span<const Field<TokenConstraintInput>> RecordTable<TokenConstraintInput>::fields() {
  using R = TokenConstraintInput;
  // The order also governs the array form that decode accepts: elements map onto these members in
  // turn. With only 2 elements, the Defaulted whitelist keeps its empty default.
  static constexpr Field<R> table[] = {
      omitted_when_absent(ZORL_FIELD(max_amount_per_tx)),
      omitted_when_absent(ZORL_FIELD(total_budget)),
      field<&R::recipient_whitelist>("recipient_whitelist", Presence::Defaulted),
  };
  return table;
}

namespace {

// The room made for a request's line at once, so that a common request (about a hundred
// bytes, line feed included) is written without growing its text.
constexpr std::size_t kRequestRoom = 256;

// Shared by encode and write_envelope, so a request's bytes are the same whether it is sent bare
// or inside an envelope.
void write_request(JsonWriter& writer, const McpRequest& request) {
  write_tagged(writer, "type", request.value);
}

// "slk" first, only when present; then the request.
void write_envelope(JsonWriter& writer, const std::optional<std::string>& slk,
                    const McpRequest& request) {
  writer.begin_object();
  // A present but empty token still gets its "slk" member; only nullopt leaves the member out.
  if (slk) {
    writer.key("slk");
    writer.string(*slk);
  }
  writer.key("request");
  write_request(writer, request);
  writer.end_object();
}

}  // namespace

// Resolved through tag_of on the active alternative, giving the same text that write_request
// writes under "type".
std::string_view tag(const McpRequest& request) { return tag_of(request.value); }

std::string encode(const McpRequest& request) {
  std::string out;
  // Reserved before the writer starts appending, so a typical request fits in this single
  // allocation.
  out.reserve(kRequestRoom);
  JsonWriter writer(out);
  write_request(writer, request);
  return out;
}

// Always writes the envelope object, even when slk is absent, giving {"request":{...}}.
// encode_with_slk with no token returns the bare request instead. No room is reserved on this
// path.
std::string encode(const SlkEnvelope& envelope) {
  std::string out;
  JsonWriter writer(out);
  write_envelope(writer, envelope.slk, envelope.request);
  return out;
}

std::string encode_with_slk(const McpRequest& request, const std::optional<std::string>& slk) {
  // Falls back to the bare encoding, so with no token the TUI receives exactly the bytes
  // encode(request) would give.
  if (!slk) return encode(request);
  std::string out;
  out.reserve(kRequestRoom);
  JsonWriter writer(out);
  write_envelope(writer, slk, request);
  return out;
}

// Decodes through the TokenConstraintInput table above; excess is passed to decode_record
// unchanged, and error receives the message on failure.
bool decode(const json::Value& v, TokenConstraintInput& out, ArrayExcess excess,
            std::string& error) {
  return decode_record(v, out, excess, error);
}

}  // namespace zorl::proto
