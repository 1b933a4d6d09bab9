/*
 * Builds HTTP/1.1 responses and reads request fields; refusals carry a JSON-RPC error body with a
 * null id so MCP clients can parse the reason.
 */
#include "link/http/http_message.h"

#include "link/mcp/jsonrpc.h"
#include "link/wire/wire_types.h"

namespace zorl::http {

Response make_response(beast_http::status status, std::string_view content_type, std::string body) {
  // 11 is HTTP/1.1 in Beast's version numbering.
  Response response{status, 11};
  response.set(beast_http::field::content_type, content_type);
  response.body() = std::move(body);
  return response;
}

Response empty_response(beast_http::status status) { return Response{status, 11}; }

Response refusal(beast_http::status status, int rpc_code, std::string_view message) {
  return make_response(status, "application/json", mcp::error_text(nullptr, rpc_code, message));
}

Response refusal(beast_http::status status, std::string_view message) {
  return refusal(status, wire::kTransportError, message);
}

std::string header_value(const Request& request, std::string_view name) {
  std::string joined;
  auto [first, last] = request.equal_range(name);
  // Every field with the name, in order: two Accept fields "a" and "b" join as "a, b".
  for (auto it = first; it != last; ++it) {
    if (!joined.empty()) joined += ", ";
    joined.append(it->value().data(), it->value().size());
  }
  return joined;
}

bool has_header(const Request& request, std::string_view name) {
  return request.find(name) != request.end();
}

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view target_path(const Request& request) {
  std::string_view target(request.target().data(), request.target().size());
  // Cuts at the first '?' or '#': "/mcp?x=1" gives "/mcp"; with neither, find_first_of gives npos
  // and substr keeps the whole target.
  return target.substr(0, target.find_first_of("?#"));
}

}  // namespace zorl::http
