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
  auto keep_one = [&] { kept->hold(++last, keep_event(std::string(size, 'x'))); };
  // One answer kept first, so that what the first of all sets up once (the expiry's wait)
  // is not counted.
  keep_one();
  ASSERT_NE(kept->find(last).event, nullptr);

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
    still_kept += kept->find(number).event != nullptr;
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

// Each session has its share of the budget: one that keeps answer after answer gives up
// its own oldest, and another session's answer stays kept; a session's answers give way
// to another's only while it holds more than remains free.
TEST(KeptAnswerShares, ASessionGivesWayToItsOwnFirst) {
  constexpr std::size_t kAnswer = 1000;  // charged with what is kept beside it
  constexpr std::size_t kCharged = kAnswer + kKeptAnswerOverhead;
  boost::asio::io_context loop;
  auto budget = std::make_shared<KeptAnswerBudget>(20 * kCharged);
  auto quiet = KeptAnswers::make(loop, budget, kKeptAnswerWait);
  auto busy = KeptAnswers::make(loop, budget, kKeptAnswerWait);
  quiet->hold(1, keep_event(std::string(kAnswer, 'q')));

  // Five budgets' worth of answers from the busy session.
  constexpr std::uint64_t kPumped = 100;
  for (std::uint64_t number = 1; number <= kPumped; ++number) {
    busy->hold(number, keep_event(std::string(kAnswer, 'b')));
  }
  EXPECT_NE(quiet->find(1).event, nullptr);
  // The busy session keeps its newest, about half the budget, and its oldest went first:
  // their resumes are told so.
  EXPECT_NE(busy->find(kPumped).event, nullptr);
  EXPECT_EQ(busy->find(1).event, nullptr);
  std::size_t kept = 0;
  for (std::uint64_t number = 1; number <= kPumped; ++number) {
    kept += busy->find(number).event != nullptr;
  }
  EXPECT_GE(kept, 5u);
  EXPECT_LE(kept, 10u);
  EXPECT_TRUE(busy->find(kPumped - kept).dropped);

  // An answer larger than its share is kept while there is room, and is then the first to
  // give way to another session's.
  auto large = KeptAnswers::make(loop, budget, kKeptAnswerWait);
  busy->clear();
  large->hold(1, keep_event(std::string(15 * kCharged, 'l')));
  EXPECT_NE(large->find(1).event, nullptr);
  busy->hold(kPumped + 1, keep_event(std::string(5 * kCharged, 'b')));
  EXPECT_TRUE(large->find(1).dropped);
  EXPECT_NE(busy->find(kPumped + 1).event, nullptr);
  EXPECT_NE(quiet->find(1).event, nullptr);

  // With every session within its share, a newcomer's answer that does not fit is the one
  // not kept.
  auto newcomer = KeptAnswers::make(loop, budget, kKeptAnswerWait);
  newcomer->hold(1, keep_event(std::string(18 * kCharged, 'n')));
  EXPECT_TRUE(newcomer->find(1).dropped);
  EXPECT_NE(busy->find(kPumped + 1).event, nullptr);
  EXPECT_NE(quiet->find(1).event, nullptr);
}

}  // namespace
}  // namespace zorl::http
