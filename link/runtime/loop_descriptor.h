#pragma once
// A standard stream as an event loop uses it. A descriptor the loop can wait on (a pipe,
// a socket, a terminal) is switched to non-blocking mode and waited on by the loop, so
// reading and writing it never hold the loop's thread; any other (a regular file,
// /dev/null) is used with plain calls, which do not block on it. The descriptor is never
// closed here, and its original mode comes back when this ends.

#include <cstddef>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace boost::asio {
class io_context;
}

namespace zorl::runtime {

class LoopDescriptor {
 public:
  enum class Ready { ToRead, ToWrite };

  LoopDescriptor(boost::asio::io_context& io, int fd);
  // Leaves the loop's watch and restores the descriptor's mode. Only once the loop no
  // longer runs, or on its thread.
  ~LoopDescriptor();
  LoopDescriptor(const LoopDescriptor&) = delete;
  LoopDescriptor& operator=(const LoopDescriptor&) = delete;

  int fd() const { return fd_; }

  // Reads at most `size` bytes into `buffer` once there are any: the count, 0 at the end
  // of the input, or minus the error number (-ECANCELED once the watch has ended).
  boost::asio::awaitable<long> read_some(char* buffer, std::size_t size);

  // Completes once the descriptor is ready (or has failed: the next call on it tells
  // how).
  boost::asio::awaitable<void> until_ready(Ready ready);

  // Waits on the calling thread until the descriptor is ready (for use once the loop
  // has stopped), or for at most `timeout_ms` when that is not negative. False when the
  // time ran out first.
  bool block_until_ready(Ready ready, int timeout_ms = -1) const;

 private:
  struct Watch;
  boost::asio::io_context& io_;
  int fd_;
  int saved_flags_ = 0;           // the file status flags found, restored when a watch ends
  std::unique_ptr<Watch> watch_;  // null when the loop cannot watch the descriptor
};

}  // namespace zorl::runtime
