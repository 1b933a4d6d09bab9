#pragma once
// Answer lines on their way to the agent's standard output, which takes them at its own
// pace: what it does not take at once waits here, in order, and none is ever dropped.
// The reader of requests looks at full() before each line, so an agent that stops reading
// makes the server stop reading too instead of growing.

#include <cstddef>
#include <deque>
#include <string>

namespace zorl::stdio {

// Answers waiting for the agent to read standard output. Past this, no further request
// line is taken until it does: an agent that never reads must not make the server grow,
// and one that reads again gets its answers. What may come on top: the answer of the
// line being taken (at most a batch of kBatchLimit answers, a few megabytes) and those of
// tool calls already running when the bound was passed.
inline constexpr std::size_t kQueuedAnswerBytes = 1024 * 1024;

class AnswerQueue {
 public:
  enum class Progress { Done, MustWait, Failed };

  // `fd` is non-blocking (or never blocks, as a regular file); it is not closed here.
  explicit AnswerQueue(int fd, std::size_t bound = kQueuedAnswerBytes);
  AnswerQueue(const AnswerQueue&) = delete;
  AnswerQueue& operator=(const AnswerQueue&) = delete;

  // Queues one whole answer line (line feed included) behind those waiting. When none
  // waits it is written at once as far as the output takes it: MustWait when some of it
  // is left, and always while earlier answers wait (write_waiting() then takes it on).
  Progress send(std::string line);

  // Writes what waits until all is written or the output takes no more.
  Progress write_waiting();

  bool empty() const { return answers_.empty(); }
  // The answers waiting hold more than the bound: take no further request.
  bool full() const { return held_bytes() > bound_; }
  // The memory the waiting answers hold.
  std::size_t held_bytes() const { return answer_bytes_; }

  // The error number of the write that failed, once one has: what waited is dropped then.
  int error() const { return error_; }

 private:
  const int fd_;
  const std::size_t bound_;
  std::deque<std::string> answers_;
  std::size_t answer_bytes_ = 0;  // still to write, of answers_
  std::size_t written_ = 0;       // of the first answer
  int error_ = 0;
};

}  // namespace zorl::stdio
