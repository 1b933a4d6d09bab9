#pragma once
// Which handler answers a request: GET "/health", the MCP endpoint at "/mcp" and every
// path below it (for the clients its access rule serves), and "not found" for everything
// else.

#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "link/http/access_token.h"
#include "link/http/http_message.h"
#include "link/http/response_sink.h"

namespace zorl::http {

class McpService;

// `peer` is the address the request's connection comes from; `token` the one the server
// was started with, if any. A request the access rule refuses reaches nothing of the
// endpoint: no session is looked up or made for it.
boost::asio::awaitable<void> route(const Request& request, const boost::asio::ip::address& peer,
                                   const std::optional<AccessToken>& token, ResponseSink& sink,
                                   McpService& mcp);

}  // namespace zorl::http
