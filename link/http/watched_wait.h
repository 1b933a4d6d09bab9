#pragma once
// The one wait of every answer over HTTP: for the outcome its consumer is handed, until a
// deadline, while the ClientWatch watches the client. It says which of four things ended
// it, and each answer form writes only its own bytes for it: the answer, nothing (its
// client has gone), a probe (an early head, a comment), or a keep-alive.
// On the connection's loop only.

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "link/http/answer_stream.h"
#include "link/http/response_sink.h"

namespace zorl::http {

class WatchedWait {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Woke {
    Outcome,          // the outcome has come: outcome() holds it
    ClientGone,       // the client is known to have gone: nothing more can reach it
    ProbeDue,         // only a write can now show whether the client is still there, and none
                      // has been written since: the next bytes draw a closed client's reset
    KeepAlivePassed,  // the deadline has passed: a stream's keep-alive is due
  };
  // Whether the end of the client's input means it has left: so for a stream that only
  // a request of the client's could end.
  enum class InputEnd { Stays, Leaves };

  // Waits for `consumer`; `outcome`, when it has come already, ends the first wait.
  WatchedWait(ResponseSink& sink, std::shared_ptr<OutcomeHandoff> consumer,
              std::optional<Outcome> outcome = std::nullopt, InputEnd input_end = InputEnd::Stays)
      : sink_(sink),
        consumer_(std::move(consumer)),
        outcome_(std::move(outcome)),
        input_end_(input_end) {}

  // Until one of the four; the client is watched from the first wait that waits on.
  // A probe is due once: what follows it is the form's own to write.
  boost::asio::awaitable<Woke> until(Clock::time_point deadline);

  // After Woke::Outcome.
  Outcome& outcome() { return *outcome_; }

 private:
  ResponseSink& sink_;
  const std::shared_ptr<OutcomeHandoff> consumer_;
  std::optional<Outcome> outcome_;
  const InputEnd input_end_;
  bool watching_ = false;
  bool probed_ = false;
};

}  // namespace zorl::http
