#include "link/client/tui_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include <boost/asio.hpp>

#include "link/log/log.h"
#include "proto/utf8.h"

namespace zorl::client {

namespace asio = boost::asio;
using asio::local::stream_protocol;

namespace {

constexpr std::size_t kReadBufferSize = 8192;

TuiError io_error(std::string text) { return {TuiError::Kind::Io, std::move(text)}; }

// The system's text for an error number, as the OS error display reads.
TuiError os_error(int code) {
  return io_error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) +
                  ")");
}

TuiError os_error(const boost::system::error_code& ec) {
  if (ec.category() == asio::error::get_system_category()) return os_error(ec.value());
  if (ec == asio::error::eof) return io_error("unexpected end of file");
  return io_error(ec.message());
}

// The fallback socket paths lie under world-writable /tmp, so another local user could
// listen there and collect tokens or forge approvals: only a peer running as this user or
// as root is trusted with a request.
std::optional<TuiError> check_peer(stream_protocol::socket& socket) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return os_error(errno);
  }
  uid_t self = ::geteuid();
  if (cred.uid != self && cred.uid != 0) {
    return io_error("TUI socket peer runs as uid " + std::to_string(cred.uid) + ", not as uid " +
                    std::to_string(self));
  }
  return std::nullopt;
}

// Connects to the socket, then writes the line made by `encode` and reads the reply.
template <class Encode>
asio::awaitable<TuiResult> exchange_line(const std::string& socket_path, Encode encode) {
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
    co_return io_error("path must be shorter than SUN_LEN");
  }
  auto executor = co_await asio::this_coro::executor;
  stream_protocol::socket socket(executor);
  boost::system::error_code ec;
  co_await socket.async_connect(stream_protocol::endpoint(socket_path),
                                asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return os_error(ec);
  if (auto refused = check_peer(socket)) co_return *refused;

  std::string line = encode();
  line.push_back('\n');
  co_await asio::async_write(socket, asio::buffer(line),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return os_error(ec);
  socket.shutdown(stream_protocol::socket::shutdown_send, ec);  // result deliberately unused

  // The person may take minutes: wait for the reply before giving the call a read
  // buffer, so thousands of waiting calls cost no buffer each.
  co_await socket.async_wait(stream_protocol::socket::wait_read,
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return os_error(ec);

  std::string reply;
  std::size_t scanned = 0;
  for (;;) {
    std::size_t old_size = reply.size();
    reply.resize(old_size + kReadBufferSize);
    std::size_t n = co_await socket.async_read_some(
        asio::buffer(reply.data() + old_size, kReadBufferSize),
        asio::redirect_error(asio::use_awaitable, ec));
    reply.resize(old_size + n);
    if (ec == asio::error::eof) break;
    if (ec) co_return os_error(ec);
    auto newline = reply.find('\n', scanned);
    if (newline != std::string::npos) {
      reply.resize(newline + 1);  // bytes after the line are never looked at
      break;
    }
    scanned = reply.size();
  }
  if (!is_valid_utf8(reply)) co_return io_error("stream did not contain valid UTF-8");

  proto::McpResponse response;
  proto::DecodeError error;
  if (!proto::decode_response(reply, response, error)) {
    co_return TuiError{TuiError::Kind::Json, error.text()};
  }
  if (log::enabled(log::Level::Info, log::kSocket)) {
    log::info(log::kSocket, "TUI response: " + proto::debug_text(response));
  }
  co_return response;
}

}  // namespace

asio::awaitable<TuiResult> send_request(std::string socket_path,
                                        const proto::McpRequest& request) {
  co_return co_await exchange_line(socket_path, [&] { return proto::encode(request); });
}

asio::awaitable<TuiResult> send_request_with_slk(std::string socket_path,
                                                 proto::McpRequest request,
                                                 std::optional<std::string> slk) {
  // Announced only once connected, and never with the token itself.
  auto encode = [&] {
    log::info(log::kSocket,
              slk ? "Sending request with SLK token" : "Sending plain request (no SLK)");
    return proto::encode_with_slk(request, slk);
  };
  co_return co_await exchange_line(socket_path, encode);
}

TuiResult run_exchange(asio::awaitable<TuiResult> exchange) {
  asio::io_context io;
  auto result = asio::co_spawn(io, std::move(exchange), asio::use_future);
  io.run();
  return result.get();
}

}  // namespace zorl::client
