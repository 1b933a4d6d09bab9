#include "link/mcp/runtime.h"

#include <algorithm>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace zorl::mcp {

namespace asio = boost::asio;

struct Runtime::Loop {
  // A hint of one thread: asio then never hands a completion to another thread, and a
  // handler posted from the loop's own thread is queued without any wakeup.
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
      asio::make_work_guard(io)};
  std::thread thread;
};

Runtime::Runtime(OnFailure on_failure, std::size_t loops) : on_failure_(std::move(on_failure)) {
  loops_.reserve(std::max<std::size_t>(loops, 1));
  for (std::size_t i = 0; i < std::max<std::size_t>(loops, 1); ++i) {
    loops_.push_back(std::make_unique<Loop>());
  }
  for (auto& loop : loops_) {
    loop->thread = std::thread([this, &io = loop->io] {
      for (;;) {
        try {
          io.run();
          return;
        } catch (...) {
          if (on_failure_) on_failure_(std::current_exception());
        }
      }
    });
  }
}

Runtime::~Runtime() { stop(); }

std::size_t Runtime::default_loop_count() {
  return std::max(2u, std::thread::hardware_concurrency());
}

asio::io_context& Runtime::next() {
  return loops_[turn_.fetch_add(1, std::memory_order_relaxed) % loops_.size()]->io;
}

void Runtime::stop() {
  for (auto& loop : loops_) {
    loop->work.reset();
    loop->io.stop();
  }
  for (auto& loop : loops_) {
    if (loop->thread.joinable()) loop->thread.join();
  }
}

}  // namespace zorl::mcp
