/*
 * Runs an mcp::Session in-process on its own io_context. Each call hands text to the session, then
 * runs the context until no work is left, collecting whatever answers reach the callback. The
 * socket path variable points at a path with no TUI while the driver lives and is restored
 * afterwards. The destructor resets the session before running the context once more, so work
 * queued during teardown still runs while io_ exists.
 */
#include "tests/mcp/session_driver.h"

#include <cstdlib>
#include <utility>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include "link/tools/tool_server.h"

namespace zorl::testing {

namespace {

constexpr const char* kSocketVariable = "ZORL_SOCKET_PATH";
constexpr const char* kNoTui = "/nonexistent-zorl-test/link.sock";

}  // namespace

SessionDriver::SessionDriver() : io_(std::make_unique<boost::asio::io_context>()) {
  // Saved so the destructor can put the caller's value back, or unset the variable if there was
  // none.
  if (const char* saved = std::getenv(kSocketVariable)) saved_socket_path_ = saved;
  ::setenv(kSocketVariable, kNoTui, 1);
  session_ = std::make_unique<mcp::Session>(*io_, std::make_shared<const tools::ToolServer>());
}

SessionDriver::~SessionDriver() {
  session_.reset();
  io_->restart();
  io_->run();
  if (saved_socket_path_) {
    ::setenv(kSocketVariable, saved_socket_path_->c_str(), 1);
  } else {
    ::unsetenv(kSocketVariable);
  }
}

mcp::Session::Intake SessionDriver::send_text(std::string_view text) {
  // An answer of nullopt is not recorded, so answers_ holds only real replies.
  auto intake = session_->receive(text, [this](std::optional<std::string> answer) {
    if (answer) answers_.push_back(std::move(*answer));
  });
  // restart is needed because run() leaves the context stopped once it runs out of work, and run()
  // on a stopped context returns at once.
  io_->restart();
  io_->run();
  return intake;
}

std::vector<std::string> SessionDriver::take_answers() { return std::exchange(answers_, {}); }

nlohmann::json SessionDriver::ask_text(std::string_view text) {
  send_text(text);
  std::vector<std::string> answers = take_answers();
  EXPECT_EQ(answers.size(), 1u) << "answers to " << text;
  // Returns null JSON when not exactly one answer came; the expectation above has already recorded
  // the failure.
  if (answers.size() != 1) return nullptr;
  // Parsed without exceptions, so a malformed answer comes back discarded and fails the next
  // expectation instead of throwing.
  auto answer = nlohmann::json::parse(answers[0], nullptr, false);
  EXPECT_FALSE(answer.is_discarded()) << answers[0];
  return answer;
}

nlohmann::json SessionDriver::handshake(const std::string& version) {
  // The initialized notification goes only after the initialize answer, the order the session
  // requires.
  nlohmann::json answer = ask(initialize_request(0, version));
  send(initialized_notification());
  return answer;
}

std::optional<std::string> SessionDriver::close() {
  // Passes a null callback, and returns whatever close reports as failure once the loop has
  // finished.
  auto failure = session_->close(nullptr);
  io_->restart();
  io_->run();
  return failure;
}

}  // namespace zorl::testing
