#include "link/http/access_token.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "link/http/http_message.h"

namespace zorl::http {

namespace {

using runtime::ServeError;

constexpr std::string_view kUnfitToken =
    "ZORL_HTTP_TOKEN must be at least 16 visible ASCII characters (no spaces or control "
    "characters); unset it to serve only this machine's clients";

constexpr std::string_view kLongToken =
    "ZORL_HTTP_TOKEN must be at most 4096 characters, so that its header (Authorization: "
    "Bearer <token>) fits in a request's head of 8192 bytes; unset it to serve only this "
    "machine's clients";

// "Authorization: Bearer <token>" and its line end.
constexpr std::size_t kTokenFieldBytes = std::string_view("Authorization: Bearer \r\n").size();
static_assert(kRequestHeadLimit - (kTokenMaximum + kTokenFieldBytes) >= 4000,
              "the longest token leaves some 4,000 bytes of the head to the rest of a request");

bool is_visible_ascii(char c) { return c > ' ' && c < '\x7f'; }

}  // namespace

std::variant<AccessToken, ServeError> AccessToken::from_text(std::string text) {
  static_assert(kTokenMinimum == 16, "the refusal names the minimum");
  static_assert(kTokenMaximum == 4096 && kRequestHeadLimit == 8192,
                "the refusal names the maximum and the head's limit");
  if (text.size() > kTokenMaximum) {
    return ServeError{ServeError::Kind::InvalidInput, std::string(kLongToken)};
  }
  if (text.size() < kTokenMinimum || !std::all_of(text.begin(), text.end(), is_visible_ascii)) {
    return ServeError{ServeError::Kind::InvalidInput, std::string(kUnfitToken)};
  }
  return AccessToken(std::move(text));
}

std::variant<std::optional<AccessToken>, ServeError> AccessToken::from_environment() {
  const char* value = std::getenv(std::string(kTokenVariable).c_str());
  if (value == nullptr) return std::optional<AccessToken>();
  auto read = from_text(value);
  if (auto* failure = std::get_if<ServeError>(&read)) return std::move(*failure);
  return std::optional<AccessToken>(std::move(std::get<AccessToken>(read)));
}

bool AccessToken::matches(std::string_view presented) const {
  // Every byte presented is looked at, each against the token's byte at the same place
  // (round again when the token is shorter); differences are gathered, never acted on
  // before the end. The length is compared the same way.
  const std::size_t size = secret_.size();
  volatile unsigned char differs = presented.size() == size ? 0 : 1;
  for (std::size_t i = 0; i < presented.size(); ++i) {
    differs = differs | static_cast<unsigned char>(presented[i] ^ secret_[i % size]);
  }
  return differs == 0;
}

}  // namespace zorl::http
