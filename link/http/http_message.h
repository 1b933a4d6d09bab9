#pragma once
// The HTTP messages the server reads and writes, and small builders for plain answers.

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

namespace zorl::http {

namespace beast_http = boost::beast::http;

// The most a request's head (request line and header fields) may take: what common
// servers allow, and far more than the headers of any MCP client. A longer head is
// answered 431.
inline constexpr std::size_t kRequestHeadLimit = 8 * 1024;

using Request = beast_http::request<beast_http::string_body>;
using Response = beast_http::response<beast_http::string_body>;
using ResponseHead = beast_http::response<beast_http::empty_body>;

// A response with this status, content type and body.
Response make_response(beast_http::status status, std::string_view content_type, std::string body);

// A response with this status and no body.
Response empty_response(beast_http::status status);

// A refusal with this status, whose body is a JSON-RPC error without id, so that MCP
// clients can read why: with the transport's code unless the message has another.
Response refusal(beast_http::status status, int rpc_code, std::string_view message);
Response refusal(beast_http::status status, std::string_view message);

// A header's value as a standard view (empty when absent); repeated fields are joined
// with ", ".
std::string header_value(const Request& request, std::string_view name);

// True when the request carries the header at all.
bool has_header(const Request& request, std::string_view name);

// `text` without the spaces and tabs around it (a header value's optional whitespace).
std::string_view trim_whitespace(std::string_view text);

// The path of the request target, without query or fragment.
std::string_view target_path(const Request& request);

}  // namespace zorl::http
