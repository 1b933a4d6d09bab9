#pragma once
// The memory this process has allocated and not freed, as the C library counts it: for
// tests that hold what a part keeps against what it should keep.

#include <malloc.h>

namespace zorl::testing {

// The address sanitizer's allocator keeps the C library's count from telling anything.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kHeapCountTells = false;
#else
inline constexpr bool kHeapCountTells = true;
#endif

// Allocated and not freed, from the heap or mapped alone.
inline long allocated_bytes() {
  const struct mallinfo2 now = ::mallinfo2();
  return static_cast<long>(now.uordblks + now.hblkhd);
}

}  // namespace zorl::testing
