#pragma once
// Reads a file descriptor line by line on a thread of its own with blocking reads, so the
// descriptor may be a pipe, a terminal or a regular file alike.

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace zorl::mcp {

class LineReader {
 public:
  // One line without its line feed; a last line without one counts as well.
  using OnLine = std::function<void(std::string line)>;
  // The input ended: nullopt at its end, else the reason it could not be read.
  using OnEnd = std::function<void(std::optional<std::string> error)>;

  // Starts reading at once. `on_line` and `on_end` run on the reader's thread, in order;
  // `on_end` runs last and at most once.
  LineReader(int fd, OnLine on_line, OnEnd on_end);
  // Stops reading (without calling `on_end`) and waits for the thread.
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  void stop();

 private:
  void run();

  int fd_;
  OnLine on_line_;
  OnEnd on_end_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace zorl::mcp
