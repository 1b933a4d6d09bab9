#pragma once
// The way back for one POSTed message: how the session took it, then its one answer (or
// none, when every request in it was cancelled). The stream lives on its session's loop;
// whoever waits for it (the POST's own connection, or a later GET resuming the stream
// after a dropped connection) is a consumer on its own loop, to which each change is
// handed over. A newer consumer displaces the older one, so an answer leaves on one stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/http/doorbell.h"
#include "link/mcp/session.h"

namespace zorl::http {

struct AnswerView {
  std::optional<mcp::Session::Intake> intake;  // empty until the session took it
  bool ended = false;                          // the session never took it, or has ended
  bool finished = false;                       // nothing more will come
  std::optional<std::string> answer;
  bool session_ended = false;  // the session had ended when the outcome came
  bool displaced = false;      // a newer consumer has taken over
};

// The waiting side: its own copy of the view, kept on its loop, and the bell rung there
// when the copy changes.
struct AnswerConsumer {
  explicit AnswerConsumer(boost::asio::any_io_executor executor)
      : bell(std::make_shared<Doorbell>(std::move(executor))) {}
  std::shared_ptr<Doorbell> bell;
  AnswerView view;
};

class AnswerStream {
 public:
  explicit AnswerStream(std::uint64_t number) : number_(number) {}

  // Unique within the session; the first part of this stream's event ids.
  std::uint64_t number() const { return number_; }

  // Everything below on the session's loop.
  void took(mcp::Session::Intake intake);
  void answer(std::optional<std::string> text, bool session_ended);
  // The session ended before it took the message.
  void end();

  // Makes `consumer` the one that gets the changes from now on, and returns the view as
  // it is; the previous consumer sees itself displaced.
  AnswerView attach(std::shared_ptr<AnswerConsumer> consumer);
  // `consumer` has left (its client closed the connection): nothing is handed to it any
  // more. Nothing when a newer consumer has taken over.
  void detach(const std::shared_ptr<AnswerConsumer>& consumer);
  // True while a consumer takes the changes.
  bool attached() const { return consumer_ != nullptr; }
  // The memory the answer holds, until a consumer takes it.
  std::size_t answer_bytes() const { return answer_ ? answer_->capacity() : 0; }
  // Gives back what the answer's text holds beyond its length, for an answer that waits.
  void trim() {
    if (answer_) answer_->shrink_to_fit();
  }

  // Nothing more will come.
  bool finished() const;

 private:
  void publish();
  // The view as it is, for the consumer: the answer goes with it rather than a copy (it
  // may be megabytes), as it leaves on one stream.
  AnswerView hand_over();

  const std::uint64_t number_;
  std::optional<mcp::Session::Intake> intake_;
  bool ended_ = false;
  bool answered_ = false;
  bool session_ended_ = false;
  std::optional<std::string> answer_;
  std::shared_ptr<AnswerConsumer> consumer_;
};

}  // namespace zorl::http
