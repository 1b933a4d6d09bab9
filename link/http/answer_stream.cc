#include "link/http/answer_stream.h"

namespace zorl::http {

using Intake = mcp::Session::Intake;

void AnswerStream::took(Intake intake) {
  std::lock_guard lock(mutex_);
  intake_ = intake;
  ring_locked();
}

void AnswerStream::answer(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  answered_ = true;
  answer_ = std::move(text);
  ring_locked();
}

void AnswerStream::end() {
  std::lock_guard lock(mutex_);
  if (intake_) return;  // taken: the session still answers it
  ended_ = true;
  ring_locked();
}

std::uint64_t AnswerStream::attach(std::shared_ptr<Doorbell> bell) {
  std::lock_guard lock(mutex_);
  ring_locked();  // the displaced consumer must notice
  consumer_ = std::move(bell);
  return ++ticket_;
}

AnswerStream::View AnswerStream::look(std::uint64_t ticket) const {
  std::lock_guard lock(mutex_);
  return View{intake_, ended_, finished_locked(), answer_, ticket != ticket_};
}

bool AnswerStream::finished() const {
  std::lock_guard lock(mutex_);
  return finished_locked();
}

bool AnswerStream::finished_locked() const {
  if (ended_ || answered_) return true;
  return intake_ && *intake_ != Intake::Answered;
}

void AnswerStream::ring_locked() {
  if (consumer_) consumer_->ring();
}

}  // namespace zorl::http
