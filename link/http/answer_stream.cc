#include "link/http/answer_stream.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zorl::http {

namespace {

// The text of an answer (const with it); none for an answer without one, and for every
// other outcome, which holds nothing worth counting.
template <typename Held>
auto* text_in(Held& outcome) {
  constexpr bool kConst = std::is_const_v<Held>;
  using Text = std::conditional_t<kConst, const std::string, std::string>;
  using Answer = std::conditional_t<kConst, const Answered, Answered>;
  return std::visit(
      proto::Overloaded{
          [](Answer& answered) -> Text* { return answered.text ? &*answered.text : nullptr; },
          [](const Refused&) -> Text* { return nullptr; },
          [](const Unanswered&) -> Text* { return nullptr; },
          [](const SessionEnded&) -> Text* { return nullptr; },
          [](const Displaced&) -> Text* { return nullptr; },
      },
      outcome);
}

}  // namespace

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
  if (consumer_ != consumer) return false;
  consumer_.reset();
  return true;
}

std::size_t AnswerStream::held_bytes() const {
  const std::string* text = held_ ? text_in(*held_) : nullptr;
  return text ? text->capacity() : 0;
}

void AnswerStream::trim() {
  if (std::string* text = held_ ? text_in(*held_) : nullptr) text->shrink_to_fit();
}

}  // namespace zorl::http
