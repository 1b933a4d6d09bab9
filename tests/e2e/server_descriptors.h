#pragma once
// The descriptors of a server under test, read from outside through /proc: what a client
// leaving gives back, and what a flood leaves held.

#include <sys/types.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/http/http_client.h"
#include "tests/support/process_status.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {

// Far below the 15 s a keep-alive write would take to find a closed client.
inline constexpr std::chrono::seconds kDescriptorPatience{5};

// True once the server holds at most `count` descriptors, within the patience.
inline bool descriptors_fall_to(pid_t pid, int count) {
  return zorl::testing::wait_until(std::chrono::steady_clock::now() + kDescriptorPatience,
                                   [&] { return zorl::testing::open_descriptors(pid) <= count; });
}

// True once the server holds at least `count` descriptors, within the patience.
inline bool descriptors_rise_to(pid_t pid, int count) {
  return zorl::testing::wait_until(std::chrono::steady_clock::now() + kDescriptorPatience,
                                   [&] { return zorl::testing::open_descriptors(pid) >= count; });
}

// Each loop of the server opens its own descriptors as its thread starts: every loop
// serves once before any count is taken, so none is still starting (connections take the
// loops in turn).
inline void warm_every_loop(unsigned short port) {
  for (unsigned i = 0; i < 2 * std::thread::hardware_concurrency() + 2; ++i) {
    HttpConnection warm(port);
    ASSERT_EQ(warm.exchange("GET", "/health").body, "ok");
  }
}

}  // namespace zorl::http::testing
