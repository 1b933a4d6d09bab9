#pragma once
// The HTTP/1.1 server: accepts connections and serves each in a coroutine of its own
// (keep-alive, one request after another) on one loop of the runtime, until shut down
// gracefully.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "link/http/access_token.h"
#include "link/http/connection_bound.h"
#include "link/http/mcp_service.h"
#include "link/http/response_sink.h"

namespace zorl::runtime {
class Runtime;
}

namespace zorl::http {

// How long a connection may take over what the server waits for. A POST waiting for a
// person and an open event stream waiting for its answer are never limited: those waits
// are the product.
struct HttpLimits {
  // From its first byte, a request's headers and body must arrive within this, so a
  // client sending slowly cannot hold a connection for ever.
  std::chrono::milliseconds request{std::chrono::seconds(30)};
  // A connection with no request under way is closed after this; it is also how long a
  // new connection may stay silent.
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  // Each write (a response, a stream's head or events) must be taken by the client within
  // this, so a client that stops reading cannot hold a connection, nor a shutdown, for ever.
  std::chrono::milliseconds write{std::chrono::seconds(30)};
};

class HttpServer : public std::enable_shared_from_this<HttpServer> {
 public:
  struct Options {
    HttpLimits limits{};
    WriteTap tap{};  // sees each write to a connection
    ServiceLimits service{};
    KeptAnswerBudget::KeptTap kept_tap{};  // sees each answer kept for a resume
    // Without one, the MCP endpoint serves only clients on this machine; with one, every
    // client whose requests carry it.
    std::optional<AccessToken> token{};
    // From the descriptor limit as it is when the options are made, as the bound on
    // waiting calls is.
    ConnectionLimits connections = connection_limits(runtime::waiting_call_bound());
  };

  // `acceptor` listens already, on one of the runtime's loops; each accepted connection
  // goes to the runtime's next loop.
  HttpServer(runtime::Runtime& runtime, boost::asio::ip::tcp::acceptor acceptor, Options options);

  // Starts accepting. `life` is held until accepting has stopped, every connection has
  // ended and, after shutdown(), every session has drained.
  void start(std::shared_ptr<void> life);

  // Stops accepting, ends every MCP session and its streams, and closes connections that
  // wait for a request or are in the middle of one; the others close after their current
  // response. Any thread; idempotent.
  void shutdown();

 private:
  struct Connection;
  class Registration;

  // Each coroutine is given its owner `self` when it is spawned, not when it starts: it
  // starts later, on another loop, when every other owner may have let the server go.
  boost::asio::awaitable<void> accept_loop(std::shared_ptr<HttpServer> self,
                                           std::shared_ptr<void> life);
  // `loop` is the one `socket` belongs to; `registration` counts the connection, which
  // holds an idle place for `peer` as it starts.
  boost::asio::awaitable<void> serve(std::shared_ptr<HttpServer> self,
                                     boost::asio::io_context& loop,
                                     boost::asio::ip::tcp::socket socket,
                                     boost::asio::ip::address peer, Registration registration,
                                     std::shared_ptr<void> life);

  runtime::Runtime& runtime_;
  boost::asio::ip::tcp::acceptor acceptor_;
  const Options options_;
  McpService mcp_;
  std::atomic<bool> stopping_{false};
  std::weak_ptr<void> life_;

  // Waited on by the accept loop while the connections are at their bound; cancelled when
  // one closes. On the acceptor's loop.
  boost::asio::steady_timer resume_;

  // Touched as a connection opens and closes, twice per request (as it begins and as the
  // connection waits for the next), and at shutdown.
  std::mutex mutex_;
  std::uint64_t next_connection_ = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> connections_;
  ConnectionBound bound_;
  bool accept_paused_ = false;  // the accept loop waits on `resume_`
};

}  // namespace zorl::http
