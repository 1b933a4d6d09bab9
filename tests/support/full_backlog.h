#pragma once
// A Unix socket that listens but never accepts, with its listen backlog filled: a further
// connect fails at once with EAGAIN, as it does against a TUI flooded with connections.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace zorl::testing {

class FullBacklog {
 public:
  FullBacklog() {
    char dir[] = "/tmp/zorl-full-backlog-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    dir_ = dir;
    path_ = dir_ + "/link.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 0) != 0) {
      std::abort();
    }
    // Connect until the kernel refuses; a generous bound keeps a changed kernel from
    // looping forever.
    for (int attempt = 0; attempt < 1024; ++attempt) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        full_ = errno == EAGAIN;
        ::close(fd);
        break;
      }
      queued_.push_back(fd);
    }
  }
  ~FullBacklog() {
    for (int fd : queued_) ::close(fd);
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;

  const std::string& path() const { return path_; }
  // The backlog was filled: the next connect fails with EAGAIN.
  bool full() const { return full_; }

 private:
  std::string dir_;
  std::string path_;
  int listener_ = -1;
  std::vector<int> queued_;
  bool full_ = false;
};

}  // namespace zorl::testing
