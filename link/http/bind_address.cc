/*
 * Turns bind text of the form host:port into TCP endpoints and then a listening acceptor, with
 * every failure returned as a ServeError value rather than thrown. resolve_bind_text uses
 * split_bind_text, takes a literal address as it is or else asks getaddrinfo, and bind_listener
 * tries the resulting endpoints in order until one opens, binds and listens.
 */
#include "link/http/bind_address.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "link/runtime/serve_error.h"
#include "proto/text.h"

namespace zorl::http {

namespace {

using runtime::ServeError;
namespace asio = boost::asio;
using asio::ip::tcp;

constexpr std::string_view kInvalidSocketAddress = "invalid socket address";
constexpr std::string_view kInvalidPort = "invalid port value";
constexpr std::string_view kLookupFailed = "failed to lookup address information: ";
constexpr std::string_view kNoAddress = "could not resolve to any address";

ServeError resolve_error(std::string message) {
  return {ServeError::Kind::Resolve, std::move(message)};
}

// A literal address: an IPv4 address, or an IPv6 address in brackets.
std::optional<asio::ip::address> literal_address(std::string_view host) {
  boost::system::error_code ec;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    // The brackets are stripped before parsing; a bracketed name that is not valid IPv6 gives no
    // literal.
    auto v6 = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    if (!ec) return asio::ip::address(v6);
    return std::nullopt;
  }
  auto v4 = asio::ip::make_address_v4(std::string(host), ec);
  if (!ec) return asio::ip::address(v4);
  return std::nullopt;
}

}  // namespace

std::variant<BindText, ServeError> split_bind_text(std::string_view text) {
  // The last colon, so "[::1]:8000" splits into "[::1]" and "8000"; text with no colon at all is
  // refused.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return resolve_error(std::string(kInvalidSocketAddress));
  std::string_view host = text.substr(0, colon);
  std::string_view port_text = text.substr(colon + 1);
  unsigned short port = 0;
  // from_chars into an unsigned short reports values above 65535 as out of range; the end check
  // refuses trailing text such as "80x", and an empty port is refused explicitly.
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size()) {
    return resolve_error(std::string(kInvalidPort));
  }
  // host views the caller's text, so the BindText must not outlive it.
  return BindText{host, port, literal_address(host)};
}

std::variant<std::vector<tcp::endpoint>, ServeError> resolve_bind_text(std::string_view text) {
  auto split = split_bind_text(text);
  if (auto* failure = std::get_if<ServeError>(&split)) return std::move(*failure);
  auto [host, port, literal] = std::get<BindText>(split);
  if (literal) return std::vector{tcp::endpoint(*literal, port)};

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string host_text(host);
  int rc = ::getaddrinfo(host_text.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM means the cause is in errno, which gai_strerror does not describe.
    std::string reason = rc == EAI_SYSTEM ? proto::os_error_text(errno) : ::gai_strerror(rc);
    return resolve_error(std::string(kLookupFailed) + reason);
  }
  // Frees the resolver's list on every return below.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  std::vector<tcp::endpoint> endpoints;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    tcp::endpoint endpoint;
    // The sockaddr is copied raw into the endpoint, then the port is set, since the lookup was
    // given no service.
    std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
    endpoint.port(port);
    endpoints.push_back(endpoint);
  }
  if (endpoints.empty()) return ServeError{ServeError::Kind::InvalidInput, std::string(kNoAddress)};
  return endpoints;
}

std::variant<tcp::acceptor, ServeError> bind_listener(asio::any_io_executor executor,
                                                      const std::vector<tcp::endpoint>& endpoints) {
  boost::system::error_code last;
  for (const auto& endpoint : endpoints) {
    tcp::acceptor acceptor(executor);
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the previous one succeeded; reuse_address lets a restarted server
    // bind while old connections linger in TIME_WAIT.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
    last = ec;
  }
  // No error recorded means the list was empty.
  if (!last) return ServeError{ServeError::Kind::InvalidInput, std::string(kNoAddress)};
  return runtime::os_failure(last.value());
}

bool is_loopback(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
  std::string address = endpoint.address().to_string();
  if (endpoint.address().is_v6()) address = "[" + address + "]";
  return address + ":" + std::to_string(endpoint.port());
}

}  // namespace zorl::http
