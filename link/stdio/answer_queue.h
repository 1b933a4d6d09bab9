#pragma once
// Answer lines on their way to the agent's standard output, which takes them at its own
// pace: what it does not take at once waits here, in order, and none is ever dropped.
// The reader of requests looks at full() before each line, so an agent that stops reading
// makes the server stop reading too instead of growing.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "proto/io_progress.h"

namespace zorl::stdio {

// Answers waiting for the agent to read standard output. Past this, no further request
// line is taken and no further reply of the TUI begins until it does: an agent that
// never reads must not make the server grow, and one that reads again gets its answers.
// It is the one total that may hold back the reading of replies, since while the agent
// reads nothing no answer can leave. What may come on top: the answer of the line being
// taken (at most a batch of kBatchLimit answers) and those of the replies that had begun
// when the bound was passed, which are always read on (client::ReplyGate bounds them).
inline constexpr std::size_t kQueuedAnswerBytes = 1024 * 1024;

class AnswerQueue {
 public:
  // `fd` is non-blocking (or never blocks, as a regular file); it is not closed here.
  explicit AnswerQueue(int fd, std::size_t bound = kQueuedAnswerBytes);
  AnswerQueue(const AnswerQueue&) = delete;
  AnswerQueue& operator=(const AnswerQueue&) = delete;

  // Queues one whole answer line (line feed included) behind those waiting. When none
  // waits it is written at once as far as the output takes it: MustWait when some of it
  // is left, and always while earlier answers wait (write_waiting() then takes it on).
  // What is left of a short line waits as a copy; a long line waits in its own storage,
  // which it fills as a block of its own, so that it is never held twice.
  proto::IoProgress send(std::string line);

  // Writes what waits until all is written or the output takes no more.
  proto::IoProgress write_waiting();

  bool empty() const { return blocks_.empty(); }
  // The answers waiting hold more than the bound: take no further request.
  bool full() const { return held_bytes() > bound_; }
  // The memory the waiting answers hold: whole blocks, however little of the first and
  // the last still waits.
  std::size_t held_bytes() const { return held_; }

  // The error number of the write that failed, once one has: what waited is dropped then.
  int error() const { return error_; }

 private:
  // A block's bytes are its string's; its room is what the string has taken.
  using Block = std::string;

  void keep(std::string_view rest);
  void push(Block block);
  void written(std::size_t bytes);
  proto::IoProgress fail(int error);

  const int fd_;
  const std::size_t bound_;
  // The waiting bytes, in order, from front_ in the first block to the end of the last.
  // Short answers are copied into blocks of one size rather than kept as they came: an
  // answer's string keeps the room it was made with (hundreds of bytes for a ping's
  // forty), and a block is the same memory whatever it holds. A long answer is a block of
  // its own. Counting the blocks' room counts it all.
  std::deque<Block> blocks_;
  std::size_t front_ = 0;   // written already, of the first block
  bool last_open_ = false;  // the last block takes further short answers
  std::size_t held_ = 0;    // the blocks' room
  int error_ = 0;
};

}  // namespace zorl::stdio
