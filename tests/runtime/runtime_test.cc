// The pool of event loops: one thread per loop, loops handed out in turn, and a handler
// that throws reported without stopping its loop.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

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

}  // namespace
}  // namespace zorl::runtime
