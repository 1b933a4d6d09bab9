#include "link/runtime/memory_release.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>

namespace zorl::runtime {

namespace {

// Released since memory was last given back, over every loop.
std::atomic<std::size_t> unreturned{0};

}  // namespace

void note_released(std::size_t bytes) {
  if (bytes == 0) return;
  if (unreturned.fetch_add(bytes, std::memory_order_relaxed) + bytes < kReleaseWorthGivingBack) {
    return;
  }
  // One loop gives back for all: the others go on counting meanwhile.
  if (unreturned.exchange(0, std::memory_order_relaxed) < kReleaseWorthGivingBack) return;
  ::malloc_trim(0);
}

void note_retaken(std::size_t bytes) {
  std::size_t unreturned_now = unreturned.load(std::memory_order_relaxed);
  while (unreturned_now > 0 && !unreturned.compare_exchange_weak(
                                   unreturned_now, unreturned_now - std::min(unreturned_now, bytes),
                                   std::memory_order_relaxed)) {
  }
}

}  // namespace zorl::runtime
