// The index of a session's pending calls by their JSON-RPC id: a cancellation reaches
// every call with its id and no other, and taking one call out costs the same however
// many calls share its id, counted in comparisons rather than time.

#include "link/mcp/calls_by_id.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorl::mcp {
namespace {

std::vector<std::uint64_t> serials_of(const CallsById<std::string, std::uint64_t>& calls,
                                      const std::string& id) {
  std::vector<std::uint64_t> serials;
  calls.each(id, [&](std::uint64_t serial) { serials.push_back(serial); });
  std::sort(serials.begin(), serials.end());
  return serials;
}

// Ids as compact JSON, as the session keys them: 1 and "1" are two ids.
TEST(CallsById, AnIdReachesEveryCallWithItAndNoOther) {
  CallsById<std::string, std::uint64_t> calls;
  calls.add("7", 1);
  calls.add("\"7\"", 2);
  calls.add("7", 3);
  calls.add("8", 4);
  calls.add("7", 5);
  EXPECT_EQ(serials_of(calls, "7"), (std::vector<std::uint64_t>{1, 3, 5}));
  EXPECT_EQ(serials_of(calls, "\"7\""), (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(serials_of(calls, "9"), (std::vector<std::uint64_t>{}));

  calls.remove("7", 3);
  EXPECT_EQ(serials_of(calls, "7"), (std::vector<std::uint64_t>{1, 5}));
  // A serial is taken out only under the id it was added with.
  calls.remove("8", 1);
  EXPECT_EQ(serials_of(calls, "7"), (std::vector<std::uint64_t>{1, 5}));
  EXPECT_EQ(serials_of(calls, "8"), (std::vector<std::uint64_t>{4}));
  calls.remove("9", 4);

  for (const auto& [id, serial] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"7", 1}, {"\"7\"", 2}, {"8", 4}, {"7", 5}}) {
    calls.remove(id, serial);
  }
  EXPECT_TRUE(calls.empty());
}

// Every comparison of ids and of serials the index makes, counted.
std::size_t comparisons = 0;

struct CountedId {
  std::string text;
  bool operator==(const CountedId& other) const {
    ++comparisons;
    return text == other.text;
  }
};
struct CountedSerial {
  std::uint64_t value;
  bool operator==(const CountedSerial& other) const {
    ++comparisons;
    return value == other.value;
  }
};
struct IdHash {
  std::size_t operator()(const CountedId& id) const { return std::hash<std::string>{}(id.text); }
};
struct SerialHash {
  std::size_t operator()(const CountedSerial& serial) const {
    return std::hash<std::uint64_t>{}(serial.value);
  }
};

// The comparisons per call of adding `calls` calls, with one id for all or one each, and
// taking them out again in an order of `seed`'s.
double comparisons_per_call(std::size_t calls, bool one_id, unsigned seed) {
  CallsById<CountedId, CountedSerial, IdHash, SerialHash> index;
  const auto id_of = [&](std::size_t serial) {
    return CountedId{one_id ? "7" : std::to_string(serial)};
  };
  std::vector<std::size_t> order(calls);
  std::iota(order.begin(), order.end(), 0);
  comparisons = 0;
  for (std::size_t serial : order) index.add(id_of(serial), CountedSerial{serial});
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  for (std::size_t serial : order) index.remove(id_of(serial), CountedSerial{serial});
  EXPECT_TRUE(index.empty());
  return static_cast<double>(comparisons) / static_cast<double>(calls);
}

// 4,000 calls with one id cost about what 4,000 with distinct ids do, and what 40 with
// one id do: a walk over the calls of an id costs thousands per call here.
TEST(CallsById, TakingACallOutCostsTheSameHoweverManyShareItsId) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const double one_id = comparisons_per_call(4000, true, seed);
    const double distinct = comparisons_per_call(4000, false, seed);
    const double few = comparisons_per_call(40, true, seed);
    EXPECT_LE(one_id, 2 * distinct + 4) << "distinct ids: " << distinct;
    EXPECT_LE(one_id, 2 * few + 4) << "40 calls: " << few;
  }
}

}  // namespace
}  // namespace zorl::mcp
