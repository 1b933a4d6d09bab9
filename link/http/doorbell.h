#pragma once
// Wakes one coroutine from any thread. The coroutine waits on its own strand with a
// deadline (for keep-alives); a ring from elsewhere cuts the wait short. Nothing blocks a
// thread while waiting.

#include <chrono>
#include <memory>
#include <mutex>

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

  // `executor` must be the strand the waiting coroutine runs on.
  explicit Doorbell(boost::asio::any_io_executor executor);

  // Any thread.
  void ring();

  // Only from the coroutine on the strand; one wait at a time.
  boost::asio::awaitable<Wake> wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  struct State {
    explicit State(boost::asio::any_io_executor executor) : timer(std::move(executor)) {}
    std::mutex mutex;
    bool rung = false;
    boost::asio::steady_timer timer;
  };
  std::shared_ptr<State> state_;
};

}  // namespace zorl::http
