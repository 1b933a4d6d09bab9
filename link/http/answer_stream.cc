/*
 * Routes a stream's single outcome to the attached consumer handoff, or holds it until attach
 * supplies one, displacing any earlier consumer.
 */
#include "link/http/answer_stream.h"

#include <utility>

namespace zorl::http {

void AnswerStream::settle(Outcome outcome) {
  settled_ = true;
  if (consumer_) {
    consumer_->give(std::move(outcome));
  } else {
    held_ = std::move(outcome);
  }
}

void AnswerStream::attach(std::shared_ptr<OutcomeHandoff> consumer) {
  if (consumer_) consumer_->give(Displaced{});
  consumer_ = std::move(consumer);
  if (held_) {
    consumer_->give(std::move(*held_));
    held_.reset();
  }
}

bool AnswerStream::detach(const std::shared_ptr<OutcomeHandoff>& consumer) {
  // A stale consumer leaving after a newer one attached must not clear the newer one.
  if (consumer_ != consumer) return false;
  consumer_.reset();
  return true;
}

}  // namespace zorl::http
