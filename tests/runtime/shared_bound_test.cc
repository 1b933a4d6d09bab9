#include "link/runtime/shared_bound.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace zorl::runtime {
namespace {

struct ShareCase {
  std::string name;
  std::size_t mine, amount, total, bound;
  bool fits;
};

void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }

class WithinShareTest : public testing::TestWithParam<ShareCase> {};

TEST_P(WithinShareTest, AHolderTakesNoMoreThanWasFree) {
  const ShareCase& c = GetParam();
  EXPECT_EQ(within_share(c.mine, c.amount, c.total, c.bound), c.fits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithinShareTest,
    testing::Values(ShareCase{"LoneHolderUpToHalf", 4, 1, 4, 10, true},
                    ShareCase{"LoneHolderPastHalf", 5, 1, 5, 10, false},
                    ShareCase{"SecondHolderHalfOfWhatIsLeft", 2, 1, 7, 10, true},
                    ShareCase{"SecondHolderPastHalfOfWhatIsLeft", 2, 2, 7, 10, false},
                    ShareCase{"AmountAtOnceCountsWhole", 0, 6, 0, 10, false},
                    ShareCase{"AmountAtOnceWithinHalf", 0, 5, 0, 10, true},
                    // Units at once fit just when, taken one after another, the last would.
                    ShareCase{"AmountAtOnceAsOneByOne", 1, 3, 3, 10, true},
                    ShareCase{"AmountAtOncePastOneByOne", 1, 4, 3, 10, false},
                    ShareCase{"FullBound", 0, 1, 10, 10, false},
                    ShareCase{"NothingAskedOfAFullBound", 0, 0, 10, 10, true},
                    ShareCase{"TotalPastBound", 0, 1, 11, 10, false},
                    ShareCase{"AmountThatWouldWrap", 1, static_cast<std::size_t>(-1), 2, 10,
                              false}),
    [](const auto& info) { return info.param.name; });

TEST(SharedBoundTest, OneHolderAloneTakesHalfAndOthersStillGetRoom) {
  SharedBound<int> bound(16);
  int taken = 0;
  while (bound.take(1, 1)) ++taken;
  EXPECT_EQ(taken, 8);
  // Each newcomer gets half of what is left, so the bound fills only after some log2 of it
  // plus one holders.
  std::vector<int> parts;
  for (int holder = 2; bound.take(holder, 1); ++holder) {
    int part = 1;
    while (bound.take(holder, 1)) ++part;
    parts.push_back(part);
  }
  EXPECT_EQ(parts, (std::vector<int>{4, 2, 1, 1}));
  EXPECT_EQ(bound.total(), 16u);
  EXPECT_EQ(bound.holders(), 5u);
}

TEST(SharedBoundTest, WhatIsGivenBackIsFreeAgainAndAnEmptyHolderIsForgotten) {
  SharedBound<int> bound(4);
  ASSERT_TRUE(bound.take(1, 2));
  ASSERT_FALSE(bound.take(2, 2));
  ASSERT_TRUE(bound.take(2, 1));
  bound.give_back(1, 2);
  EXPECT_EQ(bound.held(1), 0u);
  EXPECT_EQ(bound.holders(), 1u);
  EXPECT_EQ(bound.total(), 1u);
  // Holder 2 holds 1 of 4; it may now hold up to half of what it finds free.
  EXPECT_TRUE(bound.take(2, 1));
  EXPECT_FALSE(bound.take(2, 1));
  EXPECT_TRUE(bound.take(1, 1));
}

}  // namespace
}  // namespace zorl::runtime
