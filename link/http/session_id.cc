#include "link/http/session_id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace zorl::http {

std::optional<std::string> new_session_id() {
  std::array<std::uint8_t, 16> bits;
  std::size_t filled = 0;
  while (filled < bits.size()) {
    ssize_t got = ::getrandom(bits.data() + filled, bits.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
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
