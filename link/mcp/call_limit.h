#pragma once
// How many tool calls may wait for the TUI at once, over the whole process.

#include <cstddef>
#include <cstdint>

namespace zorl::mcp {

// At most this many calls wait at once, whatever the descriptor limit: each holds some
// kilobytes beside its connections (a coroutine frame, socket buffers), a few tens of
// megabytes at this many, and it is far more than the people at TUIs can answer.
inline constexpr std::size_t kMostWaitingCalls = 10'000;

// How many calls may wait at once in a process that may open `descriptors`: a quarter of
// them, within 1 and kMostWaitingCalls. Each waiting call holds up to two (the TUI
// connection and, over HTTP, its client's), so waiting calls take at most half; the other
// half is left to the process itself (standard streams, listener, each loop's few) and to
// the clients that hold no call (/health, a new session, streams, idle keep-alive
// connections): at the common limit of 1,024, 256 calls and 512 descriptors besides.
std::size_t waiting_call_limit(std::uint64_t descriptors);
// The same for this process's limit now (start-up raises it to the hard limit).
std::size_t waiting_call_limit();

}  // namespace zorl::mcp
