#pragma once
// Which handler answers a request: GET "/health", the MCP endpoint at "/mcp" and every
// path below it, and "not found" for everything else.

#include <boost/asio/awaitable.hpp>

#include "link/http/http_message.h"
#include "link/http/response_sink.h"

namespace zorl::http {

class McpService;

boost::asio::awaitable<void> route(const Request& request, ResponseSink& sink, McpService& mcp);

}  // namespace zorl::http
