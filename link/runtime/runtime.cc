#include "link/runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "link/log/install.h"
#include "link/log/log.h"
#include "link/log/logger.h"

namespace zorl::runtime {

namespace {
namespace asio = boost::asio;
}  // namespace

struct Runtime::Loop {
  // A hint of one thread: asio then never hands a completion to another thread, and a
  // handler posted from the loop's own thread is queued without any wakeup.
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
      asio::make_work_guard(io)};
  std::thread thread;
};

namespace {

constexpr std::string_view kHandlerFailed = "event loop handler failed";

// How often a loop tries again to hand standard error the lines it did not take: often
// while the host reads, so the queue drains fast, and ever more rarely while it takes
// nothing: from kLogStuckDelay, doubled at each try that moved nothing up to
// kLogStuckDelayMax, so a host that never reads costs one wakeup a second, and one that
// reads again waits that long at most.
constexpr std::chrono::milliseconds kLogMovingDelay{1};
constexpr std::chrono::milliseconds kLogStuckDelay{10};
constexpr std::chrono::milliseconds kLogStuckDelayMax{1000};

// Gathers the log lines of a loop's thread (log/logger.h) and flushes them on a timer of
// the loop, which also retries lines standard error did not take.
class LoopLog {
 public:
  explicit LoopLog(asio::io_context& io) : timer_(io) {
    if (const log::Logger* logger = log::installed_logger()) {
      batch_.emplace(*logger, [this] { arm(log::kBatchDelay); });
    }
  }

 private:
  void arm(std::chrono::milliseconds delay) {
    if (std::exchange(armed_, true)) return;
    timer_.expires_after(delay);
    timer_.async_wait([this](boost::system::error_code ec) {
      armed_ = false;
      if (ec) return;
      log::Backlog backlog = batch_->flush();
      std::chrono::milliseconds stuck =
          std::exchange(stuck_delay_, backlog == log::Backlog::Stuck
                                          ? std::min(2 * stuck_delay_, kLogStuckDelayMax)
                                          : kLogStuckDelay);
      switch (backlog) {
        case log::Backlog::None:
          return;
        case log::Backlog::Moving:
          return arm(kLogMovingDelay);
        case log::Backlog::Stuck:
          return arm(stuck);
      }
    });
  }

  asio::steady_timer timer_;
  bool armed_ = false;
  std::chrono::milliseconds stuck_delay_ = kLogStuckDelay;  // the next try's, while stuck
  std::optional<log::Batch> batch_;                         // last: flushed before the timer goes
};

}  // namespace

Runtime::Runtime(OnFailure on_failure, std::size_t loops) : on_failure_(std::move(on_failure)) {
  loops_.reserve(std::max<std::size_t>(loops, 1));
  for (std::size_t i = 0; i < std::max<std::size_t>(loops, 1); ++i) {
    loops_.push_back(std::make_unique<Loop>());
  }
  for (auto& loop : loops_) {
    loop->thread = std::thread([this, &io = loop->io] {
      LoopLog log(io);
      for (;;) {
        try {
          io.run();
          return;
        } catch (...) {
          if (on_failure_) {
            on_failure_(std::current_exception());
          } else {
            log::failure(kHandlerFailed, std::current_exception());
          }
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

}  // namespace zorl::runtime
