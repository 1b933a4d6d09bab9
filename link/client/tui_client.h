#pragma once
// One exchange with the TUI: a new Unix-socket connection, one request line written,
// one reply line read and decoded. No timeout and no retry: a person may take minutes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "link/client/call_context.h"
#include "proto/request.h"
#include "proto/response.h"

namespace zorl::client {

// The longest reply line taken from the TUI, line feed included: far above any real
// reply (a wallet list of thousands of entries is well under 1 MiB), and low enough that
// one reply streamed without a line feed cannot use up memory. It bounds one reply only:
// what many replies read at once hold together is bounded by the gate their calls read
// in (ReplyGate), which ends the call with the largest unfinished reply past its total.
inline constexpr std::size_t kReplyLineLimit = 16 * 1024 * 1024;

// The failure of an exchange; callers print only its text.
struct TuiError {
  enum class Kind { Io, Json };
  Kind kind;
  std::string text;
};

using TuiResult = std::variant<proto::McpResponse, TuiError>;

// Sends the bare request.
boost::asio::awaitable<TuiResult> send_request(std::string socket_path,
                                               const proto::McpRequest& request);

// Sends the request wrapped with the SLK token when one is given (an empty token counts),
// the bare request otherwise.
boost::asio::awaitable<TuiResult> send_request_with_slk(std::string socket_path,
                                                        proto::McpRequest request,
                                                        std::optional<std::string> slk);

// Runs one exchange to completion on the calling thread (the command line's road).
TuiResult run_exchange(boost::asio::awaitable<TuiResult> exchange);

// The same exchange in two halves, for callers that keep thousands of calls waiting at
// once: what waits for the TUI holds no more than the connection, and the request line
// only until it is written; the reply is decoded after the wait.

// A request ready to be sent: its line (compact JSON and a line feed) and the INFO event
// that announces it once connected (empty for none).
struct RequestLine {
  std::string text;
  std::string_view announcement;
};

// What send_request writes.
RequestLine plain_request(const proto::McpRequest& request);
// What send_request_with_slk writes, announced by its event.
RequestLine request_with_slk(const proto::McpRequest& request,
                             const std::optional<std::string>& slk);

// The reply line as read, line feed included when one came; or the failure that ended
// the exchange before a reply.
using ReplyLine = std::variant<std::string, TuiError>;

// Connects, logs the announcement, writes the line and reads the reply line. With a turn
// in `context`, the reply is read only in that turn (see ReplyGate), which is told the room
// the reply takes; it stays counted until it is given back. The gate may end the call
// meanwhile (the exchange then fails as cancelled), and a reply begun that sends nothing
// for the gate's stall deadline fails the exchange. A reply buffer dropped on a failure is
// counted as released (runtime::note_released), as a decoded one is.
boost::asio::awaitable<ReplyLine> exchange(std::string socket_path, RequestLine request,
                                           CallContext context = {});

// Checks and decodes a reply line, and logs the "TUI response: " event. The line's memory
// is let go and counted as released (runtime::note_released): a large reply's is worth
// giving back.
TuiResult decode_reply(ReplyLine reply);

}  // namespace zorl::client
