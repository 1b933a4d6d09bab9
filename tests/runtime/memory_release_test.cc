// Freed memory that the allocator would keep goes back to the system once a mebibyte of
// releases has been noted, and not before.

#include "link/runtime/memory_release.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/heap_count.h"
#include "tests/support/process_status.h"

namespace zorl::runtime {
namespace {

constexpr long kMiB = 1024;  // in kB, as the kernel counts resident memory

long resident_kb() { return testing::resident_kb(::getpid()); }

TEST(MemoryRelease, GivesBackTheHolesOfFreedBuffersOnceAMebibyteHasBeenLetGo) {
  if (!testing::kHeapCountTells) GTEST_SKIP() << "the address sanitizer keeps its own heap";
  // Whatever earlier releases left counted is given back first.
  note_released(kReleaseWorthGivingBack);

  // 32 MiB of 16 KiB buffers, each followed by a small piece that stays: once the buffers
  // are freed the allocator keeps their room, a hole between pieces still in use.
  constexpr std::size_t kBuffer = 16 * 1024;
  constexpr std::size_t kBuffers = 2048;
  std::vector<char*> buffers, pieces;
  for (std::size_t i = 0; i < kBuffers; ++i) {
    buffers.push_back(static_cast<char*>(std::malloc(kBuffer)));
    std::memset(buffers.back(), 1, kBuffer);
    pieces.push_back(static_cast<char*>(std::malloc(64)));
  }
  const long filled = resident_kb();
  for (char* buffer : buffers) std::free(buffer);
  const long kept = resident_kb();
  ASSERT_GT(kept, filled - 4 * kMiB) << "the allocator gave the holes back by itself";

  note_released(kReleaseWorthGivingBack - 1);
  EXPECT_GT(resident_kb(), kept - 4 * kMiB) << "given back before a mebibyte was let go";
  note_released(1);
  EXPECT_LT(resident_kb(), kept - 24 * kMiB) << "not given back";

  for (char* piece : pieces) std::free(piece);
}

}  // namespace
}  // namespace zorl::runtime
