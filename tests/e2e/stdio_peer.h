#pragma once
// The agent's side of a stdio session: runs the real binary with its standard streams on
// pipes, writes message lines to it and reads its answer lines.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/mcp_messages.h"
#include "tests/support/process_status.h"

namespace zorl::testing {

// Long enough never to fire on a working server: no test waits this long on success.
inline constexpr auto kPatience = std::chrono::seconds(20);

class StdioPeer {
 public:
  // Starts the binary (or another `program` that speaks over standard streams) with
  // `environment` added to this process's environment.
  // With `drain_errors` false, nothing reads the server's standard error until
  // start_draining(), as with a host that neglects it; read_errors_now() peeks meanwhile.
  explicit StdioPeer(std::vector<std::pair<std::string, std::string>> environment = {},
                     const char* program = ZORL_LINK_BIN_PATH, bool drain_errors = true)
      : child_({.program = program, .env = {environment.begin(), environment.end()}}) {
    if (drain_errors) start_draining();
  }

  // Starts the program as `spawn` says, its three standard streams on pipes.
  explicit StdioPeer(const Spawn& spawn) : child_(spawn) { start_draining(); }

  // From now on a thread reads the server's standard error as it comes.
  void start_draining() {
    if (!errors_) errors_.emplace(child_.release_errors(), std::move(early_errors_));
  }

  // Before start_draining(): reads what the server has written to standard error so far,
  // without waiting, and returns all of it read until now.
  std::string read_errors_now() {
    if (errors_) return errors_->text();
    return early_errors_ += read_ready(child_.errors());
  }

  // The server's standard error pipe (to shrink it, say), until start_draining().
  int errors_fd() const { return child_.errors(); }

  // The server is killed unless it has ended; then its standard error is read to the end.
  ~StdioPeer() {
    child_.close_input();
    child_.kill();
  }

  StdioPeer(const StdioPeer&) = delete;
  StdioPeer& operator=(const StdioPeer&) = delete;

  pid_t pid() const { return child_.pid(); }
  // The server's standard input, as this side writes it.
  int input_fd() const { return child_.input(); }

  void send_line(const std::string& line) { send_bytes(line + "\n"); }
  void send(const nlohmann::json& message) { send_line(message.dump()); }

  // Writes the bytes as they are: a line may be sent in pieces.
  void send_bytes(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(child_.input(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << "the server stopped reading";
      done += static_cast<std::size_t>(n);
    }
  }

  // The next line the server wrote, without its line feed; nullopt at the end of its
  // output or when nothing came within kPatience.
  std::optional<std::string> read_line() {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Only what came since the last look is searched, so that a line of a hundred
    // megabytes is not searched over again for every read of it.
    for (std::size_t searched = 0;;) {
      auto newline = buffer_.find('\n', searched);
      searched = buffer_.size();
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{child_.output(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(child_.output(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The next line, parsed; a failing expectation and null when there is none.
  nlohmann::json read_message() {
    auto line = read_line();
    EXPECT_TRUE(line) << "no answer from the server";
    if (!line) return nullptr;
    auto message = nlohmann::json::parse(*line, nullptr, false);
    EXPECT_FALSE(message.is_discarded()) << *line;
    return message;
  }

  // Everything the server still writes until its output ends (it must end in kPatience).
  std::vector<std::string> rest_of_output() {
    std::vector<std::string> lines;
    while (auto line = read_line()) lines.push_back(*line);
    if (!buffer_.empty()) lines.push_back(std::exchange(buffer_, std::string()));
    return lines;
  }

  // Sends the handshake and returns the answer to "initialize".
  nlohmann::json handshake(const std::string& version = current_protocol_version()) {
    send(initialize_request(0, version));
    nlohmann::json answer = read_message();
    send(initialized_notification());
    return answer;
  }

  // Sends `message` and returns the next answer.
  nlohmann::json ask(const nlohmann::json& message) {
    send(message);
    return read_message();
  }

  void close_input() { child_.close_input(); }

  // Kills the server now, so that a thread still writing to it fails instead of waiting.
  void kill() { child_.kill(); }

  // The exit status once the process has ended; nullopt if it has not in kPatience, or
  // if a signal ended it.
  std::optional<int> wait_exit() { return child_.wait_exit(kPatience); }

  // What the server wrote to standard error; complete once it has ended.
  std::string error_output() {
    if (!errors_) return early_errors_;
    if (child_.ended()) errors_->join();
    return errors_->text();
  }

  // The number of threads the process runs now.
  int thread_count() const { return static_cast<int>(process_status(pid()).threads); }

 private:
  ChildProcess child_;
  std::string buffer_;
  std::string early_errors_;  // read by read_errors_now() before the drain began
  // Destroyed first of the members, and its destructor waits for the end of the pipe:
  // safe because the destructor above has killed the child by then.
  std::optional<Drain> errors_;
};

}  // namespace zorl::testing
