/*
 * Decides, from the request head alone, whether the MCP endpoint serves a request, and builds the
 * answer when it does not. mcp_access first settles who the client is, by token when one is set
 * and by peer address and forwarding headers otherwise, and only then looks at the Origin.
 * access_refusal maps each refusal to its status and text.
 */
#include "link/http/access_rule.h"

#include <iterator>
#include <optional>
#include <string_view>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

#include "link/http/bind_address.h"
#include "link/http/origin_check.h"

namespace zorl::http {

namespace {

using beast_http::field;

// The headers with which a proxy says that it forwarded a request, and for whom.
constexpr std::string_view kForwardingHeaders[] = {
    "Forwarded", "X-Forwarded-For", "X-Forwarded-Host", "X-Forwarded-Proto", "X-Real-IP", "Via",
};

constexpr std::string_view kBearerScheme = "Bearer";
constexpr std::string_view kOriginHeader = "Origin";

constexpr std::string_view kOtherMachineRefusal =
    "Forbidden: this server serves only clients on its own machine; to serve others, start "
    "it with ZORL_HTTP_TOKEN set and send \"Authorization: Bearer <token>\" with every request";
constexpr std::string_view kUnauthorizedRefusal =
    "Unauthorized: every request must carry \"Authorization: Bearer <token>\" with the token "
    "set in ZORL_HTTP_TOKEN";
constexpr std::string_view kOriginRefusal = "Forbidden: Origin not allowed";

// Presence alone counts: a forwarding header with an empty value still marks the request as
// forwarded.
bool says_forwarded(const Request& request) {
  for (std::string_view name : kForwardingHeaders) {
    if (request.find(boost::beast::string_view(name.data(), name.size())) != request.end()) {
      return true;
    }
  }
  return false;
}

// The credentials of an Authorization value in the Bearer scheme: what follows the
// scheme and the spaces after it. None for another scheme, or for the scheme alone.
std::optional<std::string_view> bearer_credentials(std::string_view value) {
  value = trim_whitespace(value);
  // Only a space separates scheme from credentials: "Bearer\tabc" has no space and yields none.
  const auto space = value.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = value.substr(0, space);
  if (!boost::beast::iequals(
          boost::beast::string_view(scheme.data(), scheme.size()),
          boost::beast::string_view(kBearerScheme.data(), kBearerScheme.size()))) {
    return std::nullopt;
  }
  // Example: "bearer   abc " trims to "bearer   abc", the scheme "bearer" matches in any case, and
  // trimming "   abc" gives "abc".
  std::string_view credentials = trim_whitespace(value.substr(space));
  if (credentials.empty()) return std::nullopt;
  return credentials;
}

bool carries_token(const Request& request, const AccessToken& token) {
  auto [first, last] = request.equal_range(field::authorization);
  // Exactly one Authorization header is needed: none or two or more carry no token, even if one of
  // them holds it.
  if (first == last || std::next(first) != last) return false;
  const auto value = first->value();
  auto credentials = bearer_credentials(std::string_view(value.data(), value.size()));
  return credentials && token.matches(*credentials);
}

}  // namespace

Access mcp_access(const boost::asio::ip::address& peer, const Request& request,
                  const std::optional<AccessToken>& token) {
  // With a token set, the peer's address and forwarding headers are never consulted, so a loopback
  // client must carry the token too.
  if (token) {
    if (!carries_token(request, *token)) return Access::Unauthorized;
  } else if (!is_loopback(peer) || says_forwarded(request)) {
    return Access::ThisMachineOnly;
  }
  // A request with no Origin, as non-browser clients send, passes this check.
  if (has_header(request, kOriginHeader) &&
      !is_loopback_origin(header_value(request, kOriginHeader))) {
    return Access::ForeignOrigin;
  }
  return Access::Serve;
}

namespace {

std::string_view refusal_text(Access access) {
  switch (access) {
    case Access::Unauthorized:
      return kUnauthorizedRefusal;
    case Access::ForeignOrigin:
      return kOriginRefusal;
    // Serve has no refusal of its own and falls through to the other-machine text.
    case Access::ThisMachineOnly:
    case Access::Serve:
      break;
  }
  return kOtherMachineRefusal;
}

}  // namespace

Response access_refusal(Access access) {
  const bool unauthorized = access == Access::Unauthorized;
  Response response =
      refusal(unauthorized ? beast_http::status::unauthorized : beast_http::status::forbidden,
              refusal_text(access));
  // The challenge names only the scheme, never the token or its rules.
  if (unauthorized) response.set(field::www_authenticate, kBearerScheme);
  return response;
}

}  // namespace zorl::http
