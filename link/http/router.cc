#include "link/http/router.h"

#include <string_view>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "link/http/access_rule.h"
#include "link/http/mcp_service.h"

namespace zorl::http {

namespace {

constexpr std::string_view kHealthPath = "/health";
constexpr std::string_view kMcpPath = "/mcp";

bool is_mcp_path(std::string_view path) {
  return path == kMcpPath ||
         (path.size() > kMcpPath.size() && path.compare(0, kMcpPath.size(), kMcpPath) == 0 &&
          path[kMcpPath.size()] == '/');
}

// The health check needs no session: it answers as long as the server runs.
Response health() {
  return make_response(beast_http::status::ok, "text/plain; charset=utf-8", "ok");
}

}  // namespace

boost::asio::awaitable<void> route(const Request& request, const boost::asio::ip::address& peer,
                                   const std::optional<AccessToken>& token, ResponseSink& sink,
                                   McpService& mcp) {
  std::string_view path = target_path(request);
  if (path == kHealthPath) {
    if (request.method() == beast_http::verb::get) {
      co_await sink.send(health());
    } else {
      Response response = empty_response(beast_http::status::method_not_allowed);
      response.set(beast_http::field::allow, "GET");
      co_await sink.send(std::move(response));
    }
  } else if (is_mcp_path(path)) {
    if (Access access = mcp_access(peer, request, token); access != Access::Serve) {
      co_await sink.send(access_refusal(access));
    } else {
      co_await mcp.handle(request, sink);
    }
  } else {
    co_await sink.send(empty_response(beast_http::status::not_found));
  }
}

}  // namespace zorl::http
