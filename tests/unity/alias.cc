// An alias at namespace scope outside the unnamed namespace, and one inside it.
#include <chrono>

namespace fixture {
using Clock = std::chrono::steady_clock;
namespace {
using Ticks = Clock::duration;
}  // namespace
}  // namespace fixture
