#include "link/client/tui_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <optional>

#include <boost/asio.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include "link/client/reply_gate.h"
#include "link/log/log.h"
#include "link/runtime/frame_warning.h"
#include "link/runtime/memory_release.h"
#include "proto/io_progress.h"
#include "proto/text.h"

ZORL_FRAME_WARNING_OFF

namespace zorl::client {
namespace {

namespace asio = boost::asio;
using asio::local::stream_protocol;

constexpr std::size_t kReadBufferSize = 8192;

// The opening of the event that shows each reply.
constexpr std::string_view kResponseEvent = "TUI response: ";

TuiError io_error(std::string text) { return {TuiError::Kind::Io, std::move(text)}; }

// The system's text for an error number, as the OS error display reads.
TuiError os_error(int code) { return io_error(proto::os_error_text(code)); }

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
  static const uid_t self = ::geteuid();  // never changes while the program runs
  if (cred.uid != self && cred.uid != 0) {
    return io_error("TUI socket peer runs as uid " + std::to_string(cred.uid) + ", not as uid " +
                    std::to_string(self));
  }
  return std::nullopt;
}

// Opens the socket of one exchange through Asio, so that Asio's record of it is its own,
// and makes it non-blocking before it connects: a Unix socket then connects at once, or
// fails at once, with EAGAIN when the listener's backlog is full, and every wait after
// that goes through the loop. A connect that did not succeed leaves a socket with no peer,
// so it must never be taken for a connection. (The socket is not close-on-exec, as Asio
// opens none so; the program starts no other program.) The mode costs an ioctl per
// exchange that no public way of Asio's spares: before its first wait on a socket, Asio
// sets the mode with that call unless its own record already says non-blocking, and only
// that call writes the record, so a socket that socket(2) made non-blocking pays it too.
std::optional<TuiError> connect(stream_protocol::socket& socket, const std::string& path) {
  boost::system::error_code ec;
  socket.open(stream_protocol(), ec);
  if (!ec) socket.native_non_blocking(true, ec);
  if (ec) return os_error(ec);
  const stream_protocol::endpoint endpoint(path);
  if (::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) !=
      0) {
    return os_error(errno);
  }
  return std::nullopt;
}

// Writes what the socket takes of the line from `sent` on, without waiting.
proto::IoProgress send_available(int fd, const std::string& line, std::size_t& sent, int& error) {
  while (sent < line.size()) {
    ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n == 0) {
      error = 0;  // the socket took nothing while bytes remain
      return proto::IoProgress::Failed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return proto::IoProgress::MustWait;
    } else if (errno != EINTR) {
      error = errno;
      return proto::IoProgress::Failed;
    }
  }
  return proto::IoProgress::Done;
}

TuiError reply_too_long() {
  return io_error("reply line longer than " + std::to_string(kReplyLineLimit) + " bytes");
}

TuiError reply_stalled(std::chrono::milliseconds stall) {
  return io_error("reply line unfinished: nothing more came for " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stall).count()) +
                  " seconds");
}

// A reply buffer let go unreturned (a reply too long, cut off or ended) is as large as
// one that became an answer, and its memory is worth giving back alike.
void drop_reply(std::string& reply) {
  const std::size_t let_go = reply.capacity();
  runtime::release_text(reply);
  if (let_go != 0) runtime::note_released(let_go);
}

// While the exchange runs, the gate may end its call: its wait on the TUI is cancelled
// then, and the exchange ends. The hook goes with the exchange's frame.
class EndHook {
 public:
  EndHook(ReplyTurn* turn, stream_protocol::socket& socket) : turn_(turn) {
    if (turn_ == nullptr) return;
    turn_->on_end([&socket] {
      boost::system::error_code ignored;
      socket.cancel(ignored);
    });
  }
  ~EndHook() {
    if (turn_ != nullptr) turn_->on_end(nullptr);
  }
  EndHook(const EndHook&) = delete;
  EndHook& operator=(const EndHook&) = delete;

 private:
  ReplyTurn* const turn_;
};

TuiError ended_by_gate() { return os_error(ECANCELED); }

// Appends what has arrived, through 8192-byte reads, until the reply's line feed (bytes
// after it are dropped unread), the end of the stream, or a socket with nothing more yet.
// Each read lands in `chunk` and only what came is appended, so that the reply holds about
// what has been sent of it, however little that is. The reply never grows past
// kReplyLineLimit + 1 bytes: the byte beyond the limit is read only to tell that the line
// is too long. Done once the line has ended or has passed the limit; its length tells
// which.
proto::IoProgress read_available(int fd, std::string& reply, int& error) {
  char chunk[kReadBufferSize];
  for (;;) {
    if (reply.size() > kReplyLineLimit) return proto::IoProgress::Done;
    std::size_t room = std::min(kReadBufferSize, kReplyLineLimit + 1 - reply.size());
    ssize_t n = ::recv(fd, chunk, room, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return proto::IoProgress::MustWait;
      error = errno;
      return proto::IoProgress::Failed;
    }
    if (n == 0) return proto::IoProgress::Done;
    std::string_view came(chunk, static_cast<std::size_t>(n));
    auto newline = came.find('\n');
    came = came.substr(0, newline == std::string_view::npos ? came.size() : newline + 1);
    // The room grows twice over as the string would, but never past the limit and its one
    // byte more: a reply at the limit holds the limit, not twice it.
    if (reply.size() + came.size() > reply.capacity()) {
      reply.reserve(std::min(std::max(2 * reply.capacity(), reply.size() + came.size()),
                             kReplyLineLimit + 1));
    }
    reply.append(came);
    if (newline != std::string_view::npos) return proto::IoProgress::Done;
  }
}

}  // namespace

RequestLine plain_request(const proto::McpRequest& request) {
  std::string line = proto::encode(request);
  line.push_back('\n');
  return {std::move(line), {}};
}

RequestLine request_with_slk(const proto::McpRequest& request,
                             const std::optional<std::string>& slk) {
  std::string line = proto::encode_with_slk(request, slk);
  line.push_back('\n');
  // Only the token's presence is told, never the token.
  return {std::move(line),
          slk ? "Sending request with SLK token" : "Sending plain request (no SLK)"};
}

// A waiting call holds this frame, the connection and nothing else: the request line is
// encoded beforehand (encoding cannot fail) and freed once written, and the reply buffer
// is only made once the TUI answers, which may take minutes. Waits go through `deferred`
// operations, which need no coroutine frame of their own.
asio::awaitable<ReplyLine> exchange(std::string socket_path, RequestLine request,
                                    CallContext context) {
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
    co_return io_error("path must be shorter than SUN_LEN");
  }
  ReplyTurn* const turn = context.turn;
  // A call the gate ended before it began never reaches the TUI.
  if (turn != nullptr && turn->ended() != ReplyTurn::Ended::No) co_return ended_by_gate();
  stream_protocol::socket socket(co_await asio::this_coro::executor);
  if (auto failed = connect(socket, socket_path)) co_return std::move(*failed);
  runtime::release_text(socket_path);
  boost::system::error_code ec;
  if (auto refused = check_peer(socket)) co_return std::move(*refused);
  const EndHook hook(turn, socket);
  if (!request.announcement.empty()) log::info(log::kSocket, request.announcement);

  // Write the line, wait for the reply to begin (or the TUI to hang up), then read it, each
  // part that comes in the call's turn (until then it stays in the connection); whenever
  // the socket is not ready for the step at hand, wait for it. The reply buffer is made
  // only once the TUI has answered and the turn is taken. (One wait for all steps keeps
  // the frame of a waiting call small.) A reply that has begun and comes in parts is
  // waited for until the gate's stall deadline at most, and is told slow to the gate once
  // it has taken longer than a moment.
  enum class Step { Sending, Replying, Reading };
  Step step = Step::Sending;
  std::size_t sent = 0;
  std::string reply;
  int error = 0;
  using Clock = std::chrono::steady_clock;
  Clock::time_point began{};      // when the reply began to be read
  Clock::time_point last_byte{};  // when its last part came
  std::optional<asio::steady_timer> deadline;
  for (;;) {
    if (step == Step::Sending) {
      proto::IoProgress progress =
          send_available(socket.native_handle(), request.text, sent, error);
      if (progress == proto::IoProgress::Failed) {
        co_return error != 0 ? os_error(error) : io_error("write zero");
      }
      if (progress == proto::IoProgress::Done) {
        runtime::release_text(request.text);
        socket.shutdown(stream_protocol::socket::shutdown_send, ec);  // result not looked at
        step = Step::Replying;
      }
    } else if (step == Step::Reading) {
      const std::size_t had = reply.size();
      proto::IoProgress progress = read_available(socket.native_handle(), reply, error);
      if (turn != nullptr) {
        turn->holds(reply.capacity());
        if (turn->ended() != ReplyTurn::Ended::No) {
          drop_reply(reply);
          co_return ended_by_gate();
        }
      }
      if (progress == proto::IoProgress::Failed) {
        drop_reply(reply);
        co_return os_error(error);
      }
      if (progress == proto::IoProgress::Done) {
        if (reply.size() > kReplyLineLimit) {
          drop_reply(reply);
          co_return reply_too_long();
        }
        co_return std::move(reply);
      }
      if (turn != nullptr && turn->bounds() != nullptr) {
        const Clock::time_point now = Clock::now();
        if (had == 0) began = last_byte = now;
        if (reply.size() != had) last_byte = now;
      }
    }
    const ReplyBounds* bounds = turn != nullptr ? turn->bounds() : nullptr;
    if (step == Step::Reading && bounds != nullptr) {
      // Part of the reply has come and the rest has not: wait for it, or for the moment
      // it turns slow, or its stall deadline.
      const bool fresh = turn->fresh();
      const Clock::time_point until =
          fresh ? std::min(began + bounds->slow, last_byte + bounds->stall)
                : last_byte + bounds->stall;
      if (!deadline) deadline.emplace(socket.get_executor());
      deadline->expires_at(until);
      auto [order, waited, timed] =
          co_await asio::experimental::make_parallel_group(
              socket.async_wait(stream_protocol::socket::wait_read, asio::deferred),
              deadline->async_wait(asio::deferred))
              .async_wait(asio::experimental::wait_for_one(), asio::deferred);
      if (order[0] == 1 && !timed) {
        if (Clock::now() >= last_byte + bounds->stall) {
          drop_reply(reply);
          co_return reply_stalled(bounds->stall);
        }
        if (fresh) turn->slow();
        continue;
      }
      if (waited) {
        drop_reply(reply);
        co_return turn->ended() != ReplyTurn::Ended::No ? ended_by_gate() : os_error(waited);
      }
      continue;
    }
    auto [waited] =
        co_await socket.async_wait(step == Step::Sending ? stream_protocol::socket::wait_write
                                                         : stream_protocol::socket::wait_read,
                                   asio::as_tuple(asio::deferred));
    if (waited) {
      drop_reply(reply);
      co_return os_error(waited);
    }
    if (step != Step::Sending) {
      if (turn != nullptr && !turn->try_take() && !co_await turn->take()) {
        co_return ended_by_gate();  // the call was abandoned, or ended, while it waited
      }
      step = Step::Reading;
    }
  }
}

namespace {

TuiResult decode_line(const std::string& line) {
  if (!is_valid_utf8(line)) return io_error("stream did not contain valid UTF-8");
  proto::McpResponse response;
  proto::DecodeError error;
  if (!proto::decode_response(line, response, error)) {
    return TuiError{TuiError::Kind::Json, error.text()};
  }
  if (log::enabled(log::Level::Info, log::kSocket)) {
    // Room made once: the debug text runs a little longer than the reply line.
    std::string message(kResponseEvent);
    message.reserve(kResponseEvent.size() + line.size() * 2);
    proto::append_debug_text(message, response);
    log::info(log::kSocket, message);
  }
  return response;
}

}  // namespace

TuiResult decode_reply(ReplyLine reply) {
  if (auto* failure = std::get_if<TuiError>(&reply)) return std::move(*failure);
  std::string& line = std::get<std::string>(reply);
  TuiResult result = decode_line(line);
  const std::size_t let_go = line.capacity();
  runtime::release_text(line);
  runtime::note_released(let_go);
  return result;
}

namespace {

asio::awaitable<TuiResult> send_line(std::string socket_path, RequestLine line) {
  ReplyLine reply = co_await exchange(std::move(socket_path), std::move(line));
  co_return decode_reply(std::move(reply));
}

}  // namespace

asio::awaitable<TuiResult> send_request(std::string socket_path, const proto::McpRequest& request) {
  return send_line(std::move(socket_path), plain_request(request));
}

asio::awaitable<TuiResult> send_request_with_slk(std::string socket_path, proto::McpRequest request,
                                                 std::optional<std::string> slk) {
  return send_line(std::move(socket_path), request_with_slk(request, slk));
}

TuiResult run_exchange(asio::awaitable<TuiResult> exchange) {
  asio::io_context io;
  auto result = asio::co_spawn(io, std::move(exchange), asio::use_future);
  io.run();
  return result.get();
}

}  // namespace zorl::client

ZORL_FRAME_WARNING_ON
