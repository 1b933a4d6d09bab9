/*
 * Runs the HTTP server in-process on a runtime of two loops, bound to a free loopback port, and
 * sends each client step through a new HttpConnection to that port. InProcessServer gives the
 * server a shared life token whose deleter fulfils ending_, so shut_down_within can wait on ended_
 * until every holder has let the token go. ServiceDriver points ZORL_SOCKET_PATH at the fake TUI
 * before it builds the server. It destroys the server before putting the variable back or
 * unsetting it.
 */
#include "tests/http/service_driver.h"

#include <cstdlib>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "link/http/bind_address.h"

namespace zorl::http::testing {

namespace {

// The variable the driver overrides with the fake TUI's socket path and restores when it is
// destroyed.
constexpr const char* kSocketVariable = "ZORL_SOCKET_PATH";

}  // namespace

InProcessServer::InProcessServer(HttpServer::Options options)
    : runtime_([](std::exception_ptr) {}, 2) {
  // Port 0 lets the system pick a free port, which is read back from the acceptor below.
  // std::get<0> throws std::bad_variant_access if resolving or binding yielded its other
  // alternative, so construction fails.
  auto endpoints = std::get<0>(resolve_bind_text("127.0.0.1:0"));
  auto acceptor = std::get<0>(bind_listener(runtime_.next().get_executor(), endpoints));
  port_ = acceptor.local_endpoint().port();
  server_ = std::make_shared<HttpServer>(runtime_, std::move(acceptor), std::move(options));
  // A null shared_ptr with a deleter still calls that deleter once its last copy is released, so
  // ending_ is set only after the server and everything it handed the token to have dropped it.
  std::shared_ptr<void> life(nullptr, [this](void*) { ending_.set_value(); });
  server_->start(std::move(life));
}

InProcessServer::~InProcessServer() {
  // A server that has not ended within 20 seconds is reported as a test failure, but the loops are
  // still stopped afterwards.
  EXPECT_TRUE(shut_down_within(std::chrono::seconds(20)))
      << "the server did not end after shutdown";
  runtime_.stop();
}

bool InProcessServer::shut_down_within(std::chrono::milliseconds time) {
  server_->shutdown();
  // Ready only once the life token's deleter has run, that is, after every copy is gone.
  return ended_.wait_for(time) == std::future_status::ready;
}

Headers listen_headers(const std::string& session,
                       const std::optional<std::string>& last_event_id) {
  Headers headers{{"Accept", "text/event-stream"}, {"Mcp-Session-Id", session}};
  if (last_event_id) headers.emplace_back("Last-Event-Id", *last_event_id);
  return headers;
}

ServiceDriver::ServiceDriver(ServiceLimits limits, std::optional<AccessToken> token) {
  // Kept so the destructor can restore the value the process had before.
  if (const char* saved = std::getenv(kSocketVariable)) saved_socket_path_ = saved;
  ::setenv(kSocketVariable, tui_.path().c_str(), 1);
  tui_.answer_always(kOneWallet + "\n");
  served_ = std::make_unique<InProcessServer>(
      HttpServer::Options{HttpLimits{}, nullptr, limits, kept_.tap(), std::move(token)});
}

ServiceDriver::~ServiceDriver() {
  // The server is torn down first, so it never runs while the variable holds the caller's path
  // instead of the fake TUI's.
  served_.reset();
  if (saved_socket_path_) {
    ::setenv(kSocketVariable, saved_socket_path_->c_str(), 1);
  } else {
    ::unsetenv(kSocketVariable);
  }
}

Reply ServiceDriver::exchange(const std::string& method, const Headers& headers,
                              const std::string& body) {
  // A new connection per exchange, closed when it goes out of scope on return.
  HttpConnection connection(port());
  return connection.exchange(method, kMcp, headers, body);
}

Reply ServiceDriver::post(const std::string& session, const std::string& body, Form form) {
  return exchange("POST", form == Form::Json ? json_post(session) : stream_post(session), body);
}

Reply ServiceDriver::remove(const std::string& session) {
  return exchange("DELETE", {{"Mcp-Session-Id", session}});
}

OpenResponse ServiceDriver::post_open(const std::string& session, const std::string& body) {
  return open("POST", stream_post(session), body);
}

OpenResponse ServiceDriver::listen(const std::string& session,
                                   const std::optional<std::string>& last_event_id) {
  return open("GET", listen_headers(session, last_event_id), {});
}

OpenResponse ServiceDriver::open(const std::string& method, const Headers& headers,
                                 const std::string& body) {
  // On the heap so the still-open connection can move into the OpenResponse and be read on later.
  auto connection = std::make_unique<HttpConnection>(port());
  connection->send(method, kMcp, headers, body);
  // Blocks until the opening block arrives; a status other than 200 is reported, but the response
  // is still returned.
  Reply opened = connection->read_until(kStreamOpened);
  EXPECT_EQ(opened.status, 200) << opened.body;
  return OpenResponse(std::move(connection), std::move(opened));
}

}  // namespace zorl::http::testing
