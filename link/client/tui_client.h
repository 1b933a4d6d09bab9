#pragma once
// One exchange with the TUI: a new Unix-socket connection, one request line written,
// one reply line read and decoded. No timeout and no retry: a person may take minutes.

#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "proto/request.h"
#include "proto/response.h"

namespace zorl::client {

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

}  // namespace zorl::client
