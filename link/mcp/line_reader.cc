#include "link/mcp/line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/mcp/serve_error.h"

namespace zorl::mcp {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

LineReader::LineReader(int fd, OnLine on_line, OnEnd on_end)
    : fd_(fd), on_line_(std::move(on_line)), on_end_(std::move(on_end)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

LineReader::~LineReader() {
  stop();
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

void LineReader::stop() {
  if (!thread_.joinable()) return;
  if (wake_[1] >= 0) {
    char byte = 0;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  thread_.join();
}

void LineReader::run() {
  std::string pending;
  std::string chunk(kChunk, '\0');
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      on_end_(os_error_text(errno));
      return;
    }
    if (fds[1].revents != 0) return;  // asked to stop
    if (fds[0].revents & POLLNVAL) {  // nothing open there: no input at all
      on_end_(std::nullopt);
      return;
    }
    ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      on_end_(os_error_text(errno));
      return;
    }
    if (n == 0) {
      if (!pending.empty()) on_line_(std::move(pending));
      on_end_(std::nullopt);
      return;
    }
    std::size_t start = pending.size();
    pending.append(chunk.data(), static_cast<std::size_t>(n));
    std::size_t from = 0;
    for (std::size_t at = pending.find('\n', start); at != std::string::npos;
         at = pending.find('\n', from)) {
      on_line_(pending.substr(from, at - from));
      from = at + 1;
    }
    pending.erase(0, from);
  }
}

}  // namespace zorl::mcp
