/*
 * Draws 16 bytes from the random source and appends each as two hex digits, giving a 32-character
 * session name.
 */
#include "link/http/session_id.h"

#include <array>
#include <cstdint>

#include "proto/random_bytes.h"
#include "proto/text.h"

namespace zorl::http {

std::optional<std::string> new_session_id() {
  std::array<std::uint8_t, 16> bits;
  // No name is made from a failed draw.
  if (!proto::random_bytes(bits)) return std::nullopt;
  std::string id;
  id.reserve(bits.size() * 2);
  for (std::uint8_t byte : bits) proto::append_hex_byte(id, byte);
  return id;
}

}  // namespace zorl::http
