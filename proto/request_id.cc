#include "proto/request_id.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "proto/random_bytes.h"
#include "proto/text.h"

namespace zorl::proto {
namespace {

constexpr std::size_t kIdBytes = 16;

// Random bytes drawn 256 ids at a time: one system call per id was a good part of a
// call's cost. Each thread keeps its own, so no lock is needed.
class IdBytes {
 public:
  // The next id's bytes; false when the stock is empty and the random source fails.
  bool take(std::span<std::uint8_t, kIdBytes> taken) {
    if (next_ == bytes_.size()) {
      if (!random_bytes(bytes_)) return false;
      next_ = 0;
    }
    for (std::size_t i = 0; i < kIdBytes; ++i) taken[i] = bytes_[next_ + i];
    next_ += kIdBytes;
    return true;
  }

 private:
  std::array<std::uint8_t, 256 * kIdBytes> bytes_{};
  std::size_t next_ = bytes_.size();  // all taken: filled at the first id
};

}  // namespace

std::optional<std::string> new_request_id() {
  thread_local IdBytes stock;
  std::array<std::uint8_t, kIdBytes> bytes;
  if (!stock.take(bytes)) return std::nullopt;
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // Written in place, then made a string at once: a call makes one.
  char id[36];
  char* at = id;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *at++ = '-';
    at = write_hex_byte(at, bytes[i]);
  }
  return std::string(id, sizeof id);
}

}  // namespace zorl::proto
