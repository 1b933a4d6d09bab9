#include "link/stdio/answer_queue.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorl::stdio {

namespace {

// The storage of waiting answers comes in blocks of this size: small against the bound,
// so that what a drained block frees lets the reader go on soon, large enough that a
// block costs one allocation for hundreds of short answers.
constexpr std::size_t kBlockBytes = 16 * 1024;

// Blocks handed to one system call at most: the default bound's worth, so that a queue
// full to its bound drains in one call while the output takes it all.
constexpr std::size_t kBlocksPerWrite = kQueuedAnswerBytes / kBlockBytes;
static_assert(kBlocksPerWrite >= 1 && kBlocksPerWrite <= IOV_MAX,
              "one writev takes at least a block, and no more parts than it can");

// What is left of a line from this length on waits in the line's own storage: copying it
// would hold it twice until the copy is made.
constexpr std::size_t kOwnBlockBytes = 4 * kBlockBytes;

}  // namespace

AnswerQueue::AnswerQueue(int fd, std::size_t bound) : fd_(fd), bound_(bound) {}

proto::IoProgress AnswerQueue::send(std::string line) {
  if (error_ != 0) return proto::IoProgress::Failed;
  std::size_t done = 0;
  if (empty()) {
    // Nothing waits: the line goes out from where it is, and only what the output does
    // not take waits.
    while (done < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return fail(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    if (done == line.size()) return proto::IoProgress::Done;
  }
  if (line.size() - done >= kOwnBlockBytes) {
    front_ = empty() ? done : front_;
    push(std::move(line));
    last_open_ = false;
  } else {
    keep(std::string_view(line).substr(done));
  }
  return proto::IoProgress::MustWait;
}

proto::IoProgress AnswerQueue::write_waiting() {
  while (!empty()) {
    iovec parts[kBlocksPerWrite];
    const std::size_t count = std::min(blocks_.size(), kBlocksPerWrite);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t start = i == 0 ? front_ : 0;
      parts[i] = {blocks_[i].data() + start, blocks_[i].size() - start};
    }
    const ssize_t n = ::writev(fd_, parts, static_cast<int>(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return proto::IoProgress::MustWait;
      return fail(errno);
    }
    written(static_cast<std::size_t>(n));
  }
  return error_ != 0 ? proto::IoProgress::Failed : proto::IoProgress::Done;
}

void AnswerQueue::keep(std::string_view rest) {
  while (!rest.empty()) {
    if (!last_open_ || blocks_.back().size() == kBlockBytes) {
      Block block;
      block.reserve(kBlockBytes);
      push(std::move(block));
      last_open_ = true;
    }
    Block& back = blocks_.back();
    const std::size_t part = std::min(rest.size(), kBlockBytes - back.size());
    back.append(rest.data(), part);
    rest.remove_prefix(part);
  }
}

void AnswerQueue::push(Block block) {
  held_ += block.capacity() + sizeof(Block);
  blocks_.push_back(std::move(block));
}

// A block leaves as soon as it is written through, the last one too, so that a queue that
// has drained holds nothing.
void AnswerQueue::written(std::size_t bytes) {
  front_ += bytes;
  while (!blocks_.empty() && front_ >= blocks_.front().size()) {
    front_ -= blocks_.front().size();
    held_ -= blocks_.front().capacity() + sizeof(Block);
    blocks_.pop_front();
  }
  if (blocks_.empty()) {
    front_ = 0;
    last_open_ = false;
  }
}

proto::IoProgress AnswerQueue::fail(int error) {
  error_ = error;
  blocks_.clear();
  front_ = 0;
  held_ = 0;
  last_open_ = false;
  return proto::IoProgress::Failed;
}

}  // namespace zorl::stdio
