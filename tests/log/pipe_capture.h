#pragma once
// A pipe whose read end is drained by a thread of its own, so that writers never block;
// finish() closes the write end and returns everything written.

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace zorl::log::testing {

class PipeCapture {
 public:
  PipeCapture() {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    read_fd_ = ends[0];
    write_fd_ = ends[1];
    reader_ = std::thread([this] {
      char buffer[4096];
      ssize_t got;
      while ((got = ::read(read_fd_, buffer, sizeof buffer)) > 0) {
        data_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  ~PipeCapture() { finish(); }
  PipeCapture(const PipeCapture&) = delete;
  PipeCapture& operator=(const PipeCapture&) = delete;

  int fd() const { return write_fd_; }

  const std::string& finish() {
    if (write_fd_ >= 0) {
      ::close(write_fd_);
      write_fd_ = -1;
      reader_.join();
      ::close(read_fd_);
    }
    return data_;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::thread reader_;
  std::string data_;
};

}  // namespace zorl::log::testing
