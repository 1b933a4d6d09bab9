/*
 * A steady_timer serves as a wakeable wait: ring sets a flag and cancels the timer, and wait_until
 * returns Rung when the flag was set or the wait ended in error, Deadline otherwise.
 */
#include "link/http/doorbell.h"

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zorl::http {

namespace asio = boost::asio;

bool Doorbell::on_own_loop() {
  const auto* loop = timer_.get_executor().target<asio::io_context::executor_type>();
  return loop != nullptr && loop->running_in_this_thread();
}

void Doorbell::ring() {
  rung_ = true;
  timer_.cancel();
}

asio::awaitable<Doorbell::Wake> Doorbell::wait_until(
    std::chrono::steady_clock::time_point deadline) {
  // A ring that came before the wait began is not lost: it returns at once.
  if (std::exchange(rung_, false)) co_return Wake::Rung;
  timer_.expires_at(deadline);
  boost::system::error_code ec;
  co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  bool rung = std::exchange(rung_, false);
  co_return (rung || ec) ? Wake::Rung : Wake::Deadline;
}

}  // namespace zorl::http
