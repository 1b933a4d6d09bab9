#pragma once
// One MCP session served over streamable HTTP: its name, its own tool server, the
// transport-independent session it drives, and the streams that carry its answers.
// POSTs hand their messages to a channel of capacity 16; one worker per session takes
// them in order, so the session sees one message at a time while its requests run
// concurrently on the runtime.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>

#include "link/http/answer_stream.h"
#include "link/http/doorbell.h"
#include "link/mcp/session.h"

namespace zorl::tools {
class ToolServer;
}

namespace zorl::http {

inline constexpr std::size_t kSessionChannelCapacity = 16;

class StreamableSession : public std::enable_shared_from_this<StreamableSession> {
 public:
  StreamableSession(boost::asio::io_context& io, std::string id,
                    std::shared_ptr<const tools::ToolServer> server);
  StreamableSession(const StreamableSession&) = delete;
  StreamableSession& operator=(const StreamableSession&) = delete;

  const std::string& id() const { return id_; }

  // Starts the worker; call once, right after construction.
  void start();

  // Hands one message text to the session (waiting while the channel is full) and
  // returns the stream its outcome comes back on. Once the session has ended the stream
  // comes back ended.
  boost::asio::awaitable<std::shared_ptr<AnswerStream>> submit(std::string text);

  // A stream kept for resumption, by its number; null when there is none.
  std::shared_ptr<AnswerStream> stream(std::uint64_t number) const;
  // Nothing is left to resume on that stream.
  void forget(std::uint64_t number);

  // Registers a standalone stream's doorbell, rung when the session ends. False when it
  // has already ended.
  bool listen(const std::shared_ptr<Doorbell>& bell);
  void unlisten(const std::shared_ptr<Doorbell>& bell);

  // Why the handshake failed, once it has.
  std::optional<std::string> failure() const;

  bool ended() const;
  // Ends the session: it takes no more messages, its pending tool calls are cancelled
  // and its streams end. Any thread; idempotent.
  void close();

 private:
  struct Inbound {
    std::string text;
    std::shared_ptr<AnswerStream> stream;
  };
  using Channel = boost::asio::experimental::concurrent_channel<void(
      boost::system::error_code, Inbound)>;

  boost::asio::awaitable<void> work();

  boost::asio::io_context& io_;
  const std::string id_;
  mcp::Session session_;
  Channel inbox_;

  mutable std::mutex mutex_;
  bool closed_ = false;
  std::uint64_t next_stream_ = 1;
  std::map<std::uint64_t, std::shared_ptr<AnswerStream>> streams_;
  std::set<std::shared_ptr<Doorbell>> listeners_;
};

}  // namespace zorl::http
