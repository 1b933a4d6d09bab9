/*
 * Lines get a line feed and join a queue. write_queued hands up to 64 of them to one writev,
 * skipping the part of the first line already written, and drops each line once it has been
 * written in full. When the descriptor would block, a single readiness wait resumes the writing. A
 * hard error empties the queue, marks the writer failed and reports it once.
 */
#include "link/mcp/line_writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "link/mcp/serve_error.h"

namespace zorl::mcp {

namespace {

// Lines handed to one system call at most.
constexpr std::size_t kLinesPerWrite = 64;

}  // namespace

LineWriter::LineWriter(boost::asio::io_context& io, int fd, OnFailure on_failure)
    : descriptor_(io, fd), on_failure_(std::move(on_failure)) {}

void LineWriter::write_line(std::string line) {
  if (failed_) return;
  line.push_back('\n');
  queue_.push_back(std::move(line));
  // While a wait is registered, its handler drains the queue, so a second write is never started
  // and the lines keep their order.
  if (!waiting_) write_when_ready();
}

void LineWriter::write_when_ready() {
  if (write_queued() != Progress::MustWait) return;
  waiting_ = true;
  descriptor_.when_ready(LoopDescriptor::Ready::ToWrite, [this] {
    waiting_ = false;
    write_when_ready();
  });
}

void LineWriter::flush_blocking() {
  while (write_queued() == Progress::MustWait) {
    descriptor_.block_until_ready(LoopDescriptor::Ready::ToWrite);
  }
}

LineWriter::Progress LineWriter::write_queued() {
  while (!queue_.empty() && !failed_) {
    iovec parts[kLinesPerWrite];
    std::size_t count = 0;
    for (auto it = queue_.begin(); it != queue_.end() && count < kLinesPerWrite; ++it, ++count) {
      // A 10-byte first line with written_ at 4 is handed over from byte 4, as 6 bytes.
      std::size_t skip = count == 0 ? written_ : 0;
      parts[count] = {it->data() + skip, it->size() - skip};
    }
    ssize_t n = ::writev(descriptor_.fd(), parts, static_cast<int>(count));
    if (n < 0) {
      // An interrupted call is simply retried.
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::MustWait;
      failed_ = true;
      queue_.clear();
      on_failure_(os_error_text(errno));
      return Progress::Failed;
    }
    auto done = static_cast<std::size_t>(n);
    // With 6 and 5 bytes left in the first two lines and n = 8, the first is popped and written_
    // becomes 2.
    while (done > 0) {
      std::size_t left = queue_.front().size() - written_;
      if (done < left) {
        written_ += done;
        break;
      }
      done -= left;
      written_ = 0;
      queue_.pop_front();
    }
  }
  return failed_ ? Progress::Failed : Progress::Done;
}

}  // namespace zorl::mcp
