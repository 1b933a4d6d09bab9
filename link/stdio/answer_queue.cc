#include "link/stdio/answer_queue.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

}  // namespace

AnswerQueue::AnswerQueue(int fd, std::size_t bound) : fd_(fd), bound_(bound) {}

std::size_t AnswerQueue::held_bytes() const {
  return blocks_.size() * (kBlockBytes + sizeof(Block));
}

proto::IoProgress AnswerQueue::send(std::string_view line) {
  if (error_ != 0) return proto::IoProgress::Failed;
  if (!empty()) {
    keep(line);
    return proto::IoProgress::MustWait;
  }
  // Nothing waits: the line goes out from where it is, and only what the output does
  // not take is copied.
  while (!line.empty()) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return fail(errno);
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  if (line.empty()) return proto::IoProgress::Done;
  keep(line);
  return proto::IoProgress::MustWait;
}

proto::IoProgress AnswerQueue::write_waiting() {
  while (!empty()) {
    iovec parts[kBlocksPerWrite];
    const std::size_t count = std::min(blocks_.size(), kBlocksPerWrite);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t start = i == 0 ? front_ : 0;
      const std::size_t end = i + 1 == blocks_.size() ? back_ : kBlockBytes;
      parts[i] = {blocks_[i].get() + start, end - start};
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
    if (blocks_.empty() || back_ == kBlockBytes) {
      blocks_.push_back(Block(new char[kBlockBytes]));
      back_ = 0;
    }
    const std::size_t part = std::min(rest.size(), kBlockBytes - back_);
    std::memcpy(blocks_.back().get() + back_, rest.data(), part);
    back_ += part;
    rest.remove_prefix(part);
  }
}

// A block leaves as soon as it is written through; the last one too once all is out, so
// that a queue that has drained holds nothing.
void AnswerQueue::written(std::size_t bytes) {
  front_ += bytes;
  while (blocks_.size() > 1 && front_ >= kBlockBytes) {
    front_ -= kBlockBytes;
    blocks_.pop_front();
  }
  if (blocks_.size() == 1 && front_ == back_) {
    blocks_.clear();
    front_ = back_ = 0;
  }
}

proto::IoProgress AnswerQueue::fail(int error) {
  error_ = error;
  blocks_.clear();
  front_ = back_ = 0;
  return proto::IoProgress::Failed;
}

}  // namespace zorl::stdio
