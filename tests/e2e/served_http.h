#pragma once
// Runs the real zorl-link binary as an HTTP server ("serve --mode http --bind ...") and
// reads its standard error line by line. The port comes from its "Listening on" line.

#include <signal.h>

#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {

// How the server process ended.
struct Ending {
  int status = -1;  // exit status; -1 when it did not end by itself
  std::vector<std::string> log;
};

class ServedHttp {
 public:
  // `socket_path` is where the tools find the TUI (ZORL_SOCKET_PATH); `program` is the
  // binary run (another build's, for a benchmark's figures before a change);
  // `descriptor_limit`, when given, is the most descriptors it may open (soft and hard);
  // `env` holds more variables to set (no ZORL_ variable is inherited); with
  // `random_source_fails`, the kernel's random source fails in the server.
  explicit ServedHttp(std::string bind = "127.0.0.1:0",
                      std::string socket_path = "/nonexistent/zorl/link.sock",
                      std::string program = zorl::testing::ZORL_LINK_BIN_PATH,
                      std::optional<unsigned long> descriptor_limit = std::nullopt,
                      zorl::testing::EnvironmentChanges env = {}, bool random_source_fails = false)
      : child_({.program = std::move(program),
                .args = {"serve", "--mode", "http", "--bind", std::move(bind)},
                .env = with_defaults(std::move(env), std::move(socket_path)),
                .unset_prefixes = {"ZORL_"},
                .in = zorl::testing::ChildStream::inherited(),
                .out = zorl::testing::ChildStream::inherited(),
                .random_source_fails = random_source_fails,
                .descriptor_limit = descriptor_limit}),
        log_(child_.release_errors()) {
    auto listening = log_.wait_for_line("Listening on ", kStartPatience);
    if (!listening) return;
    address_ = listening->substr(listening->find("Listening on ") + 13);
    // Read without exceptions: one thrown here would leave with the drain still waiting
    // for a pipe that the running server holds open.
    const std::string_view port = std::string_view(address_).substr(address_.rfind(':') + 1);
    unsigned short number = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number == 0) {
      ADD_FAILURE() << "no port in the line \"" << *listening << "\"";
      return;
    }
    port_ = number;
  }

  // A server still running is interrupted and must end cleanly: a crash or a sanitizer
  // report anywhere in its life fails the test.
  ~ServedHttp() {
    if (!child_.ended()) {
      Ending ending = stop();
      std::string log;
      for (const auto& line : ending.log) log += line + "\n";
      EXPECT_EQ(ending.status, 0) << log;
    }
  }

  ServedHttp(const ServedHttp&) = delete;
  ServedHttp& operator=(const ServedHttp&) = delete;

  unsigned short port() const { return port_; }
  pid_t pid() const { return child_.pid(); }
  const std::string& address() const { return address_; }

  void interrupt(int signal = SIGINT) { child_.signal(signal); }

  // True once the server has written at least `count` lines holding `part`; false when
  // `patience` passes first.
  bool wait_for_lines(std::string_view part, std::size_t count,
                      std::chrono::milliseconds patience = kStartPatience) {
    return zorl::testing::wait_until(std::chrono::steady_clock::now() + patience, [&] {
      std::size_t found = 0;
      for (const std::string& line : log_.lines()) found += line.find(part) != std::string::npos;
      return found >= count;
    });
  }

  // Waits for the process to end (killing it after a long wait) and returns how it did.
  Ending finish() {
    auto exit = child_.wait_for(kEndPatience);
    if (!exit) {
      ADD_FAILURE() << "the server did not end";
      exit = child_.wait_or_kill(std::chrono::milliseconds(0));
    }
    log_.join();  // the pipe ends with the process
    return {exit->status, log_.lines()};
  }

  Ending stop(int signal = SIGINT) {
    interrupt(signal);
    return finish();
  }

 private:
  static zorl::testing::EnvironmentChanges with_defaults(zorl::testing::EnvironmentChanges env,
                                                         std::string socket_path) {
    env.insert(env.begin(), {{"ZORL_SOCKET_PATH", std::move(socket_path)}, {"NO_COLOR", "1"}});
    return env;
  }

  // Long enough never to fire on a working server, even under the sanitizers.
  static constexpr std::chrono::seconds kStartPatience{60};
  static constexpr std::chrono::seconds kEndPatience{60};

  zorl::testing::ChildProcess child_;
  // Its destructor waits for the end of the pipe, which only the child's end brings: the
  // destructor above ends the child first, and the constructor throws nothing after this.
  zorl::testing::Drain log_;
  std::string address_;
  unsigned short port_ = 0;
};

}  // namespace zorl::http::testing
