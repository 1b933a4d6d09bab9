#include "proto/request_id.h"

#include <string.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace zorl::proto {
namespace {

constexpr std::size_t kIdBytes = 16;

// Bytes from the kernel's generator, drawn 256 ids at a time: one system call per id was a
// good part of a call's cost. Each thread keeps its own, so no lock is needed; an id's
// bytes are wiped from it as they are taken, and what is left when the thread ends.
class RandomBytes {
 public:
  ~RandomBytes() { ::explicit_bzero(bytes_.data(), bytes_.size()); }

  std::array<std::uint8_t, kIdBytes> take() {
    if (next_ == bytes_.size()) refill();
    std::array<std::uint8_t, kIdBytes> taken;
    std::uint8_t* from = bytes_.data() + next_;
    std::copy(from, from + kIdBytes, taken.begin());
    ::explicit_bzero(from, kIdBytes);
    next_ += kIdBytes;
    return taken;
  }

 private:
  // Should the kernel's generator ever be unavailable, the rest comes from a per-thread
  // engine seeded by std::random_device.
  void refill() {
    std::size_t filled = 0;
    while (filled < bytes_.size()) {
      const ssize_t n = ::getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
      if (n > 0) {
        filled += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    if (filled < bytes_.size()) {
      thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
      }()};
      for (std::size_t i = filled; i < bytes_.size(); ++i) {
        bytes_[i] = static_cast<std::uint8_t>(engine());
      }
    }
    next_ = 0;
  }

  std::array<std::uint8_t, 256 * kIdBytes> bytes_{};
  std::size_t next_ = bytes_.size();  // all taken: filled at the first id
};

}  // namespace

std::string new_request_id() {
  thread_local RandomBytes random;
  std::array<std::uint8_t, kIdBytes> bytes = random.take();
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  // Written in place, then made a string at once: a call makes one.
  char id[36];
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id[at++] = '-';
    id[at++] = kHex[bytes[i] >> 4];
    id[at++] = kHex[bytes[i] & 0x0F];
  }
  return std::string(id, sizeof id);
}

}  // namespace zorl::proto
