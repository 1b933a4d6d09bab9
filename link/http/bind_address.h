#pragma once
// From the bind text to a listening socket.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "link/runtime/serve_error.h"

namespace zorl::http {

// The bind text split at its last colon: the host, the port, and the address the host
// names when it is a literal one (an IPv4 address, or an IPv6 address in brackets).
struct BindText {
  std::string_view host;
  unsigned short port = 0;
  std::optional<boost::asio::ip::address> literal;
};

// Fails without a port or with an invalid one; looks nothing up.
std::variant<BindText, runtime::ServeError> split_bind_text(std::string_view text);

// The socket addresses the bind text names, in the resolver's order. A literal address
// is taken as it is; otherwise the text is split at its last colon into host and port
// and the host goes to the system resolver. Fails without a port or with an invalid
// one, when the resolver fails, and when it gives no address.
std::variant<std::vector<boost::asio::ip::tcp::endpoint>, runtime::ServeError> resolve_bind_text(
    std::string_view text);

// Listens on the first of `endpoints` that can be bound; fails with the error of the
// last attempt.
std::variant<boost::asio::ip::tcp::acceptor, runtime::ServeError> bind_listener(
    boost::asio::any_io_executor executor,
    const std::vector<boost::asio::ip::tcp::endpoint>& endpoints);

// True for an address only this machine can reach: 127.0.0.0/8, ::1, or an IPv4
// loopback address mapped into IPv6.
bool is_loopback(const boost::asio::ip::address& address);

// "127.0.0.1:8000", "[::1]:8000".
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace zorl::http
