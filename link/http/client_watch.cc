#include "link/http/client_watch.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zorl::http {

namespace {

namespace asio = boost::asio;

// The most one read of the watch takes at once.
constexpr std::size_t kWatchReadSize = 4096;

// Whether `socket`, whose wait for an error has woken, shows an error or a hang-up, looked
// at without waiting. The wake came for one of those or for urgent data, which no HTTP
// client sends; so a look that fails (the kernel short of memory for it) counts as a
// departure, the likely truth. Taken for a false alarm instead, a departure already
// reported might go unseen until the next write, and what the client's call holds would
// be held for no one until then.
bool shows_departure(int socket) {
  pollfd state{socket, 0, 0};
  int looked;
  do {
    looked = ::poll(&state, 1, 0);
  } while (looked < 0 && errno == EINTR);
  return looked < 0 || (state.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

void ClientWatch::start(std::function<void()> on_change) {
  if (gone_) return;
  on_change_ = std::move(on_change);
  if (needs_probe()) {
    if (!awaiting_reset_) await_reset();
  } else if (!reading_) {
    read();
  }
}

void ClientWatch::read() {
  const std::size_t room = kPipelinedBytes - std::min(kPipelinedBytes, buffer_.size());
  if (room == 0) {
    // Kept as much as it may: the rest waits in the socket, a close behind it unseen. A
    // reset still shows as the socket's error; whoever waits is told, to write what draws
    // the reset of a client that has closed.
    if (!awaiting_reset_) await_reset();
    if (on_change_) on_change_();
    return;
  }
  reading_ = true;
  stream_.async_read_some(buffer_.prepare(std::min(room, kWatchReadSize)),
                          [this](const boost::system::error_code& ec, std::size_t got) {
                            reading_ = false;
                            buffer_.commit(got);
                            if (stopping_) {
                              stopped_->wake();
                              return;
                            }
                            if (!ec) return read();
                            if (ec != asio::error::eof) return depart();
                            input_ended_ = true;
                            // Waiting before anyone writes a probe, so that the reset the
                            // probe brings back cannot pass unseen.
                            await_reset();
                            if (on_change_) on_change_();
                          });
}

void ClientWatch::await_reset() {
  awaiting_reset_ = true;
  stream_.socket().async_wait(asio::socket_base::wait_error,
                              [this](const boost::system::error_code& ec) {
                                awaiting_reset_ = false;
                                if (stopping_) {
                                  stopped_->wake();
                                  return;
                                }
                                if (ec) return depart();
                                // Woken for an error or a hang-up, or for urgent data,
                                // which is no departure: the socket's state tells which.
                                if (shows_departure(stream_.socket().native_handle())) {
                                  return depart();
                                }
                                await_reset();
                              });
}

void ClientWatch::depart() {
  gone_ = true;
  if (auto change = std::exchange(on_change_, nullptr)) change();
}

asio::awaitable<void> ClientWatch::stop() {
  on_change_ = nullptr;
  if (!reading_ && !awaiting_reset_) co_return;
  stopping_ = true;
  boost::system::error_code ec;
  stream_.socket().cancel(ec);
  while (reading_ || awaiting_reset_) co_await stopped_->until_woken();
  stopping_ = false;
}

}  // namespace zorl::http
