#pragma once
// The secret that lets clients on other machines use the MCP endpoint: read once, at the
// start of serving over HTTP, from ZORL_HTTP_TOKEN, and never shown anywhere.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "link/runtime/serve_error.h"

namespace zorl::http {

inline constexpr std::string_view kTokenVariable = "ZORL_HTTP_TOKEN";
// Shorter tokens can be guessed; an empty one would read as no token at all.
inline constexpr std::size_t kTokenMinimum = 16;
// A longer one could never be sent: its header would not fit in a request's head beside
// the request line and the other fields a client sends (some 4,000 bytes
// are left to them).
inline constexpr std::size_t kTokenMaximum = 4096;

class AccessToken {
 public:
  // The token in `text`: at least kTokenMinimum bytes and at most kTokenMaximum, each a
  // visible ASCII character, so that any client can send it in a header as it is. Otherwise
  // the failure, which names the rule and never the text.
  static std::variant<AccessToken, runtime::ServeError> from_text(std::string text);

  // The token in the environment: none when the variable is unset, the failure of
  // from_text when it is set but unfit (empty included), never "no token" for it.
  static std::variant<std::optional<AccessToken>, runtime::ServeError> from_environment();

  // True when `presented` is the token. The time it takes depends on the length of
  // `presented` alone: neither on where the two first differ nor on the token's length.
  bool matches(std::string_view presented) const;

 private:
  explicit AccessToken(std::string secret) : secret_(std::move(secret)) {}

  std::string secret_;
};

}  // namespace zorl::http
