#pragma once
// The answers kept for clients that may resume their streams, counted together across
// every session: a write into the kernel is no delivery, so every event-stream answer
// waits in its session for a resume that names an event before it, and clients that never
// resume must not make the process grow without end.
// An answer is kept as its event, framed once and never changed: the stream that carries
// it first, and every resume after, write that one buffer, so a resume costs no copy.
// Each session has a share of the budget, as the seats have (runtime::SharedBound): a
// session that keeps more than its share gives up its own oldest answers first, and another
// session's answers give way only while that session holds more than its share. An answer
// dropped for room leaves a mark, so that a resume of its stream is told it is gone.
// The budget holds every kept answer, under its one lock; each session's KeptAnswers is its
// view of it, on the session's loop, where its answers' wait runs out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "link/http/answer_stream.h"
#include "link/runtime/shared_bound.h"

namespace zorl::http {

// How long a kept answer waits for its resume. A client resumes within seconds of a
// dropped connection (it is told to retry after 3 s); one that has not come back by then
// is not coming, or has its answer, which then only costs memory.
inline constexpr std::chrono::minutes kKeptAnswerWait{5};

// How many bytes of kept answers all sessions hold together; beyond it answers are
// dropped, each session's share first. Answers run to some megabytes at most, so this
// keeps several, while a flood of dropped connections cannot grow the process past it:
// each answer is charged all it costs, what is kept beside its text included.
inline constexpr std::size_t kKeptAnswerBytes = 64 * 1024 * 1024;

// What keeping one answer costs beyond the bytes its text holds, charged with the text:
// its entries in the budget's tables, the buffer's shared count, and what the allocator
// adds to each of these and to the text. Under 480 bytes, as tests/http/kept_answers_test.cc
// measures the process growing per answer kept; for an answer of a few hundred bytes that
// weighs more than the text, so a budget counting texts alone would let a flood of small
// answers grow the process well past it. A figure on the high side: a charge too low lets
// the process pass the budget, one a little too high only keeps an answer fewer.
inline constexpr std::size_t kKeptAnswerOverhead = 512;

// How many streams whose answers were dropped for room a session remembers, to tell their
// resumes so: a client resumes within seconds, so the latest few are those that come back,
// and a session whose answers are dropped by the thousand cannot make the marks grow.
inline constexpr std::size_t kDroppedStreamsRemembered = 64;

// What a resume of a stream whose answer was dropped for room is told, as a JSON-RPC
// error without id in the answer's place.
inline constexpr std::string_view kAnswerDropped =
    "the answer to this stream is no longer kept: it was dropped for room";

// A kept answer's event: immutable, shared by whoever writes it. The bytes it frees, when
// its last holder lets it go, count towards memory given back (link/runtime/memory_release.h):
// that may be the budget dropping it, or the last resume that wrote it.
using KeptEvent = decltype(Answered::event);
KeptEvent keep_event(std::string framed);

// Any thread: sessions on every loop keep, find and release answers here.
class KeptAnswerBudget {
 public:
  // Observes every answer kept, once its session holds it. Null in normal serving.
  using KeptTap = std::function<void()>;
  using Clock = std::chrono::steady_clock;
  // Who keeps answers: a session's KeptAnswers.
  using Holder = const void*;

  explicit KeptAnswerBudget(std::size_t bytes, KeptTap tap = nullptr)
      : shares_(bytes), tap_(std::move(tap)) {}

  // Keeps `event` as the answer of `holder`'s stream `number`, in place of one kept under
  // that number, until `until`: within the holder's share, its own oldest answers give way
  // first; beyond it, the oldest of whoever holds most, while that one holds more than
  // remain free. When nothing else may give way the answer itself is not kept. An answer
  // dropped is marked so in its session. `resumer`, when known, is the one that takes it
  // first (a newer resume displaces it).
  void hold(Holder holder, std::uint64_t number, KeptEvent event, Clock::time_point until,
            std::weak_ptr<OutcomeHandoff> resumer = {});

  // What a resume of `holder`'s stream `number` finds.
  struct Found {
    KeptEvent event;                        // the answer, still kept for the next resume
    bool dropped = false;                   // none: it was dropped for room
    std::shared_ptr<OutcomeHandoff> older;  // the resume it displaces, if any
  };
  // Makes `resumer` the one resume of that stream.
  Found find(Holder holder, std::uint64_t number, std::weak_ptr<OutcomeHandoff> resumer);

  // Drops `holder`'s answers whose wait has run out by `now`; returns when the next of its
  // answers runs out, if any is kept.
  std::optional<Clock::time_point> expire(Holder holder, Clock::time_point now);
  // Drops everything `holder` keeps: its session has ended.
  void clear(Holder holder);

  // An answer is kept: the tap sees it. Any thread.
  void kept() const {
    if (tap_) tap_();
  }

 private:
  struct Entry {
    std::uint64_t ticket;
    std::size_t bytes;
    Clock::time_point until;
    KeptEvent event;
    std::weak_ptr<OutcomeHandoff> resumer;
  };
  // One session's answers. Tickets grow with time, so the lowest is its oldest.
  struct Kept {
    std::map<std::uint64_t, Entry> answers;          // by stream number
    std::map<std::uint64_t, std::uint64_t> tickets;  // stream by ticket: the oldest first
    std::deque<std::uint64_t> dropped;               // streams dropped for room, the latest last
  };

  // Drops `holder`'s answer of stream `number` (it must be kept): its event joins `freed`,
  // to be let go outside the lock. `for_room` marks it so.
  void drop(Holder holder, Kept& kept, std::uint64_t number, bool for_room,
            std::vector<KeptEvent>& freed);
  // Drops the oldest answer of the session that holds most of the budget, while it holds
  // more than remains free; false when none may go.
  bool drop_from_largest(std::vector<KeptEvent>& freed);

  std::mutex mutex_;
  runtime::SharedBound<Holder> shares_;  // bytes kept, by session
  const KeptTap tap_;
  std::uint64_t next_ticket_ = 1;
  std::unordered_map<Holder, Kept> sessions_;  // none for a session that keeps nothing
};

// The answers of one session's event streams, each by its stream's number, waiting for a
// resume within the wait and the session's share of the budget. Touched on the session's
// loop only; the budget may drop its answers from any loop.
class KeptAnswers : public std::enable_shared_from_this<KeptAnswers> {
 public:
  using Clock = std::chrono::steady_clock;

  // `loop` is the session's.
  static std::shared_ptr<KeptAnswers> make(boost::asio::io_context& loop,
                                           std::shared_ptr<KeptAnswerBudget> budget,
                                           std::chrono::milliseconds wait);
  KeptAnswers(const KeptAnswers&) = delete;
  KeptAnswers& operator=(const KeptAnswers&) = delete;
  // The answers still kept stop counting against the budget.
  ~KeptAnswers();

  // Keeps the answer of stream `number`, in place of one kept under that number;
  // `resumer`, when known, is the resume that takes it first.
  void hold(std::uint64_t number, KeptEvent event, std::weak_ptr<OutcomeHandoff> resumer = {});
  // What a resume of stream `number` finds; `resumer` becomes the stream's one resume.
  KeptAnswerBudget::Found find(std::uint64_t number, std::weak_ptr<OutcomeHandoff> resumer = {});
  // Drops every kept answer: the session has ended.
  void clear();

 private:
  KeptAnswers(boost::asio::io_context& loop, std::shared_ptr<KeptAnswerBudget> budget,
              std::chrono::milliseconds wait);

  // Waits until `at`, when the oldest kept answer's time runs out, unless a wait is armed.
  void arm_expiry(Clock::time_point at);

  const std::shared_ptr<KeptAnswerBudget> budget_;
  const std::chrono::milliseconds wait_;
  boost::asio::steady_timer expiry_;
  bool expiry_armed_ = false;
};

}  // namespace zorl::http
