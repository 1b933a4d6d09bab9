#pragma once
// Who holds one streamable-HTTP session: clients that are present (a request naming it,
// a stream of it open, a call of it whose client waits for the answer) and calls of it
// whose clients have gone. A session no present client holds is left alone: the table
// closes such a one first when it is full, those held by nobody before those that still
// run calls for clients who have gone. Any thread; both counts change in one step, so a
// reader never sees a call between them.
//
// Every access is relaxed: the counts publish no other data, and a reader acts on the
// numbers alone. Where a late value would matter, the session table's lock orders it: a
// request makes its session present (BusySession) under that lock, and every other
// present client (a call that waits, a resumed stream) comes within such a request, so
// the table, choosing under its lock which session to close, never takes a present
// session for one that is not. A client that left may still be seen present for a while,
// which only spares its session that once; the time of leaving is a hint for choosing
// among sessions, and a stale one only chooses another.

#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>

namespace zorl::http {

class SessionUse {
 public:
  using Clock = std::chrono::steady_clock;

  // A present client comes, and leaves.
  void enter() { counts_.fetch_add(kPresent, std::memory_order_relaxed); }
  void leave() {
    const std::uint64_t before = counts_.fetch_sub(kPresent, std::memory_order_relaxed);
    assert(present(before) > 0);
    stamp_if_left(before);
  }
  // A call goes on without its client; and a client waits for it again (a resume).
  void depart() {
    const std::uint64_t before = counts_.fetch_add(kDeparted - kPresent, std::memory_order_relaxed);
    assert(present(before) > 0);
    stamp_if_left(before);
  }
  void attend() {
    [[maybe_unused]] const std::uint64_t before =
        counts_.fetch_sub(kDeparted - kPresent, std::memory_order_relaxed);
    assert(departed(before) > 0);
  }
  // A call whose client had gone ends.
  void end_departed() {
    [[maybe_unused]] const std::uint64_t before =
        counts_.fetch_sub(kDeparted, std::memory_order_relaxed);
    assert(departed(before) > 0);
  }

  // Held by nobody.
  bool idle() const { return counts_.load(std::memory_order_relaxed) == 0; }
  // Held by no present client (perhaps by calls whose clients have gone).
  bool unattended() const { return present(counts_.load(std::memory_order_relaxed)) == 0; }
  // Since when no present client holds it.
  Clock::time_point unattended_since() const {
    return Clock::time_point(Clock::duration(since_.load(std::memory_order_relaxed)));
  }

 private:
  // Present clients in the low half, calls whose clients have gone in the high half. A
  // step that would take either below zero is a fault of the caller's, and would carry
  // into the other half: it is caught where assertions are checked.
  static constexpr std::uint64_t kPresent = 1;
  static constexpr std::uint64_t kDeparted = std::uint64_t{1} << 32;
  static std::uint64_t present(std::uint64_t counts) { return counts & (kDeparted - 1); }
  static std::uint64_t departed(std::uint64_t counts) { return counts / kDeparted; }

  // `before` is the counts before a present client left.
  void stamp_if_left(std::uint64_t before) {
    if (present(before) == 1) {
      since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
  }

  std::atomic<std::uint64_t> counts_{0};
  std::atomic<Clock::rep> since_{Clock::now().time_since_epoch().count()};
};

}  // namespace zorl::http
