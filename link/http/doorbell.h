#pragma once
// Wakes one coroutine waiting on its own loop, with a deadline (for keep-alives). The
// bell belongs to the waiter's loop and is touched only there: a ring from another loop is
// handed over to it. Nothing blocks a thread while waiting.

#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace zorl::http {

class Doorbell {
 public:
  enum class Wake {
    Rung,      // something may have changed: look again (may be spurious)
    Deadline,  // the deadline passed with no ring
  };

  // `executor` is the waiter's loop.
  explicit Doorbell(boost::asio::any_io_executor executor) : timer_(std::move(executor)) {}

  const boost::asio::any_io_executor& executor() { return timer_.get_executor(); }
  bool on_own_loop();

  // On the waiter's loop.
  void ring();

  // Only from the waiting coroutine; one wait at a time.
  boost::asio::awaitable<Wake> wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  bool rung_ = false;
  boost::asio::steady_timer timer_;
};

// Runs `change` on the bell's loop, then rings it: at once when called there, else
// handed over. Any loop.
template <typename Change>
void ring_with(const std::shared_ptr<Doorbell>& bell, Change change);

}  // namespace zorl::http

#include <boost/asio/post.hpp>

namespace zorl::http {

template <typename Change>
void ring_with(const std::shared_ptr<Doorbell>& bell, Change change) {
  if (bell->on_own_loop()) {
    change();
    bell->ring();
    return;
  }
  boost::asio::post(bell->executor(), [bell, change = std::move(change)]() mutable {
    change();
    bell->ring();
  });
}

}  // namespace zorl::http
