#include "link/http/router.h"

#include <string_view>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "link/http/mcp_service.h"

namespace zorl::http {

namespace {

// How a route's path is matched: the path itself, or also every path below it.
enum class Match { Exact, AndBelow };

struct RouteRow {
  std::string_view path;
  Match match;
  RouteKind route;
};

// Clients that follow MCP's authorization flow probe these on a 401, some with the
// endpoint's path after them ("/.well-known/oauth-protected-resource/mcp"). No metadata is
// served there, which would lead them further into a flow this server does not have.
constexpr RouteRow kRoutes[] = {
    {"/health", Match::Exact, RouteKind::Health},
    {"/mcp", Match::AndBelow, RouteKind::Mcp},
    {"/.well-known/oauth-protected-resource", Match::AndBelow, RouteKind::NoOAuth},
    {"/.well-known/oauth-authorization-server", Match::AndBelow, RouteKind::NoOAuth},
    {"/register", Match::Exact, RouteKind::NoOAuth},
};

bool matches(const RouteRow& row, std::string_view path) {
  if (path == row.path) return true;
  return row.match == Match::AndBelow && path.size() > row.path.size() &&
         path.compare(0, row.path.size(), row.path) == 0 && path[row.path.size()] == '/';
}

// In the OAuth error form, so that a client that expected an authorization server shows
// its user why there is none, and what to do instead.
constexpr std::string_view kNoOAuthBody =
    R"({"error":"invalid_request","error_description":"This server has no OAuth: send )"
    R"(\"Authorization: Bearer <token>\" with every request, with the token set in )"
    R"(ZORL_HTTP_TOKEN where the server runs"})";

// The health check needs no session: it answers as long as the server runs.
Response health(const Request& request) {
  if (request.method() != beast_http::verb::get) {
    Response response = empty_response(beast_http::status::method_not_allowed);
    response.set(beast_http::field::allow, "GET");
    return response;
  }
  return make_response(beast_http::status::ok, "text/plain; charset=utf-8", "ok");
}

}  // namespace

RouteKind route_of(std::string_view path) {
  for (const RouteRow& row : kRoutes) {
    if (matches(row, path)) return row.route;
  }
  return RouteKind::NotFound;
}

bool is_guarded(RouteKind route) { return route == RouteKind::Mcp; }

boost::asio::awaitable<void> answer(RouteKind route, const Request& request, ResponseSink& sink,
                                    McpService& mcp) {
  switch (route) {
    case RouteKind::Health:
      co_await sink.send(health(request));
      break;
    case RouteKind::Mcp:
      co_await mcp.handle(request, sink);
      break;
    case RouteKind::NoOAuth:
      co_await sink.send(make_response(beast_http::status::not_found, "application/json",
                                       std::string(kNoOAuthBody)));
      break;
    case RouteKind::NotFound:
      co_await sink.send(empty_response(beast_http::status::not_found));
      break;
  }
}

}  // namespace zorl::http
