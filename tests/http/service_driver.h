#pragma once
// Drives the streamable HTTP service in-process, as a client does: the real HttpServer
// on the program's runtime, over real TCP on 127.0.0.1 port 0, with the fake TUI for the
// wallet. Each call is one plain step (open a session, post a message in either answer
// form, open or resume a stream, end a session) on a connection of its own, read whole;
// a response that waits is handed back open, to be read on or dropped.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "link/http/http_server.h"
#include "link/runtime/runtime.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/fake_tui.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {

// The server on a runtime of two loops, listening on 127.0.0.1 port 0.
class InProcessServer {
 public:
  explicit InProcessServer(HttpServer::Options options);
  ~InProcessServer();
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  // Shuts the server down; true when it has ended within `time`.
  bool shut_down_within(std::chrono::milliseconds time);

  unsigned short port() const { return port_; }
  HttpServer& server() { return *server_; }
  // The loops it serves on, to hold one busy as load would.
  runtime::Runtime& runtime() { return runtime_; }

 private:
  std::promise<void> ending_;  // outlives the loops, whose coroutines may still hold life
  std::shared_future<void> ended_ = ending_.get_future();
  runtime::Runtime runtime_;
  std::shared_ptr<HttpServer> server_;
  unsigned short port_ = 0;
};

// Counts the answers the server keeps for a resume, as its tap reports them.
class KeptCount {
 public:
  static constexpr std::chrono::seconds kPatience{10};

  KeptAnswerBudget::KeptTap tap() const {
    return [count = count_] { count->fetch_add(1, std::memory_order_relaxed); };
  }
  std::size_t now() const { return count_->load(std::memory_order_relaxed); }
  // True once `count` answers in all have been kept, within the patience.
  bool reaches(std::size_t count) const {
    return zorl::testing::wait_until(std::chrono::steady_clock::now() + kPatience,
                                     [&] { return now() >= count; });
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// How a POST asks for its answer.
enum class Form { Json, Stream };

// The opening block every stream starts with; a stream is open once it has come.
inline const std::string kStreamOpened = "retry: 3000\n\n";

// A response that waits: its head and opening block have come, the rest has not.
class OpenResponse {
 public:
  static constexpr int kRestLimitSeconds = 10;

  OpenResponse(std::unique_ptr<HttpConnection> connection, Reply opened)
      : connection_(std::move(connection)), opened_(std::move(opened)) {}

  // Status, headers and what came with the head.
  const Reply& opened() const { return opened_; }
  // The id of the stream's opening block; empty when it has none.
  std::string event_id() const { return first_event_id(opened_.body); }
  // Reads the rest of the response; its body is the whole body, opening included. A
  // stream that has not ended within kRestLimitSeconds is left incomplete: below the keep-alive
  // interval, so a stream that never ends fails the test instead of holding it.
  Reply rest() {
    connection_->receive_limit(kRestLimitSeconds);
    return connection_->read_all();
  }
  // Drops the connection with a reset, as a client that crashed does.
  void drop() { connection_->reset(); }
  HttpConnection& connection() { return *connection_; }

 private:
  std::unique_ptr<HttpConnection> connection_;
  Reply opened_;
};

class ServiceDriver {
 public:
  // The TUI answers every call with one wallet until a test scripts it otherwise. The
  // server requires `token` when one is given.
  explicit ServiceDriver(ServiceLimits limits = {}, std::optional<AccessToken> token = {});
  ~ServiceDriver();
  ServiceDriver(const ServiceDriver&) = delete;
  ServiceDriver& operator=(const ServiceDriver&) = delete;

  zorl::testing::FakeTui& tui() { return tui_; }
  const KeptCount& kept() const { return kept_; }
  unsigned short port() const { return served_->port(); }

  // Initializes a session and completes its handshake; returns its id.
  std::string open_session() { return testing::open_session(port()); }

  // One whole exchange on a connection of its own.
  Reply exchange(const std::string& method, const Headers& headers = {},
                 const std::string& body = {});
  // POSTs a message to `session` (none: no session header) and reads the answer whole.
  Reply post(const std::string& session, const std::string& body, Form form = Form::Json);
  // Ends `session`.
  Reply remove(const std::string& session);

  // POSTs a message for an event-stream answer and reads until its stream opens.
  OpenResponse post_open(const std::string& session, const std::string& body);
  // Opens the session's stream with GET, resuming from `last_event_id` when given, and
  // reads until it opens.
  OpenResponse listen(const std::string& session,
                      const std::optional<std::string>& last_event_id = std::nullopt);

 private:
  OpenResponse open(const std::string& method, const Headers& headers, const std::string& body);

  std::optional<std::string> saved_socket_path_;
  zorl::testing::FakeTui tui_;
  KeptCount kept_;
  std::unique_ptr<InProcessServer> served_;
};

// The headers of a GET that opens (or resumes) a session's stream.
Headers listen_headers(const std::string& session,
                       const std::optional<std::string>& last_event_id = std::nullopt);

}  // namespace zorl::http::testing
