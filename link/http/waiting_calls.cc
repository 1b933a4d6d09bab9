#include "link/http/waiting_calls.h"

#include <cassert>
#include <utility>

namespace zorl::http {

void WaitingCalls::start(Message& message) {
  std::lock_guard lock(mutex_);
  message.started = true;
  message.use->enter();
  if (message.departed) message.use->depart();
}

void WaitingCalls::depart(Message& message) {
  std::lock_guard lock(mutex_);
  if (message.departed || message.settled) return;
  message.departed = true;
  if (message.started) message.use->depart();
  give_up_share(message);
}

void WaitingCalls::attend(Message& message) {
  std::lock_guard lock(mutex_);
  if (!message.departed || message.settled) return;
  message.departed = false;
  if (message.started) message.use->attend();
  // All of its seats or none: a message's calls are ended together.
  if (message.in_share || !attended_.take(message.use.get(), message.seats)) return;
  message.in_share = true;
  departed_.erase(message.id);
}

void WaitingCalls::settle(Message& message) {
  std::lock_guard lock(mutex_);
  if (message.settled || !message.started) return;
  message.settled = true;
  departed_.erase(message.id);
  if (message.departed) {
    message.use->end_departed();
  } else {
    message.use->leave();
  }
}

std::optional<mcp::CallSeat> WaitingCalls::seat(const std::shared_ptr<WaitingMessage>& waiting,
                                                std::function<void()> end) {
  std::vector<std::function<void()>> ending;
  bool room = false;
  {
    std::lock_guard lock(mutex_);
    Message& message = waiting->state_;
    // Seats held for clients that have gone are free to take: they are given up first.
    room = !message.ended && attended_.fits(message.use.get(), 1);
    while (room && taken_ >= limit_ && !departed_.empty()) {
      Message& oldest = *departed_.begin()->second;
      departed_.erase(departed_.begin());
      taken_ -= oldest.seats;
      oldest.seats = 0;
      oldest.ended = true;
      for (auto& end_call : std::exchange(oldest.ends, {})) ending.push_back(std::move(end_call));
    }
    // A message whose client has gone may have ended its own first calls just now; and the
    // seats of one whose answer has come are not given up for another.
    room = room && taken_ < limit_ && !message.ended;
    if (room) {
      ++taken_;
      ++message.seats;
      message.ends.push_back(std::move(end));
      if (message.in_share) {
        // It still fits: the seats just ended were not in any share.
        [[maybe_unused]] const bool taken = attended_.take(message.use.get(), 1);
        assert(taken);
      } else if (!message.settled) {
        departed_.emplace(message.id, &message);
      }
    }
  }
  // Each only hands the ending over to its call's loop.
  for (auto& end_call : ending) end_call();
  if (!room) return std::nullopt;
  return mcp::CallSeat(waiting);
}

void WaitingCalls::release(Message& message) {
  std::lock_guard lock(mutex_);
  if (message.ended) return;  // its seats were counted out as it was ended
  assert(message.seats > 0 && taken_ > 0);
  --taken_;
  --message.seats;
  if (message.in_share) attended_.give_back(message.use.get(), 1);
  if (message.seats == 0) departed_.erase(message.id);
}

void WaitingCalls::give_up_share(Message& message) {
  if (message.in_share) {
    attended_.give_back(message.use.get(), message.seats);
    message.in_share = false;
  }
  if (message.seats > 0) departed_.emplace(message.id, &message);
}

WaitingMessage::WaitingMessage(std::shared_ptr<WaitingCalls> calls, std::shared_ptr<SessionUse> use)
    : calls_(std::move(calls)) {
  state_.id = calls_->next_id_.fetch_add(1, std::memory_order_relaxed);
  state_.use = std::move(use);
}

WaitingMessage::~WaitingMessage() {
  // Its seats hold its handle, so none is left; and the bound lists only messages that
  // hold seats, so no other loop can reach it now.
  assert(state_.seats == 0);
}

mcp::Session::Seats WaitingMessage::seats() {
  return [self = shared_from_this()](std::function<void()> end) {
    return self->calls_->seat(self, std::move(end));
  };
}

}  // namespace zorl::http
