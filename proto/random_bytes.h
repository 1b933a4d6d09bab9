#pragma once
// The program's one source of random bytes: the kernel's generator, with no fallback.

#include <cstdint>
#include <span>

namespace zorl::proto {

// Fills `out` from the kernel's random source. False when the source fails, with `out`
// then holding nothing to use: a caller must fail rather than go on with weaker bytes.
// Safe to call from any thread.
[[nodiscard]] bool random_bytes(std::span<std::uint8_t> out);

}  // namespace zorl::proto
