#include "link/runtime/loop_descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

namespace zorl::runtime {

namespace {
namespace asio = boost::asio;
}  // namespace

struct LoopDescriptor::Watch {
  explicit Watch(asio::io_context& io) : descriptor(io) {}
  asio::posix::stream_descriptor descriptor;
};

LoopDescriptor::LoopDescriptor(asio::io_context& io, int fd) : io_(io), fd_(fd) {
  auto watch = std::make_unique<Watch>(io);
  boost::system::error_code ec;
  // The loop refuses what it cannot wait on, a regular file first of all.
  watch->descriptor.assign(fd, ec);
  if (ec) return;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1)) {
    watch->descriptor.release();
    return;
  }
  saved_flags_ = flags;
  watch_ = std::move(watch);
}

LoopDescriptor::~LoopDescriptor() {
  if (!watch_) return;
  watch_->descriptor.release();  // out of the loop's watch, still open
  // The open file may be shared with the agent or a terminal: leave it as it was found.
  ::fcntl(fd_, F_SETFL, saved_flags_);
}

asio::awaitable<long> LoopDescriptor::read_some(char* buffer, std::size_t size) {
  if (!watch_) {
    // A descriptor the loop cannot watch does not make a read wait, unless another process
    // made it non-blocking; then it is waited for right here.
    long result;
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        result = n;
        break;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        block_until_ready(Ready::ToRead);
      } else if (errno != EINTR) {
        result = -errno;
        break;
      }
    }
    // The rest of the input waits its turn behind the work these bytes start.
    co_await asio::post(io_, asio::deferred);
    co_return result;
  }
  // The read is tried at once; only a dry descriptor is handed to the loop's watch.
  auto [ec, n] = co_await watch_->descriptor.async_read_some(asio::buffer(buffer, size),
                                                             asio::as_tuple(asio::deferred));
  if (ec == asio::error::operation_aborted) co_return -ECANCELED;  // the watch has ended
  if (ec == asio::error::eof) co_return 0;
  if (!ec) co_return static_cast<long>(n);
  co_return ec.category() == boost::system::system_category() ? -ec.value() : -EIO;
}

asio::awaitable<void> LoopDescriptor::until_ready(Ready ready) {
  if (!watch_) {
    // Only when another process made the descriptor non-blocking: wait right here.
    block_until_ready(ready);
    co_await asio::post(io_, asio::deferred);
    co_return;
  }
  auto wait = ready == Ready::ToRead ? asio::posix::stream_descriptor::wait_read
                                     : asio::posix::stream_descriptor::wait_write;
  co_await watch_->descriptor.async_wait(wait, asio::as_tuple(asio::deferred));
}

bool LoopDescriptor::block_until_ready(Ready ready, int timeout_ms) const {
  pollfd p{fd_, static_cast<short>(ready == Ready::ToRead ? POLLIN : POLLOUT), 0};
  int n = 0;
  while ((n = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  return n != 0;
}

}  // namespace zorl::runtime
