#pragma once
// Writes whole lines to a file descriptor from a thread of its own, in the order they were
// handed over, so lines from concurrent tasks never interleave and no runtime thread
// blocks on a slow reader.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zorl::mcp {

class LineWriter {
 public:
  // The descriptor could not be written; runs once, on the writer's thread.
  using OnFailure = std::function<void(std::string error)>;

  LineWriter(int fd, OnFailure on_failure);
  // Writes what is queued, then stops, as close() does.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues `line` and a line feed; dropped once writing has failed or closed.
  void write_line(std::string line);

  // Writes everything queued so far, then stops the thread.
  void close();

 private:
  void run();
  bool write_all(const std::string& bytes);

  int fd_;
  OnFailure on_failure_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::string> queue_;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace zorl::mcp
