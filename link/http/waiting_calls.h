#pragma once
// The tool calls that wait for the TUI, over every session of the HTTP server, under one
// bound. A waiting call holds a connection to the TUI, and its client's connection while
// the client is there: unbounded, calls sent by clients that then leave, while the person
// at the TUI is away, would take every descriptor the process has, and /health and every
// new client with them. A call whose client has gone runs on while there is room (leaving
// is no cancellation, and an event-stream answer may still be resumed); when a call of a
// present client needs a seat and none is free, the message waiting longest whose client
// has gone has its calls ended for it. A call is refused only when every seat is held for
// a client that is present.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "link/http/session_use.h"
#include "link/mcp/session.h"

namespace zorl::http {

class WaitingMessage;

// The seats of the waiting calls, shared by every session on every loop.
class WaitingCalls : public std::enable_shared_from_this<WaitingCalls> {
 public:
  explicit WaitingCalls(std::size_t limit) : limit_(limit) {}
  WaitingCalls(const WaitingCalls&) = delete;
  WaitingCalls& operator=(const WaitingCalls&) = delete;

 private:
  friend class WaitingMessage;

  // A seat for one call of `message`: let go when the returned holder is. When none is
  // free, the calls of messages whose clients have gone are ended, the one waiting
  // longest first, until one is; null when every seat is held for a present client.
  std::shared_ptr<void> seat(const std::shared_ptr<WaitingMessage>& message,
                             std::function<void()> end);
  void release(WaitingMessage& message);

  std::mutex mutex_;
  const std::size_t limit_;
  std::size_t taken_ = 0;
  std::uint64_t next_ticket_ = 1;
  // The messages holding seats whose clients have gone, by ticket: the one waiting longest
  // first. One is here only while it holds a seat, and its seats hold it.
  std::map<std::uint64_t, WaitingMessage*> departed_;
};

// One POSTed message from its intake until its answer comes, as the bound sees it: the
// seats its tool calls hold, whether a client is there to take its answer, and how its
// calls end when their seats are needed. Its session starts and settles it on the
// session's loop; the connection that waits for its answer tells, from its own loop, when
// its client has gone. Every change is made under the bound's lock.
class WaitingMessage : public std::enable_shared_from_this<WaitingMessage> {
 public:
  // Its calls take seats from `calls`; while it waits it holds its session in `use`.
  WaitingMessage(std::shared_ptr<WaitingCalls> calls, std::shared_ptr<SessionUse> use)
      : calls_(std::move(calls)), use_(std::move(use)) {}
  WaitingMessage(const WaitingMessage&) = delete;
  WaitingMessage& operator=(const WaitingMessage&) = delete;

  // Its session takes it: it now waits, and holds the session for its client.
  void start();
  // Where its tool calls take their seats, while its session takes it.
  mcp::Session::Seats seats();
  // Its client has gone: it holds its session and seats for nobody, and gives them up
  // first. Also before start(), when the client was seen leaving first.
  void depart();
  // A client waits for its answer again (one resuming its stream).
  void attend();
  // Its answer has come, or none will: it waits no more.
  void settle();
  // True once its calls were ended for their seats: nothing of its answer is kept.
  bool ended() const;

 private:
  friend class WaitingCalls;
  const std::shared_ptr<WaitingCalls> calls_;
  const std::shared_ptr<SessionUse> use_;
  // Everything below under the bound's lock.
  std::uint64_t ticket_ = 0;  // its place in the order of waiting, from start()
  std::size_t seats_ = 0;
  std::vector<std::function<void()>> ends_;  // one for each call that took a seat
  bool started_ = false;
  bool departed_ = false;
  bool settled_ = false;
  bool ended_ = false;
};

}  // namespace zorl::http
