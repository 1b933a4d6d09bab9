#include "link/http/watched_wait.h"

// g++ 12 pairs the aligned allocation of Asio's coroutine frames with the frame's own
// operator delete once both are inlined, and warns about a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace zorl::http {

boost::asio::awaitable<WatchedWait::Woke> WatchedWait::until(Clock::time_point deadline) {
  for (;;) {
    if (!outcome_) outcome_ = consumer_->take_now();
    if (outcome_) co_return Woke::Outcome;
    if (sink_.client_gone() || (input_end_ == InputEnd::Leaves && sink_.client_input_ended())) {
      co_return Woke::ClientGone;
    }
    if (!probed_ && sink_.client_needs_probe()) {
      probed_ = true;
      co_return Woke::ProbeDue;
    }
    if (Clock::now() >= deadline) co_return Woke::KeepAliveDue;
    if (!watching_) {
      // Every change the watch sees wakes the wait, which then looks again.
      watching_ = true;
      sink_.watch_client([consumer = consumer_] { consumer->wake(); });
      continue;
    }
    outcome_ = co_await consumer_->take_until(deadline);
  }
}

}  // namespace zorl::http

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
