// The pool of event loops: one thread per loop, loops handed out in turn, a handler that
// throws reported without stopping its loop, and the log lines of a loop written out.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "link/log/install.h"
#include "link/log/log.h"
#include "link/runtime/loop_handover.h"
#include "link/runtime/runtime.h"

namespace zorl::runtime {
namespace {

// The thread that runs the next handler posted to `io`; none if nothing ran it in time.
std::optional<std::thread::id> thread_of(boost::asio::io_context& io) {
  auto ran = std::make_shared<std::promise<std::thread::id>>();
  auto thread = ran->get_future();
  boost::asio::post(io, [ran] { ran->set_value(std::this_thread::get_id()); });
  if (thread.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
  return thread.get();
}

TEST(Runtime, HandsOutItsLoopsInTurnEachOnAThreadOfItsOwn) {
  Runtime runtime(nullptr, 3);
  ASSERT_EQ(runtime.size(), 3u);
  std::vector<boost::asio::io_context*> loops;
  for (int i = 0; i < 6; ++i) loops.push_back(&runtime.next());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loops[i], loops[i + 3]);

  std::set<std::thread::id> threads;
  for (int i = 0; i < 3; ++i) {
    auto first = thread_of(*loops[i]);
    ASSERT_TRUE(first);
    EXPECT_EQ(thread_of(*loops[i]), first);  // a loop keeps its thread
    threads.insert(*first);
  }
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_GE(Runtime::default_loop_count(), 2u);
}

TEST(Runtime, ReportsAThrowingHandlerAndRunsOn) {
  std::promise<std::string> reported;
  auto report = reported.get_future();
  Runtime runtime(
      [&](std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          reported.set_value(e.what());
        }
      },
      1);
  boost::asio::io_context& loop = runtime.next();
  boost::asio::post(loop, [] { throw std::runtime_error("handler failed"); });
  ASSERT_EQ(report.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(report.get(), "handler failed");
  EXPECT_TRUE(thread_of(loop));  // the loop still runs handlers
  runtime.stop();
  runtime.stop();  // a second stop changes nothing
}

// A loop stopped from its own thread: what is posted to it from now on stays queued,
// unrun, until the runtime is torn down.
void stop_from_within(boost::asio::io_context& loop) {
  std::promise<void> stopped;
  boost::asio::post(loop, [&] {
    loop.stop();
    stopped.set_value();
  });
  stopped.get_future().wait();
}

// Values still crossing when the runtime goes: each loop holds, queued and unrun, a value
// for a coroutine suspended on the other, and each coroutine frame holds the handoff's
// timer on its own loop. Destroying one loop while the other still holds a handoff of it
// reads that loop's freed timer service (the sanitizers report it); torn down right,
// every handler and frame goes before any loop does, in either order of the loops.
TEST(Runtime, TearsDownWithValuesStillCrossingBetweenLoops) {
  for (bool first_waits : {true, false}) {
    SCOPED_TRACE(first_waits ? "the first loop waits" : "the second loop waits");
    Runtime runtime(nullptr, 2);
    boost::asio::io_context& first = runtime.next();
    boost::asio::io_context& second = runtime.next();
    boost::asio::io_context& home = first_waits ? first : second;
    boost::asio::io_context& far = first_waits ? second : first;
    stop_from_within(far);
    std::promise<void> crossing;
    boost::asio::co_spawn(
        home,
        [&]() -> boost::asio::awaitable<void> {
          auto back = Handoff<int>::make(co_await boost::asio::this_coro::executor);
          run_on(far, [back] { back->give(1); });
          crossing.set_value();
          co_await back->until_woken();
        },
        boost::asio::detached);
    crossing.get_future().wait();
  }
}

// Installs a logger writing to a pipe, logs one line on a loop, busy or not from then on,
// and exits with 0 once the line has come through the pipe, 1 if it did not in 20 s.
[[noreturn]] void exit_once_a_line_logged_on_a_loop_comes(bool busy) {
  int ends[2];
  if (::pipe(ends) != 0 || log::install_from(std::nullopt, false, ends[1])) std::_Exit(2);
  Runtime runtime(nullptr, 1);
  boost::asio::io_context& loop = runtime.next();
  std::atomic<bool> seen{false};
  std::function<void()> spin = [&] {
    if (!seen) boost::asio::post(loop, spin);
  };
  boost::asio::post(loop, [&] {
    log::info(log::kMain, "logged on the loop");
    if (busy) boost::asio::post(loop, spin);
  });
  std::string out;
  pollfd ready{ends[0], POLLIN, 0};
  while (out.find('\n') == std::string::npos && ::poll(&ready, 1, 20000) == 1) {
    char chunk[512];
    ssize_t n = ::read(ends[0], chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  seen = true;
  runtime.stop();
  std::_Exit(out.find("logged on the loop\n") != std::string::npos ? 0 : 1);
}

// A line logged on a loop waits there for an answer to take it along, but not for long:
// it reaches the output while the loop has nothing else to do, and also while the loop
// never runs out of handlers. Installing a logger is for the whole process, hence a child
// process per case.
TEST(RuntimeDeathTest, WritesALoopsLogLinesWhetherItIdlesOrStaysBusy) {
  for (bool busy : {false, true}) {
    EXPECT_EXIT(exit_once_a_line_logged_on_a_loop_comes(busy), ::testing::ExitedWithCode(0), "")
        << (busy ? "busy loop" : "idle loop");
  }
}

}  // namespace
}  // namespace zorl::runtime
