#pragma once
// The way back for one POSTed message: how the session took it, then its one answer (or
// none, when every request in it was cancelled). Whoever waits for it (the POST's own
// connection, or a later GET resuming the stream after a dropped connection) attaches a
// doorbell; a newer consumer displaces the older one, so an answer leaves on one stream.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/http/doorbell.h"
#include "link/mcp/session.h"

namespace zorl::http {

class AnswerStream {
 public:
  explicit AnswerStream(std::uint64_t number) : number_(number) {}

  // Unique within the session; the first part of this stream's event ids.
  std::uint64_t number() const { return number_; }

  // Session side, any thread.
  void took(mcp::Session::Intake intake);
  void answer(std::optional<std::string> text);
  // The session ended before it took the message.
  void end();

  struct View {
    std::optional<mcp::Session::Intake> intake;  // empty until the session took it
    bool ended = false;                          // the session never took it
    bool finished = false;                       // nothing more will come
    std::optional<std::string> answer;
    bool displaced = false;  // a newer consumer has taken over
  };

  // Consumer side. Returns the ticket to look with; the previous consumer is woken and
  // sees itself displaced.
  std::uint64_t attach(std::shared_ptr<Doorbell> bell);
  View look(std::uint64_t ticket) const;
  // True once no message is still expected from the session.
  bool finished() const;

 private:
  bool finished_locked() const;
  void ring_locked();

  const std::uint64_t number_;
  mutable std::mutex mutex_;
  std::optional<mcp::Session::Intake> intake_;
  bool ended_ = false;
  bool answered_ = false;
  std::optional<std::string> answer_;
  std::uint64_t ticket_ = 0;
  std::shared_ptr<Doorbell> consumer_;
};

}  // namespace zorl::http
