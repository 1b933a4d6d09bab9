#pragma once
// The one rule by which the process gives freed memory back to the system. The C library's
// allocator keeps what is freed for later use: a large buffer freed among smaller ones still
// in use leaves a hole that it keeps, and past a first large free it takes large buffers
// from its heap instead of mapping each alone. A burst of large answers would then leave the
// process at its peak long after the answers were gone. So where answers pile up waiting
// for a peer, the code that lets them go says how much, and the free memory goes back once
// enough has been let go to be worth the walk over the heap that giving it back costs.
// (Mapping each large buffer alone, by a fixed lower threshold, would not do: it leaves the
// holes that the small pieces of a burst make, and costs a page fault per page of every
// large buffer made.)
//
// Four places say so: the standard-streams session, when the answers queued behind an
// output that did not take them have all been written (the most they held); the MCP
// session, when a batch's answers have been joined into one (each was as large as its
// share of the whole); the HTTP server's kept answers, when the last holder of one lets
// it go, be it the budget dropping it, the session's end, or the last resume or stream
// that wrote it (any size: a flood of small ones leaves holes too); and the TUI client,
// when a reply line has been decoded or dropped (too long, cut off, or its call ended: a
// burst of large replies is as large as the answers it becomes). Nothing else reports: not an
// answer written as it comes (a JSON answer over HTTP, or one taken at once by standard output),
// held only for its own write.

#include <cstddef>
#include <string>

namespace zorl::runtime {

// Released bytes worth giving back. Giving back walks the allocator's free lists and hands
// their whole pages to the system: some 0.1 ms on a heap of 20 MiB and 2 ms on one of 300
// MiB when little is left to return, and some 0.1 ms more for each MiB returned. Once per
// MiB let go, that stays small beside the making and writing of a MiB of answers.
inline constexpr std::size_t kReleaseWorthGivingBack = 1024 * 1024;

// After `bytes` that a peer's answers held have been freed. Once such releases add up to
// kReleaseWorthGivingBack since memory was last given back, gives back every free page of
// the allocator. Any thread.
void note_released(std::size_t bytes);

// After `bytes` have been taken again for what replaces what was let go (a kept answer
// dropped for a newer one): up to that many of the bytes released since memory was last
// given back are in use again, and giving them back would only fault them in anew. Any
// thread.
void note_retaken(std::size_t bytes);

// Empties `text`, and lets its storage go once the room it holds exceeds `keep` bytes
// (clear() alone would keep the room): a buffer that grew for one large text does not
// stay that large, and one kept for reuse keeps its ordinary size.
inline void release_text(std::string& text, std::size_t keep = 0) {
  if (text.capacity() > keep) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}

}  // namespace zorl::runtime
