#pragma once
// Waiting for something that another thread or process brings about: the condition is
// looked at again and again until it holds or the deadline has passed.

#include <chrono>
#include <thread>

namespace zorl::testing {

// True once `done` holds; false when `deadline` passes first. The pause between looks
// stands for nothing that happens: it only keeps the wait from spinning.
template <class Condition>
bool wait_until(std::chrono::steady_clock::time_point deadline, Condition done) {
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zorl::testing
