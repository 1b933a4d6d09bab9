#pragma once
// Runs the real zorl-link binary as an HTTP server ("serve --mode http --bind ...") and
// reads its standard error line by line. The port comes from its "Listening on" line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace zorl::http::testing {

// How the server process ended.
struct Ending {
  int status = -1;  // exit status; -1 when it did not end by itself
  std::vector<std::string> log;
};

class ServedHttp {
 public:
  // `socket_path` is where the tools find the TUI (ZORL_SOCKET_PATH).
  explicit ServedHttp(std::string bind = "127.0.0.1:0",
                      std::string socket_path = "/nonexistent/zorl/link.sock") {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();

    std::vector<std::string> arguments = {ZORL_LINK_BIN, "serve",  "--mode",
                                          "http",        "--bind", std::move(bind)};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view text(*entry);
      if (text.rfind("ZORL_", 0) == 0 || text.rfind("NO_COLOR=", 0) == 0) continue;
      environment.emplace_back(text);
    }
    environment.push_back("ZORL_SOCKET_PATH=" + socket_path);
    environment.push_back("NO_COLOR=1");
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(ends[1], STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(ends[1]);
    reader_ = std::thread([this, fd = ends[0]] { read_log(fd); });

    auto listening = wait_for_line("Listening on ");
    if (!listening) return;
    address_ = listening->substr(listening->find("Listening on ") + 13);
    port_ = static_cast<unsigned short>(std::stoi(address_.substr(address_.rfind(':') + 1)));
  }

  // A server still running is interrupted and must end cleanly: a crash or a sanitizer
  // report anywhere in its life fails the test.
  ~ServedHttp() {
    if (pid_ > 0 && !ended_) {
      Ending ending = stop();
      std::string log;
      for (const auto& line : ending.log) log += line + "\n";
      EXPECT_EQ(ending.status, 0) << log;
    }
    if (reader_.joinable()) reader_.join();
  }

  ServedHttp(const ServedHttp&) = delete;
  ServedHttp& operator=(const ServedHttp&) = delete;

  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& address() const { return address_; }

  void interrupt() { ::kill(pid_, SIGINT); }

  // Waits for the process to end (killing it after a long wait) and returns how it did.
  Ending finish() {
    Ending ending;
    int status = 0;
    for (int waited = 0; ::waitpid(pid_, &status, WNOHANG) == 0; ++waited) {
      if (waited == 6000) {
        ADD_FAILURE() << "the server did not end";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ended_ = true;
    if (WIFEXITED(status)) ending.status = WEXITSTATUS(status);
    if (reader_.joinable()) reader_.join();  // the pipe ends with the process
    std::lock_guard lock(mutex_);
    ending.log = lines_;
    return ending;
  }

  Ending stop() {
    interrupt();
    return finish();
  }

 private:
  void read_log(int fd) {
    std::string pending;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<std::size_t>(got));
      std::lock_guard lock(mutex_);
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        lines_.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
      added_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    closed_ = true;
    added_.notify_all();
  }

  // The first line holding `text`; nullopt when the process closed its standard error
  // without one.
  std::optional<std::string> wait_for_line(const std::string& text) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    added_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& line : lines_) {
        if (line.find(text) != std::string::npos) {
          found = line;
          return true;
        }
      }
      return closed_;
    });
    return found;
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
  bool closed_ = false;
  std::string address_;
  unsigned short port_ = 0;
};

}  // namespace zorl::http::testing
