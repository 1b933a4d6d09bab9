/*
 * Fills a buffer from getrandom, looping because a call may return fewer bytes than asked; an
 * interrupted call is retried, and zero or any other error fails.
 */
#include "proto/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace zorl::proto {

bool random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace zorl::proto
