#pragma once
// A TUI stand-in driven step by step from the test thread: the test accepts each
// connection itself and answers it when it chooses, so one call can be held while others
// are answered.

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace zorl::http::testing {

class ManualTui {
 public:
  ManualTui() {
    char dir[] = "/tmp/zorl-manual-tui-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    dir_ = dir;
    path_ = dir_ + "/link.sock";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      std::abort();
    }
  }
  ~ManualTui() {
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ManualTui(const ManualTui&) = delete;
  ManualTui& operator=(const ManualTui&) = delete;

  const std::string& path() const { return path_; }

  // Waits for the next connection and reads its request line; -1 when none comes.
  int take(std::string* request) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 30000) != 1) return -1;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    // A server that sends no whole line must not hold the test: reads give up after 30 s.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    request->clear();
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') request->push_back(c);
    return fd;
  }

  // Writes the reply line and closes the connection.
  static void answer(int fd, const std::string& reply) {
    std::string line = reply + "\n";
    [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
  }

 private:
  std::string dir_;
  std::string path_;
  int listener_ = -1;
};

}  // namespace zorl::http::testing
