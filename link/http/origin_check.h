#pragma once
// Defence against DNS rebinding: a web page served from elsewhere must not reach the MCP
// endpoint through a browser on this machine.

#include <string_view>

namespace zorl::http {

// True when the Origin header names a loopback host: "localhost", an IPv4 address in
// 127.0.0.0/8 or the IPv6 address [::1], with any scheme and port. Everything else,
// "null" and malformed values included, is false.
bool is_loopback_origin(std::string_view origin);

}  // namespace zorl::http
