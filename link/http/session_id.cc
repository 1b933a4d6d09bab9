#include "link/http/session_id.h"

#include <array>
#include <cstdint>

#include "proto/random_bytes.h"

namespace zorl::http {

std::optional<std::string> new_session_id() {
  std::array<std::uint8_t, 16> bits;
  if (!proto::random_bytes(bits)) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  id.reserve(bits.size() * 2);
  for (std::uint8_t byte : bits) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xf];
  }
  return id;
}

}  // namespace zorl::http
