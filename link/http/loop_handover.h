#pragma once
// Handing work to the loop that owns it. A session's state is touched only on its own
// loop; a connection on another loop hands its work over there and is resumed on its own
// loop with the result, so nothing is locked and each side stays on one thread.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/append.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zorl::http {

// Runs `work` on `loop` and resumes the calling coroutine on its own loop with what it
// returned, or with what it threw; at once when the caller already runs on that loop.
// Whatever throws on the far side (the work, or making its result) goes back to the
// caller: the caller's coroutine must be resumed, as dropping it there would end it on a
// loop that does not own it.
template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> on_loop(boost::asio::io_context& loop,
                                                            Work work) {
  using Result = std::invoke_result_t<Work&>;
  if (loop.get_executor().running_in_this_thread()) co_return work();
  std::optional<Result> result;
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                       void(std::exception_ptr)>(
      [&loop, &result](auto handler, Work work) {
        boost::asio::post(
            loop, [handler = std::move(handler), work = std::move(work), &result]() mutable {
              std::exception_ptr error;
              try {
                result.emplace(work());
              } catch (...) {
                error = std::current_exception();
              }
              // Back to the caller's own loop, the executor its handler is bound to.
              boost::asio::post(boost::asio::append(std::move(handler), std::move(error)));
            });
      },
      boost::asio::use_awaitable, std::move(work));
  co_return std::move(*result);
}

// Runs `work` on `loop` without waiting for it: at once when called there.
template <typename Work>
void run_on(boost::asio::io_context& loop, Work work) {
  boost::asio::dispatch(loop, std::move(work));
}

}  // namespace zorl::http
