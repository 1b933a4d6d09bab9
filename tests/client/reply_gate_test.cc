// The turns at a reply gate: a reply begins while the answers ready for the peer, with
// the replies begun a moment ago, are within the bound, and nothing else holds it back (not
// a batch's gathered answers, not a reply the TUI sends slowly); a reply that has begun
// always goes on; past the total of the replies being read the largest is ended, and a
// batch whose gathered answers pass theirs alone has its calls ended; waiters come in in
// the order their calls were made as room is made, and a wait that is cancelled, or whose
// call ends, leaves no one waiting.

#include "link/client/reply_gate.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace zorl::client {
namespace {

namespace asio = boost::asio;

constexpr std::size_t kBound = 1000;

// Waits for the turn and tells how that ended: true once taken, false once cancelled. A
// turn taken reads `room` bytes at once, as an exchange does.
void wait_for(asio::io_context& io, ReplyTurn& turn, std::optional<bool>& ended,
              std::size_t room = 0, asio::cancellation_slot slot = {}) {
  asio::co_spawn(
      io,
      [&turn, &ended, room]() -> asio::awaitable<void> {
        const bool taken = turn.try_take() || co_await turn.take();
        if (taken && room != 0) turn.holds(room);
        ended = taken;
      },
      asio::bind_cancellation_slot(slot, asio::detached));
}

// Takes the turn at once and reads `room` bytes.
void begin_reading(ReplyTurn& turn, std::size_t room) {
  ASSERT_TRUE(turn.try_take());
  turn.holds(room);
}

ReplyBounds bounds(std::size_t reading = 1000 * kBound, std::size_t gathered = 1000 * kBound) {
  return {kBound, gathered, reading};
}

struct RuleCase {
  std::string name;
  std::size_t queued;    // answers ready for the peer
  std::size_t gathered;  // by a batch whose calls wait
  std::size_t fresh;     // by a reply begun a moment ago
  std::size_t slow;      // by a reply the TUI sends slowly
  bool begins;           // a reply may begin
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ReplyGateRule : public ::testing::TestWithParam<RuleCase> {};

INSTANTIATE_TEST_SUITE_P(
    Memory, ReplyGateRule,
    ::testing::Values(RuleCase{"all_within_the_bound", 300, 0, 700, 0, true},
                      RuleCase{"fresh_replies_fill_it", 300, 0, 701, 0, false},
                      RuleCase{"queued_alone_passes_it", 1001, 0, 0, 0, false},
                      RuleCase{"queued_at_it", 1000, 0, 0, 0, true},
                      RuleCase{"gathered_answers_hold_none_back", 0, 50 * kBound, 0, 0, true},
                      RuleCase{"slow_replies_hold_none_back", 300, 0, 0, 50 * kBound, true}),
    [](const auto& info) { return info.param.name; });

TEST_P(ReplyGateRule, BeginsWhatTheUnreadAnswersAllowAndGoesOnWithWhatHasBegun) {
  const RuleCase& c = GetParam();
  auto gate = std::make_shared<ReplyGate>(bounds());
  ReplyGate::Batch waiting(gate);
  ReplyTurn of_waiting(gate, waiting.serial());
  ReplyTurn fresh(gate);
  ASSERT_NO_FATAL_FAILURE(begin_reading(fresh, c.fresh));
  ReplyTurn slow(gate);
  ASSERT_NO_FATAL_FAILURE(begin_reading(slow, c.slow));
  slow.slow();
  waiting.gather(c.gathered);
  gate->queued(c.queued);

  ReplyTurn alone(gate);
  ReplyTurn of_batch(gate, waiting.serial());
  EXPECT_EQ(alone.try_take(), c.begins);
  EXPECT_EQ(of_batch.try_take(), c.begins);
  // What has begun goes on whatever the others hold: the TUI may be blocked writing it.
  EXPECT_TRUE(fresh.try_take());
  EXPECT_TRUE(slow.try_take());
  EXPECT_EQ(of_waiting.ended(), ReplyTurn::Ended::No);
}

TEST(ReplyGate, LetsWaitersInFirstComeFirstAsTheirReadsLeaveRoom) {
  asio::io_context io;
  auto gate = std::make_shared<ReplyGate>(bounds());
  gate->queued(kBound + 1);
  std::vector<std::unique_ptr<ReplyTurn>> turns;
  std::vector<std::optional<bool>> ended(4);
  for (int i = 0; i < 4; ++i) {
    turns.push_back(std::make_unique<ReplyTurn>(gate));
    wait_for(io, *turns[i], ended[i], 400);
  }
  io.poll();
  EXPECT_EQ(gate->waiting(), 4u);
  auto taken = [&] {
    std::vector<int> which;
    for (int i = 0; i < 4; ++i) {
      if (ended[i] == true) which.push_back(i);
    }
    return which;
  };
  // One that comes now waits behind those already waiting.
  ReplyTurn late(gate);
  EXPECT_FALSE(late.try_take());

  // The answers leave: each reads before the next is looked at, and three replies of 400
  // bytes are as many as begin within the bound.
  gate->queued(0);
  io.poll();
  EXPECT_EQ(taken(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(gate->reading(), 1200u);
  EXPECT_EQ(gate->waiting(), 1u);
  // A reply that has begun goes on past the waiters.
  EXPECT_TRUE(turns[0]->try_take());
  // A call's end gives back what its reply held.
  turns[1].reset();
  turns[2]->give_back();
  io.poll();
  EXPECT_EQ(taken(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(gate->reading(), 800u);
  EXPECT_EQ(gate->waiting(), 0u);
}

// Replies wait to begin in the order their calls were made, whenever they came: the
// calls of a batch made earlier read first, so that it finishes and its answers leave.
TEST(ReplyGate, LetsWaitersInInTheOrderTheirCallsWereMade) {
  asio::io_context io;
  auto gate = std::make_shared<ReplyGate>(bounds());
  ReplyGate::Batch earlier(gate);
  ReplyTurn of_earlier(gate, earlier.serial());
  ReplyTurn alone(gate);
  gate->queued(kBound + 1);
  std::optional<bool> earlier_ended, alone_ended;
  wait_for(io, alone, alone_ended, kBound + 1);
  io.poll();
  wait_for(io, of_earlier, earlier_ended, kBound + 1);
  io.poll();
  EXPECT_EQ(gate->waiting(), 2u);

  gate->queued(0);
  io.poll();
  EXPECT_EQ(earlier_ended, true);
  EXPECT_FALSE(alone_ended.has_value());
  of_earlier.give_back();
  io.poll();
  EXPECT_EQ(alone_ended, true);
}

// A woken call whose room another reply took before it ran goes back to its place, first
// in line: the call made after it does not pass it.
TEST(ReplyGate, AWokenCallWhoseRoomWasTakenStaysFirstInLine) {
  asio::io_context io;
  auto gate = std::make_shared<ReplyGate>(bounds());
  ReplyTurn taker(gate);
  ASSERT_NO_FATAL_FAILURE(begin_reading(taker, 0));
  ReplyTurn holder(gate);
  ASSERT_NO_FATAL_FAILURE(begin_reading(holder, kBound + 1));
  ReplyTurn first(gate);
  ReplyTurn second(gate);
  std::optional<bool> first_ended, second_ended;
  wait_for(io, first, first_ended, kBound + 1);
  wait_for(io, second, second_ended, kBound + 1);
  io.poll();
  EXPECT_EQ(gate->waiting(), 2u);

  holder.give_back();       // the first is woken...
  taker.holds(kBound + 1);  // ...and a reply that has begun takes the room before it runs
  io.poll();
  EXPECT_FALSE(first_ended.has_value());
  EXPECT_FALSE(second_ended.has_value());
  EXPECT_EQ(gate->waiting(), 2u);
  taker.give_back();
  io.poll();
  EXPECT_EQ(first_ended, true);
  EXPECT_FALSE(second_ended.has_value());
}

// Past the total of the replies being read, the call with the largest unfinished reply is
// ended, its exchange interrupted, and what it held is counted no more; the others go on.
TEST(ReplyGate, EndsTheLargestReplyPastTheReadingTotal) {
  auto gate = std::make_shared<ReplyGate>(bounds(3 * kBound));
  ReplyTurn small(gate), large(gate), growing(gate);
  int interrupted = 0;
  large.on_end([&] { ++interrupted; });
  // All three began at once, before their parts came.
  for (ReplyTurn* turn : {&small, &large, &growing}) ASSERT_TRUE(turn->try_take());
  small.holds(kBound / 2);
  large.holds(2 * kBound);
  growing.holds(kBound / 2);
  EXPECT_EQ(large.ended(), ReplyTurn::Ended::No);
  growing.holds(kBound);  // 3.5 bounds in all
  EXPECT_EQ(large.ended(), ReplyTurn::Ended::RepliesTooLarge);
  EXPECT_EQ(interrupted, 1);
  EXPECT_FALSE(large.try_take());
  EXPECT_EQ(gate->reading(), kBound / 2 + kBound);
  EXPECT_EQ(small.ended(), ReplyTurn::Ended::No);
  EXPECT_EQ(growing.ended(), ReplyTurn::Ended::No);
  // The one that passes the total alone is the largest, and ends itself.
  growing.holds(4 * kBound);
  EXPECT_EQ(growing.ended(), ReplyTurn::Ended::RepliesTooLarge);
  EXPECT_EQ(gate->reading(), kBound / 2);
}

// A batch whose gathered answers pass the total alone has its calls that still wait
// ended, a wait at the gate included; the calls of other batches go on. Past the total,
// the owner takes no further request until a batch ends.
TEST(ReplyGate, EndsTheCallsOfABatchWhoseAnswersPassTheGatheredTotalAlone) {
  asio::io_context io;
  auto gate = std::make_shared<ReplyGate>(bounds(1000 * kBound, 10 * kBound));
  int looked = 0;
  gate->on_gathered_room([&] { ++looked; });
  auto large = std::make_unique<ReplyGate::Batch>(gate);
  ReplyGate::Batch other(gate);
  ReplyTurn waits_for_person(gate, large->serial());
  ReplyTurn at_the_gate(gate, large->serial());
  ReplyTurn of_other(gate, other.serial());
  gate->queued(kBound + 1);
  std::optional<bool> at_the_gate_ended;
  wait_for(io, at_the_gate, at_the_gate_ended);
  io.poll();
  other.gather(6 * kBound);
  large->gather(5 * kBound);
  EXPECT_TRUE(gate->gathered_full());
  EXPECT_EQ(waits_for_person.ended(), ReplyTurn::Ended::No);
  large->gather(5 * kBound + 1);
  EXPECT_EQ(waits_for_person.ended(), ReplyTurn::Ended::BatchTooLarge);
  EXPECT_EQ(at_the_gate.ended(), ReplyTurn::Ended::BatchTooLarge);
  EXPECT_EQ(of_other.ended(), ReplyTurn::Ended::No);
  io.poll();
  EXPECT_EQ(at_the_gate_ended, false);
  EXPECT_EQ(gate->waiting(), 0u);

  large.reset();  // answered
  EXPECT_EQ(looked, 1);
  EXPECT_FALSE(gate->gathered_full());
}

TEST(ReplyGate, ACancelledWaitTakesNoTurnAndLeavesTheLine) {
  asio::io_context io;
  auto gate = std::make_shared<ReplyGate>(bounds());
  ReplyTurn first(gate);
  ASSERT_NO_FATAL_FAILURE(begin_reading(first, kBound + 1));
  ReplyTurn second(gate);
  ReplyTurn third(gate);
  asio::cancellation_signal cancel;
  std::optional<bool> second_ended, third_ended;
  wait_for(io, second, second_ended, 10, cancel.slot());
  wait_for(io, third, third_ended, 10);
  io.poll();
  EXPECT_EQ(gate->waiting(), 2u);

  cancel.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_EQ(second_ended, false);
  EXPECT_EQ(gate->waiting(), 1u);
  // The room goes to the next in line; the cancelled one gives back nothing it never had.
  first.give_back();
  second.give_back();
  io.poll();
  EXPECT_EQ(third_ended, true);
  EXPECT_EQ(gate->reading(), 10u);
  EXPECT_EQ(gate->waiting(), 0u);
}

// A loop torn down with calls waiting drops their waits and their calls in either order.
TEST(ReplyGate, AWaitAndItsCallMayEndInEitherOrder) {
  auto gate = std::make_shared<ReplyGate>(bounds());
  ReplyTurn holder(gate);
  ASSERT_NO_FATAL_FAILURE(begin_reading(holder, kBound + 1));
  std::optional<bool> ended;
  {
    // The call first, then its wait with the loop.
    asio::io_context io;
    auto turn = std::make_unique<ReplyTurn>(gate);
    wait_for(io, *turn, ended, 10);
    io.poll();
    EXPECT_EQ(gate->waiting(), 1u);
    turn.reset();
    holder.give_back();
    EXPECT_EQ(gate->reading(), 0u);
    ASSERT_NO_FATAL_FAILURE(begin_reading(holder, kBound + 1));
  }
  EXPECT_EQ(gate->waiting(), 0u);
  {
    // The wait first, with the loop, then the call.
    auto turn = std::make_unique<ReplyTurn>(gate);
    {
      asio::io_context io;
      wait_for(io, *turn, ended, 10);
      io.poll();
      EXPECT_EQ(gate->waiting(), 1u);
    }
    EXPECT_EQ(gate->waiting(), 0u);
    holder.give_back();
    EXPECT_EQ(gate->reading(), 0u);
  }
  EXPECT_FALSE(ended.has_value());
}

}  // namespace
}  // namespace zorl::client
