#pragma once
// Replies from the TUI taken into memory no faster than their answers can leave. The gate
// counts memory, in three parts: the answers ready for the owner's peer (its queue, told by
// queued()), the answers a batch has gathered until its last one comes (Batch), and the
// replies being read (each ReplyTurn, by the room its buffer has taken). A call reads its
// reply only in its turn, which is its while these allow:
//
// - A reply begins to be read only while all three together are within the bound.
// - A reply that has begun goes on while the answers, queued and gathered, are within the
//   bound, whatever the replies being read hold: what the TUI leaves unfinished beside it
//   never stops it.
// - The replies of the oldest batch that has not answered go on, and begin, while the
//   queued answers alone are within the bound: that batch must finish to be sent, and
//   nothing else can make room for it. Its answers are gathered one batch at most beyond
//   the bound, and every other reply waits for them to leave.
//
// So a reply that has begun waits only for answers to leave, which the peer's reading
// brings, and for the oldest batch's own replies; one that has not begun waits as well for
// replies being read to end. None is dropped. A reply the TUI leaves unfinished holds only
// the room of what it has sent: others wait for it only once such replies fill the bound.
// Replies not read wait in their connections, in the kernel's buffers and not in this
// process.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <set>

#include <boost/asio/awaitable.hpp>

namespace zorl::client {

class ReplyTurn;

// Used on one loop only, by the calls of one owner.
class ReplyGate {
 public:
  explicit ReplyGate(std::size_t bound) : bound_(bound) {}
  ReplyGate(const ReplyGate&) = delete;
  ReplyGate& operator=(const ReplyGate&) = delete;

  // The answers ready for the owner's peer hold `bytes` of memory now.
  void queued(std::size_t bytes);

  // Calls whose reply has come and waits for its turn.
  std::size_t waiting() const;
  // Room held by the replies being read, and by a batch's gathered answers.
  std::size_t reading() const { return reading_; }
  std::size_t gathered() const { return gathered_; }

  // The answers of one batch, gathered until its last one comes; the batches are oldest
  // first in the order they are made. Counted from gather() until its end.
  class Batch {
   public:
    explicit Batch(std::shared_ptr<ReplyGate> gate);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // An answer of `bytes` is gathered.
    void gather(std::size_t bytes);
    std::uint64_t serial() const { return serial_; }

   private:
    const std::shared_ptr<ReplyGate> gate_;
    const std::uint64_t serial_;
    std::size_t gathered_ = 0;
  };

 private:
  friend class ReplyTurn;
  struct Waiter;

  // Whether a reply of the batch `batch` (0 for none), begun or not, may be read now.
  bool may_read(std::uint64_t batch, bool begun) const;
  // Wakes the first waiter that may read now, unless one woken has not read yet: each
  // reads what it can before the next is looked at, so the bound sees what it took.
  void let_in();

  const std::size_t bound_;
  std::size_t queued_ = 0;
  std::size_t gathered_ = 0;
  std::size_t reading_ = 0;
  std::uint64_t next_batch_ = 1;
  std::set<std::uint64_t> batches_;  // those that have not answered, oldest first
  // The waits, each shared with the coroutine that waits: a wait that has ended is left
  // here expired and skipped.
  std::list<std::weak_ptr<Waiter>> waiters_;
  std::weak_ptr<Waiter> woken_;  // woken, and not back yet
};

// One call's turn at its owner's gate; without a gate every reply may be read at once. It
// lives as long as the call, where the call's record was made: the exchange asks for it
// before each read and tells the room its reply has taken; the call's owner gives it back
// once the answer has been handed on, and its end gives it back too.
class ReplyTurn {
 public:
  // `batch` is the serial of the call's batch, 0 for a call alone.
  explicit ReplyTurn(std::shared_ptr<ReplyGate> gate = nullptr, std::uint64_t batch = 0)
      : gate_(std::move(gate)), batch_(batch) {}
  ~ReplyTurn() { give_back(); }
  ReplyTurn(const ReplyTurn&) = delete;
  ReplyTurn& operator=(const ReplyTurn&) = delete;

  // True when the reply may be read (further) now; the caller reads at once what has come.
  bool try_take();
  // Otherwise: waits on the calling coroutine's loop until it may; false when the wait was
  // cancelled.
  boost::asio::awaitable<bool> take();
  // The reply read so far takes `room` bytes of memory.
  void holds(std::size_t room);
  // The reply and its answer are gone from here: what they held is counted no more.
  void give_back();

 private:
  const std::shared_ptr<ReplyGate> gate_;
  const std::uint64_t batch_;
  std::size_t room_ = 0;  // counted in the gate's reading()
  bool begun_ = false;
};

}  // namespace zorl::client
