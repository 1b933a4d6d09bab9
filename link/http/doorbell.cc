#include "link/http/doorbell.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zorl::http {

namespace asio = boost::asio;

Doorbell::Doorbell(asio::any_io_executor executor)
    : state_(std::make_shared<State>(std::move(executor))) {}

void Doorbell::ring() {
  {
    std::lock_guard lock(state_->mutex);
    state_->rung = true;
  }
  // The cancel runs on the waiter's strand, so it lands either before the waiter looks at
  // `rung` (which it then sees) or on the wait itself.
  asio::post(state_->timer.get_executor(), [state = state_] { state->timer.cancel(); });
}

asio::awaitable<Doorbell::Wake> Doorbell::wait_until(
    std::chrono::steady_clock::time_point deadline) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->rung) {
      state_->rung = false;
      co_return Wake::Rung;
    }
  }
  state_->timer.expires_at(deadline);
  boost::system::error_code ec;
  co_await state_->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  std::lock_guard lock(state_->mutex);
  bool rung = std::exchange(state_->rung, false);
  co_return (rung || ec) ? Wake::Rung : Wake::Deadline;
}

}  // namespace zorl::http
