#pragma once
// The answers kept for clients that may resume their dropped streams, counted together
// across every session: an answer whose connection failed waits in its session for a
// resume, and a client that never resumes must not make the process grow without end.
// Each kept answer holds a ticket; tickets grow with time, so the lowest is the oldest.
// Any thread: sessions on every loop keep and release answers here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "link/http/memory_cost.h"

namespace zorl::http {

// How long a kept answer waits for its resume. A client resumes within seconds of a
// dropped connection (it is told to retry after 3 s); one that has not come back by then
// is not coming, and its answer only costs memory.
inline constexpr std::chrono::minutes kKeptAnswerWait{5};

// How many bytes of kept answers all sessions hold together; beyond it the oldest are
// dropped. Answers run to some megabytes at most, so this keeps several, while a flood of
// dropped connections cannot grow the process past it: each answer is charged all it
// costs, what is kept beside its text included.
inline constexpr std::size_t kKeptAnswerBytes = 64 * 1024 * 1024;

class KeptAnswerBudget {
 public:
  // Runs on the thread that went over the budget, outside its lock, for the ticket of an
  // answer that must go now.
  using Drop = std::function<void(std::uint64_t ticket)>;

  explicit KeptAnswerBudget(std::size_t bytes) : limit_(bytes) {}

  // Counts an answer costing `bytes` as kept and returns its ticket. While the total is
  // over the budget the oldest answers are dropped, this one among them when it alone is
  // larger than the budget.
  std::uint64_t add(std::size_t bytes, Drop drop);
  // The answer left (it was resumed, its wait ran out, its session ended): it no longer
  // counts. A ticket already dropped is ignored.
  void release(std::uint64_t ticket);

  // What the budget itself holds for each answer, part of the answer's cost: its entry,
  // the drop included except for a capture that std::function stores apart.
  static constexpr std::size_t entry_bytes() { return map_node_bytes<decltype(entries_)>(); }

 private:
  struct Entry {
    std::size_t bytes;
    Drop drop;
  };
  std::mutex mutex_;
  const std::size_t limit_;
  std::size_t total_ = 0;
  std::uint64_t next_ticket_ = 1;
  std::map<std::uint64_t, Entry> entries_;  // by ticket: the oldest first
};

}  // namespace zorl::http
