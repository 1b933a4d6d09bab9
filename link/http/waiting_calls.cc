#include "link/http/waiting_calls.h"

#include <utility>

namespace zorl::http {

std::shared_ptr<void> WaitingCalls::seat(const std::shared_ptr<WaitingMessage>& message,
                                         std::function<void()> end) {
  std::vector<std::function<void()>> ending;
  bool room = false;
  {
    std::lock_guard lock(mutex_);
    while (taken_ >= limit_ && !departed_.empty()) {
      WaitingMessage& oldest = *departed_.begin()->second;
      departed_.erase(departed_.begin());
      taken_ -= oldest.seats_;
      oldest.seats_ = 0;
      oldest.ended_ = true;
      for (auto& end_call : std::exchange(oldest.ends_, {})) ending.push_back(std::move(end_call));
    }
    // A message whose client has gone may have ended its own first calls just now.
    room = taken_ < limit_ && !message->ended_;
    if (room) {
      ++taken_;
      ++message->seats_;
      message->ends_.push_back(std::move(end));
      if (message->departed_ && !message->settled_) {
        departed_.emplace(message->ticket_, message.get());
      }
    }
  }
  // Each only hands the ending over to its call's loop.
  for (auto& end_call : ending) end_call();
  if (!room) return nullptr;
  // The holder points at the message, which it keeps: a null one would read as no seat.
  return std::shared_ptr<void>(
      message.get(), [self = shared_from_this(), message](void*) { self->release(*message); });
}

void WaitingCalls::release(WaitingMessage& message) {
  std::lock_guard lock(mutex_);
  if (message.ended_) return;  // its seats were counted out as it was ended
  --taken_;
  if (--message.seats_ == 0) departed_.erase(message.ticket_);
}

void WaitingMessage::start() {
  std::lock_guard lock(calls_->mutex_);
  started_ = true;
  ticket_ = calls_->next_ticket_++;
  use_->enter();
  if (departed_) use_->depart();
}

mcp::Session::Seats WaitingMessage::seats() {
  return [self = shared_from_this()](std::function<void()> end) {
    return self->calls_->seat(self, std::move(end));
  };
}

void WaitingMessage::depart() {
  std::lock_guard lock(calls_->mutex_);
  if (departed_ || settled_) return;
  departed_ = true;
  if (!started_) return;
  use_->depart();
  if (seats_ > 0 && !ended_) calls_->departed_.emplace(ticket_, this);
}

void WaitingMessage::attend() {
  std::lock_guard lock(calls_->mutex_);
  if (!departed_ || settled_) return;
  departed_ = false;
  if (!started_) return;
  use_->attend();
  calls_->departed_.erase(ticket_);
}

void WaitingMessage::settle() {
  std::lock_guard lock(calls_->mutex_);
  if (settled_ || !started_) return;
  settled_ = true;
  calls_->departed_.erase(ticket_);
  if (departed_) {
    use_->end_departed();
  } else {
    use_->leave();
  }
}

bool WaitingMessage::ended() const {
  std::lock_guard lock(calls_->mutex_);
  return ended_;
}

}  // namespace zorl::http
