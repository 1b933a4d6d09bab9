#pragma once
// Writing finished log lines to a descriptor so that lines never mix, and so that a
// reader that stops draining it (a host that never reads the server's standard error)
// never holds an event loop: lines it does not take wait in a bounded queue, lines
// beyond that bound are dropped and counted, and once it takes lines again one warning
// line tells how many were lost.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "proto/io_progress.h"

namespace zorl::log {

// Writes the whole text under a process-wide lock, repeating write(2) after a partial
// write or an interruption, so that no other text written through here lands inside it.
// A failing write is ignored: losing a log line must not disturb the program.
void write_whole(int fd, std::string_view text);

// Log lines waiting for a descriptor that does not take them. A host that never drains
// the server's standard error must not make it grow without bound; a megabyte is some
// thousands of lines, enough to ride out a host that is only slow.
inline constexpr std::size_t kQueuedLogBytes = 1024 * 1024;

// Lines waiting for the descriptor: none, some that it is taking, or some that it has
// not taken since last asked.
enum class Backlog { None, Moving, Stuck };

class LineOutput {
 public:
  // Makes the warning line that reports `dropped` lost lines.
  using Warning = std::function<std::string(std::uint64_t dropped)>;

  LineOutput(int fd, Warning warning);
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  // Writes whole lines without waiting: what the descriptor does not take now is queued
  // behind any lines already waiting, up to kQueuedLogBytes. Once a line is dropped for
  // want of room, every line is dropped and counted until the queue has drained, so the
  // warning stands where the lines are missing. Any thread.
  Backlog write_now(std::string_view lines);

  // Writes whole lines, waiting as long as the descriptor takes: for threads that run no
  // event loop (start-up, the command line), whose lines must not be lost. Lines already
  // queued go first.
  void write_waiting(std::string_view lines);

  // Writes what the descriptor takes of the queued lines now. While lines still wait,
  // the caller tries again later: soon while they move, less often while they are stuck.
  Backlog retry();

  // Writes the queued lines before the program ends, waiting while the descriptor takes
  // them; gives up once it has taken nothing for `patience_ms`, so a host that never
  // reads cannot keep the program from ending.
  void finish(int patience_ms);

  // Lines wait to be written, or a warning of lost ones.
  bool holds_lines() const;

  // Lines dropped so far (reported or not).
  std::uint64_t dropped() const;

  // The storage the queue holds now, written bytes and spare room included.
  std::size_t held_bytes() const;

 private:
  // Caller holds the lock.
  // `wait_ms`: 0 never waits, -1 waits as long as it takes, else the longest wait for
  // the descriptor to take anything.
  proto::IoProgress send(std::string_view& text, int wait_ms);
  proto::IoProgress drain_queue(int wait_ms);
  void queue(std::string_view lines);
  void append(std::string_view text);

  const int fd_;
  const Warning warning_;
  mutable std::mutex mutex_;
  std::string queue_;           // whole lines, the first possibly partly written already
  std::size_t queue_sent_ = 0;  // bytes of queue_ already written, dropped as it grows
  std::uint64_t dropped_ = 0;
  std::uint64_t unreported_ = 0;
};

}  // namespace zorl::log
