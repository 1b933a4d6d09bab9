#include "link/http/serve_http.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>

#include "link/http/bind_address.h"
#include "link/http/http_server.h"
#include "link/log/log.h"
#include "link/mcp/serve_error.h"

namespace zorl::http {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kStarting = "Starting ZORL Link server (HTTP) on ";
constexpr std::string_view kListening = "Listening on ";
constexpr std::string_view kShuttingDown = "Shutting down HTTP server";
constexpr const char* kNoSignalWatch = "failed to listen for ctrl+c: %s\n";

const char* kind_name(ServeError::Kind kind) {
  switch (kind) {
    case ServeError::Kind::Resolve:
      return "Resolve";
    case ServeError::Kind::InvalidInput:
      return "InvalidInput";
    case ServeError::Kind::Io:
      return "Io";
  }
  return "Unknown";
}

// Runs the io_context on several threads until it runs out of work. A handler that
// throws costs its own task only.
void run_workers(asio::io_context& io) {
  unsigned count = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < count; ++i) {
    workers.emplace_back([&io] {
      for (;;) {
        try {
          io.run();
          return;
        } catch (...) {
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
}

}  // namespace

std::string debug_text(const ServeError& error) {
  return std::string(kind_name(error.kind)) + "(" + proto::debug_quote(error.message) + ")";
}

std::optional<ServeError> serve_http(std::string_view bind) {
  log::info(log::kMain, std::string(kStarting) + std::string(bind));

  auto endpoints = resolve_bind_text(bind);
  if (auto* error = std::get_if<ServeError>(&endpoints)) return *error;

  asio::io_context io;
  auto bound = bind_listener(asio::make_strand(io),
                             std::get<std::vector<asio::ip::tcp::endpoint>>(endpoints));
  if (auto* error = std::get_if<ServeError>(&bound)) return *error;
  auto& acceptor = std::get<asio::ip::tcp::acceptor>(bound);

  // Watched before the listener is announced, so an interrupt right after the
  // announcement already shuts down gracefully.
  asio::signal_set signals(io);
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  bool watching = !ec;
  if (!watching) std::fprintf(stderr, kNoSignalWatch, mcp::os_error_text(ec.value()).c_str());

  auto local = acceptor.local_endpoint(ec);
  if (ec) return ServeError{ServeError::Kind::Io, mcp::os_error_text(ec.value())};
  log::info(log::kMain, std::string(kListening) + endpoint_text(local));

  auto server = std::make_shared<HttpServer>(io, std::move(acceptor));
  server->start();
  if (watching) {
    signals.async_wait([server](const boost::system::error_code& error, int) {
      if (error) return;
      log::info(log::kMain, kShuttingDown);
      server->shutdown();
    });
  }
  run_workers(io);
  return std::nullopt;
}

}  // namespace zorl::http
