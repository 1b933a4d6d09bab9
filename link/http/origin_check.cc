#include "link/http/origin_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace zorl::http {

namespace {

bool is_port(std::string_view text) {
  return text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

// Reads `host` as an address of `family`. inet_pton reads a C string, which would end at
// an embedded NUL and judge only the bytes before it ("127.0.0.1\0.evil"): a host with any
// byte outside the address's own characters is refused first, so the whole host is read.
bool read_address(int family, std::string_view host, std::string_view characters, void* out) {
  if (host.empty() || host.find_first_not_of(characters) != std::string_view::npos) {
    return false;
  }
  const std::string text(host);
  return ::inet_pton(family, text.c_str(), out) == 1;
}

bool is_loopback_host(std::string_view host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "localhost") return true;
  in_addr v4{};
  if (read_address(AF_INET, lower, "0123456789.", &v4)) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  return false;
}

bool is_loopback_v6(std::string_view host) {
  in6_addr v6{};
  return read_address(AF_INET6, host, "0123456789abcdefABCDEF:.", &v6) &&
         std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

}  // namespace

bool is_loopback_origin(std::string_view origin) {
  auto separator = origin.find("://");
  if (separator == std::string_view::npos || !is_scheme(origin.substr(0, separator))) {
    return false;
  }
  std::string_view authority = origin.substr(separator + 3);
  if (authority.empty()) return false;

  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !is_port(rest.substr(1)))) return false;
    return is_loopback_v6(authority.substr(1, close - 1));
  }

  auto colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos && !is_port(authority.substr(colon + 1))) return false;
  return is_loopback_host(host);
}

}  // namespace zorl::http
