#pragma once
// One MCP session served over streamable HTTP: its name, its own tool server, the
// transport-independent session it drives, and the streams that carry its answers.
// The session belongs to one loop of the runtime (the loop of the connection that opened
// it) and is touched only there: messages arriving on other loops are handed over to it
// in arrival order, so the session sees one message at a time with no lock, while its
// requests run concurrently on that loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/io_context.hpp>

#include "link/http/answer_stream.h"
#include "link/http/kept_answers.h"
#include "link/http/session_use.h"
#include "link/http/waiting_calls.h"
#include "link/mcp/session.h"

namespace zorl::tools {
class ToolServer;
}

namespace zorl::http {

class StreamableSession : public std::enable_shared_from_this<StreamableSession> {
 public:
  // An answer no one could take waits at most `kept_wait` for its resume, and counts
  // against `kept`, shared by every session. The session is destroyed on its own loop,
  // wherever its last owner lets it go: its transport-independent session walks its
  // pending calls as it ends, and those belong to the loop.
  static std::shared_ptr<StreamableSession> open(boost::asio::io_context& loop, std::string id,
                                                 std::shared_ptr<const tools::ToolServer> server,
                                                 std::shared_ptr<KeptAnswerBudget> kept,
                                                 std::chrono::milliseconds kept_wait);
  StreamableSession(const StreamableSession&) = delete;
  StreamableSession& operator=(const StreamableSession&) = delete;

  // Any loop.
  const std::string& id() const { return id_; }
  boost::asio::io_context& loop() const { return loop_; }

  // The number of a new stream of this session, unique within it. Any loop.
  std::uint64_t new_stream() { return next_stream_.fetch_add(1, std::memory_order_relaxed); }

  // Who holds the session: a request naming it (a stream it opened included) and a call
  // of it that waits, for its client or, once the client has gone, for nobody. Any loop.
  SessionUse& use() const { return *use_; }
  const std::shared_ptr<SessionUse>& shared_use() const { return use_; }

  // Everything below on the session's own loop.

  // Hands one message, as read from its text, to the session on stream `number`;
  // `consumer` gets its outcome, and `waiting` holds the session and the seats of its tool
  // calls until then. The answer of a `resumable` stream is kept for a resume, within the
  // wait and the budget, whether or not it reaches its consumer (that of a message whose
  // calls were ended for their seats too: it says so); until it comes, a client whose
  // connection dropped can resume the stream itself.
  void submit(nlohmann::json message, std::uint64_t number,
              std::shared_ptr<OutcomeHandoff> consumer, bool resumable,
              std::shared_ptr<WaitingMessage> waiting);

  // Makes `consumer` the one waiting on a stream, by its number: the stream's outcome
  // when it comes, or its kept answer at once. False when the session knows no such
  // stream: its answer's keep has ended, or it never was. A stream left by its client has
  // one again.
  bool resume(std::uint64_t number, std::shared_ptr<OutcomeHandoff> consumer);
  // `consumer` has left the stream numbered `number` (its client has gone): the stream's
  // calls are the first to give their seats up. Nothing when another consumer has taken
  // over, or the answer has come already.
  void detach(std::uint64_t number, const std::shared_ptr<OutcomeHandoff>& consumer);

  // Registers a standalone stream's consumer, which is told SessionEnded when the session
  // ends. False when it has already ended.
  bool listen(const std::shared_ptr<OutcomeHandoff>& consumer);
  void unlisten(const std::shared_ptr<OutcomeHandoff>& consumer);

  // Ends the session: it takes no more messages, its pending tool calls are cancelled
  // and its streams end. `on_drained` runs once nothing is pending. Idempotent.
  void close(std::function<void()> on_drained = nullptr);

 private:
  StreamableSession(boost::asio::io_context& loop, std::string id,
                    std::shared_ptr<const tools::ToolServer> server,
                    std::shared_ptr<KeptAnswerBudget> kept, std::chrono::milliseconds kept_wait);
  ~StreamableSession();
  // The session's deleter: it is destroyed on its own loop.
  struct LeaveOnOwnLoop {
    void operator()(StreamableSession* session) const;
  };
  // Destroys it where it is; only the deleter above, on the session's loop, or once the
  // loop has stopped.
  struct Destroy {
    void operator()(StreamableSession* session) const { delete session; }
  };

  // A stream whose answer has not come, the message it waits for, and the resume that
  // waits for it, if one does (the answer's first reader, which a newer resume displaces).
  struct Waiting {
    std::shared_ptr<AnswerStream> stream;
    std::shared_ptr<WaitingMessage> message;
    std::weak_ptr<OutcomeHandoff> resumer;
  };

  boost::asio::io_context& loop_;
  const std::string id_;
  mcp::Session session_;
  bool closed_ = false;
  std::atomic<std::uint64_t> next_stream_{1};
  const std::shared_ptr<SessionUse> use_ = std::make_shared<SessionUse>();
  // The resumable streams whose answers have not come yet; the answers that have are in
  // kept_.
  std::map<std::uint64_t, Waiting> streams_;
  std::set<std::shared_ptr<OutcomeHandoff>> listeners_;
  const std::shared_ptr<KeptAnswers> kept_;
};

// Holds a session for a present client (a request naming it) for as long as it lives.
class BusySession {
 public:
  BusySession() = default;
  explicit BusySession(std::shared_ptr<StreamableSession> session) : session_(std::move(session)) {
    if (session_) session_->use().enter();
  }
  BusySession(BusySession&& other) noexcept = default;
  BusySession& operator=(BusySession&& other) noexcept {
    if (this != &other) {
      release();
      session_ = std::move(other.session_);
    }
    return *this;
  }
  ~BusySession() { release(); }

  explicit operator bool() const { return session_ != nullptr; }
  StreamableSession* operator->() const { return session_.get(); }
  StreamableSession& operator*() const { return *session_; }
  const std::shared_ptr<StreamableSession>& shared() const { return session_; }

 private:
  void release() {
    if (session_) std::exchange(session_, nullptr)->use().leave();
  }

  std::shared_ptr<StreamableSession> session_;
};

}  // namespace zorl::http
