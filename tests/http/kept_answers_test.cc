// Answers kept for a resume, held against the budget that bounds them: the budget charges
// each answer what keeping it costs the process, the entries beside its text included, so that a
// flood of small answers cannot grow the process past it.

#include "link/http/kept_answers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include "tests/support/heap_count.h"

namespace zorl::http {
namespace {

using testing::allocated_bytes;
using testing::kHeapCountTells;

// A small budget, so that a test passes it with few answers.
constexpr std::size_t kBudget = 256 * 1024;

struct SizeCase {
  std::string name;
  std::size_t text;  // the answer's text, in bytes
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class KeptAnswerMemory : public ::testing::TestWithParam<SizeCase> {};

// A ping's answer, a wallet list's, and one of some kilobytes, whose text outweighs all
// that is kept beside it.
INSTANTIATE_TEST_SUITE_P(Sizes, KeptAnswerMemory,
                         ::testing::Values(SizeCase{"pings", 40}, SizeCase{"wallet_lists", 300},
                                           SizeCase{"large_answers", 8000}),
                         [](const auto& info) { return info.param.name; });

TEST_P(KeptAnswerMemory, HoldNoMoreMemoryThanTheBudget) {
  const std::size_t size = GetParam().text;
  boost::asio::io_context loop;
  auto budget = std::make_shared<KeptAnswerBudget>(kBudget);
  auto kept = KeptAnswers::make(loop, budget, kKeptAnswerWait);
  std::uint64_t last = 0;
  // An answer comes, as a session keeps it.
  auto keep_one = [&] { kept->hold(++last, std::string(size, 'x')); };
  // One answer kept first, so that what the first of all sets up once (the expiry's wait)
  // is not counted.
  keep_one();
  ASSERT_NE(kept->find(last), nullptr);

  // Twice as many answers as the budget would hold if nothing but their texts counted;
  // those it drops leave on the loop.
  const long before = allocated_bytes();
  const std::uint64_t first = last + 1;
  const std::size_t answers = 2 * kBudget / size;
  for (std::size_t i = 0; i < answers; ++i) keep_one();
  loop.poll();
  const long grown = allocated_bytes() - before;

  std::size_t still_kept = 0;
  for (std::uint64_t number = first; number <= last; ++number) {
    still_kept += kept->find(number) != nullptr;
  }
  ASSERT_GT(still_kept, 0u);
  EXPECT_LT(still_kept, answers) << "the budget dropped nothing";
  if (kHeapCountTells) {
    // The count is the truth: the answers kept hold no more than the budget, beyond a
    // little that the heap's own books take.
    EXPECT_LE(grown, static_cast<long>(kBudget) + 4096)
        << still_kept << " answers kept, " << grown / static_cast<long>(still_kept)
        << " bytes each, the budget counts " << kBudget / still_kept;
  }
}

}  // namespace
}  // namespace zorl::http
