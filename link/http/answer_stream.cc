#include "link/http/answer_stream.h"

#include <utility>

namespace zorl::http {

using Intake = mcp::Session::Intake;

void AnswerStream::took(Intake intake) {
  intake_ = intake;
  publish();
}

void AnswerStream::answer(std::optional<std::string> text, bool session_ended) {
  answered_ = true;
  session_ended_ = session_ended;
  answer_ = std::move(text);
  publish();
}

void AnswerStream::end() {
  if (intake_) return;  // taken: the session still answers it
  ended_ = true;
  publish();
}

AnswerView AnswerStream::attach(std::shared_ptr<AnswerConsumer> consumer) {
  if (consumer_) {
    ring_with(consumer_->bell, [old = consumer_] { old->view.displaced = true; });
  }
  consumer_ = std::move(consumer);
  return hand_over();
}

void AnswerStream::detach(const std::shared_ptr<AnswerConsumer>& consumer) {
  if (consumer_ == consumer) consumer_.reset();
}

bool AnswerStream::finished() const {
  return ended_ || answered_ || (intake_ && *intake_ != Intake::Answered);
}

AnswerView AnswerStream::hand_over() {
  AnswerView view{intake_, ended_, finished(), std::nullopt, session_ended_, false};
  view.answer = std::exchange(answer_, std::nullopt);
  return view;
}

void AnswerStream::publish() {
  if (!consumer_) return;
  ring_with(consumer_->bell, [consumer = consumer_, view = hand_over()]() mutable {
    consumer->view = std::move(view);
  });
}

}  // namespace zorl::http
