#pragma once
// The way back for one POSTed message: its one outcome. The stream lives on its session's
// loop; whoever waits for the outcome (the POST's own connection, or a later GET resuming
// the stream after a dropped connection) is a consumer on its own loop, to which the
// outcome is handed over. A newer consumer displaces the older one, so an answer leaves
// on one stream.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "link/runtime/loop_handover.h"
#include "proto/overloaded.h"

namespace zorl::http {

using runtime::Handoff;

// What became of a message, as its consumer learns it.
struct Refused {  // the handshake failed: the session takes nothing more
  std::string why;
};
struct Unanswered {};  // notifications and peer answers only, as the session's intake says
struct Answered {
  // A JSON answer's text; none when every request in it was cancelled, or when it is an
  // event below.
  std::optional<std::string> text;
  bool session_ended = false;  // the session had ended when it came
  // An event-stream answer, framed as its event once: the buffer its kept copy shares.
  std::shared_ptr<const std::string> event;
};
struct SessionEnded {};  // the session ended before it took the message
struct Displaced {};     // a newer consumer waits for it instead
using Outcome = std::variant<Refused, Unanswered, Answered, SessionEnded, Displaced>;

using OutcomeHandoff = Handoff<Outcome>;

// An outcome is read by visiting it with an Overloaded (proto/overloaded.h), each
// alternative named, so one added later does not compile until every reader has decided
// what it means.

class AnswerStream {
 public:
  explicit AnswerStream(std::uint64_t number) : number_(number) {}

  // Unique within the session; the first part of this stream's event ids.
  std::uint64_t number() const { return number_; }

  // Everything below on the session's loop.

  // The outcome: handed to the consumer, or held until one attaches.
  void settle(Outcome outcome);
  // Makes `consumer` the one the outcome goes to (at once when it is there); the previous
  // consumer is told it was displaced.
  void attach(std::shared_ptr<OutcomeHandoff> consumer);
  // `consumer` has left (its client closed the connection): the outcome is held instead.
  // Nothing when a newer consumer has taken over; false then.
  bool detach(const std::shared_ptr<OutcomeHandoff>& consumer);

  bool attached() const { return consumer_ != nullptr; }
  bool settled() const { return settled_; }

 private:
  const std::uint64_t number_;
  bool settled_ = false;
  std::optional<Outcome> held_;
  std::shared_ptr<OutcomeHandoff> consumer_;
};

}  // namespace zorl::http
