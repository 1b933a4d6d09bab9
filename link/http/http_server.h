#pragma once
// The HTTP/1.1 server: accepts connections and serves each in a coroutine of its own
// (keep-alive, one request after another), until shut down gracefully.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "link/http/mcp_service.h"

namespace zorl::http {

class HttpServer : public std::enable_shared_from_this<HttpServer> {
 public:
  // `acceptor` listens already; its executor must be a strand.
  HttpServer(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor);

  // Starts accepting.
  void start();

  // Stops accepting, ends every MCP session and its streams, and closes connections that
  // wait for a request; the others close after their current response. Any thread;
  // idempotent. The io_context runs out of work once the last connection has ended.
  void shutdown();

 private:
  struct Connection;

  boost::asio::awaitable<void> accept_loop();
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  McpService mcp_;
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::uint64_t next_connection_ = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> connections_;
};

}  // namespace zorl::http
