// The turns at a reply gate: given first come first, only while the gate is open and
// fewer than its number are out; a wait that is cancelled, or whose call ends, leaves no
// turn taken and no one waiting.

#include "link/client/reply_gate.h"

#include <memory>
#include <optional>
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

// Waits for the turn and tells how that ended: true once taken, false once cancelled.
void wait_for(asio::io_context& io, ReplyTurn& turn, std::optional<bool>& ended,
              asio::cancellation_slot slot = {}) {
  asio::co_spawn(
      io, [&turn, &ended]() -> asio::awaitable<void> { ended = co_await turn.take(); },
      asio::bind_cancellation_slot(slot, asio::detached));
}

TEST(ReplyGate, GivesTurnsFirstComeFirstOnlyWhileOpenAndNoMoreThanItsNumber) {
  asio::io_context io;
  auto gate = std::make_shared<ReplyGate>(2);
  gate->hold(true);
  std::vector<std::unique_ptr<ReplyTurn>> turns;
  std::vector<std::optional<bool>> ended(5);
  for (int i = 0; i < 5; ++i) {
    turns.push_back(std::make_unique<ReplyTurn>(gate));
    wait_for(io, *turns[i], ended[i]);
  }
  io.poll();
  EXPECT_EQ(gate->waiting(), 5u);
  EXPECT_EQ(gate->taken(), 0u);

  auto taken = [&] {
    std::vector<int> which;
    for (int i = 0; i < 5; ++i) {
      if (ended[i] == true) which.push_back(i);
    }
    return which;
  };
  gate->hold(false);
  io.poll();
  EXPECT_EQ(taken(), (std::vector<int>{0, 1}));
  // One that comes now waits behind those already waiting.
  ReplyTurn late(gate);
  EXPECT_FALSE(late.try_take());

  turns[0]->give_back();
  io.poll();
  EXPECT_EQ(taken(), (std::vector<int>{0, 1, 2}));
  // Held again: a turn given back goes to nobody.
  gate->hold(true);
  turns[1]->give_back();
  io.poll();
  EXPECT_EQ(taken(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(gate->taken(), 1u);
  gate->hold(false);
  io.poll();
  EXPECT_EQ(taken(), (std::vector<int>{0, 1, 2, 3}));
  // A call's end gives its turn back.
  turns[2].reset();
  io.poll();
  EXPECT_EQ(taken(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(gate->waiting(), 0u);
  EXPECT_EQ(gate->taken(), 2u);
}

TEST(ReplyGate, ACancelledWaitTakesNoTurnAndLeavesTheLine) {
  asio::io_context io;
  auto gate = std::make_shared<ReplyGate>(1);
  ReplyTurn first(gate);
  ASSERT_TRUE(first.try_take());
  ReplyTurn second(gate);
  ReplyTurn third(gate);
  asio::cancellation_signal cancel;
  std::optional<bool> second_ended, third_ended;
  wait_for(io, second, second_ended, cancel.slot());
  wait_for(io, third, third_ended);
  io.poll();
  EXPECT_EQ(gate->waiting(), 2u);

  cancel.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_EQ(second_ended, false);
  EXPECT_EQ(gate->waiting(), 1u);
  // The turn goes to the next in line; the cancelled one gives back nothing it never had.
  first.give_back();
  second.give_back();
  io.poll();
  EXPECT_EQ(third_ended, true);
  EXPECT_EQ(gate->taken(), 1u);
  EXPECT_EQ(gate->waiting(), 0u);
}

// A loop torn down with calls waiting drops their waits and their calls in either order.
TEST(ReplyGate, AWaitAndItsCallMayEndInEitherOrder) {
  auto gate = std::make_shared<ReplyGate>(1);
  ReplyTurn holder(gate);
  ASSERT_TRUE(holder.try_take());
  std::optional<bool> ended;
  {
    // The call first, then its wait with the loop.
    asio::io_context io;
    auto turn = std::make_unique<ReplyTurn>(gate);
    wait_for(io, *turn, ended);
    io.poll();
    EXPECT_EQ(gate->waiting(), 1u);
    turn.reset();
    // The wait is still there, but no turn is given to a call that has ended.
    holder.give_back();
    EXPECT_EQ(gate->taken(), 0u);
    ASSERT_TRUE(holder.try_take());
  }
  EXPECT_EQ(gate->waiting(), 0u);
  {
    // The wait first, with the loop, then the call.
    auto turn = std::make_unique<ReplyTurn>(gate);
    {
      asio::io_context io;
      wait_for(io, *turn, ended);
      io.poll();
      EXPECT_EQ(gate->waiting(), 1u);
    }
    EXPECT_EQ(gate->waiting(), 0u);
    holder.give_back();
    EXPECT_EQ(gate->taken(), 0u);
  }
  EXPECT_FALSE(ended.has_value());
}

}  // namespace
}  // namespace zorl::client
