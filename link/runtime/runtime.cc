#include "link/runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <latch>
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

// A loop's context, whose handlers and coroutine frames can be destroyed apart from the
// context itself. What one loop holds unrun may own an I/O object of another (a value
// crossing to a waiter there holds the waiter's handoff, and its timer), so every loop must
// drop what it holds before any loop's services are freed: an io_context does both at once
// in its destructor. Shutting its services down is the context's own step for exactly this,
// open to a derived class.
class LoopContext : public asio::io_context {
 public:
  using asio::io_context::io_context;
  using asio::io_context::shutdown;
};

struct Runtime::Loop {
  // A hint of one thread: asio then never hands a completion to another thread, and a
  // handler posted from the loop's own thread is queued without any wakeup.
  LoopContext io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
      asio::make_work_guard(io)};
  std::thread thread;
  // Why the loop could not make its descriptors, if it could not; set before it counts
  // itself up.
  std::exception_ptr start_failure;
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

using Clock = std::chrono::steady_clock;

// Gathers the log lines of a loop's thread (log/logger.h) and writes them kBatchDelay
// after the step of the loop that logged the first, unless an answer took them along
// before; also tries again with lines standard error did not take. The loop looks at it
// after each step, and waits for the next step no longer than the lines may wait. A timer
// would cost two system calls on most tool calls: one to set it for the batch, one when
// the reactor sets it again after it expired. An idle loop's wait is counted in whole
// milliseconds, so a line may wait up to a millisecond more.
class LoopLog {
 public:
  LoopLog() {
    if (const log::Logger* logger = log::installed_logger()) {
      batch_.emplace(*logger, [this] { fresh_ = true; });
    }
  }

  // When the loop must come back to the log, if it must.
  const std::optional<Clock::time_point>& due() const { return due_; }

  // After a step of the loop: writes what is due.
  void look() {
    if (!due_ && !fresh_) return;
    if (batch_->idle()) {  // an answer took the lines along, and standard error took them
      due_.reset();
      fresh_ = false;
      return;
    }
    if (std::exchange(fresh_, false)) come_back(log::kBatchDelay);
    if (Clock::now() < *due_) return;
    due_.reset();
    log::Backlog backlog = batch_->flush();
    std::chrono::milliseconds stuck = std::exchange(
        stuck_delay_, backlog == log::Backlog::Stuck ? std::min(2 * stuck_delay_, kLogStuckDelayMax)
                                                     : kLogStuckDelay);
    switch (backlog) {
      case log::Backlog::None:
        return;
      case log::Backlog::Moving:
        return come_back(kLogMovingDelay);
      case log::Backlog::Stuck:
        return come_back(stuck);
    }
  }

 private:
  void come_back(std::chrono::milliseconds delay) {
    Clock::time_point at = Clock::now() + delay;
    if (!due_ || at < *due_) due_ = at;
  }

  bool fresh_ = false;  // a batch began in this step
  std::optional<Clock::time_point> due_;
  std::chrono::milliseconds stuck_delay_ = kLogStuckDelay;  // the next try's, while stuck
  std::optional<log::Batch> batch_;
};

// Runs the loop's handlers one at a time until it is stopped, with the log looked at
// between them.
void run(asio::io_context& io, LoopLog& log) {
  for (;;) {
    std::size_t ran = log.due() ? io.run_one_until(*log.due()) : io.run_one();
    if (ran == 0 && io.stopped()) return;
    log.look();
  }
}

}  // namespace

Runtime::Runtime(OnFailure on_failure, std::size_t loops) : on_failure_(std::move(on_failure)) {
  loops_.reserve(std::max<std::size_t>(loops, 1));
  for (std::size_t i = 0; i < std::max<std::size_t>(loops, 1); ++i) {
    loops_.push_back(std::make_unique<Loop>());
  }
  std::latch up(static_cast<std::ptrdiff_t>(loops_.size()));
  std::exception_ptr failure;
  for (std::size_t started = 0; started < loops_.size(); ++started) {
    Loop& loop = *loops_[started];
    try {
      loop.thread = std::thread([this, &loop, &up] {
        // The loop's reactor is made here, on the loop's thread, before the loop runs: left
        // to the first socket another thread hands the loop (the HTTP server accepts for
        // every loop on one), some loops were seen to miss the end of their clients'
        // connections. Making it takes descriptors, which the open-file limit may refuse.
        try {
          asio::steady_timer make_reactor(loop.io);
        } catch (...) {
          loop.start_failure = std::current_exception();
          up.count_down();
          return;
        }
        up.count_down();
        LoopLog log;
        for (;;) {
          try {
            run(loop.io, log);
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
    } catch (...) {
      failure = std::current_exception();
      up.count_down(static_cast<std::ptrdiff_t>(loops_.size() - started));
      break;
    }
  }
  up.wait();
  for (auto& loop : loops_) {
    if (!failure) failure = loop->start_failure;
  }
  if (failure) {
    // No loop has been handed any work: the ones that came up end at once.
    stop();
    std::rethrow_exception(failure);
  }
}

Runtime::~Runtime() {
  stop();
  // Destroys every queued handler and suspended frame of every loop, while every loop's
  // services still stand. A loop whose services are shut down has given up every socket's
  // and timer's operation, so closing or cancelling one of them queues nothing more. What
  // a destructor of the first pass can still queue on a loop already passed is work posted
  // outright, and the only such posting is a session's as it closes or ends: the cancelling
  // of its calls, or the signals that cancel them, kept for a later step. The second pass
  // drops that, and cannot queue more: what it drops holds only those signals and the
  // handlers they would run, which are let go without running or posting anything. A
  // destructor that came to post something else would need this reasoning made again.
  for (int pass = 0; pass < 2; ++pass) {
    for (auto& loop : loops_) loop->io.shutdown();
  }
  loops_.clear();
}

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
