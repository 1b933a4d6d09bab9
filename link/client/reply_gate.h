#pragma once
// Replies from the TUI taken into memory no faster than their answers can leave. A call
// reads its reply only once it holds one of a few turns, and gives the turn back only once
// its answer has been delivered. While the owner of the answers holds the gate (its agent
// does not take them), no turn is given: the replies that have come wait unread in their
// connections, in the kernel's buffers and not in this process, and each call is answered
// once the gate opens again. No call is dropped for it.

#include <cstddef>
#include <list>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace zorl::client {

// Replies read at once. A reply is read whole before its turn goes back, so this many are
// what the process may hold of replies beside the answers its owner keeps; more than one,
// so that a reply the TUI leaves unfinished does not stop all the others.
inline constexpr std::size_t kRepliesAtOnce = 4;

class ReplyTurn;

// Used on one loop only, by the calls of one owner.
class ReplyGate {
 public:
  explicit ReplyGate(std::size_t at_once = kRepliesAtOnce) : at_once_(at_once) {}
  ReplyGate(const ReplyGate&) = delete;
  ReplyGate& operator=(const ReplyGate&) = delete;

  // Holding: no further reply begins to be read (those being read go on). Released: the
  // calls waiting get their turns, first come first.
  void hold(bool holding);

  // Calls whose reply has come and waits for a turn.
  std::size_t waiting() const { return waiters_.size(); }
  // Turns held now.
  std::size_t taken() const { return taken_; }

 private:
  friend class ReplyTurn;
  struct Waiter;

  bool can_give() const { return !holding_ && taken_ < at_once_; }
  void let_in();

  const std::size_t at_once_;
  std::size_t taken_ = 0;
  bool holding_ = false;
  std::list<Waiter*> waiters_;
};

// One call's turn at its owner's gate; without a gate it is always the call's turn. It
// lives as long as the call: the exchange takes it once the reply begins to arrive, the
// call's owner gives it back once the answer has been delivered, and its end gives it back
// too.
class ReplyTurn {
 public:
  explicit ReplyTurn(std::shared_ptr<ReplyGate> gate = nullptr) : gate_(std::move(gate)) {}
  ~ReplyTurn();
  // Moved only before it is taken (a call's record settling in its table).
  ReplyTurn(ReplyTurn&& other) noexcept;
  ReplyTurn& operator=(ReplyTurn&&) = delete;
  ReplyTurn(const ReplyTurn&) = delete;
  ReplyTurn& operator=(const ReplyTurn&) = delete;

  // Takes the turn when one is free and nobody waits before this call.
  bool try_take();
  // Waits for the turn on the calling coroutine's loop; false when the wait was cancelled.
  boost::asio::awaitable<bool> take();
  void give_back();

 private:
  friend class ReplyGate;

  std::shared_ptr<ReplyGate> gate_;
  ReplyGate::Waiter* waiter_ = nullptr;  // while take() waits
  bool taken_ = false;
};

}  // namespace zorl::client
