// Work handed to another loop comes back to its caller whatever happens there: a value,
// or what was thrown on the far side, which then ends the caller's task only.

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <new>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "link/runtime/loop_handover.h"
#include "link/runtime/runtime.h"

namespace zorl::runtime {
namespace {

namespace asio = boost::asio;

// A given value crosses with a share of its handoff: one held any other way would fail at
// its first give().
static_assert(!std::is_constructible_v<Handoff<int>, asio::any_io_executor>);
static_assert(!std::is_copy_constructible_v<Handoff<int>>);

// A result whose every move fails, as one that allocates does when memory runs out.
struct Fragile {
  Fragile() = default;
  Fragile(Fragile&&) { throw std::bad_alloc(); }
  Fragile& operator=(Fragile&&) { throw std::bad_alloc(); }
};

// Runs `task` as a coroutine on `home` and waits for how it ended.
template <typename Task>
std::future_status run_on_home(asio::io_context& home, Task task, std::exception_ptr& failure) {
  std::promise<void> done;
  auto ended = done.get_future();
  asio::co_spawn(home, std::move(task), [&](std::exception_ptr error) {
    failure = error;
    done.set_value();
  });
  return ended.wait_for(std::chrono::seconds(10));
}

TEST(LoopHandover, WhatTheFarSideThrowsEndsTheCallerOnly) {
  runtime::Runtime runtime([](std::exception_ptr) {}, 2);
  asio::io_context& home = runtime.next();
  asio::io_context& far = runtime.next();

  struct Case {
    const char* name;
    bool fragile_result;
  };
  for (const Case& c : {Case{"the work throws", false}, Case{"its result cannot move", true}}) {
    SCOPED_TRACE(c.name);
    std::exception_ptr failure;
    auto status = run_on_home(
        home,
        [&]() -> asio::awaitable<void> {
          if (c.fragile_result) {
            co_await on_loop(far, [] { return Fragile{}; });
          } else {
            co_await on_loop(far, []() -> int { throw std::bad_alloc(); });
          }
        },
        failure);
    ASSERT_EQ(status, std::future_status::ready);
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), std::bad_alloc);
  }

  // Both loops go on.
  std::exception_ptr failure;
  int got = 0;
  auto status = run_on_home(
      home,
      [&]() -> asio::awaitable<void> {
        got = co_await on_loop(
            far, [&far] { return far.get_executor().running_in_this_thread() ? 7 : 0; });
      },
      failure);
  ASSERT_EQ(status, std::future_status::ready);
  EXPECT_FALSE(failure);
  EXPECT_EQ(got, 7);
}

TEST(LoopHandover, WorkWithoutResultRunsThereBeforeTheCallerGoesOn) {
  runtime::Runtime runtime([](std::exception_ptr) {}, 2);
  asio::io_context& home = runtime.next();
  asio::io_context& far = runtime.next();

  std::exception_ptr failure;
  bool ran_far = false;
  bool back_home = false;
  auto status = run_on_home(
      home,
      [&]() -> asio::awaitable<void> {
        co_await on_loop(far, [&] { ran_far = far.get_executor().running_in_this_thread(); });
        back_home = ran_far && home.get_executor().running_in_this_thread();
        co_await on_loop(far, [] { throw std::bad_alloc(); });
      },
      failure);
  ASSERT_EQ(status, std::future_status::ready);
  EXPECT_TRUE(back_home);
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), std::bad_alloc);
}

// Called on the loop itself, run_on() runs the work at once and post_to() queues it: a
// caller that must not be reentered relies on the latter.
TEST(LoopHandover, PostToNeverRunsInsideTheCall) {
  struct Case {
    const char* name;
    void (*hand)(asio::io_context&, std::function<void()>);
    bool at_once;
  };
  const Case cases[] = {
      {"run_on", [](asio::io_context& loop, std::function<void()> work) { run_on(loop, work); },
       true},
      {"post_to", [](asio::io_context& loop, std::function<void()> work) { post_to(loop, work); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context loop;
    bool inside = false;
    bool ran = false;
    asio::post(loop, [&] {
      c.hand(loop, [&] { ran = true; });
      inside = ran;
    });
    loop.run();
    EXPECT_TRUE(ran);
    EXPECT_EQ(inside, c.at_once);
  }
}

}  // namespace
}  // namespace zorl::runtime
