#pragma once
// Writes whole lines to a file descriptor from an event loop, in the order they were
// handed over. A line is written at once when nothing is queued before it; whatever the
// descriptor does not take yet waits in a queue and leaves when it drains, so a slow
// reader never holds the loop's thread.

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "link/mcp/loop_descriptor.h"

namespace zorl::mcp {

class LineWriter {
 public:
  // The descriptor could not be written; runs once, inside write_line() or on the loop.
  using OnFailure = std::function<void(std::string error)>;

  LineWriter(boost::asio::io_context& io, int fd, OnFailure on_failure);
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues `line` and a line feed; dropped once writing has failed. The loop's thread
  // only.
  void write_line(std::string line);

  // Writes everything still queued, waiting as long as that takes; only once the loop
  // no longer runs.
  void flush_blocking();

 private:
  enum class Progress { Done, MustWait, Failed };
  Progress write_queued();
  void write_when_ready();

  LoopDescriptor descriptor_;
  OnFailure on_failure_;
  std::deque<std::string> queue_;
  std::size_t written_ = 0;  // of the queue's first line
  bool waiting_ = false;     // the loop waits for the descriptor to take more
  bool failed_ = false;
};

}  // namespace zorl::mcp
