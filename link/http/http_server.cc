#include "link/http/http_server.h"

#include <chrono>
#include <exception>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "link/http/access_rule.h"
#include "link/http/client_watch.h"
#include "link/http/response_sink.h"
#include "link/http/router.h"
#include "link/log/log.h"
#include "link/mcp/jsonrpc.h"
#include "link/runtime/loop_handover.h"
#include "link/runtime/runtime.h"
#include "link/wire/wire_types.h"
#include "proto/text.h"

namespace zorl::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

// What the ERROR line names when an exception ends a task of the server.
constexpr std::string_view kAcceptFailed = "HTTP accept loop failed";
constexpr std::string_view kConnectionFailed = "HTTP connection failed";
// The WARN line of accepts that fail (its error a field): new clients wait meanwhile.
constexpr std::string_view kAcceptFailing =
    "Accepting connections fails; new clients wait until it succeeds again";

// After a failed accept (for example when descriptors run out) the loop pauses instead
// of spinning.
constexpr std::chrono::milliseconds kAcceptPause{100};
// The read that waits for a request to begin takes up to this much at once; the parser
// bounds the request as a whole.
constexpr std::size_t kFirstReadSize = 4096;

// After refusing a request that was not read to its end, the rest the client still sends
// is read and dropped for a while before the connection closes: closing with unread data
// would reset the connection and could destroy the refusal before the client reads it.
constexpr std::chrono::seconds kLingerLimit{2};
constexpr std::size_t kLingerBytes = 16 * 1024 * 1024;

// The answer to a request that could not be read, if it deserves one.
std::optional<beast_http::status> read_failure_status(const boost::system::error_code& ec) {
  if (ec == beast_http::error::body_limit) return beast_http::status::payload_too_large;
  if (ec == beast_http::error::header_limit) {
    return beast_http::status::request_header_fields_too_large;
  }
  if (ec.category() == beast_http::make_error_code(beast_http::error::bad_target).category() &&
      ec != beast_http::error::end_of_stream && ec != beast_http::error::partial_message) {
    return beast_http::status::bad_request;
  }
  return std::nullopt;
}

asio::awaitable<void> linger(beast::tcp_stream& stream) {
  boost::system::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.expires_after(kLingerLimit);
  char scratch[16 * 1024];
  std::size_t dropped = 0;
  while (!ec && dropped < kLingerBytes) {
    dropped += co_await stream.async_read_some(asio::buffer(scratch),
                                               asio::redirect_error(asio::use_awaitable, ec));
  }
  stream.expires_never();
}

// What a client whose address holds its share of the connections without a request is
// told, before its connection closes: at once, without reading what it may have sent, so
// that it holds nothing. (A client whose request had already come may see the connection
// reset instead.)
constexpr std::string_view kTooManyConnections =
    "Service Unavailable: too many connections from this address";

const std::string& too_many_connections_answer() {
  static const std::string answer = [] {
    Response response =
        make_response(beast_http::status::service_unavailable, "application/json",
                      mcp::error_text(nullptr, wire::kTransportError, kTooManyConnections));
    response.keep_alive(false);
    response.prepare_payload();
    std::ostringstream text;
    text << response;
    return text.str();
  }();
  return answer;
}

// Tells a connection past its share so, in one write that waits for nothing, and closes it.
template <typename Socket>
void turn_away(Socket& socket) {
  boost::system::error_code ec;
  socket.non_blocking(true, ec);
  if (!ec) socket.write_some(asio::buffer(too_many_connections_answer()), ec);
  socket.shutdown(Socket::shutdown_both, ec);
  socket.close(ec);
}

// The fields of a request are its head's alone: the parser adds the trailers of a chunked
// body to them, which a proxy in front may pass unchecked, so they are dropped. `head` is
// how many fields the head had.
void drop_trailers(Request& request, std::size_t head) {
  auto field = request.begin();
  for (std::size_t i = 0; i < head && field != request.end(); ++i) ++field;
  while (field != request.end()) field = request.erase(field);
}

// HTTP/1.0 has no interim answers: a 1.0 client's expectation is ignored.
bool expects_continue(const Request& request) {
  auto expect = request.find(beast_http::field::expect);
  return request.version() >= 11 && expect != request.end() &&
         beast::iequals(expect->value(), "100-continue");
}

// The parser frames a body by Content-Length or by a final "chunked" coding and takes any
// other coding for none: a body under "identity" would be read as the next request, and
// gzip data as plain. Only "chunked" alone is understood; anything else is refused.
bool has_unknown_coding(const Request& request) {
  auto codings = request.equal_range(beast_http::field::transfer_encoding);
  if (codings.first == codings.second) return false;
  return std::next(codings.first) != codings.second ||
         !beast::iequals(codings.first->value(), "chunked");
}

}  // namespace

// What shutdown needs to reach a connection; touched only on the connection's loop.
struct HttpServer::Connection {
  asio::any_io_executor loop;
  beast::tcp_stream* stream = nullptr;  // null once the connection is over
  bool reading = false;                 // waiting for a request or in the middle of one
};

// A connection as the server counts it, from its accept until it is gone: in the table
// shutdown reaches, among the open connections, and, while it has no request in progress,
// among its peer's idle ones. However it ends, also with its coroutine destroyed unstarted
// when the loops stop, the count is given back, and an accept loop waiting for room wakes.
class HttpServer::Registration {
 public:
  // Counts a connection just accepted from `peer`, idle; `idle()` tells whether that fit.
  Registration(std::shared_ptr<HttpServer> server, std::shared_ptr<Connection> connection,
               const asio::ip::address& peer)
      : server_(std::move(server)), connection_(std::move(connection)), peer_(peer) {
    std::lock_guard lock(server_->mutex_);
    number_ = server_->next_connection_++;
    server_->connections_.emplace(number_, connection_);
    server_->bound_.opened();
    idle_ = server_->bound_.take_idle(peer_);
  }

  Registration(Registration&& other) noexcept
      : server_(std::move(other.server_)),
        connection_(std::move(other.connection_)),
        peer_(other.peer_),
        number_(other.number_),
        idle_(other.idle_) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  Registration& operator=(Registration&&) = delete;

  ~Registration() {
    if (!server_) return;
    bool wake = false;
    {
      std::lock_guard lock(server_->mutex_);
      server_->connections_.erase(number_);
      if (idle_) server_->bound_.give_idle(peer_);
      server_->bound_.closed();
      wake = std::exchange(server_->accept_paused_, false);
    }
    if (wake) {
      runtime::post_to(server_->acceptor_.get_executor(),
                       [server = server_] { server->resume_.cancel(); });
    }
  }

  bool idle() const { return idle_; }
  Connection& connection() const { return *connection_; }

  // A request is in progress: its idle place is given back. True when the connection
  // would find one again now, so that its answer may offer to keep it open.
  bool begin_request() {
    std::lock_guard lock(server_->mutex_);
    if (idle_) server_->bound_.give_idle(peer_);
    idle_ = false;
    return server_->bound_.idle_fits(peer_);
  }

  // The request is over and the connection waits for the next: false when there is no
  // idle place for it within its peer's share, and it must close.
  bool await_next() {
    std::lock_guard lock(server_->mutex_);
    idle_ = server_->bound_.take_idle(peer_);
    return idle_;
  }

 private:
  std::shared_ptr<HttpServer> server_;  // null once moved from
  std::shared_ptr<Connection> connection_;
  asio::ip::address peer_;
  std::uint64_t number_ = 0;
  bool idle_ = false;
};

HttpServer::HttpServer(runtime::Runtime& runtime, tcp::acceptor acceptor, Options options)
    : runtime_(runtime),
      acceptor_(std::move(acceptor)),
      options_(std::move(options)),
      mcp_(options_.service, options_.kept_tap),
      resume_(acceptor_.get_executor()),
      bound_(options_.connections) {}

void HttpServer::start(std::shared_ptr<void> life) {
  life_ = life;
  asio::co_spawn(acceptor_.get_executor(), accept_loop(shared_from_this(), std::move(life)),
                 [](std::exception_ptr error) {
                   if (error) log::failure(kAcceptFailed, error);
                 });
}

void HttpServer::shutdown() {
  if (stopping_.exchange(true)) return;
  runtime::post_to(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
    self->resume_.cancel();
  });
  // The token may hold a null pointer: only its owners count.
  mcp_.shutdown(life_.lock());
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    for (auto& [number, connection] : connections_) connections.push_back(connection);
  }
  for (auto& connection : connections) {
    runtime::post_to(connection->loop, [connection] {
      if (connection->stream != nullptr && connection->reading) connection->stream->cancel();
    });
  }
}

asio::awaitable<void> HttpServer::accept_loop(std::shared_ptr<HttpServer> self,
                                              std::shared_ptr<void> life) {
  asio::steady_timer pause(acceptor_.get_executor());
  bool failing = false;  // since the last accept that succeeded
  while (!stopping_) {
    // At the bound, before the descriptors run out, new connections wait in the kernel's
    // backlog until one closes and wakes this loop (shutdown wakes it too).
    bool full = false;
    {
      std::lock_guard lock(mutex_);
      full = accept_paused_ = !bound_.can_open();
    }
    if (full) {
      resume_.expires_at(asio::steady_timer::time_point::max());
      co_await resume_.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    asio::io_context& loop = runtime_.next();
    auto [ec, socket] = co_await acceptor_.async_accept(loop, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (stopping_ || !acceptor_.is_open()) break;
      // Once for a run of failures: while descriptors run out, one fails every pause.
      if (!std::exchange(failing, true)) {
        log::event(log::Level::Warn, log::kMain, kAcceptFailing,
                   {{"error", proto::os_error_text(ec.value()), true}});
      }
      pause.expires_after(kAcceptPause);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    failing = false;
    // Where the client is, for the access rule and its share. A connection whose peer
    // cannot be read (reset already) counts as coming from elsewhere.
    const asio::ip::address peer = socket.remote_endpoint(ec).address();
    auto connection = std::make_shared<Connection>();
    connection->loop = socket.get_executor();
    Registration registration(self, std::move(connection), peer);
    if (!registration.idle()) {
      turn_away(socket);
      continue;
    }
    // Answers are written whole, each in one write: nothing gains from holding a small
    // last segment back until the client acknowledges the one before.
    socket.set_option(tcp::no_delay(true), ec);
    asio::co_spawn(loop, serve(self, loop, std::move(socket), peer, std::move(registration), life),
                   [](std::exception_ptr error) {
                     if (error) log::failure(kConnectionFailed, error);
                   });
  }
}

// `self` and `life` are held by the coroutine for as long as the connection lasts.
asio::awaitable<void> HttpServer::serve([[maybe_unused]] std::shared_ptr<HttpServer> self,
                                        asio::io_context& loop, tcp::socket socket,
                                        asio::ip::address peer, Registration registration,
                                        [[maybe_unused]] std::shared_ptr<void> life) {
  beast::tcp_stream stream(std::move(socket));
  Connection& connection = registration.connection();
  connection.stream = &stream;
  // However the coroutine ends, shutdown must no longer reach the stream.
  struct Unreachable {
    Connection& connection;
    ~Unreachable() { connection.stream = nullptr; }
  } unreachable{connection};

  boost::system::error_code ec;
  beast::flat_buffer buffer;
  ClientWatch watch(stream, buffer);
  while (!stopping_) {
    beast_http::request_parser<beast_http::string_body> parser;
    parser.header_limit(kRequestHeadLimit);
    parser.body_limit(mcp::kMessageLimit);
    connection.reading = true;
    if (buffer.size() == 0) {
      // Idle until the next request begins.
      stream.expires_after(options_.limits.idle);
      std::size_t got = co_await stream.async_read_some(
          buffer.prepare(kFirstReadSize), asio::redirect_error(asio::use_awaitable, ec));
      buffer.commit(got);
      if (ec) break;
    }
    // From its first byte, the whole request within the limit.
    stream.expires_after(options_.limits.request);
    co_await beast_http::async_read_header(stream, buffer, parser,
                                           asio::redirect_error(asio::use_awaitable, ec));
    // Who is served is decided on the head, before the body is read or a client that
    // expects to be told to go on is told so.
    RouteKind route = RouteKind::NotFound;
    Access access = Access::Serve;
    std::size_t head_fields = 0;
    if (!ec) {
      const Request& head = parser.get();
      route = route_of(target_path(head));
      if (is_guarded(route)) access = mcp_access(peer, head, options_.token);
      head_fields = static_cast<std::size_t>(std::distance(head.begin(), head.end()));
    }
    if (!ec && access != Access::Serve) {
      connection.reading = false;
      stream.expires_never();
      // A refused client holds nothing past its refusal: the connection closes, once what
      // it still sends (its body, a next request) has been dropped for a little while.
      ResponseSink sink(loop, stream, parser.get(), stopping_, options_.limits.write, options_.tap,
                        watch);
      sink.drop();
      co_await sink.send(access_refusal(access));
      if (!sink.client_gone()) co_await linger(stream);
      break;
    }
    std::optional<beast_http::status> refused;
    if (!ec && has_unknown_coding(parser.get())) refused = beast_http::status::not_implemented;
    if (!ec && !refused && expects_continue(parser.get()) && !parser.is_done()) {
      beast_http::response<beast_http::empty_body> go_on{beast_http::status::continue_,
                                                         parser.get().version()};
      co_await beast_http::async_write(stream, go_on,
                                       asio::redirect_error(asio::use_awaitable, ec));
    }
    if (!ec && !refused) {
      co_await beast_http::async_read(stream, buffer, parser,
                                      asio::redirect_error(asio::use_awaitable, ec));
    }
    connection.reading = false;
    stream.expires_never();
    if (ec) refused = read_failure_status(ec);
    if (ec || refused) {
      if (auto status = refused) {
        Response refusal = empty_response(*status);
        refusal.keep_alive(false);
        refusal.prepare_payload();
        stream.expires_after(options_.limits.write);
        co_await beast_http::async_write(stream, refusal,
                                         asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) co_await linger(stream);
      }
      break;
    }
    Request request = parser.release();
    drop_trailers(request, head_fields);
    const bool may_stay = registration.begin_request();
    ResponseSink sink(loop, stream, request, stopping_, options_.limits.write, options_.tap, watch);
    // A connection that would find no idle place after its answer says so in the answer.
    if (!may_stay) sink.drop();
    // A handler that throws ends this connection only, and says why once.
    std::exception_ptr failed;
    try {
      co_await answer(route, request, sink, mcp_);
    } catch (...) {
      failed = std::current_exception();
    }
    // What a pipelining client sent while the response waited stays in the buffer.
    co_await watch.stop();
    if (failed) {
      log::failure(kConnectionFailed, failed);
      break;
    }
    if (!sink.keep_alive() || !registration.await_next()) break;
  }

  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace zorl::http
