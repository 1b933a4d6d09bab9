/*
 * Runs the loop of WatchedWait::until: each pass checks, in order, for an outcome, a client gone
 * (or its input ended, under InputEnd::Leaves), a probe not yet given and a passed deadline, and
 * starts the client watch once before it first sleeps on the consumer.
 */
#include "link/http/watched_wait.h"

#include "link/runtime/frame_warning.h"

ZORL_FRAME_WARNING_OFF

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
    if (Clock::now() >= deadline) co_return Woke::KeepAlivePassed;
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

ZORL_FRAME_WARNING_ON
