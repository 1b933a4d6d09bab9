#pragma once
// How many tool calls may wait for the TUI at once, over the whole process: a share of the
// descriptors that the process may still open once it is up.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorl::runtime {

// At most this many calls wait at once, whatever the descriptor limit: each holds some
// kilobytes beside its connections (a coroutine frame, socket buffers), a few tens of
// megabytes at this many, and it is far more than the people at TUIs can answer.
inline constexpr std::size_t kMostWaitingCalls = 10'000;

// The descriptors that one waiting call leaves room for at the least: its own two (the TUI
// connection and, over HTTP, its client's), and one each for a client that asks /health
// and for one that opens a new session.
inline constexpr std::uint64_t kRoomForOneCall = 4;

// The bound on waiting calls in a process that may open `limit` descriptors and holds
// `held` once it is up (standard streams, each loop's reactor, a listener): a quarter of
// what is left, within 1 and kMostWaitingCalls. Each waiting call holds up to two, so
// waiting calls take at most half of what is left; the other half goes to the clients
// that hold no call (/health, a new session, streams, idle keep-alive connections). On a
// machine with many cores the loops alone hold tens of descriptors, which a quarter of the
// whole limit would not leave room for: at a limit of 64 with eight loops (some 31 held),
// 8 calls rather than 16, and at the common limit of 1,024, 248 rather than 256.
struct CallBound {
  std::uint64_t limit = 0;   // the open-file limit it was made for
  std::uint64_t held = 0;    // the descriptors the process held as it was made
  std::uint64_t needed = 0;  // the least limit that leaves kRoomForOneCall beside `held`
  std::size_t calls = 0;     // the bound itself

  CallBound(std::uint64_t limit, std::uint64_t held);
  // True when the limit leaves less than room for one call: the bound of one call may
  // then take descriptors that /health or a new client would need.
  bool cramped() const { return limit < needed; }
};

// The bound for this process now: its open-file limit (start-up raises it to the hard
// limit) and the descriptors it holds. Taken once its loops are up.
CallBound waiting_call_bound();
std::size_t waiting_call_limit();

// The WARN line of a cramped bound, for a server whose calls need room `beside` other
// clients (empty when none does).
std::string cramped_text(const CallBound& bound, std::string_view beside);

}  // namespace zorl::runtime
