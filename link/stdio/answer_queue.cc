#include "link/stdio/answer_queue.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zorl::stdio {

namespace {

// Answers handed to one system call at most.
constexpr std::size_t kAnswersPerWrite = 64;

}  // namespace

AnswerQueue::AnswerQueue(int fd, std::size_t bound) : fd_(fd), bound_(bound) {}

AnswerQueue::Progress AnswerQueue::send(std::string line) {
  if (error_ != 0) return Progress::Failed;
  const bool waiting = !answers_.empty();
  answer_bytes_ += line.size();
  answers_.push_back(std::move(line));
  return waiting ? Progress::MustWait : write_waiting();
}

AnswerQueue::Progress AnswerQueue::write_waiting() {
  while (!answers_.empty()) {
    iovec parts[kAnswersPerWrite];
    std::size_t count = 0;
    for (auto it = answers_.begin(); it != answers_.end() && count < kAnswersPerWrite;
         ++it, ++count) {
      std::size_t skip = count == 0 ? written_ : 0;
      parts[count] = {it->data() + skip, it->size() - skip};
    }
    ssize_t n = ::writev(fd_, parts, static_cast<int>(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::MustWait;
      error_ = errno;
      answers_.clear();
      answer_bytes_ = 0;
      written_ = 0;
      return Progress::Failed;
    }
    auto done = static_cast<std::size_t>(n);
    answer_bytes_ -= done;
    while (done > 0) {
      std::size_t left = answers_.front().size() - written_;
      if (done < left) {
        written_ += done;
        break;
      }
      done -= left;
      written_ = 0;
      answers_.pop_front();
    }
  }
  return error_ != 0 ? Progress::Failed : Progress::Done;
}

}  // namespace zorl::stdio
