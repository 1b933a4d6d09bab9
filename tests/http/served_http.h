#pragma once
// Runs the HTTP server in this process on a thread of its own, as the start-up would,
// and captures the log it writes. The port comes from its "Listening on" line.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/http/serve_http.h"
#include "link/log/install.h"
#include "link/log/log.h"

namespace zorl::http::testing {

// Every log line of the process, from the first use on. The logger can be installed only
// once per process, so all servers of a test program share it.
class LogLines {
 public:
  static LogLines& instance() {
    static LogLines* lines = new LogLines();  // its reader thread outlives every test
    return *lines;
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }

  // Every line logged from line `first` until now: a marker event is logged and awaited,
  // so the lines before it have all been read.
  std::vector<std::string> since(std::size_t first) {
    std::string marker = "log settled " + std::to_string(++markers_);
    log::info(log::kMain, marker);
    wait_for(first, marker);
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (std::size_t i = first; i < lines_.size(); ++i) {
      if (lines_[i].find("log settled ") == std::string::npos) lines.push_back(lines_[i]);
    }
    return lines;
  }

  // The first line at or after `first` that contains `text`; nullopt after a long wait.
  std::optional<std::string> wait_for(std::size_t first, const std::string& text) const {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    added_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (std::size_t i = first; i < lines_.size(); ++i) {
        if (lines_[i].find(text) != std::string::npos) {
          found = lines_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  LogLines() {
    int ends[2];
    if (::pipe(ends) != 0) std::abort();
    if (log::install_from(std::nullopt, false, ends[1])) std::abort();
    std::thread([this, fd = ends[0]] {
      std::string pending;
      char buffer[4096];
      ssize_t got;
      while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        std::lock_guard lock(mutex_);
        while ((end = pending.find('\n')) != std::string::npos) {
          lines_.push_back(pending.substr(0, end));
          pending.erase(0, end + 1);
        }
        added_.notify_all();
      }
    }).detach();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<std::string> lines_;
  int markers_ = 0;
};

class ServedHttp {
 public:
  explicit ServedHttp(std::string bind = "127.0.0.1:0") : first_line_(LogLines::instance().count()) {
    result_ = std::async(std::launch::async, [bind] { return serve_http(bind); });
    auto listening = LogLines::instance().wait_for(first_line_, "Listening on ");
    if (!listening) return;
    address_ = listening->substr(listening->find("Listening on ") + 13);
    port_ = static_cast<unsigned short>(std::stoi(address_.substr(address_.rfind(':') + 1)));
  }

  ~ServedHttp() {
    if (result_.valid() && port_ != 0) stop();
  }

  unsigned short port() const { return port_; }
  const std::string& address() const { return address_; }

  // Log lines written since this server started.
  std::vector<std::string> log() const { return LogLines::instance().since(first_line_); }

  // Delivers SIGINT to the process; the server watches for it while it runs.
  void interrupt() { ::kill(::getpid(), SIGINT); }

  // Waits for serving to end and returns its outcome.
  std::optional<ServeError> finish() {
    if (result_.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the server did not stop";
      std::abort();  // a server thread still running cannot be left behind
    }
    return result_.get();
  }

  std::optional<ServeError> stop() {
    interrupt();
    return finish();
  }

 private:
  std::size_t first_line_;
  std::future<std::optional<ServeError>> result_;
  std::string address_;
  unsigned short port_ = 0;
};

}  // namespace zorl::http::testing
