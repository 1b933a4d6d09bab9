// Fresh request ids.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "proto/request_id.h"

namespace zorl::proto {
namespace {

void expect_version_4_uuid(const std::string& id) {
  ASSERT_EQ(id.size(), 36u) << id;
  for (std::size_t k = 0; k < id.size(); ++k) {
    if (k == 8 || k == 13 || k == 18 || k == 23) {
      EXPECT_EQ(id[k], '-') << id;
    } else {
      EXPECT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
    }
  }
  EXPECT_EQ(id[14], '4') << id;
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
}

TEST(RequestIdTest, IsALowercaseVersion4Uuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::optional<std::string> id = new_request_id();
    ASSERT_TRUE(id);
    expect_version_4_uuid(*id);
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// The random bytes are drawn in stock, a stock per thread: ids stay distinct and well
// formed when stocks run out and are refilled, and between threads.
TEST(RequestIdTest, StaysDistinctAcrossRefillsAndThreads) {
  constexpr int kThreads = 4;
  constexpr int kIdsEach = 1000;  // several refills per thread
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (auto& ids : made) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < kIdsEach; ++i) ids.push_back(new_request_id().value_or(""));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> seen;
  for (const auto& ids : made) {
    for (const auto& id : ids) {
      expect_version_4_uuid(id);
      seen.insert(id);
    }
  }
  EXPECT_EQ(seen.size(), std::size_t{kThreads * kIdsEach});
}

}  // namespace
}  // namespace zorl::proto
