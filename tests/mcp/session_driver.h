#pragma once
// Drives one mcp::Session in-process, as a transport does: message texts go in one at a
// time, and after each the session's loop runs until nothing is left to do, so every
// answer the message gets has come by the time send() returns. Tool calls look for the
// TUI where none listens.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/mcp/session.h"
#include "tests/support/mcp_messages.h"

namespace boost::asio {
class io_context;
}

namespace zorl::testing {

// The answers the tests expect, written as the parts that differ.
inline nlohmann::json error_of(int code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}
inline nlohmann::json result_of(nlohmann::json result) { return {{"result", std::move(result)}}; }

// The whole answer: `expected` holds "result" or "error"; "id" and "jsonrpc" are added.
inline nlohmann::json answer(const nlohmann::json& id, nlohmann::json expected) {
  expected["id"] = id;
  expected["jsonrpc"] = "2.0";
  return expected;
}

class SessionDriver {
 public:
  SessionDriver();
  ~SessionDriver();
  SessionDriver(const SessionDriver&) = delete;
  SessionDriver& operator=(const SessionDriver&) = delete;

  // Hands one message text to the session and runs its loop until it is idle.
  mcp::Session::Intake send_text(std::string_view text);
  mcp::Session::Intake send(const nlohmann::json& message) { return send_text(message.dump()); }

  // The answer texts that came since the last call, in the order they came.
  std::vector<std::string> take_answers();

  // Sends a message and returns its answer, parsed; a failing expectation and null unless
  // exactly one answer came.
  nlohmann::json ask_text(std::string_view text);
  nlohmann::json ask(const nlohmann::json& message) { return ask_text(message.dump()); }

  // Sends the handshake and returns the answer to "initialize".
  nlohmann::json handshake(const std::string& version = current_protocol_version());

  // The peer has gone, as when its input ends. Returns the handshake failure, if any.
  std::optional<std::string> close();

  const mcp::Session& session() const { return *session_; }

 private:
  std::optional<std::string> saved_socket_path_;
  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<mcp::Session> session_;
  std::vector<std::string> answers_;
};

}  // namespace zorl::testing
