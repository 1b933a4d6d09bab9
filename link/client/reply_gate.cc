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

// A call waiting for its reply to begin: shared by the coroutine that waits, which holds
// it, and the gate's line, which only looks at it while it lasts. Neither knows the
// other's lifetime: the gate wakes it through its handoff, and the waiter comes back to the
// gate by itself.
struct ReplyGate::Waiter {
  std::shared_ptr<Wake> wake;
};

void ReplyGate::queued(std::size_t bytes) {
  queued_ = bytes;
  let_in();
}

std::size_t ReplyGate::waiting() const {
  std::size_t count = woken_.expired() ? 0 : 1;
  for (const auto& [order, waiter] : waiters_) count += waiter.expired() ? 0 : 1;
  return count;
}

bool ReplyGate::may_begin() const { return queued_ + fresh_ <= bounds_.answers; }

void ReplyGate::let_in() {
  if (!woken_.expired() || !may_begin()) return;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    std::shared_ptr<Waiter> waiter = it->second.lock();
    it = waiters_.erase(it);
    if (!waiter) continue;
    woken_ = waiter;
    waiter->wake->wake();
    return;
  }
}

void ReplyGate::keep_reading_within() {
  while (reading_ > bounds_.reading) {
    ReplyTurn* largest = nullptr;
    for (ReplyTurn* turn = first_turn_; turn != nullptr; turn = turn->next_) {
      if (turn->room_ != 0 && (largest == nullptr || turn->room_ > largest->room_)) {
        largest = turn;
      }
    }
    if (largest == nullptr) return;
    largest->end(ReplyTurn::Ended::RepliesTooLarge);
  }
}

void ReplyGate::end_batch(Batch& batch) {
  batch.ended_ = true;
  leaving_ += batch.gathered_;
  // Ending a call runs nothing of the call's own here: its exchange is interrupted, and
  // its coroutine runs in a later step of the loop.
  for (ReplyTurn* turn = first_turn_; turn != nullptr; turn = turn->next_) {
    if (turn->batch_ == batch.serial_) turn->end(ReplyTurn::Ended::BatchTooLarge);
  }
}

void ReplyGate::keep_gathered_within() {
  // A batch ended leaves with the answers of its ended calls, a step or two later: what it
  // gathered is not counted twice against the others meanwhile.
  if (gathered_ - leaving_ <= bounds_.gathered) return;
  Batch* largest = nullptr;
  for (const auto& [serial, batch] : batches_) {
    if (batch->sealed_ && !batch->ended_ &&
        (largest == nullptr || batch->gathered_ > largest->gathered_)) {
      largest = batch;
    }
  }
  // One ended is enough for now: its calls answer soon, and it leaves with their answers.
  if (largest != nullptr) end_batch(*largest);
}

ReplyGate::Batch::Batch(std::shared_ptr<ReplyGate> gate)
    : gate_(std::move(gate)), serial_(gate_->next_batch_++) {
  gate_->batches_.emplace(serial_, this);
}

ReplyGate::Batch::~Batch() {
  gate_->gathered_ -= gathered_;
  if (ended_) gate_->leaving_ -= gathered_;
  gate_->batches_.erase(serial_);
  if (gate_->on_gathered_room_) gate_->on_gathered_room_();
}

void ReplyGate::Batch::gather(std::size_t bytes) {
  gathered_ += bytes;
  gate_->gathered_ += bytes;
  if (ended_) {
    gate_->leaving_ += bytes;
    return;
  }
  if (gathered_ > gate_->bounds_.gathered) {
    gate_->end_batch(*this);
  } else if (sealed_) {
    gate_->keep_gathered_within();
  }
}

ReplyTurn::ReplyTurn(std::shared_ptr<ReplyGate> gate, std::uint64_t batch)
    : gate_(std::move(gate)), batch_(batch) {
  if (!gate_) return;
  order_ = gate_->next_order_++;
  next_ = gate_->first_turn_;
  if (next_ != nullptr) next_->previous_ = this;
  gate_->first_turn_ = this;
}

ReplyTurn::~ReplyTurn() {
  if (!gate_) return;
  give_back();
  if (previous_ != nullptr) {
    previous_->next_ = next_;
  } else {
    gate_->first_turn_ = next_;
  }
  if (next_ != nullptr) next_->previous_ = previous_;
}

bool ReplyTurn::try_take() {
  if (!gate_) return true;
  if (ended_ != Ended::No) return false;
  // A reply that has begun is always read on; one that has not begun waits behind those
  // already waiting.
  if (begun_) return true;
  if (!gate_->may_begin() || gate_->waiting() != 0) return false;
  begun_ = true;
  fresh_ = true;
  return true;
}

asio::awaitable<bool> ReplyTurn::take() {
  // The executor is awaited in a statement of its own, and only then put in the waiter:
  // gcc misbuilds a co_await written inside the braces of an initializer, and the
  // coroutine it makes breaks at run time. Keep it out of the braces.
  auto executor = co_await asio::this_coro::executor;
  auto waiter = std::make_shared<ReplyGate::Waiter>(ReplyGate::Waiter{Wake::make(executor)});
  waiting_ = waiter;
  gate_->waiters_.emplace(order_, waiter);
  gate_->let_in();
  for (;;) {
    co_await waiter->wake->until_woken();
    const bool cancelled =
        (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
    if (gate_->woken_.lock() == waiter) gate_->woken_.reset();
    if (!cancelled && ended_ == Ended::No && gate_->may_begin()) {
      begun_ = true;
      fresh_ = true;
      waiting_.reset();
      // The next one is woken now and looks once this reply has read what it can, in this
      // same step of the loop.
      gate_->let_in();
      co_return true;
    }
    if (cancelled || ended_ != Ended::No) {
      gate_->waiters_.erase(order_);
      waiting_.reset();
      gate_->let_in();
      co_return false;
    }
    // Room went to another before this wait came back: back in its place in line, which
    // is first unless a call made earlier has come to wait meanwhile.
    gate_->waiters_.emplace(order_, waiter);
    gate_->let_in();
  }
}

void ReplyTurn::holds(std::size_t room) {
  if (!gate_ || ended_ != Ended::No) return;
  done_ = false;
  gate_->reading_ = gate_->reading_ - room_ + room;
  if (fresh_) gate_->fresh_ = gate_->fresh_ - room_ + room;
  room_ = room;
  gate_->keep_reading_within();
}

void ReplyTurn::slow() {
  if (!gate_ || !std::exchange(fresh_, false)) return;
  gate_->fresh_ -= room_;
  gate_->let_in();
}

void ReplyTurn::give_back() {
  if (!gate_) return;
  done_ = true;
  interrupt_ = nullptr;
  if (fresh_) gate_->fresh_ -= room_;
  if (room_ == 0) return;
  gate_->reading_ -= std::exchange(room_, 0);
  gate_->let_in();
}

void ReplyTurn::end(Ended why) {
  if (done_ || ended_ != Ended::No) return;
  ended_ = why;
  if (fresh_) gate_->fresh_ -= room_;
  fresh_ = false;
  gate_->reading_ -= std::exchange(room_, 0);
  if (auto interrupt = std::exchange(interrupt_, nullptr)) interrupt();
  if (auto waiter = waiting_.lock()) waiter->wake->wake();
  gate_->let_in();
}

}  // namespace zorl::client
