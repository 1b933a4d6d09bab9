// The small helpers of the tools' reply texts.

#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

#include "link/tools/reply_texts.h"

namespace zorl::tools {
namespace {

TEST(PlatformFeeTest, BasisPointsAsShortestPercentage) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {1, "0.01"}, {5, "0.05"},   {20, "0.2"},  {50, "0.5"},
      {100, "1"},  {125, "1.25"}, {1000, "10"}, {65535, "655.35"},
  };
  for (const auto& [bps, percent] : cases) {
    EXPECT_EQ(percent_from_basis_points(bps), percent) << bps;
  }
}

}  // namespace
}  // namespace zorl::tools
