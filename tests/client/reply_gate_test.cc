// The turns at a reply gate: a reply is read while the memory the gate counts allows it
// (queued answers, a batch's gathered answers, replies being read), a reply that has begun
// goes on where a new one would wait, the oldest batch's replies go on while only gathered
// answers hold the others, waiters come in first come first as room is made, and a wait
// that is cancelled, or whose call ends, leaves no one waiting.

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

struct RuleCase {
  std::string name;
  std::size_t queued;    // answers ready for the peer
  std::size_t gathered;  // by a younger batch
  std::size_t reading;   // by a reply that has begun
  bool alone;            // a reply of a call alone may begin
  bool begun;            // the reply being read may go on
  bool oldest;           // the oldest batch's reply may begin
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ReplyGateRule : public ::testing::TestWithParam<RuleCase> {};

INSTANTIATE_TEST_SUITE_P(
    Memory, ReplyGateRule,
    ::testing::Values(RuleCase{"all_within_the_bound", 300, 300, 400, true, true, true},
                      RuleCase{"replies_being_read_fill_it", 300, 300, 401, false, true, true},
                      RuleCase{"queued_and_gathered_pass_it", 300, 701, 0, false, false, true},
                      RuleCase{"queued_alone_passes_it", 1001, 0, 0, false, false, false},
                      RuleCase{"queued_at_it", 1000, 0, 0, true, true, true}),
    [](const auto& info) { return info.param.name; });

TEST_P(ReplyGateRule, ReadsWhatTheCountedMemoryAllows) {
  const RuleCase& c = GetParam();
  auto gate = std::make_shared<ReplyGate>(kBound);
  ReplyGate::Batch oldest(gate);
  ReplyGate::Batch younger(gate);
  ReplyTurn reading(gate);
  ASSERT_NO_FATAL_FAILURE(begin_reading(reading, c.reading));
  younger.gather(c.gathered);
  gate->queued(c.queued);

  ReplyTurn alone(gate);
  ReplyTurn of_younger(gate, younger.serial());
  ReplyTurn of_oldest(gate, oldest.serial());
  EXPECT_EQ(alone.try_take(), c.alone);
  EXPECT_EQ(of_younger.try_take(), c.alone);
  EXPECT_EQ(reading.try_take(), c.begun);
  EXPECT_EQ(of_oldest.try_take(), c.oldest);
}

TEST(ReplyGate, LetsWaitersInFirstComeFirstAsTheirReadsLeaveRoom) {
  asio::io_context io;
  auto gate = std::make_shared<ReplyGate>(kBound);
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

// A batch's replies wait while answers gathered by other batches fill the bound, except
// those of the oldest batch, which must answer to be sent; once it has, the next batch
// is the oldest.
TEST(ReplyGate, TheOldestBatchGoesOnWhileGatheredAnswersHoldTheRest) {
  asio::io_context io;
  auto gate = std::make_shared<ReplyGate>(kBound);
  auto first = std::make_unique<ReplyGate::Batch>(gate);
  ReplyGate::Batch second(gate);
  second.gather(kBound + 1);
  ReplyTurn of_second(gate, second.serial());
  ReplyTurn alone(gate);
  ReplyTurn of_first(gate, first->serial());
  std::optional<bool> second_ended, alone_ended, first_ended;
  wait_for(io, of_second, second_ended);
  wait_for(io, alone, alone_ended);
  wait_for(io, of_first, first_ended);
  io.poll();
  EXPECT_EQ(first_ended, true);
  EXPECT_FALSE(second_ended.has_value());
  EXPECT_FALSE(alone_ended.has_value());

  first.reset();  // the first batch has answered
  io.poll();
  EXPECT_EQ(second_ended, true);
  EXPECT_FALSE(alone_ended.has_value());
  EXPECT_EQ(gate->gathered(), kBound + 1);
}

TEST(ReplyGate, ACancelledWaitTakesNoTurnAndLeavesTheLine) {
  asio::io_context io;
  auto gate = std::make_shared<ReplyGate>(kBound);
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
  auto gate = std::make_shared<ReplyGate>(kBound);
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
