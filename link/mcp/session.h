#pragma once
// One MCP session, independent of its transport: fed one incoming message text at a time,
// it checks the handshake, answers requests through the dispatch table and runs every
// tool call as a task of its own on the session's loop, so answers leave in completion
// order.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "link/mcp/call_seat.h"

namespace boost::asio {
class io_context;
}

namespace zorl::client {
class ReplyGate;
}

namespace zorl::tools {
class ToolServer;
}

namespace zorl::mcp {

// The error a tool call gets when it finds no seat (see Seats).
inline constexpr std::string_view kTooManyCallsText = "too many calls waiting for the TUI";
// The error that answers a call ended for its seat: the TUI may have had its request, and
// the person may have acted on it (sent a transfer, say) before its exchange was closed.
inline constexpr std::string_view kEndedForRoomText =
    "ended: too many calls were waiting for the TUI; the person at the TUI may have acted on "
    "it";

// The errors that answer a call its transport's reply gate ended for memory
// (client::ReplyGate): its reply had begun and was the largest of those being read when
// they passed their total, or its batch's answers, gathered while it waited, passed theirs
// alone. The person may have acted on it, as above.
inline constexpr std::string_view kRepliesTooLargeText =
    "ended: the TUI's reply was too large for the memory that calls may hold together; the "
    "person at the TUI may have acted on it";
inline constexpr std::string_view kBatchTooLargeText =
    "ended: the answers of this call's batch were too large to hold while it waited; the "
    "person at the TUI may have acted on it";

class Session {
 public:
  // Receives the answer to one incoming message: one JSON-RPC message text (an array for
  // a batch), or nothing when every request it carried was cancelled or abandoned. Runs
  // on the session's loop, possibly inside receive().
  using Reply = std::function<void(std::optional<std::string> answer)>;

  // Room for one tool call, asked for just before the call starts: a seat the call holds
  // until it ends, or none, and the call is refused at once with kTooManyCallsText.
  // `end` ends the call from any thread when another needs its seat: its TUI exchange
  // closes and it is answered with kEndedForRoomText (a batch gets that answer in the
  // ended call's place). Runs on the session's loop, inside receive().
  using Seats = std::function<std::optional<CallSeat>(std::function<void()> end)>;

  enum class Intake {
    Answered,    // `reply` runs exactly once, now or later
    Unanswered,  // notifications and peer answers only: `reply` never runs
    Refused,     // the handshake failed (see failure()); the session takes nothing more
  };

  // `io` is the session's loop, run by one thread: every call of the session and all of
  // its tasks run there, in the order the loop gives them. With a gate, a tool call reads
  // the TUI's reply only in its turn there, which goes back once its answer has been given
  // to `reply`, and the answers a batch gathers are counted there until it is answered.
  Session(boost::asio::io_context& io, std::shared_ptr<const tools::ToolServer> server,
          std::shared_ptr<client::ReplyGate> gate = nullptr);
  // Abandons the calls still pending, as close() does.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Takes one incoming message text; its tool calls take their seats from `seats`, when
  // given. Calls must come one at a time, in arrival order; close() belongs to the same
  // sequence.
  Intake receive(std::string_view text, Reply reply, const Seats& seats = nullptr);
  // The same, for a message its transport has already read as one JSON value
  // (wire::read_message), so that it is read once. Taken as it is, not as an optional: a
  // json converts to a string_view, and must never reach the overload above.
  Intake receive(nlohmann::json message, Reply reply, const Seats& seats = nullptr);

  // The peer is gone: pending tool calls are cancelled (their TUI connections close) and
  // get no answer; other requests still finish. `on_drained` runs once nothing is pending
  // (at once when nothing is). Returns the handshake failure when the session ends before
  // its handshake completed.
  std::optional<std::string> close(std::function<void()> on_drained);

  // True once the handshake has completed.
  bool serving() const;

  // Why the handshake failed, once it has.
  std::optional<std::string> failure() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zorl::mcp
