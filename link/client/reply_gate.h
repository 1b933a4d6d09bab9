#pragma once
// Replies from the TUI taken into memory no faster than their answers can leave, by one
// rule: reading a reply never waits for another call to finish. A call can wait minutes
// for a person, and a TUI may write its replies one at a time, blocked on the one it is
// writing until it is read: a reply held back for another call's sake can hold back the
// very reply that call waits for. Only the peer's own unread answers may hold back the
// reading of replies, since while the peer reads nothing no answer can leave anyway.
//
// Memory is bounded in total by refusing new work and by ending the one call that would
// pass a total, never by waiting on old work. The gate counts three totals (ReplyBounds):
//
// - The answers ready for the peer (its queue, told by queued()). While they, with the
//   replies begun a moment ago, pass their bound, no further reply begins: they stay in
//   their connections, in the kernel's buffers and not in this process. A reply that
//   comes whole at once becomes an answer at once, so the replies begun a moment ago
//   count as answers about to be queued; one still unfinished after a moment (slow())
//   counts only among the replies being read, so that a TUI that trickles some replies
//   holds back no other.
// - What batches have gathered until their last answer comes (Batch). Past their total
//   the owner takes no further request (gathered_full()), so no new batch adds to it but
//   the one being taken. A batch whose own gathered answers pass the total alone has its
//   calls that still wait ended (Ended::BatchTooLarge), and so it is answered; and when
//   answers that come later to batches already taken pass the total, the batch that has
//   gathered most is ended so, the one that holds the most for the longest.
// - The replies being read. A reply that has begun is always read on, since the TUI may
//   be blocked writing it. Past their total, the call with the largest unfinished reply
//   is ended (Ended::RepliesTooLarge) and its connection closed. A reply that has begun
//   and sends nothing for the stall deadline ends its call with a TUI error: a sound TUI
//   sends a reply once the person has acted, and never pauses in the middle of a line.
//
// Calls waiting for a reply to begin are let in one at a time, in the order the calls
// were made, so that a batch made earlier finishes first and its answers leave.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace zorl::client {

// What a reply may cost before its turn, its call, or the owner's intake is stopped.
struct ReplyBounds {
  // The answers ready for the peer (with the replies begun a moment ago): past it no
  // reply begins. The owner's queue's own bound.
  std::size_t answers;
  // What batches gather while one of their calls waits for a person: room for a hundred
  // and more long answers (a long transaction history each), so that ordinary batches
  // never meet it, and small beside what a host has.
  std::size_t gathered = 128 * 1024 * 1024;
  // The replies being read: four of the longest reply lines the TUI may send, so that a
  // whole longest reply is read beside others, and a TUI that trickles many replies
  // holds this and one line at most.
  std::size_t reading = 64 * 1024 * 1024;
  // A reply that has begun and sends nothing for this long ends its call.
  std::chrono::milliseconds stall = std::chrono::seconds(30);
  // A reply still unfinished this long after it began no longer holds back others from
  // beginning: the TUI is sending it slowly, and it is counted among those being read
  // only. Long beside the reading of any reply that the TUI sends at once.
  std::chrono::milliseconds slow = std::chrono::seconds(1);
};

class ReplyTurn;

// Used on one loop only, by the calls of one owner.
class ReplyGate {
 public:
  explicit ReplyGate(ReplyBounds bounds) : bounds_(bounds) {}
  ReplyGate(const ReplyGate&) = delete;
  ReplyGate& operator=(const ReplyGate&) = delete;

  const ReplyBounds& bounds() const { return bounds_; }

  // The answers ready for the owner's peer hold `bytes` of memory now.
  void queued(std::size_t bytes);

  // Runs whenever a batch has ended (its gathered answers counted no more), so that an
  // owner that stopped taking requests for gathered_full() looks again.
  void on_gathered_room(std::function<void()> look) { on_gathered_room_ = std::move(look); }
  // The batches' gathered answers pass their total: take no further request.
  bool gathered_full() const { return gathered_ > bounds_.gathered; }

  // Calls whose reply has come and waits to begin.
  std::size_t waiting() const;
  // Room held by the replies being read, by those of them begun a moment ago, and by the
  // batches' gathered answers.
  std::size_t reading() const { return reading_; }
  std::size_t fresh() const { return fresh_; }
  std::size_t gathered() const { return gathered_; }

  // The answers of one batch, gathered until its last one comes. Counted from gather()
  // until its end.
  class Batch {
   public:
    explicit Batch(std::shared_ptr<ReplyGate> gate);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // An answer of `bytes` is gathered; past the total alone, the batch's calls still
    // waiting are ended, and once taken whole (seal()), past the total with the others,
    // those of the batch that has gathered most.
    void gather(std::size_t bytes);
    // The batch has been taken whole: its answers from now on come from calls that wait.
    void seal() { sealed_ = true; }
    std::uint64_t serial() const { return serial_; }

   private:
    friend class ReplyGate;
    const std::shared_ptr<ReplyGate> gate_;
    const std::uint64_t serial_;
    std::size_t gathered_ = 0;
    bool sealed_ = false;
    bool ended_ = false;  // its calls have been ended
  };

 private:
  friend class ReplyTurn;
  struct Waiter;

  // Whether a reply that has not begun may begin now.
  bool may_begin() const;
  // Wakes the first waiter in line if a reply may begin, unless one woken has not looked
  // yet: each reads what it can before the next is looked at, so the bound sees what it
  // took.
  void let_in();
  // Ends the call with the largest unfinished reply while those being read pass their
  // total.
  void keep_reading_within();
  // Ends every call of `batch` that has not finished.
  void end_batch(Batch& batch);
  // Ends the calls of the batch taken whole that has gathered most while the batches'
  // answers pass their total.
  void keep_gathered_within();

  const ReplyBounds bounds_;
  std::size_t queued_ = 0;
  std::size_t gathered_ = 0;
  std::size_t reading_ = 0;
  std::size_t fresh_ = 0;    // of reading_, by replies begun a moment ago
  std::size_t leaving_ = 0;  // of gathered_, by batches whose calls were ended
  std::uint64_t next_batch_ = 1;
  std::uint64_t next_order_ = 0;
  std::function<void()> on_gathered_room_;
  std::map<std::uint64_t, Batch*> batches_;  // those not yet answered, each by its serial
  // The calls that hold a turn here, each linked in by its turn, so that the gate can
  // find the one to end.
  ReplyTurn* first_turn_ = nullptr;
  // The waits, in the order their calls were made, each shared with the coroutine that
  // waits: a wait that has ended is left here expired and skipped.
  std::map<std::uint64_t, std::weak_ptr<Waiter>> waiters_;
  std::weak_ptr<Waiter> woken_;  // woken, and not back yet
};

// One call's turn at its owner's gate; without a gate every reply may be read at once. It
// lives as long as the call, where the call's record was made: the exchange asks for it
// before each read and tells the room its reply has taken; the call's owner gives it back
// once the answer has been handed on, and its end gives it back too.
class ReplyTurn {
 public:
  // Why the gate ended a call.
  enum class Ended { No, RepliesTooLarge, BatchTooLarge };

  // `batch` is the serial of the call's batch, 0 for a call alone.
  explicit ReplyTurn(std::shared_ptr<ReplyGate> gate = nullptr, std::uint64_t batch = 0);
  ~ReplyTurn();
  ReplyTurn(const ReplyTurn&) = delete;
  ReplyTurn& operator=(const ReplyTurn&) = delete;

  // True when the reply may be read (further) now; the caller reads at once what has come.
  bool try_take();
  // Otherwise: waits on the calling coroutine's loop until it may; false when the wait was
  // cancelled or the call ended.
  boost::asio::awaitable<bool> take();
  // The reply read so far takes `room` bytes of memory.
  void holds(std::size_t room);
  // The reply, begun a while ago, is still unfinished: it holds back others no more.
  void slow();
  // The reply and its answer are gone from here: what they held is counted no more.
  void give_back();

  // Whether, and why, the gate ended the call.
  Ended ended() const { return ended_; }
  // What ends the call's exchange when the gate ends the call (closes its wait on the
  // TUI); none once the exchange is over.
  void on_end(std::function<void()> interrupt) { interrupt_ = std::move(interrupt); }
  // The bounds of the gate; none without one.
  const ReplyBounds* bounds() const { return gate_ ? &gate_->bounds_ : nullptr; }
  bool fresh() const { return fresh_; }

 private:
  friend class ReplyGate;
  void end(Ended why);

  const std::shared_ptr<ReplyGate> gate_;
  const std::uint64_t batch_;
  std::uint64_t order_ = 0;
  ReplyTurn* previous_ = nullptr;  // the gate's turns, linked
  ReplyTurn* next_ = nullptr;
  std::size_t room_ = 0;  // counted in the gate's reading()
  bool begun_ = false;
  bool fresh_ = false;  // counted in the gate's fresh() too
  bool done_ = false;   // given back: nothing is left to end
  Ended ended_ = Ended::No;
  std::function<void()> interrupt_;
  std::weak_ptr<ReplyGate::Waiter> waiting_;
};

}  // namespace zorl::client
