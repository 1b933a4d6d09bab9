#pragma once
// The answers kept for clients that may resume their streams, counted together across
// every session: a write into the kernel is no delivery, so every event-stream answer
// waits in its session for a resume that names an event before it, and clients that never
// resume must not make the process grow without end.
// Each kept answer holds a ticket; tickets grow with time, so the lowest is the oldest.
// The budget is shared by every session, on any thread; the answers one session keeps are
// its KeptAnswers, on its loop.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace zorl::http {

// How long a kept answer waits for its resume. A client resumes within seconds of a
// dropped connection (it is told to retry after 3 s); one that has not come back by then
// is not coming, or has its answer, which then only costs memory.
inline constexpr std::chrono::minutes kKeptAnswerWait{5};

// How many bytes of kept answers all sessions hold together; beyond it the oldest are
// dropped. Answers run to some megabytes at most, so this keeps several, while a flood of
// dropped connections cannot grow the process past it: each answer is charged all it
// costs, what is kept beside its text included.
inline constexpr std::size_t kKeptAnswerBytes = 64 * 1024 * 1024;

// What keeping one answer costs beyond the bytes its text holds, charged with the text:
// its entries in the session's tables and in the budget, the drop the budget holds for
// it, and what the allocator adds to each of these and to the text. Under 480 bytes, as
// tests/http/kept_answers_test.cc measures the process growing per answer kept; for an answer of a
// few hundred bytes that weighs more than the text, so a budget counting texts alone would let a
// flood of small answers grow the process well past it. A figure on the high side: a charge too low
// lets the process pass the budget, one a little too high only keeps an answer fewer.
inline constexpr std::size_t kKeptAnswerOverhead = 512;

// Any thread: sessions on every loop keep and release answers here.
class KeptAnswerBudget {
 public:
  // Runs on the thread that went over the budget, outside its lock, for the ticket of an
  // answer that must go now.
  using Drop = std::function<void(std::uint64_t ticket)>;
  // Observes every answer kept, once its session holds it. Null in normal serving.
  using KeptTap = std::function<void()>;

  explicit KeptAnswerBudget(std::size_t bytes, KeptTap tap = nullptr)
      : limit_(bytes), tap_(std::move(tap)) {}

  // Counts an answer costing `bytes` as kept and returns its ticket. While the total is
  // over the budget the oldest answers are dropped, this one among them when it alone is
  // larger than the budget.
  std::uint64_t add(std::size_t bytes, Drop drop);
  // The answer left (it was resumed, its wait ran out, its session ended): it no longer
  // counts. A ticket already dropped is ignored.
  void release(std::uint64_t ticket);
  // An answer is kept: the tap sees it. Any thread.
  void kept() const {
    if (tap_) tap_();
  }

 private:
  struct Entry {
    std::size_t bytes;
    Drop drop;
  };
  std::mutex mutex_;
  const std::size_t limit_;
  const KeptTap tap_;
  std::size_t total_ = 0;
  std::uint64_t next_ticket_ = 1;
  std::map<std::uint64_t, Entry> entries_;  // by ticket: the oldest first
};

// The answers of one session's event streams, each by its stream's number, waiting for a
// resume within the wait and the budget. Touched on the session's loop
// only; the budget, reaching over from any loop, drops an answer by crossing to it.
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

  // Keeps the answer of stream `number`, in place of one kept under that number.
  void hold(std::uint64_t number, std::string answer);
  // The answer kept for stream `number`, which stays kept for the next resume; null when
  // none is.
  const std::string* find(std::uint64_t number) const;
  // Drops every kept answer: the session has ended.
  void clear();

 private:
  KeptAnswers(boost::asio::io_context& loop, std::shared_ptr<KeptAnswerBudget> budget,
              std::chrono::milliseconds wait);

  // Drops the kept answer of that ticket, if it is still kept.
  void drop(std::uint64_t ticket);
  // The answer of stream `number` leaves, if kept: it no longer counts.
  void release(std::uint64_t number);
  // Waits for the oldest kept answer's time to run out.
  void arm_expiry();

  struct Kept {
    std::uint64_t stream;
    Clock::time_point until;
  };
  boost::asio::io_context& loop_;
  const std::shared_ptr<KeptAnswerBudget> budget_;
  const std::chrono::milliseconds wait_;
  std::map<std::uint64_t, std::string> answers_;    // by stream number
  std::map<std::uint64_t, Kept> kept_;              // by ticket: the oldest first
  std::map<std::uint64_t, std::uint64_t> tickets_;  // the ticket of each kept stream
  boost::asio::steady_timer expiry_;
  bool expiry_armed_ = false;
};

}  // namespace zorl::http
