#include "link/http/serve_http.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "link/http/access_token.h"
#include "link/http/bind_address.h"
#include "link/http/connection_bound.h"
#include "link/http/http_server.h"
#include "link/log/log.h"
#include "link/runtime/call_limit.h"
#include "link/runtime/runtime.h"
#include "link/runtime/serve_error.h"
#include "proto/text.h"

namespace zorl::http {

namespace {

using runtime::ServeError;
namespace asio = boost::asio;

constexpr std::string_view kStarting = "Starting ZORL Link server (HTTP) on ";
constexpr std::string_view kListening = "Listening on ";
constexpr std::string_view kShutdownNotice = "Shutting down HTTP server";
constexpr std::string_view kThisMachineOnly =
    "Only clients on this machine are served, since no ZORL_HTTP_TOKEN is set; set it to "
    "serve clients on other machines";
constexpr std::string_view kTokenRequired =
    "ZORL_HTTP_TOKEN is set: every request to /mcp must carry it as \"Authorization: Bearer "
    "<token>\", from this machine too";

// What a waiting call must leave room for, as the open-file limit is checked.
constexpr std::string_view kCallRoomBeside = "/health and a new session";

// Both end serving gracefully: the interrupt from a terminal, and the termination signal
// that service managers and container runtimes send to stop a program.
constexpr int kShutdownSignals[] = {SIGINT, SIGTERM};
constexpr std::string_view kTaskFailed = "HTTP server task failed";
constexpr const char* kNoSignalWatch = "failed to listen for ctrl+c: %s\n";

}  // namespace

std::optional<ServeError> serve_http(std::string_view bind) {
  log::info(log::kMain, std::string(kStarting) + std::string(bind));

  // Read once, here, and held by the server alone.
  auto token_read = AccessToken::from_environment();
  if (auto* error = std::get_if<ServeError>(&token_read)) return *error;
  std::optional<AccessToken> token = std::move(std::get<std::optional<AccessToken>>(token_read));

  auto endpoints = resolve_bind_text(bind);
  if (auto* error = std::get_if<ServeError>(&endpoints)) return *error;

  // Serving has ended once nothing holds its life any more (below); it outlives the loops.
  std::promise<void> ended;
  // A handler that throws costs its own task only; its loop goes on.
  runtime::Runtime runtime([](std::exception_ptr error) { log::failure(kTaskFailed, error); });
  asio::io_context& home = runtime.next();
  auto bound =
      bind_listener(home.get_executor(), std::get<std::vector<asio::ip::tcp::endpoint>>(endpoints));
  if (auto* error = std::get_if<ServeError>(&bound)) return *error;
  auto& acceptor = std::get<asio::ip::tcp::acceptor>(bound);

  // Watched before the listener is announced, so a signal right after the announcement
  // already shuts down gracefully.
  asio::signal_set signals(home);
  boost::system::error_code ec;
  for (int signal : kShutdownSignals) {
    signals.add(signal, ec);
    if (ec) break;
  }
  bool watching = !ec;
  if (!watching) {
    std::fprintf(stderr, kNoSignalWatch, proto::os_error_text(ec.value()).c_str());
    boost::system::error_code ignored;
    signals.clear(ignored);  // every signal keeps its default action then
  }

  auto local = acceptor.local_endpoint(ec);
  if (ec) return ServeError{ServeError::Kind::Io, proto::os_error_text(ec.value())};
  // Counted now that the loops, the listener and the signal watch hold their descriptors,
  // and before the listener is announced: with none left, no client could be accepted.
  const runtime::CallBound calls = runtime::waiting_call_bound();
  if (calls.exhausted()) return runtime::os_failure(EMFILE);
  log::info(log::kMain, std::string(kListening) + endpoint_text(local));
  if (token) {
    log::info(log::kMain, kTokenRequired);
  } else if (!is_loopback(local.address())) {
    log::event(log::Level::Warn, log::kMain, kThisMachineOnly);
  }
  HttpServer::Options options;
  options.token = std::move(token);
  options.service.waiting_calls = calls.calls;
  // Connections take what the calls leave, from the same count.
  options.connections = connection_limits(calls);
  if (calls.cramped()) {
    log::event(log::Level::Warn, log::kMain, runtime::cramped_text(calls, kCallRoomBeside));
  }

  // What holds its life: the acceptor, the connections and, after the interrupt, the
  // sessions still draining.
  {
    std::shared_ptr<void> life(nullptr, [&ended](void*) { ended.set_value(); });
    auto server = std::make_shared<HttpServer>(runtime, std::move(acceptor), std::move(options));
    if (watching) {
      signals.async_wait([server](const boost::system::error_code& error, int) {
        if (error) return;
        log::info(log::kMain, kShutdownNotice);
        server->shutdown();
      });
    }
    server->start(std::move(life));
  }
  ended.get_future().wait();
  runtime.stop();
  return std::nullopt;
}

}  // namespace zorl::http
