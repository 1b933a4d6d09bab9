#pragma once
// The tool calls that wait for the TUI, over every session of the HTTP server, under one
// bound. A waiting call holds a connection to the TUI, and its client's connection while
// the client is there: unbounded, calls sent by clients that then leave, while the person
// at the TUI is away, would take every descriptor the process has, and /health and every
// new client with them.
//
// A call whose client has gone runs on while there is room (leaving is no cancellation,
// and an event-stream answer may still be resumed); when a call of a present client needs
// a seat and none is free, the message waiting longest whose client has gone has its calls
// ended for it, and each of them is answered so. A present client's call is never ended
// for another.
//
// The share: a call takes a seat only while its session holds, for present clients, fewer
// seats than remain free (seats held for clients that have gone count as free, since
// they are given up first). So one session alone holds at most half of the bound, a
// second at most half of what the first left, and so on: a client that sends more calls
// than the person can answer (a batch counts each element) finds its own calls refused
// while every other session still gets seats, without a fixed share that would refuse a
// lone agent most of the bound, or a count of sessions that a client could raise by
// opening more. The bound is full only when some log2(bound) + 1 sessions each hold their
// part. A call past its share, or past a bound full of present clients' calls, is refused
// at once.
//
// A resume goes through the same share: a message whose client comes back counts its
// seats as held for a present client again only when all of them fit within its
// session's share, taken one by one, as its calls would have taken them. Otherwise they
// stay counted as held for a client that has gone, free to every session and the first
// to be ended for room, until its answer comes or a later resume finds them room; the
// client that resumed is then answered that its calls were ended. Taking them back in
// part would leave one message half endable, while its calls end as one. So a session
// whose stream was reset cannot take back, by resuming it beside a second batch, more
// than the share a present client of it could have taken.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "link/http/session_use.h"
#include "link/mcp/call_seat.h"
#include "link/mcp/session.h"
#include "link/runtime/shared_bound.h"

namespace zorl::http {

class WaitingMessage;

// The seats of the waiting calls, shared by every session on every loop, and what the
// bound knows of each message that takes them: all of it under one lock, changed only
// here.
class WaitingCalls {
 public:
  explicit WaitingCalls(std::size_t limit) : limit_(limit), attended_(limit) {}
  WaitingCalls(const WaitingCalls&) = delete;
  WaitingCalls& operator=(const WaitingCalls&) = delete;

 private:
  friend class WaitingMessage;
  using Id = std::uint64_t;

  // One message from its intake until its handle goes: held by its handle, and touched
  // only under the lock.
  struct Message {
    Id id = 0;                        // grows as messages come: the lowest has waited longest
    std::shared_ptr<SessionUse> use;  // its session's, which it holds while it waits
    std::size_t seats = 0;            // held by its calls, until they end or are ended
    std::vector<std::function<void()>> ends;  // one for each call that took a seat
    bool started = false;
    bool departed = false;  // its client has gone
    // Its seats count in its session's share, as held for a present client; otherwise
    // they are counted as held for one that has gone, and it is in `departed_` while it
    // holds any and waits for its answer.
    bool in_share = true;
    bool settled = false;  // its answer has come, or none will
    bool ended = false;    // its calls were ended for their seats
  };

  void start(Message& message);
  void depart(Message& message);
  void attend(Message& message);
  void settle(Message& message);
  // A seat for one call of `message`, or none: past the session's share, or every seat
  // held for a present client. When none is free, the messages whose clients have gone
  // have their calls ended, the one waiting longest first, until one is.
  std::optional<mcp::CallSeat> seat(const std::shared_ptr<WaitingMessage>& message,
                                    std::function<void()> end);
  void release(Message& message);

  // Counts the seats of `message` as held for a client that has gone: free to take, and
  // the first to be ended for room.
  void give_up_share(Message& message);

  std::mutex mutex_;
  const std::size_t limit_;
  std::size_t taken_ = 0;
  // Of the seats taken, those held for present clients, by session: the bound whose share
  // each session keeps. Its bound is the whole one, as seats held for clients that have
  // gone count as free.
  runtime::SharedBound<const SessionUse*> attended_;
  std::atomic<Id> next_id_{1};
  // Those holding seats counted as held for clients that have gone (their own have gone,
  // or came back past their share) and whose answers have not come, by id: the first to
  // be ended for room, the one waiting longest first. Each is held by its seats while it
  // is here.
  std::map<Id, Message*> departed_;
};

// One POSTed message from its intake until its answer comes, as the bound sees it: the
// seats its tool calls hold, whether a client is there to take its answer, and how its
// calls end when their seats are needed. Its session starts and settles it on the
// session's loop; the connection that waits for its answer tells, from its own loop, when
// its client has gone. Each seat of its calls holds it.
class WaitingMessage final : public mcp::CallSeat::Source,
                             public std::enable_shared_from_this<WaitingMessage> {
 public:
  // Its calls take seats from `calls`; while it waits it holds its session in `use`.
  WaitingMessage(std::shared_ptr<WaitingCalls> calls, std::shared_ptr<SessionUse> use);
  ~WaitingMessage();
  WaitingMessage(const WaitingMessage&) = delete;
  WaitingMessage& operator=(const WaitingMessage&) = delete;

  // Its session takes it: it now waits, and holds the session for its client.
  void start() { calls_->start(state_); }
  // Where its tool calls take their seats, while its session takes it.
  mcp::Session::Seats seats();
  // Its client has gone: it holds its session and seats for nobody, and gives them up
  // first. Also before start(), when the client was seen leaving first.
  void depart() { calls_->depart(state_); }
  // A client waits for its answer again (one resuming its stream); its seats count in its
  // session's share again only when all of them fit there.
  void attend() { calls_->attend(state_); }
  // Its answer has come, or none will: it waits no more.
  void settle() { calls_->settle(state_); }

  // A call of it has ended: its seat is free.
  void give_back() noexcept override { calls_->release(state_); }

 private:
  friend class WaitingCalls;
  const std::shared_ptr<WaitingCalls> calls_;
  WaitingCalls::Message state_;
};

}  // namespace zorl::http
