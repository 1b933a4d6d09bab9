#include "link/log/line_output.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zorl::log {

void write_whole(int fd, std::string_view text) {
  static std::mutex lock;
  const std::scoped_lock hold(lock);
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (written == 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

LineOutput::LineOutput(int fd, Warning warning) : fd_(fd), warning_(std::move(warning)) {}

// A write that never waits, without touching the descriptor's own flags (the open file
// is shared with the host): RWF_NOWAIT makes a full pipe or socket refuse at once. Where
// the descriptor does not support it (a terminal, some files) a plain write is used;
// those do not wait for a reader.
proto::IoProgress LineOutput::send(std::string_view& text, int wait_ms) {
  const bool wait = wait_ms != 0;
  while (!text.empty()) {
    iovec part{const_cast<char*>(text.data()), text.size()};
    ssize_t n = wait ? ::writev(fd_, &part, 1) : ::pwritev2(fd_, &part, 1, -1, RWF_NOWAIT);
    if (n < 0 && !wait && errno == EOPNOTSUPP) n = ::writev(fd_, &part, 1);
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait) return proto::IoProgress::MustWait;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, wait_ms) == 0) return proto::IoProgress::MustWait;
      continue;
    }
    return proto::IoProgress::Failed;  // losing log lines must not disturb the program
  }
  return proto::IoProgress::Done;
}

proto::IoProgress LineOutput::drain_queue(int wait_ms) {
  while (queue_sent_ < queue_.size()) {
    std::string_view rest(queue_);
    rest.remove_prefix(queue_sent_);
    std::size_t before = rest.size();
    proto::IoProgress progress = send(rest, wait_ms);
    queue_sent_ += before - rest.size();
    if (progress == proto::IoProgress::MustWait) return progress;
    if (progress == proto::IoProgress::Failed) break;
  }
  std::string().swap(queue_);
  queue_sent_ = 0;
  if (unreported_ != 0 && warning_) {
    // The warning may itself not fit; then it is queued like any line, and the count it
    // reports is cleared either way, so it is written once.
    std::string line = warning_(std::exchange(unreported_, 0));
    std::string_view text(line);
    if (send(text, wait_ms) == proto::IoProgress::MustWait) {
      append(text);  // whole, as a cut line: its start may be out
      return proto::IoProgress::MustWait;
    }
  }
  return proto::IoProgress::Done;
}

// The bytes already written leave the front of the queue before it grows: a reader that
// takes lines steadily but a little slower than they come keeps the queue from ever
// emptying, and it must not hold everything that passed through it meanwhile. The
// storage grows to the bound and no further, unless one line needs more.
void LineOutput::append(std::string_view text) {
  if (queue_.size() + text.size() > queue_.capacity()) {
    queue_.erase(0, queue_sent_);
    queue_sent_ = 0;
    std::size_t needed = queue_.size() + text.size();
    if (needed > queue_.capacity()) {
      // Built afresh, as growing in place may double the storage past the bound.
      std::string grown;
      grown.reserve(std::max(needed, std::min(2 * queue_.capacity(), kQueuedLogBytes)));
      grown.append(queue_);
      queue_.swap(grown);
    }
  }
  queue_.append(text);
}

void LineOutput::queue(std::string_view lines) {
  while (!lines.empty()) {
    std::size_t end = lines.find('\n');
    std::size_t size = end == std::string_view::npos ? lines.size() : end + 1;
    if (unreported_ == 0 && queue_.size() - queue_sent_ + size <= kQueuedLogBytes) {
      append(lines.substr(0, size));
    } else {
      ++dropped_;
      ++unreported_;
    }
    lines.remove_prefix(size);
  }
}

Backlog LineOutput::write_now(std::string_view lines) {
  std::scoped_lock hold(mutex_);
  if (queue_sent_ < queue_.size()) {
    if (drain_queue(0) == proto::IoProgress::MustWait) {
      queue(lines);
      return Backlog::Moving;  // a flush comes soon anyway
    }
  }
  std::size_t before = lines.size();
  if (send(lines, 0) != proto::IoProgress::MustWait) return Backlog::None;
  // The rest of a line cut by a partial write goes first and whole, whatever the bound:
  // its start is already out.
  if (lines.size() != before) {
    std::size_t end = lines.find('\n');
    std::size_t size = end == std::string_view::npos ? lines.size() : end + 1;
    append(lines.substr(0, size));
    lines.remove_prefix(size);
  }
  queue(lines);
  return Backlog::Stuck;
}

void LineOutput::write_waiting(std::string_view lines) {
  std::scoped_lock hold(mutex_);
  drain_queue(-1);
  send(lines, -1);
}

void LineOutput::finish(int patience_ms) {
  std::scoped_lock hold(mutex_);
  drain_queue(patience_ms);
}

Backlog LineOutput::retry() {
  std::scoped_lock hold(mutex_);
  if (queue_sent_ >= queue_.size() && unreported_ == 0) return Backlog::None;
  // drain_queue moves the queue when it empties it; compare by what is left instead.
  std::size_t left = queue_.size() - queue_sent_;
  if (drain_queue(0) != proto::IoProgress::MustWait) return Backlog::None;
  return queue_.size() - queue_sent_ < left ? Backlog::Moving : Backlog::Stuck;
}

bool LineOutput::holds_lines() const {
  std::scoped_lock hold(mutex_);
  return queue_sent_ < queue_.size() || unreported_ != 0;
}

std::size_t LineOutput::held_bytes() const {
  std::scoped_lock hold(mutex_);
  return queue_.capacity();
}

std::uint64_t LineOutput::dropped() const {
  std::scoped_lock hold(mutex_);
  return dropped_;
}

}  // namespace zorl::log
