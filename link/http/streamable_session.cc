#include "link/http/streamable_session.h"

#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "link/tools/tool_server.h"

namespace zorl::http {

namespace asio = boost::asio;

StreamableSession::StreamableSession(asio::io_context& io, std::string id,
                                     std::shared_ptr<const tools::ToolServer> server)
    : io_(io),
      id_(std::move(id)),
      session_(io, std::move(server)),
      inbox_(io.get_executor(), kSessionChannelCapacity) {}

void StreamableSession::start() {
  asio::co_spawn(asio::make_strand(io_), work(), [](std::exception_ptr) {});
}

asio::awaitable<void> StreamableSession::work() {
  auto self = shared_from_this();  // the worker keeps the session until it has closed
  for (;;) {
    auto [ec, inbound] = co_await inbox_.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    if (ended()) {
      inbound.stream->end();
      continue;
    }
    auto stream = inbound.stream;
    auto intake = session_.receive(inbound.text, [stream](std::optional<std::string> answer) {
      stream->answer(std::move(answer));
    });
    stream->took(intake);
  }
  session_.close(nullptr);
  // Messages still queued when the session ended never reach it.
  std::vector<std::shared_ptr<AnswerStream>> streams;
  {
    std::lock_guard lock(mutex_);
    for (auto& [number, stream] : streams_) streams.push_back(stream);
  }
  for (auto& stream : streams) stream->end();
}

asio::awaitable<std::shared_ptr<AnswerStream>> StreamableSession::submit(std::string text) {
  std::shared_ptr<AnswerStream> stream;
  {
    std::lock_guard lock(mutex_);
    std::uint64_t number = next_stream_++;
    stream = std::make_shared<AnswerStream>(number);
    if (closed_) {
      stream->end();
      co_return stream;
    }
    streams_.emplace(number, stream);
  }
  // Built before the co_await: g++ 12 destroys a braced aggregate temporary inside a
  // co_await expression twice.
  Inbound message{std::move(text), stream};
  auto [ec] = co_await inbox_.async_send(boost::system::error_code(), std::move(message),
                                         asio::as_tuple(asio::use_awaitable));
  if (ec) stream->end();
  co_return stream;
}

std::shared_ptr<AnswerStream> StreamableSession::stream(std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  auto found = streams_.find(number);
  return found == streams_.end() ? nullptr : found->second;
}

void StreamableSession::forget(std::uint64_t number) {
  std::lock_guard lock(mutex_);
  streams_.erase(number);
}

bool StreamableSession::listen(const std::shared_ptr<Doorbell>& bell) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  listeners_.insert(bell);
  return true;
}

void StreamableSession::unlisten(const std::shared_ptr<Doorbell>& bell) {
  std::lock_guard lock(mutex_);
  listeners_.erase(bell);
}

std::optional<std::string> StreamableSession::failure() const { return session_.failure(); }

bool StreamableSession::ended() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void StreamableSession::close() {
  std::set<std::shared_ptr<Doorbell>> listeners;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    listeners = std::move(listeners_);
  }
  inbox_.close();
  for (const auto& bell : listeners) bell->ring();
}

}  // namespace zorl::http
