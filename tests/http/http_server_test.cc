// The HTTP server run in-process on the program's runtime, where what it does to its
// sockets can be observed: how answers are written, and when it closes connections that
// send too slowly or not at all (with short limits, so the tests stay quick).

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "link/http/bind_address.h"
#include "link/http/http_server.h"
#include "link/log/install.h"
#include "link/runtime/runtime.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/http/service_driver.h"
#include "tests/support/fake_tui.h"
#include "tests/support/loopback.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using zorl::testing::wait_until;

// How long a step of the server may take before a test gives up on it.
constexpr std::chrono::seconds kPatience{10};

// Every write the server made, by socket, and whether the socket had TCP_NODELAY then.
class WriteLog {
 public:
  WriteTap tap() {
    return [this](int socket, std::size_t bytes) {
      int on = 0;
      socklen_t size = sizeof on;
      ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, &size);
      std::lock_guard lock(mutex_);
      writes_.push_back({bytes, on != 0});
    };
  }

  struct Write {
    std::size_t bytes;
    bool no_delay;
  };
  std::vector<Write> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(writes_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Write> writes_;
};

// A raw connection: bytes exactly as the test writes them, and the moment the server
// closes it.
class RawConnection {
 public:
  explicit RawConnection(unsigned short port, int receive_buffer = 0)
      : fd_(zorl::testing::connect_loopback(port, receive_buffer)) {
    EXPECT_GE(fd_, 0);
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawConnection() { ::close(fd_); }

  // False once the server has closed the connection.
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // True when the server closes the connection within `time` (what it sends is read and
  // dropped).
  bool closed_within(milliseconds time) {
    auto until = Clock::now() + time;
    for (;;) {
      auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char buffer[4096];
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
    }
  }

  // Reads until the server closes the connection; false if it did not within 10 s.
  bool wait_closed() {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
      if (got < 0) return false;
    }
  }

 private:
  int fd_;
};

class HttpServerWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    tui_.answer_always(kOneWallet + "\n");
    ::setenv("ZORL_SOCKET_PATH", tui_.path().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ZORL_SOCKET_PATH"); }

  zorl::testing::FakeTui tui_;
  WriteLog writes_;
};

TEST_F(HttpServerWrites, EachAnswerLeavesInOneWriteOnASocketWithoutDelay) {
  InProcessServer served({HttpLimits{}, writes_.tap()});
  const std::string session = open_session(served.port());
  writes_.take();

  struct Case {
    const char* name;
    Headers headers;
    std::string body;
  };
  const Case cases[] = {
      {"JSON answer to a tool call", json_post(session), wallet_list_call(2)},
      {"event-stream answer to a tool call", stream_post(session), wallet_list_call(3)},
      {"event-stream answer without the TUI", stream_post(session), request_text(4, "tools/list")},
      {"notification", json_post(session), kInitialized},
  };
  HttpConnection connection(served.port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = connection.exchange("POST", kMcp, c.headers, c.body);
    EXPECT_TRUE(reply.complete);
    EXPECT_LT(reply.status, 300);
    auto writes = writes_.take();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].no_delay);
  }

  Reply health = connection.exchange("GET", "/health");
  EXPECT_EQ(health.body, "ok");
  auto writes = writes_.take();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(writes[0].no_delay);
}

// A call waiting for a person opens its stream without its answer (the client needs the
// id it would resume from); the answer and the stream's end then leave together.
TEST_F(HttpServerWrites, AStreamWaitingForAPersonOpensFirstThenAnswersInOneWrite) {
  InProcessServer served({HttpLimits{}, writes_.tap()});
  const std::string session = open_session(served.port());
  writes_.take();

  tui_.hold();
  HttpConnection connection(served.port());
  connection.send("POST", kMcp, stream_post(session), wallet_list_call(2));
  ASSERT_EQ(connection.read_until("retry: 3000\n\n").status, 200);
  EXPECT_EQ(writes_.take().size(), 1u);

  tui_.release();
  Reply answer = connection.read_all();
  EXPECT_TRUE(answer.complete);
  EXPECT_EQ(event_messages(answer.body).size(), 1u);
  EXPECT_EQ(writes_.take().size(), 1u);
}

// A connection whose request does not arrive in time, or that sends nothing, is closed by
// the server after its limit; the time to close is measured from the connection's first
// byte (slow) or from its opening (silent).
TEST(HttpServerLimits, ConnectionsThatSendTooSlowlyOrNotAtAllAreClosed) {
  // The idle limit far beyond the request limit: a connection closed for a slow request is
  // told from one closed for idling even when a loaded machine runs the server late.
  const HttpLimits limits{milliseconds(500), milliseconds(5000)};
  InProcessServer served({limits, nullptr});

  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent one every 100 ms
    milliseconds at_least;
    milliseconds below;
  };
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n";
  std::vector<std::string> slow_header;
  for (char c : std::string("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n")) {
    slow_header.emplace_back(1, c);
  }
  const Case cases[] = {
      {"headers a byte at a time", slow_header, limits.request, limits.idle},
      {"a body that stops half way", {head, "01234"}, limits.request, limits.idle},
      {"nothing at all", {}, limits.idle, limits.idle * 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the connection is made, so that no limit the server starts on it can
    // begin before it.
    auto start = Clock::now();
    RawConnection connection(served.port());
    bool closed = false;
    for (std::size_t i = 0; !closed && i < c.pieces.size(); ++i) {
      connection.send(c.pieces[i]);
      closed = connection.closed_within(milliseconds(100));
    }
    if (!closed) {
      ASSERT_TRUE(connection.wait_closed());
    }
    auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    RecordProperty(std::string("ms to close: ") + c.name, static_cast<int>(took.count()));
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
  }

  // The server still serves.
  HttpConnection healthy(served.port());
  EXPECT_EQ(healthy.exchange("GET", "/health").body, "ok");
}

// The connections that the server's listener on 127.0.0.1 `port` has not accepted yet, as
// the kernel counts them (the accept queue of a listening socket).
std::size_t waiting_for_accept(unsigned short port) {
  std::ifstream table("/proc/net/tcp");
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string line;
  std::getline(table, line);  // the titles
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (local == wanted && state == "0A") {
      return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return 0;
}

// At its bound on open connections the server stops accepting, before its descriptors run
// out: a new connection waits in the kernel's backlog, holding nothing of the server's,
// and is served as soon as another closes. Shutdown ends a server that waits so.
TEST(HttpServerLimits, AtTheConnectionBoundNewConnectionsWaitInTheBacklog) {
  HttpServer::Options options;
  options.connections = {.open = 3, .idle = 8, .loopback_room = 2};
  InProcessServer served(std::move(options));
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<HttpConnection>(served.port()));
    ASSERT_EQ(held.back()->exchange("GET", "/health").body, "ok");
  }

  HttpConnection waiting(served.port());
  waiting.send("GET", "/health");
  ASSERT_TRUE(
      wait_until(Clock::now() + kPatience, [&] { return waiting_for_accept(served.port()) == 1; }));
  EXPECT_FALSE(waiting.answer_waiting());

  held.front()->close();
  EXPECT_EQ(waiting.read_all().body, "ok");
  EXPECT_EQ(waiting_for_accept(served.port()), 0u);

  // At the bound again (the served one stays open), with a connection waiting, the server
  // still shuts down.
  held.front() = std::make_unique<HttpConnection>(served.port());
  ASSERT_TRUE(
      wait_until(Clock::now() + kPatience, [&] { return waiting_for_accept(served.port()) == 1; }));
  EXPECT_TRUE(served.shut_down_within(std::chrono::seconds(20)));
}

// The connections without a request from one address have a share: one past it is told so
// at once, and closed, holding nothing. A place given back is the address's again.
TEST(HttpServerLimits, AConnectionPastItsAddresssShareIsToldSoAndClosed) {
  HttpServer::Options options;
  options.connections = {.open = 16, .idle = 4, .loopback_room = 1};
  InProcessServer served(std::move(options));
  // One address alone takes half of the four: two idle connections.
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<HttpConnection>(served.port()));
    ASSERT_EQ(held.back()->exchange("GET", "/health").body, "ok");
  }

  const int past = zorl::testing::connect_loopback(served.port());
  ASSERT_GE(past, 0);
  timeval limit{10, 0};
  ::setsockopt(past, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string told;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(past, buffer, sizeof buffer, 0)) > 0;) {
    told.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(past);
  EXPECT_EQ(told.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << told;
  EXPECT_NE(told.find("Connection: close\r\n"), std::string::npos) << told;
  EXPECT_NE(told.find(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":)"
                      R"("Service Unavailable: too many connections from this address"}})"),
            std::string::npos)
      << told;

  held.front()->close();
  EXPECT_TRUE(wait_until(Clock::now() + kPatience, [&] {
    HttpConnection again(served.port());
    return again.exchange("GET", "/health").body == "ok";
  }));
}

// A keep-alive connection is closed once idle for its limit, but the waits that are the
// product (a POST waiting for a person, an open event stream) outlast every limit.
TEST(HttpServerLimits, WaitsForAPersonAndOpenStreamsAreNeverCut) {
  const HttpLimits limits{milliseconds(200), milliseconds(300), milliseconds(200)};
  zorl::testing::FakeTui tui;
  tui.answer_always(kOneWallet + "\n");
  ::setenv("ZORL_SOCKET_PATH", tui.path().c_str(), 1);
  InProcessServer served({limits, nullptr});
  const std::string session = open_session(served.port());

  HttpConnection idle(served.port());
  ASSERT_EQ(idle.exchange("GET", "/health").status, 200);

  HttpConnection listening(served.port());
  listening.send("GET", kMcp, {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", session}});
  ASSERT_EQ(listening.read_until("retry: 3000\n\n").status, 200);

  tui.hold();
  HttpConnection waiting(served.port());
  waiting.send("POST", kMcp, json_post(session), wallet_list_call(2));
  ASSERT_TRUE(tui.wait_for_requests(1));

  // Time passing on purpose: well past every limit, which closes the idle connection and
  // must not cut the waits.
  std::this_thread::sleep_for((limits.request + limits.idle) * 3);
  EXPECT_TRUE(idle.closed_by_server());

  tui.release();
  Reply answer = waiting.read_all();
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("main"), std::string::npos) << answer.body;

  // The stream is still open: ending the session ends it whole.
  HttpConnection closing(served.port());
  EXPECT_EQ(closing.exchange("DELETE", kMcp, {{"Mcp-Session-Id", session}}).status, 200);
  EXPECT_TRUE(listening.read_all().complete);
  ::unsetenv("ZORL_SOCKET_PATH");
}

// A client that stops reading cannot hold its connection, nor the server's shutdown, for
// ever: a write it does not take fails after the limit, whatever form the answer takes.
TEST(HttpServerLimits, AWriteTheClientDoesNotTakeFailsAfterItsLimit) {
  HttpLimits limits;
  limits.write = milliseconds(300);
  // A wallet list of some megabytes: far more than the socket buffers hold.
  std::string wallets;
  for (int i = 0; i < 4000; ++i) {
    if (i > 0) wallets += ',';
    wallets += R"({"id":"w)" + std::to_string(i) + R"(","name":"n","address":")" +
               std::string(1000, 'a') + R"(","network":"mainnet","balance":"1"})";
  }
  zorl::testing::FakeTui tui;
  tui.answer_always(R"({"type":"wallet_list","request_id":"r","wallets":[)" + wallets + "]}\n");
  ::setenv("ZORL_SOCKET_PATH", tui.path().c_str(), 1);
  // The largest write begun so far: the answer's runs to megabytes, all else to a few
  // hundred bytes.
  std::atomic<std::size_t> largest_write{0};
  const WriteTap tap = [&largest_write](int, std::size_t bytes) {
    if (bytes > largest_write) largest_write = bytes;
  };

  struct Case {
    const char* name;
    std::string accept;
  };
  const Case cases[] = {
      {"JSON answer", "application/json"},
      {"event-stream answer", "text/event-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    largest_write = 0;
    InProcessServer served({limits, tap});
    const std::string session = open_session(served.port());
    const std::string body = wallet_list_call(2);
    const std::size_t asked = tui.requests().size();
    RawConnection stuck(served.port(), 4096);
    ASSERT_TRUE(stuck.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: " + c.accept +
                           "\r\nContent-Type: application/json\r\nMcp-Session-Id: " + session +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                           body));
    ASSERT_TRUE(tui.wait_for_requests(asked + 1));
    // The answer is being written: its write has begun, and the client takes little of it.
    ASSERT_TRUE(
        wait_until(Clock::now() + kPatience, [&] { return largest_write.load() > 1024 * 1024; }));

    auto start = Clock::now();
    EXPECT_TRUE(served.shut_down_within(limits.write * 10));
    auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    RecordProperty(std::string("ms to end: ") + c.name, static_cast<int>(took.count()));
  }
  ::unsetenv("ZORL_SOCKET_PATH");
}

// A connection accepted just as the server shuts down starts on its own loop after the
// accept loop has ended and every other owner has let the server go: the connection must
// own the server by then. Its loop is held back here until that moment.
TEST(HttpServerLifetime, AConnectionAcceptedAtShutdownOwnsTheServer) {
  std::promise<void> ending;  // outlives the loops, whose coroutines may still hold life
  std::future<void> ended = ending.get_future();
  std::promise<void> gate;
  runtime::Runtime runtime([](std::exception_ptr) {}, 2);
  // The runtime hands its loops out in turn: this one, the listener's, then the first
  // connection's, which is this one again.
  boost::asio::io_context& connection_loop = runtime.next();
  boost::asio::post(connection_loop, [opened = gate.get_future().share()] { opened.wait(); });

  std::weak_ptr<void> life_watch;
  {
    auto endpoints = std::get<0>(resolve_bind_text("127.0.0.1:0"));
    auto acceptor = std::get<0>(bind_listener(runtime.next().get_executor(), endpoints));
    const unsigned short port = acceptor.local_endpoint().port();
    auto server = std::make_shared<HttpServer>(runtime, std::move(acceptor), HttpServer::Options{});
    std::shared_ptr<void> life(nullptr, [&ending](void*) { ending.set_value(); });
    life_watch = life;
    server->start(std::move(life));

    RawConnection client(port);
    // Accepted: the connection's coroutine, spawned but not started, holds life too.
    EXPECT_TRUE(wait_until(Clock::now() + kPatience, [&] { return life_watch.use_count() >= 2; }));
    server->shutdown();
  }
  // The accept loop has ended; only the waiting connection still holds life.
  EXPECT_TRUE(wait_until(Clock::now() + kPatience, [&] { return life_watch.use_count() == 1; }));
  gate.set_value();
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  runtime.stop();
}

// The process logger, installed once, writing to an in-memory file; the lines written
// since construction.
class LogFile {
 public:
  LogFile() {
    static const int fd = [] {
      int created = ::memfd_create("http-log", 0);
      log::install({.filter = log::parse_filter("").filter, .colour = false, .fd = created});
      return created;
    }();
    fd_ = fd;
    from_ = ::lseek(fd_, 0, SEEK_END);
  }

  std::vector<std::string> lines() const {
    std::string text;
    char buffer[4096];
    for (off_t at = from_;;) {
      ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    std::vector<std::string> found;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = std::min(text.find('\n', start), text.size());
      found.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return found;
  }

 private:
  int fd_;
  off_t from_;
};

// An exception that ends a connection's task leaves one ERROR line naming what failed and
// why; the client sees its connection end, and the server goes on.
TEST(HttpServerFailures, AConnectionEndedByAnExceptionLeavesOneErrorLine) {
  LogFile log;
  {
    std::atomic<bool> broken{true};
    WriteTap tap = [&broken](int, std::size_t) {
      if (broken.exchange(false)) throw std::runtime_error("the write tap broke");
    };
    InProcessServer served({HttpLimits{}, tap});
    HttpConnection failing(served.port());
    EXPECT_EQ(failing.exchange("GET", "/health").status, 0);  // no answer: the task ended
    HttpConnection next(served.port());
    EXPECT_EQ(next.exchange("GET", "/health").body, "ok");
  }  // shut down, its loops stopped: every line is out
  std::vector<std::string> errors;
  for (const auto& line : log.lines()) {
    if (line.find(" ERROR ") != std::string::npos) errors.push_back(line);
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("ERROR zorl_link: HTTP connection failed"), std::string::npos)
      << errors[0];
  EXPECT_NE(errors[0].find("the write tap broke"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace zorl::http::testing
