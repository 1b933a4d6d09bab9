#pragma once
// Reads a file descriptor line by line on an event loop: a chunk at a time as it becomes
// readable, so a pipe, a socket, a terminal and a regular file are all read without ever
// holding the loop's thread, and other work runs between two chunks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/mcp/loop_descriptor.h"

namespace zorl::mcp {

class LineReader {
 public:
  // One line without its line feed; a last line without one counts as well. The text
  // lives until the call returns.
  using OnLine = std::function<void(std::string_view line)>;
  // The input ended: nullopt at its end, else the reason it could not be read.
  using OnEnd = std::function<void(std::optional<std::string> error)>;

  // Nothing is read before start(). All calls, and both callbacks, on the loop's thread.
  // The reader must outlive the loop's run.
  LineReader(boost::asio::io_context& io, int fd, OnLine on_line, OnEnd on_end);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  void start();

  // No further line and no end are reported, also not for the rest of the current chunk.
  void stop();

 private:
  void read_chunk();
  void take(std::size_t size);
  void end(std::optional<std::string> error);

  LoopDescriptor descriptor_;
  OnLine on_line_;
  OnEnd on_end_;
  std::unique_ptr<char[]> chunk_;
  std::string partial_;  // the start of a line whose line feed has not come yet
  bool stopped_ = false;
};

}  // namespace zorl::mcp
