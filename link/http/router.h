#pragma once
// Which handler answers a request, by path, from one table: GET "/health", the MCP
// endpoint at "/mcp" and every path below it (for the clients its access rule serves), the
// paths where OAuth clients look for an authorization server (a 404 that says there is none
// and how to be served instead), and "not found" for everything else.

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "link/http/http_message.h"
#include "link/http/response_sink.h"

namespace zorl::http {

class McpService;

enum class RouteKind {
  Health,
  Mcp,
  NoOAuth,
  NotFound,
};

// The route of a request's path.
RouteKind route_of(std::string_view path);

// Whether requests on the route are served only to the clients the access rule lets in:
// it is decided on the request's head, before its body is read.
bool is_guarded(RouteKind route);

// Answers a request on its route; a guarded route's access has been decided already.
boost::asio::awaitable<void> answer(RouteKind route, const Request& request, ResponseSink& sink,
                                    McpService& mcp);

}  // namespace zorl::http
