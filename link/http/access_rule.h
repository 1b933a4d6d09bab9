#pragma once
// Who the MCP endpoint serves. With no token set, only clients on this machine: the
// connection comes from a loopback address and the request does not say that something
// forwarded it (a reverse proxy on this machine may carry requests from anywhere). With
// a token set, any client whose request carries it, this machine's included. Either way, a
// request that a browser sends for a web page from elsewhere (its Origin names no loopback
// host) is refused, so that such a page cannot reach the endpoint through a browser on
// this machine (DNS rebinding). The health route is not the endpoint's: it answers
// everyone.
//
// Only the request's head counts: the rule is decided before the body is read, and a field
// sent as a trailer after a chunked body is never looked at.

#include <optional>

#include <boost/asio/ip/address.hpp>

#include "link/http/access_token.h"
#include "link/http/http_message.h"

namespace zorl::http {

enum class Access {
  Serve,
  ThisMachineOnly,  // 403: no token is set and the client is not on this machine
  Unauthorized,     // 401: a token is set and the request does not carry it
  ForeignOrigin,    // 403: the request comes from a web page that is not this machine's
};

// The rule for one request to the MCP endpoint from `peer`, the address its connection
// comes from. A token is carried as the one Authorization header, "Bearer <token>", the
// scheme in any case; a request with two Authorization headers carries none. A client that
// would be refused for who it is learns that before it learns about its Origin.
Access mcp_access(const boost::asio::ip::address& peer, const Request& request,
                  const std::optional<AccessToken>& token);

// The answer to a request that is not served: its status, a JSON-RPC error that says
// why, and for 401 the challenge "WWW-Authenticate: Bearer". The connection closes after
// it (the caller sees to that).
Response access_refusal(Access access);

}  // namespace zorl::http
