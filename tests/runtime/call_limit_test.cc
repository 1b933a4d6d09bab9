// The bound on calls waiting for the TUI: a quarter of the descriptors left once the
// server is up, at least one and at most 10,000, and the limits too low for one call or
// for any descriptor at all; and the count of what the process holds, which must not fail
// for want of a descriptor.

#include "link/runtime/call_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace zorl::runtime {
namespace {

TEST(CallBound, IsAQuarterOfWhatIsLeftWithinOneAndTheCap) {
  struct Case {
    std::uint64_t limit;
    std::uint64_t held;
    std::size_t calls;
    bool cramped;    // less than room for one call beside /health and a new client
    bool exhausted;  // no descriptor left at all
  };
  static_assert(kMostWaitingCalls == 10'000 && kRoomForOneCall == 4);
  const Case cases[] = {
      // The common limit, with eight loops up.
      {1'024, 32, 248, false, false},
      {64, 31, 8, false, false},
      // Room for exactly one call, then for less: the bound never falls below one call.
      {35, 31, 1, false, false},
      {34, 31, 1, true, false},
      {32, 31, 1, true, false},
      // Every descriptor taken, or more than the limit (lowered after they were opened).
      {31, 31, 1, true, true},
      {20, 31, 1, true, true},
      // A quarter just below the cap, at it, and past it: the cap binds.
      {40'027, 31, 9'999, false, false},
      {40'031, 31, 10'000, false, false},
      {40'035, 31, 10'000, false, false},
      {1'048'576, 40, 10'000, false, false},
  };
  for (const Case& c : cases) {
    const CallBound bound(c.limit, c.held);
    EXPECT_EQ(bound.calls, c.calls) << c.limit << " held " << c.held;
    EXPECT_EQ(bound.needed, c.held + kRoomForOneCall) << c.limit << " held " << c.held;
    EXPECT_EQ(bound.cramped(), c.cramped) << c.limit << " held " << c.held;
    EXPECT_EQ(bound.exhausted(), c.exhausted) << c.limit << " held " << c.held;
  }
}

TEST(CallBound, TheWarningNamesTheLimitAndWhatItNeeds) {
  const CallBound bound(34, 31);
  EXPECT_EQ(cramped_text(bound, "/health and a new session"),
            "The open-file limit of 34 leaves no room for a tool call waiting for the TUI beside "
            "/health and a new session: it needs to be at least 35");
  EXPECT_EQ(cramped_text(bound, {}),
            "The open-file limit of 34 leaves no room for a tool call waiting for the TUI: it "
            "needs to be at least 35");
}

// The soft open-file limit of this process, set for a scope and given back after it.
class SoftLimit {
 public:
  SoftLimit() { EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0); }
  ~SoftLimit() { EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &saved_), 0); }
  SoftLimit(const SoftLimit&) = delete;
  SoftLimit& operator=(const SoftLimit&) = delete;

  bool set(rlim_t soft) {
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    return ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }

 private:
  rlimit saved_{};
};

TEST(WaitingCallBound, CountsTheDescriptorsThisProcessHolds) {
  const CallBound before = waiting_call_bound();
  std::array<int, 2> pipes[4];
  for (auto& ends : pipes) ASSERT_EQ(::pipe(ends.data()), 0);
  const CallBound during = waiting_call_bound();
  for (auto& ends : pipes) {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  EXPECT_EQ(during.held, before.held + 8);
  EXPECT_EQ(during.limit, before.limit);
  EXPECT_EQ(waiting_call_bound().held, before.held);
}

// Holding every descriptor below its limit, the process cannot open the listing of its
// descriptors: that must count as the whole limit, not as none held. With one given back
// the listing counts again. (Descriptors this process inherited numbered above the limit
// take no room under it and are not counted.)
TEST(WaitingCallBound, AProcessThatHoldsItsWholeLimitIsExhausted) {
  constexpr rlim_t kLimit = 64;
  ASSERT_LT(waiting_call_bound().held, kLimit);
  SoftLimit soft;
  ASSERT_TRUE(soft.set(kLimit));
  std::vector<int> taken;
  for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
  const CallBound full = waiting_call_bound();
  ::close(taken.back());
  taken.pop_back();
  const CallBound one_free = waiting_call_bound();
  for (int fd : taken) ::close(fd);

  EXPECT_EQ(full.limit, kLimit);
  EXPECT_EQ(full.held, kLimit);
  EXPECT_TRUE(full.exhausted());
  EXPECT_EQ(one_free.held, kLimit - 1);
  EXPECT_FALSE(one_free.exhausted());
  EXPECT_TRUE(one_free.cramped());
}

}  // namespace
}  // namespace zorl::runtime
