#pragma once
// Crossing between loops. A piece of state is touched only on the loop that owns it; work
// for it is handed over to that loop, and a value for a coroutine waiting on another loop
// is handed back to the waiter's loop, so nothing is locked and each side stays on one
// thread. Every crossing, either way, is run_on() or post_to(); a waiter receives through
// a Handoff.
// The few tables that every loop consults at once, and that no one loop could own without a
// crossing on every request, take a lock of their own instead, held only briefly: the HTTP
// server's session table (SessionTable) and its connections (HttpServer), the seats of the
// calls waiting for the TUI (WaitingCalls), and the budget of answers kept for a resume
// (KeptAnswerBudget).

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zorl::runtime {

// Runs `work` on `loop` (an io_context, or an executor of one) without waiting for it: at
// once when called there.
template <typename Loop, typename Work>
void run_on(Loop&& loop, Work work) {
  boost::asio::dispatch(loop, std::move(work));
}

// Runs `work` on `loop` (an io_context, or an executor of one) without waiting for it, and
// never inside this call, even when called there: for a caller that must not be reentered
// (one holding a lock, or amid changing what the work touches), and for what must outlive
// the caller's own step.
template <typename Loop, typename Work>
void post_to(Loop&& loop, Work work) {
  boost::asio::post(loop, std::move(work));
}

// Values handed to one coroutine waiting on its own loop: given from any loop, each
// crossing there, and taken by the waiter in the order given. A wake without a value
// tells the waiter to look at something else (its connection, say); a Handoff of
// std::monostate is the loop's plain wake-up. A value given crosses with a share of the
// handoff, so one exists only shared: make() is the one way to have one.
template <typename T>
class Handoff : public std::enable_shared_from_this<Handoff<T>> {
 public:
  using Clock = std::chrono::steady_clock;

  // `executor` is the waiter's loop.
  static std::shared_ptr<Handoff> make(boost::asio::any_io_executor executor) {
    return std::shared_ptr<Handoff>(new Handoff(std::move(executor)));
  }
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  // Any loop. A value given after the waiter has gone is dropped with the handoff.
  void give(T value) { arrive(Arrival{std::move(value)}); }
  // Any loop: the waiter's take rethrows it.
  void fail(std::exception_ptr error) { arrive(Arrival{std::move(error)}); }

  // On the waiter's loop: wakes its take without a value.
  void wake() {
    woken_ = true;
    timer_.cancel();
  }

  // Only from the waiting coroutine, one take at a time: the next value given, or nothing
  // when woken or at the deadline.
  boost::asio::awaitable<std::optional<T>> take_until(Clock::time_point deadline) {
    if (!ready_ && !std::exchange(woken_, false)) {
      timer_.expires_at(deadline);
      boost::system::error_code ec;
      co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      woken_ = false;
    }
    co_return take_now();
  }

  // Only from the waiting coroutine: until it is woken, or given a value (a wake that came
  // while it was busy counts). For a waiter that only needs to look again.
  boost::asio::awaitable<void> until_woken() { co_await take_until(Clock::time_point::max()); }

  // On the waiter's loop: the value given and not yet taken, if any.
  std::optional<T> take_now() {
    if (!ready_) return std::nullopt;
    Arrival arrival = std::move(*ready_);
    ready_.reset();
    if (auto* error = std::get_if<std::exception_ptr>(&arrival)) std::rethrow_exception(*error);
    return std::get<T>(std::move(arrival));
  }

 private:
  using Arrival = std::variant<T, std::exception_ptr>;

  explicit Handoff(boost::asio::any_io_executor executor) : timer_(std::move(executor)) {}

  void arrive(Arrival arrival) {
    run_on(timer_.get_executor(),
           [self = this->shared_from_this(), arrival = std::move(arrival)]() mutable {
             // One value waits at a time: a later one replaces it, as it says more.
             self->ready_ = std::move(arrival);
             self->timer_.cancel();
           });
  }

  std::optional<Arrival> ready_;
  bool woken_ = false;
  boost::asio::steady_timer timer_;
};

// Runs `work` on `loop` and resumes the calling coroutine on its own loop with what it
// returned (nothing for work that returns nothing), or with what it threw (the making of
// its result included), which then ends the caller's task only; at once when the caller
// already runs on that loop.
template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> on_loop(boost::asio::io_context& loop,
                                                            Work work) {
  using Result = std::invoke_result_t<Work&>;
  constexpr bool kNothing = std::is_void_v<Result>;
  // Work that returns nothing hands back the plain wake-up.
  using Carried = std::conditional_t<kNothing, std::monostate, Result>;
  if (loop.get_executor().running_in_this_thread()) co_return work();
  auto back = Handoff<Carried>::make(co_await boost::asio::this_coro::executor);
  run_on(loop, [back, work = std::move(work)]() mutable {
    try {
      if constexpr (kNothing) {
        work();
        back->give(std::monostate{});
      } else {
        back->give(work());
      }
    } catch (...) {
      back->fail(std::current_exception());
    }
  });
  for (;;) {
    if (auto result = co_await back->take_until(Handoff<Carried>::Clock::time_point::max())) {
      if constexpr (kNothing) {
        co_return;
      } else {
        co_return std::move(*result);
      }
    }
  }
}

}  // namespace zorl::runtime
