#include "link/http/response_sink.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace zorl::http {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kLastChunk = "0\r\n\r\n";

// The status line and header fields of a message, as they go on the wire.
template <typename Header>
std::string head_text(const Header& head) {
  std::string text = head.version() >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
  text += std::to_string(head.result_int());
  text += ' ';
  auto reason = head.reason();
  text.append(reason.data(), reason.size());
  text += "\r\n";
  for (const auto& field : head) {
    auto name = field.name_string();
    auto value = field.value();
    text.append(name.data(), name.size());
    text += ": ";
    text.append(value.data(), value.size());
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

std::string chunk_size_line(std::size_t size) {
  char digits[2 * sizeof(std::size_t) + 2];
  auto end = std::to_chars(digits, digits + sizeof digits - 2, size, 16).ptr;
  *end++ = '\r';
  *end++ = '\n';
  return std::string(digits, end);
}

// The most one read of the watch takes at once.
constexpr std::size_t kWatchReadSize = 4096;

}  // namespace

void ClientWatch::start(std::function<void()> on_change) {
  if (gone_) return;
  on_change_ = std::move(on_change);
  if (input_ended_) {
    if (!awaiting_reset_) await_reset();
  } else if (!reading_) {
    read();
  }
}

void ClientWatch::read() {
  const std::size_t room = kPipelinedBytes - std::min(kPipelinedBytes, buffer_.size());
  if (room == 0) return;
  reading_ = true;
  stream_.async_read_some(buffer_.prepare(std::min(room, kWatchReadSize)),
                          [this](const boost::system::error_code& ec, std::size_t got) {
                            reading_ = false;
                            buffer_.commit(got);
                            if (stopping_) {
                              stopped_.cancel();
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
                                  stopped_.cancel();
                                  return;
                                }
                                if (ec) return depart();
                                // Woken for an error or a hang-up, or for urgent data,
                                // which is no departure: the socket's state tells which.
                                pollfd state{stream_.socket().native_handle(), 0, 0};
                                ::poll(&state, 1, 0);
                                if (state.revents & (POLLERR | POLLHUP)) return depart();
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
  while (reading_ || awaiting_reset_) {
    stopped_.expires_at(asio::steady_timer::time_point::max());
    co_await stopped_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  stopping_ = false;
}

ResponseSink::ResponseSink(boost::beast::tcp_stream& stream, const Request& request,
                           const std::atomic<bool>& stopping, std::chrono::milliseconds write_limit,
                           const WriteTap& tap, ClientWatch& watch)
    : stream_(stream),
      version_(request.version()),
      keep_alive_(request.keep_alive()),
      stopping_(stopping),
      write_limit_(write_limit),
      tap_(tap),
      watch_(watch) {}

bool ResponseSink::keep_alive() const {
  return keep_alive_ && !broken_ && !stopping_ && !watch_.gone() && !watch_.finished();
}

void ResponseSink::watch_client(std::function<void()> on_change) {
  watch_.start(std::move(on_change));
}

asio::awaitable<void> ResponseSink::send(Response response) {
  response.version(version_);
  response.keep_alive(keep_alive());
  response.prepare_payload();
  gathered_.push_back(head_text(response.base()));
  if (!response.body().empty()) gathered_.push_back(std::move(response.body()));
  co_await write_gathered();
}

void ResponseSink::open_stream(ResponseHead head) {
  head.version(version_);
  // An HTTP/1.0 client cannot read chunks: its stream ends when the connection closes.
  chunked_ = version_ >= 11;
  if (!chunked_) keep_alive_ = false;
  head.keep_alive(keep_alive());
  head.chunked(chunked_);
  gathered_.push_back(head_text(head.base()));
}

void ResponseSink::write(std::string text) {
  if (text.empty()) return;  // an empty chunk would end the stream
  if (chunked_) {
    std::string size = chunk_size_line(text.size());
    text += "\r\n";
    gathered_.push_back(std::move(size));
  }
  gathered_.push_back(std::move(text));
}

asio::awaitable<bool> ResponseSink::flush() { co_return co_await write_gathered(); }

asio::awaitable<bool> ResponseSink::close_stream() {
  if (chunked_) gathered_.emplace_back(kLastChunk);
  co_return co_await write_gathered();
}

asio::awaitable<bool> ResponseSink::write_gathered() {
  if (broken_ || watch_.gone()) {
    gathered_.clear();
    co_return false;
  }
  if (gathered_.empty()) co_return true;
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(gathered_.size());
  std::size_t bytes = 0;
  for (const auto& piece : gathered_) {
    buffers.push_back(asio::buffer(piece));
    bytes += piece.size();
  }
  if (tap_) tap_(stream_.socket().native_handle(), bytes);
  boost::system::error_code ec;
  // Only the write is limited: a stream waiting between writes for a person is not.
  stream_.expires_after(write_limit_);
  co_await asio::async_write(stream_, buffers, asio::redirect_error(asio::use_awaitable, ec));
  stream_.expires_never();
  gathered_.clear();
  if (ec) broken_ = true;
  co_return !ec;
}

}  // namespace zorl::http
