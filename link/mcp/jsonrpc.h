#pragma once
// JSON-RPC 2.0 messages as the MCP peer sends them, and the answers the server writes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "link/wire/wire_types.h"

namespace zorl::mcp {

// The longest message a peer may send, in bytes: the same over standard input as an HTTP
// request body may hold. A longer one is refused without being kept.
inline constexpr std::size_t kMessageLimit = 1024 * 1024;
inline constexpr std::string_view kMessageTooLargeText =
    "Invalid Request: message longer than 1048576 bytes";

// The most messages one batch may carry. A batch is answered as one array once all of its
// elements have been, and each element may answer with the whole tool list (some 15 KB)
// or open a TUI connection of its own at once: a message of kMessageLimit bytes could
// otherwise carry some 20,000 of them. Within this bound the answer of a batch stays
// within a few megabytes; agents batch a handful of messages, if any. A longer batch is
// refused as a whole, none of its elements run.
inline constexpr std::size_t kBatchLimit = 256;
inline constexpr std::string_view kBatchTooLongText =
    "Invalid Request: batch longer than 256 messages";

// A message that expects an answer. `id` is a string or an integer; `params` is empty
// when the member is absent or null.
struct Request {
  nlohmann::json id;
  std::string method;
  std::optional<nlohmann::json> params;
};

// A one-way message; it is never answered.
struct Notification {
  std::string method;
  std::optional<nlohmann::json> params;
};

// An answer from the peer. The server sends no requests of its own, so these are dropped.
struct PeerAnswer {};

// A value that is no JSON-RPC message. `id` is the message's id when one can be read,
// else null; the answer is an "Invalid Request" error.
struct Malformed {
  nlohmann::json id;
};

using Message = std::variant<Request, Notification, PeerAnswer, Malformed>;

// Reads one JSON value (one element of a batch, or a whole line that is not a batch).
// The second form takes the parameters out of `value` instead of copying them.
Message classify(const nlohmann::json& value);
Message classify(nlohmann::json&& value);

// The compact JSON texts of outgoing answers (never containing a line feed): to request
// `id`, carrying `result`, or an error with "code" and "message" only.
std::string result_text(const nlohmann::json& id, const wire::AnswerJson& result);
std::string error_text(const nlohmann::json& id, int code, std::string_view message);

}  // namespace zorl::mcp
