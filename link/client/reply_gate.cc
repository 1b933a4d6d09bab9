#include "link/client/reply_gate.h"

#include <chrono>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace zorl::client {

namespace {
namespace asio = boost::asio;
}  // namespace

// A call waiting for its turn, inside the coroutine that waits: woken by the cancelling of
// its timer, which never expires. The call and the wait may end in either order (a loop
// that is torn down drops both); each forgets the other as it ends.
struct ReplyGate::Waiter {
  Waiter(std::shared_ptr<ReplyGate> gate, ReplyTurn* turn, asio::any_io_executor executor)
      : gate(std::move(gate)),
        turn(turn),
        timer(std::move(executor), asio::steady_timer::time_point::max()) {
    place = this->gate->waiters_.insert(this->gate->waiters_.end(), this);
    turn->waiter_ = this;
  }
  ~Waiter() {
    if (linked) gate->waiters_.erase(place);
    if (turn != nullptr) turn->waiter_ = nullptr;
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  const std::shared_ptr<ReplyGate> gate;
  ReplyTurn* turn;
  asio::steady_timer timer;
  std::list<Waiter*>::iterator place;
  bool linked = true;
  bool admitted = false;
};

void ReplyGate::hold(bool holding) {
  holding_ = holding;
  let_in();
}

void ReplyGate::let_in() {
  while (can_give() && !waiters_.empty()) {
    Waiter* waiter = waiters_.front();
    waiters_.pop_front();
    waiter->linked = false;
    if (waiter->turn == nullptr) continue;  // its call has ended
    ++taken_;
    waiter->turn->taken_ = true;
    waiter->turn->waiter_ = nullptr;
    waiter->turn = nullptr;
    waiter->admitted = true;
    waiter->timer.cancel();
  }
}

ReplyTurn::~ReplyTurn() {
  give_back();
  if (waiter_ != nullptr) waiter_->turn = nullptr;
}

ReplyTurn::ReplyTurn(ReplyTurn&& other) noexcept : gate_(std::move(other.gate_)) {}

bool ReplyTurn::try_take() {
  if (!gate_) return true;
  if (taken_) return true;
  if (!gate_->can_give() || !gate_->waiters_.empty()) return false;
  ++gate_->taken_;
  taken_ = true;
  return true;
}

asio::awaitable<bool> ReplyTurn::take() {
  if (try_take()) co_return true;
  ReplyGate::Waiter waiter(gate_, this, co_await asio::this_coro::executor);
  // Only a turn given or the call's cancellation ends the wait.
  (void)co_await waiter.timer.async_wait(asio::as_tuple(asio::deferred));
  co_return waiter.admitted;
}

void ReplyTurn::give_back() {
  if (!std::exchange(taken_, false)) return;
  --gate_->taken_;
  gate_->let_in();
}

}  // namespace zorl::client
