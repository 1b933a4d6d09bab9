#include "link/client/reply_gate.h"

#include <utility>
#include <variant>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

#include "link/runtime/loop_handover.h"

namespace zorl::client {

namespace {
namespace asio = boost::asio;
using Wake = runtime::Handoff<std::monostate>;
}  // namespace

// A call waiting for its turn: shared by the coroutine that waits, which holds it, and the
// gate's line, which only looks at it while it lasts. Neither knows the other's lifetime:
// the gate wakes it through its handoff, and the waiter comes back to the gate by itself.
struct ReplyGate::Waiter {
  std::shared_ptr<Wake> wake;
  std::uint64_t batch;
  bool begun;
};

void ReplyGate::queued(std::size_t bytes) {
  queued_ = bytes;
  let_in();
}

std::size_t ReplyGate::waiting() const {
  std::size_t count = woken_.expired() ? 0 : 1;
  for (const auto& waiter : waiters_) count += waiter.expired() ? 0 : 1;
  return count;
}

bool ReplyGate::may_read(std::uint64_t batch, bool begun) const {
  if (batch != 0 && !batches_.empty() && *batches_.begin() == batch) return queued_ <= bound_;
  const std::size_t answers = queued_ + gathered_;
  if (answers > bound_) return false;
  return begun || answers + reading_ <= bound_;
}

void ReplyGate::let_in() {
  if (!woken_.expired()) return;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    std::shared_ptr<Waiter> waiter = it->lock();
    if (!waiter) {
      it = waiters_.erase(it);
      continue;
    }
    if (!may_read(waiter->batch, waiter->begun)) {
      ++it;
      continue;
    }
    waiters_.erase(it);
    woken_ = waiter;
    waiter->wake->wake();
    return;
  }
}

ReplyGate::Batch::Batch(std::shared_ptr<ReplyGate> gate)
    : gate_(std::move(gate)), serial_(gate_->next_batch_++) {
  gate_->batches_.insert(serial_);
}

ReplyGate::Batch::~Batch() {
  gate_->gathered_ -= gathered_;
  gate_->batches_.erase(serial_);
  gate_->let_in();
}

void ReplyGate::Batch::gather(std::size_t bytes) {
  gathered_ += bytes;
  gate_->gathered_ += bytes;
}

bool ReplyTurn::try_take() {
  if (!gate_) return true;
  // A reply that has begun goes ahead of those waiting to begin; one that has not begun
  // waits behind them.
  if (!gate_->may_read(batch_, begun_)) return false;
  if (!begun_ && (gate_->waiting() != 0)) return false;
  begun_ = true;
  return true;
}

asio::awaitable<bool> ReplyTurn::take() {
  auto executor = co_await asio::this_coro::executor;
  auto waiter =
      std::make_shared<ReplyGate::Waiter>(ReplyGate::Waiter{Wake::make(executor), batch_, begun_});
  gate_->waiters_.push_back(waiter);
  gate_->let_in();
  for (;;) {
    co_await waiter->wake->until_woken();
    const bool cancelled =
        (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
    if (gate_->woken_.lock() == waiter) gate_->woken_.reset();
    if (!cancelled && gate_->may_read(batch_, begun_)) {
      begun_ = true;
      // The next one is woken now and looks once this reply has read what it can, in this
      // same step of the loop.
      gate_->let_in();
      co_return true;
    }
    if (cancelled) {
      gate_->waiters_.remove_if([&](const auto& w) { return w.lock() == waiter; });
      gate_->let_in();
      co_return false;
    }
    // Room went to another before this wait came back: first in line again.
    gate_->waiters_.push_front(waiter);
    gate_->let_in();
  }
}

void ReplyTurn::holds(std::size_t room) {
  if (!gate_) return;
  gate_->reading_ = gate_->reading_ - room_ + room;
  room_ = room;
}

void ReplyTurn::give_back() {
  if (!gate_ || room_ == 0) return;
  gate_->reading_ -= std::exchange(room_, 0);
  gate_->let_in();
}

}  // namespace zorl::client
