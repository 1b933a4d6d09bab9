#include "link/mcp/line_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "link/mcp/serve_error.h"

namespace zorl::mcp {

LineWriter::LineWriter(int fd, OnFailure on_failure)
    : fd_(fd), on_failure_(std::move(on_failure)), thread_([this] { run(); }) {}

LineWriter::~LineWriter() { close(); }

void LineWriter::write_line(std::string line) {
  line.push_back('\n');
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    queue_.push_back(std::move(line));
  }
  queued_.notify_one();
}

void LineWriter::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void LineWriter::run() {
  for (;;) {
    std::string bytes;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing, and everything is written
      // Whatever has queued up leaves in one write, still line by line in order.
      for (auto& line : queue_) bytes += line;
      queue_.clear();
    }
    if (!write_all(bytes)) {
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
        queue_.clear();
      }
      return;
    }
  }
}

bool LineWriter::write_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {  // a non-blocking descriptor: wait until it takes more
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    on_failure_(os_error_text(errno));
    return false;
  }
  return true;
}

}  // namespace zorl::mcp
