#pragma once
// The agent's side of a stdio session: runs the real binary with its standard streams on
// pipes, writes message lines to it and reads its answer lines.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/run_binary.h"

namespace zorl::testing {

// Long enough never to fire on a working server: no test waits this long on success.
inline constexpr auto kPatience = std::chrono::seconds(20);

inline std::string current_protocol_version() { return "2025-03-26"; }

inline nlohmann::json initialize_request(const nlohmann::json& id,
                                         const std::string& version = current_protocol_version()) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "initialize"},
          {"params",
           {{"protocolVersion", version},
            {"capabilities", nlohmann::json::object()},
            {"clientInfo", {{"name", "test-agent"}, {"version", "1.0"}}}}}};
}

inline nlohmann::json initialized_notification() {
  return {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
}

inline nlohmann::json request(const nlohmann::json& id, const std::string& method,
                              std::optional<nlohmann::json> params = std::nullopt) {
  nlohmann::json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (params) message["params"] = *params;
  return message;
}

inline nlohmann::json tool_call(const nlohmann::json& id, const std::string& name,
                                std::optional<nlohmann::json> arguments = std::nullopt) {
  nlohmann::json params{{"name", name}};
  if (arguments) params["arguments"] = *arguments;
  return request(id, "tools/call", params);
}

class StdioPeer {
 public:
  // Starts the binary (or another `program` that speaks over standard streams) with
  // `environment` added to this process's environment.
  // With `drain_errors` false, nothing reads the server's standard error until
  // start_draining(), as with a host that neglects it; read_errors_now() peeks meanwhile.
  explicit StdioPeer(std::vector<std::pair<std::string, std::string>> environment = {},
                     const char* program = ZORL_LINK_BIN, bool drain_errors = true) {
    ::signal(SIGPIPE, SIG_IGN);  // writing to a server that has ended must fail, not kill
    // The child may only make async-signal-safe calls before exec: prepare its environment.
    std::vector<std::string> entries = child_environment({environment.begin(), environment.end()});
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      std::abort();
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      ::execve(program, argv, envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
    if (drain_errors) start_draining();
  }

  // From now on a thread reads the server's standard error as it comes.
  void start_draining() {
    if (stderr_reader_.joinable()) return;
    stderr_reader_ = std::thread([this, fd = errors_] {
      char buffer[4096];
      for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(stderr_mutex_);
        stderr_text_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }

  // Before start_draining(): reads what the server has written to standard error so far,
  // without waiting, and returns all of it read until now.
  std::string read_errors_now() {
    char buffer[65536];
    for (;;) {
      pollfd p{errors_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      ssize_t n = ::read(errors_, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard lock(stderr_mutex_);
      stderr_text_.append(buffer, static_cast<std::size_t>(n));
    }
    std::lock_guard lock(stderr_mutex_);
    return stderr_text_;
  }

  // The server's standard error pipe (to shrink it, say).
  int errors_fd() const { return errors_; }

  ~StdioPeer() {
    close_input();
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
    if (stderr_reader_.joinable()) stderr_reader_.join();
    ::close(errors_);
  }

  StdioPeer(const StdioPeer&) = delete;
  StdioPeer& operator=(const StdioPeer&) = delete;

  pid_t pid() const { return pid_; }

  void send_line(const std::string& line) { send_bytes(line + "\n"); }
  void send(const nlohmann::json& message) { send_line(message.dump()); }

  // Writes the bytes as they are: a line may be sent in pieces.
  void send_bytes(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << "the server stopped reading";
      done += static_cast<std::size_t>(n);
    }
  }

  // The next line the server wrote, without its line feed; nullopt at the end of its
  // output or when nothing came within kPatience.
  std::optional<std::string> read_line() {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(output_, chunk, sizeof chunk);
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

  void close_input() {
    if (input_ >= 0) ::close(std::exchange(input_, -1));
  }

  // The exit status once the process has ended; nullopt if it has not in kPatience, or
  // if a signal ended it.
  std::optional<int> wait_exit() {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!status_) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

  // What the server wrote to standard error; complete once it has ended.
  std::string error_output() {
    if (status_ && stderr_reader_.joinable()) stderr_reader_.join();
    std::lock_guard lock(stderr_mutex_);
    return stderr_text_;
  }

  // The number of threads the process runs now.
  int thread_count() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::optional<int> status_;
  int errors_ = -1;
  std::thread stderr_reader_;
  std::mutex stderr_mutex_;
  std::string stderr_text_;
};

}  // namespace zorl::testing
